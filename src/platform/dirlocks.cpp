// The directory locks, taken and given back through the host.
#include "platform/dirlocks.h"

#include "host/hostfiles.h"
#include "host/hostnames.h"

namespace {

struct LockState {
  bool Held = false;
};
LockState Locks;

bool Lock(const char* const* dirs, int count, bool wait) {
  if (Locks.Held) return true;
  Locks.Held = HostLockDirectories(dirs, count, wait);
  return Locks.Held;
}

}  // namespace

bool LockDirectories(const char* const* dirs, int count) { return Lock(dirs, count, true); }
bool TryLockDirectories(const char* const* dirs, int count) { return Lock(dirs, count, false); }

void UnlockDirectories() {
  HostUnlockDirectories();
  Locks.Held = false;
}

bool HoldsDirectoryLock() { return Locks.Held; }
