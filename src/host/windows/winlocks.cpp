// The turns on files on Windows: a named mutex for each file, named by its volume
// serial number and file index (the same through every name of it), each set taken in
// the order of those numbers. A holder that dies leaves its mutex abandoned, which the
// next waiter takes as its own.
//
// Windows has no named mutex that readers could share, so here a reader takes a file's
// turn alone too: runs that only read one file wait for each other, which costs time,
// never data. And no handle of a file is kept open while its turn is held: a rename
// over a file that another handle holds open fails, and the run that holds the turn is
// the one that renames its sorted output over the file.
#include <errno.h>

#include <cstdio>

#include "host/hostnames.h"
#include "host/windows/winsteps.h"

namespace {

// The mutexes held, owned and in the order taken: the files' turns. A set counts as held
// also when a file in it has no mutex.
struct LockState {
  HANDLE Turns[HostMaxFileTurns] = {};
  int TurnCount = 0;
  bool TurnsHeld = false;
};
LockState Locks;

// Gives a held mutex back and closes it. The release fails on a thread that does not own
// it, and the close of a handle only waited on has nothing to tell: the process's end
// releases what they leave.
void GiveBack(HANDLE& m) {
  static_cast<void>(ReleaseMutex(m));
  CloseQuietly(m);
  m = nullptr;
}

// The mutex of a file (`kind`, a word of its name), seen by the runs of
// every session and user: in the global namespace with a descriptor that lets anyone
// take it, else in the session's own.
HANDLE IdentityMutex(const wchar_t* kind, uint64_t volume, uint64_t index) {
  wchar_t name[96];
  std::swprintf(name, 96, L"Global\\VEK-%ls-%08llX-%016llX", kind, static_cast<unsigned long long>(volume),
                static_cast<unsigned long long>(index));
  SECURITY_DESCRIPTOR descriptor;
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
  bool open = InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
              SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
  HANDLE m = CreateMutexW(open ? &attributes : nullptr, FALSE, name);
  if (m != nullptr) return m;
  std::swprintf(name, 96, L"Local\\VEK-%ls-%08llX-%016llX", kind, static_cast<unsigned long long>(volume),
                static_cast<unsigned long long>(index));
  return CreateMutexW(nullptr, FALSE, name);
}

}  // namespace

// ---- turns on files ---------------------------------------------------------------------

namespace {

// What a name led to when its turn was taken.
struct TurnName {
  const char* Path;
  bool Writing;
  bool Turn;   // the name has a turn of its own (a second name of a file has none)
  bool Known;  // Volume and Index tell the file
  bool Found;  // something stood under the name
  uint64_t Volume;
  uint64_t Index;
};

bool TurnBefore(const TurnName& a, const TurnName& b) {
  return a.Volume < b.Volume || (a.Volume == b.Volume && a.Index < b.Index);
}

// Which regular file `n.Path` leads to, from a handle that is closed again at once. A
// device name is never opened; a directory, pipe or device has no turn, nor has a file
// that cannot even be looked at (the run can neither read nor write it).
void LookForTurn(TurnName& n) {
  n.Known = false;
  n.Found = false;
  wchar_t wide[WidePathCapacity];
  if (IsWindowsDeviceName(n.Path) || !WidenText(n.Path, wide, WidePathCapacity)) {
    n.Found = true;
    return;
  }
  HANDLE h = CreateFileW(wide, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    n.Found = e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND;
    return;
  }
  n.Found = true;
  BY_HANDLE_FILE_INFORMATION info;
  bool regular = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                 (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  CloseQuietly(h);
  if (!regular) return;
  n.Known = true;
  n.Volume = info.dwVolumeSerialNumber;
  n.Index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

// Whether the name still leads to the file it led to (or, when it led to nothing,
// still to nothing). A name whose file could not be told has nothing to check.
bool StillLeads(const TurnName& n) {
  TurnName now = n;
  LookForTurn(now);
  if (n.Known) return now.Known && now.Volume == n.Volume && now.Index == n.Index;
  return n.Found || !now.Found;
}

// One try at the set: 1 when every turn is taken and every name still leads to its
// file, 0 to try again, -1 when another holds one (without `wait`).
int TryFileTurns(const HostTurnFile* files, int count, bool wait) {
  TurnName names[HostMaxFileTurns];
  int n = count < HostMaxFileTurns ? count : HostMaxFileTurns;
  for (int i = 0; i < n; ++i) {
    names[i] = TurnName{files[i].Path, files[i].Writing, false, false, false, 0, 0};
    LookForTurn(names[i]);
    names[i].Turn = names[i].Known;
    // The same file under an earlier name: one turn.
    for (int j = 0; j < i && names[i].Turn; ++j)
      if (names[j].Turn && names[j].Volume == names[i].Volume && names[j].Index == names[i].Index)
        names[i].Turn = false;
  }
  int order[HostMaxFileTurns];
  int turns = 0;
  for (int i = 0; i < n; ++i) {
    if (!names[i].Turn) continue;
    int at = turns++;
    for (; at > 0 && TurnBefore(names[i], names[order[at - 1]]); --at) order[at] = order[at - 1];
    order[at] = i;
  }
  for (int t = 0; t < turns; ++t) {
    const TurnName& name = names[order[t]];
    int err = InjectedErrno(HostOp::Lock, name.Path);
    if (err == EWOULDBLOCK) {
      HostGiveFileTurns();
      return -1;
    }
    // Any other failure: the host keeps no such turn here, and the run goes on as the
    // only one it can know of.
    if (err != 0) continue;
    HANDLE m = IdentityMutex(L"FILE", name.Volume, name.Index);
    if (m == nullptr) continue;
    DWORD got = WaitForSingleObject(m, wait ? INFINITE : 0);
    if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) {  // abandoned: its holder died
      Locks.Turns[Locks.TurnCount++] = m;
      continue;
    }
    CloseQuietly(m);
    if (got == WAIT_TIMEOUT) {
      HostGiveFileTurns();
      return -1;
    }
  }
  // The run that had a turn before may have put a new file under the name (its sorted
  // output, renamed into place): this set then holds the old file, and goes.
  for (int i = 0; i < n; ++i) {
    if (StillLeads(names[i])) continue;
    HostGiveFileTurns();
    return 0;
  }
  return 1;
}

}  // namespace

bool HostTakeFileTurns(const HostTurnFile* files, int count, bool wait) {
  StopIfEnding();
  if (Locks.TurnsHeld) return true;  // a set is held: it is kept
  int got;
  do got = TryFileTurns(files, count, wait);
  while (got == 0);
  Locks.TurnsHeld = got > 0;
  return Locks.TurnsHeld;
}

void HostGiveFileTurns() {
  for (int i = 0; i < Locks.TurnCount; ++i) GiveBack(Locks.Turns[i]);
  Locks.TurnCount = 0;
  Locks.TurnsHeld = false;
}
