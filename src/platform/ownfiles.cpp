// The record of the program's own files, the private names, the clean-up after runs
// that were killed, and the directory locks. The record is plain fixed arrays, so that
// a signal handler can walk it.
#include "platform/ownfiles.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/dosnames.h"

const int InterruptSignals[InterruptSignalCount] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1,
                                                    SIGUSR2, SIGALRM, SIGVTALRM, SIGXCPU, SIGPWR};

namespace {

constexpr const char* PrivateMark = ".VEK$";   // between the base name and the process id
constexpr const char* MarkerSuffix = ".RUNS";  // the work-file marker's last part
constexpr int MaxLockedDirectories = 2;        // the current directory and the work files'
constexpr int MaxProtected = 2;                // the run's input and output
constexpr uint32_t MaxRunNumber = 65535;       // run numbers are 16-bit

char OwnPaths[MaxOwnFiles][HostPathCapacity];  // "" marks a free entry
char NumberedPrefix[HostPathCapacity];          // "" while no sort records work files
char MarkerPath[HostPathCapacity];              // the marker made for them; "" while none
volatile uint16_t NumberedFirst = 1;
volatile uint16_t NumberedLast = 0;
int LockDescriptors[MaxLockedDirectories] = {-1, -1};
bool LockHeld = false;
char ProtectedPaths[MaxProtected][HostPathCapacity];
int ProtectedCount = 0;

// Writes `prefix` followed by the decimal `n` into `out` (capacity HostPathCapacity)
// without any library call that a signal handler may not make.
void NumberedPath(char* out, const char* prefix, uint32_t n) {
  size_t len = 0;
  while (prefix[len] != '\0' && len + 12 < HostPathCapacity) {
    out[len] = prefix[len];
    ++len;
  }
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count > 0) out[len++] = digits[--count];
  out[len] = '\0';
}

// The directory part of host path `path` (with its separator; "" for none).
size_t DirectoryPartLength(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<size_t>(slash - path + 1);
}

// Whether `path` is an entry this user may remove as one of the program's: a regular
// file or a link, owned by the user the program runs as. Never another user's file.
bool RemovableOwnEntry(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return false;
  return (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && st.st_uid == geteuid();
}

// A private name's parts: the process id in it, and whether it is a work-file marker
// (its base, the work-file prefix, then lies in `base`). False when `name` is not one.
bool ParsePrivateName(const char* name, long& pid, bool& marker, char* base, size_t capacity) {
  if (name[0] != '.') return false;
  const char* mark = nullptr;
  for (const char* p = std::strstr(name, PrivateMark); p != nullptr; p = std::strstr(p + 1, PrivateMark))
    mark = p;  // the last one: the base may hold the mark's characters too
  if (mark == nullptr) return false;
  const char* digits = mark + std::strlen(PrivateMark);
  pid = 0;
  const char* p = digits;
  while (*p >= '0' && *p <= '9' && p - digits < 10) pid = pid * 10 + (*p++ - '0');
  if (p == digits || *p != '.') return false;
  marker = std::strcmp(p, MarkerSuffix) == 0;
  if (!marker && std::strlen(p + 1) != 6) return false;  // mkostemp's six characters
  size_t baseLength = static_cast<size_t>(mark - name - 1);
  if (baseLength >= capacity) return false;
  std::memcpy(base, name + 1, baseLength);
  base[baseLength] = '\0';
  return true;
}

// Whether process `pid` no longer exists. A process of another user answers EPERM: it
// exists.
bool ProcessGone(long pid) {
  if (pid <= 0 || pid == static_cast<long>(getpid())) return false;
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Whether directory entry `name` is `prefix` followed by a run number (1..65535, no
// leading zero).
bool IsWorkFileOf(const char* name, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (std::strncmp(name, prefix, n) != 0) return false;
  const char* digits = name + n;
  if (*digits < '1' || *digits > '9') return false;
  uint32_t value = 0;
  for (const char* p = digits; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9' || p - digits >= 5) return false;
    value = value * 10 + static_cast<uint32_t>(*p - '0');
  }
  return value <= MaxRunNumber;
}

// Removes in `dir` the work files named `prefix` + a run number.
void RemoveWorkFilesOf(const char* dir, const char* prefix) {
  DIR* d = opendir(*dir == '\0' ? "." : dir);
  if (d == nullptr) return;
  char path[HostPathCapacity];
  while (const dirent* entry = readdir(d)) {
    if (!IsWorkFileOf(entry->d_name, prefix)) continue;
    if (std::snprintf(path, sizeof path, "%s%s", dir, entry->d_name) >= static_cast<int>(sizeof path)) continue;
    if (RemovableOwnEntry(path) && !IsProtectedPath(path)) unlink(path);
  }
  closedir(d);
}

int OpenDirectory(const char* dir) {
  int fd = open(*dir == '\0' ? "." : dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 && fd <= 2) {  // keep a standard descriptor that was closed at start-up free
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    fd = moved;
  }
  return fd;
}

void CloseLocks() {
  for (int& fd : LockDescriptors) {
    if (fd < 0) continue;
    flock(fd, LOCK_UN);
    close(fd);
    fd = -1;
  }
  LockHeld = false;
}

// Takes the locks of `dirs` in the order of their device and inode numbers.
bool Lock(const char* const* dirs, int count, bool wait) {
  if (LockHeld) return true;
  struct Entry {
    int Fd;
    dev_t Dev;
    ino_t Ino;
  };
  Entry entries[MaxLockedDirectories];
  int n = 0;
  for (int i = 0; i < count && i < MaxLockedDirectories; ++i) {
    int fd = OpenDirectory(dirs[i]);
    struct stat st;
    if (fd < 0) continue;  // a directory that is not there holds no file of the run
    if (fstat(fd, &st) != 0) {
      close(fd);
      continue;
    }
    bool same = false;
    for (int j = 0; j < n; ++j) same = same || (entries[j].Dev == st.st_dev && entries[j].Ino == st.st_ino);
    if (same) {
      close(fd);
      continue;
    }
    entries[n++] = Entry{fd, st.st_dev, st.st_ino};
  }
  for (int i = 1; i < n; ++i)  // fewest first: device, then inode
    for (int j = i; j > 0; --j) {
      bool before = entries[j].Dev < entries[j - 1].Dev ||
                    (entries[j].Dev == entries[j - 1].Dev && entries[j].Ino < entries[j - 1].Ino);
      if (!before) break;
      Entry t = entries[j];
      entries[j] = entries[j - 1];
      entries[j - 1] = t;
    }
  for (int i = 0; i < n; ++i) LockDescriptors[i] = entries[i].Fd;
  for (int i = 0; i < n; ++i) {
    int r;
    do r = flock(LockDescriptors[i], wait ? LOCK_EX : LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r != 0 && errno == EWOULDBLOCK) {
      CloseLocks();
      return false;
    }
    // Any other failure: the file system keeps no such locks, and the run goes on as
    // the only one it can know of.
  }
  LockHeld = true;
  return true;
}

}  // namespace

bool RecordOwnFile(const char* hostPath) {
  if (std::strlen(hostPath) >= HostPathCapacity) return false;
  for (auto& entry : OwnPaths) {
    if (entry[0] == '\0') {
      std::strcpy(entry, hostPath);
      return true;
    }
  }
  return false;
}

void ForgetOwnFile(const char* hostPath) {
  for (auto& entry : OwnPaths)
    if (entry[0] != '\0' && std::strcmp(entry, hostPath) == 0) entry[0] = '\0';
}

void RenameOwnFile(const char* fromHostPath, const char* toHostPath) {
  for (auto& entry : OwnPaths) {
    if (entry[0] != '\0' && std::strcmp(entry, fromHostPath) == 0) {
      if (std::strlen(toHostPath) < HostPathCapacity) std::strcpy(entry, toHostPath);
      else entry[0] = '\0';
    }
  }
}

void RecordNumberedFiles(const char* hostPrefix) {
  NumberedFirst = 1;
  NumberedLast = 0;
  if (std::strlen(hostPrefix) + 12 >= HostPathCapacity) {
    NumberedPrefix[0] = '\0';
    return;
  }
  std::strcpy(NumberedPrefix, hostPrefix);
}

void SetNumberedRange(uint16_t first, uint16_t last) {
  NumberedFirst = first;
  NumberedLast = last;
}

bool MarkWorkFiles() {
  // Work files no sort recorded (an engine test's) need no marker.
  if (MarkerPath[0] != '\0' || NumberedPrefix[0] == '\0') return true;
  size_t dir = DirectoryPartLength(NumberedPrefix);
  char path[HostPathCapacity];
  if (std::snprintf(path, sizeof path, "%.*s.%s%s%ld%s", static_cast<int>(dir), NumberedPrefix,
                    NumberedPrefix + dir, PrivateMark, static_cast<long>(getpid()),
                    MarkerSuffix) >= static_cast<int>(sizeof path))
    return false;
  HoldInterrupts();
  if (RemovableOwnEntry(path)) unlink(path);  // left by a process that had our id
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) std::strcpy(MarkerPath, path);
  ReleaseInterrupts();
  if (fd < 0) return false;
  close(fd);
  return true;
}

void ForgetNumberedFiles() {
  NumberedPrefix[0] = '\0';
  NumberedFirst = 1;
  NumberedLast = 0;
  if (MarkerPath[0] != '\0') unlink(MarkerPath);
  MarkerPath[0] = '\0';
}

void ProtectPath(const char* hostPath) {
  if (ProtectedCount == MaxProtected || std::strlen(hostPath) >= HostPathCapacity) return;
  std::strcpy(ProtectedPaths[ProtectedCount++], hostPath);
}

void ForgetProtectedPaths() { ProtectedCount = 0; }

// Uses only stat and plain comparisons: a signal handler may ask.
bool IsProtectedPath(const char* hostPath) {
  struct stat st;
  bool exists = stat(hostPath, &st) == 0;
  for (int i = 0; i < ProtectedCount; ++i) {
    if (std::strcmp(hostPath, ProtectedPaths[i]) == 0) return true;
    struct stat other;
    if (exists && stat(ProtectedPaths[i], &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino)
      return true;
  }
  return false;
}

void DeleteOwnFiles() {
  for (auto& entry : OwnPaths) {
    if (entry[0] != '\0' && !IsProtectedPath(entry)) unlink(entry);
    entry[0] = '\0';
  }
  if (NumberedPrefix[0] != '\0') {
    char path[HostPathCapacity];
    for (uint32_t n = NumberedFirst; n <= NumberedLast; ++n) {
      NumberedPath(path, NumberedPrefix, n);
      // A number is recorded before its file is made; where the make was refused, what
      // stands under the name is not the run's.
      if (!IsProtectedPath(path) && RemovableOwnEntry(path)) unlink(path);
    }
  }
  ForgetNumberedFiles();
}

void HoldInterrupts() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : InterruptSignals) sigaddset(&set, s);
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

void ReleaseInterrupts() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : InterruptSignals) sigaddset(&set, s);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

bool PrivateTemplate(const char* beside, char* out, unsigned capacity) {
  size_t dir = DirectoryPartLength(beside);
  int n = std::snprintf(out, capacity, "%.*s.%s%s%ld.XXXXXX", static_cast<int>(dir), beside, beside + dir,
                        PrivateMark, static_cast<long>(getpid()));
  return n > 0 && static_cast<unsigned>(n) < capacity;
}

bool IsPrivateName(const char* path) {
  long pid;
  bool marker;
  char base[HostPathCapacity];
  return ParsePrivateName(path + DirectoryPartLength(path), pid, marker, base, sizeof base);
}

void RemoveStaleFiles(const char* dir) {
  DIR* d = opendir(*dir == '\0' ? "." : dir);
  if (d == nullptr) return;
  char path[HostPathCapacity];
  char base[HostPathCapacity];
  while (const dirent* entry = readdir(d)) {
    long pid;
    bool marker;
    if (!ParsePrivateName(entry->d_name, pid, marker, base, sizeof base) || !ProcessGone(pid)) continue;
    if (std::snprintf(path, sizeof path, "%s%s", dir, entry->d_name) >= static_cast<int>(sizeof path)) continue;
    if (!RemovableOwnEntry(path) || IsProtectedPath(path)) continue;
    // The marker goes last: while it stands, a later run still knows the files for
    // the dead run's own.
    if (marker) RemoveWorkFilesOf(dir, base);
    unlink(path);
  }
  closedir(d);
}

bool LockDirectories(const char* const* dirs, int count) { return Lock(dirs, count, true); }
bool TryLockDirectories(const char* const* dirs, int count) { return Lock(dirs, count, false); }
void UnlockDirectories() { CloseLocks(); }
bool HoldsDirectoryLock() { return LockHeld; }
