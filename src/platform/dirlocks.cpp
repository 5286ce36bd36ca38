// The directory locks and the file turns, taken and given back through the host.
#include "platform/dirlocks.h"

#include "host/hostfiles.h"
#include "host/hostnames.h"
#include "platform/namesonhost.h"

namespace {

struct LockState {
  bool Held = false;       // the directory locks
  bool TurnsHeld = false;  // the file turns
};
LockState Locks;

bool Lock(const ShortString* names, int count, bool wait) {
  if (Locks.Held) return true;
  char paths[MaxLockedDirectories][HostPathCapacity];
  const char* dirs[MaxLockedDirectories];
  int n = 0;
  for (int i = 0; i < count && i < MaxLockedDirectories; ++i) {
    if (!HostDirectoryOf(names[i], paths[n], sizeof paths[n])) continue;
    dirs[n] = paths[n];
    ++n;
  }
  Locks.Held = HostLockDirectories(dirs, n, wait);
  return Locks.Held;
}

}  // namespace

void LockDirectories(const ShortString* names, int count) {
  // Waiting, the host takes them all, or answers that the directories hold no locks.
  static_cast<void>(Lock(names, count, true));
}
bool TryLockDirectories(const ShortString* names, int count) { return Lock(names, count, false); }

void UnlockDirectories() {
  GiveBackFileTurns();
  HostUnlockDirectories();
  Locks.Held = false;
}

bool HoldsDirectoryLock() { return Locks.Held; }

void TakeFileTurns(const ShortString* names, const bool* writing, int count) {
  if (Locks.TurnsHeld) return;
  DosNameOnHost mapped[HostMaxFileTurns];
  HostTurnFile files[HostMaxFileTurns];
  int n = 0;
  for (int i = 0; i < count && i < HostMaxFileTurns; ++i) {
    MapDosName(names[i], mapped[n]);
    const HostName& host = mapped[n].Host;
    // A name that stands for nothing yet is still handed on: should a file appear
    // under it while the turns are taken, they are taken anew with its turn.
    if (host.Error != 0 || mapped[n].Device != NoDevice) continue;
    files[n] = HostTurnFile{host.Path, writing[i]};
    ++n;
  }
  Locks.TurnsHeld = HostTakeFileTurns(files, n, true);
}

void GiveBackFileTurns() {
  HostGiveFileTurns();
  Locks.TurnsHeld = false;
}
