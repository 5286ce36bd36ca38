// The directory locks on Windows: a named mutex for each directory, named by the
// directory's volume serial number and file index (the same through every name of it),
// taken in the order of those numbers. A holder that dies leaves its mutex abandoned,
// which the next waiter takes as its own.
#include <errno.h>

#include <cstdio>

#include "host/hostnames.h"
#include "host/windows/winsteps.h"

namespace {

struct LockState {
  HANDLE Mutexes[HostMaxLockedDirectories] = {};  // owned, in the order taken
  int Count = 0;
  bool Held = false;  // a set is held (a directory without locks counts as taken)
};
LockState Locks;

struct Candidate {
  const char* Path;
  uint64_t Volume;
  uint64_t Index;
};

bool Before(const Candidate& a, const Candidate& b) {
  return a.Volume < b.Volume || (a.Volume == b.Volume && a.Index < b.Index);
}

// The identity of directory `path`; false when it is not there or is no directory.
bool DirectoryIdentity(const char* path, uint64_t& volume, uint64_t& index) {
  wchar_t wide[WidePathCapacity];
  if (!WidenText(path, wide, WidePathCapacity)) return false;
  HANDLE h = CreateFileW(wide, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  CloseHandle(h);
  if (!ok) return false;
  volume = info.dwVolumeSerialNumber;
  index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

// The mutex of a directory, seen by the runs of every session and user: in the global
// namespace with a descriptor that lets anyone take it, else in the session's own.
HANDLE DirectoryMutex(const Candidate& c) {
  wchar_t name[96];
  std::swprintf(name, 96, L"Global\\VEK-DIRECTORY-%08llX-%016llX", static_cast<unsigned long long>(c.Volume),
                static_cast<unsigned long long>(c.Index));
  SECURITY_DESCRIPTOR descriptor;
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
  bool open = InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
              SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
  HANDLE m = CreateMutexW(open ? &attributes : nullptr, FALSE, name);
  if (m != nullptr) return m;
  std::swprintf(name, 96, L"Local\\VEK-DIRECTORY-%08llX-%016llX", static_cast<unsigned long long>(c.Volume),
                static_cast<unsigned long long>(c.Index));
  return CreateMutexW(nullptr, FALSE, name);
}

}  // namespace

bool HostLockDirectories(const char* const* dirs, int count, bool wait) {
  StopIfEnding();
  if (Locks.Held) return true;  // a set is held: it is kept
  Candidate taken[HostMaxLockedDirectories];
  int n = 0;
  for (int i = 0; i < count && i < HostMaxLockedDirectories; ++i) {
    const char* path = *dirs[i] == '\0' ? "." : dirs[i];
    Candidate c{path, 0, 0};
    if (!DirectoryIdentity(path, c.Volume, c.Index)) continue;  // a directory that is not there holds no file of the run
    bool same = false;
    for (int j = 0; j < n; ++j) same = same || (taken[j].Volume == c.Volume && taken[j].Index == c.Index);
    if (!same) taken[n++] = c;
  }
  for (int i = 1; i < n; ++i)  // fewest first: volume, then file index
    for (int j = i; j > 0 && Before(taken[j], taken[j - 1]); --j) {
      Candidate t = taken[j];
      taken[j] = taken[j - 1];
      taken[j - 1] = t;
    }
  Locks.Held = n > 0;
  for (int i = 0; i < n; ++i) {
    int err = InjectedErrno(HostOp::Lock, taken[i].Path);
    if (err == EWOULDBLOCK) {
      HostUnlockDirectories();
      return false;
    }
    // Any other failure: the host keeps no such lock here, and the run goes on as the
    // only one it can know of.
    if (err != 0) continue;
    HANDLE m = DirectoryMutex(taken[i]);
    if (m == nullptr) continue;
    DWORD got = WaitForSingleObject(m, wait ? INFINITE : 0);
    if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) {  // abandoned: its holder died
      Locks.Mutexes[Locks.Count++] = m;
      continue;
    }
    CloseHandle(m);
    if (got == WAIT_TIMEOUT) {
      HostUnlockDirectories();
      return false;
    }
  }
  return true;
}

void HostUnlockDirectories() {
  for (int i = 0; i < Locks.Count; ++i) {
    ReleaseMutex(Locks.Mutexes[i]);  // fails on a thread that does not own it: the process's end releases it
    CloseHandle(Locks.Mutexes[i]);
    Locks.Mutexes[i] = nullptr;
  }
  Locks.Count = 0;
  Locks.Held = false;
}
