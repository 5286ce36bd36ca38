// The record of the program's own files and the directory lock. The record is plain
// fixed arrays, so that a signal handler can walk it.
#include "platform/ownfiles.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/dosnames.h"

namespace {

char OwnPaths[MaxOwnFiles][HostPathCapacity];  // "" marks a free entry
char NumberedPrefix[HostPathCapacity];          // "" while no sort records work files
volatile uint16_t NumberedFirst = 1;
volatile uint16_t NumberedLast = 0;
int LockDescriptor = -1;
char ProtectedPaths[2][HostPathCapacity];
int ProtectedCount = 0;

// Writes `prefix` followed by the decimal `n` into `out` (capacity HostPathCapacity)
// without any library call that a signal handler may not make.
void NumberedPath(char* out, const char* prefix, uint16_t n) {
  size_t len = 0;
  while (prefix[len] != '\0' && len + 6 < HostPathCapacity) {
    out[len] = prefix[len];
    ++len;
  }
  char digits[6];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n = static_cast<uint16_t>(n / 10);
  } while (n != 0);
  while (count > 0) out[len++] = digits[--count];
  out[len] = '\0';
}

bool Lock(int operation) {
  if (LockDescriptor >= 0) return true;
  int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  if (fd <= 2) {  // keep a standard descriptor that was closed at start-up free
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    if (moved < 0) return false;
    fd = moved;
  }
  int r;
  do r = flock(fd, operation);
  while (r != 0 && errno == EINTR);
  if (r != 0) {
    close(fd);
    return false;
  }
  LockDescriptor = fd;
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
  if (std::strlen(hostPrefix) + 6 >= HostPathCapacity) {
    NumberedPrefix[0] = '\0';
    return;
  }
  std::strcpy(NumberedPrefix, hostPrefix);
}

void SetNumberedRange(uint16_t first, uint16_t last) {
  NumberedFirst = first;
  NumberedLast = last;
}

void ForgetNumberedFiles() {
  NumberedPrefix[0] = '\0';
  NumberedFirst = 1;
  NumberedLast = 0;
}

void ProtectPath(const char* hostPath) {
  if (ProtectedCount == 2 || std::strlen(hostPath) >= HostPathCapacity) return;
  std::strcpy(ProtectedPaths[ProtectedCount++], hostPath);
}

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
      NumberedPath(path, NumberedPrefix, static_cast<uint16_t>(n));
      if (!IsProtectedPath(path)) unlink(path);
    }
  }
  ForgetNumberedFiles();
}

void HoldInterrupts() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

void ReleaseInterrupts() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

bool LockCurrentDirectory() { return Lock(LOCK_EX); }
bool TryLockCurrentDirectory() { return Lock(LOCK_EX | LOCK_NB); }

void UnlockCurrentDirectory() {
  if (LockDescriptor < 0) return;
  flock(LockDescriptor, LOCK_UN);
  close(LockDescriptor);
  LockDescriptor = -1;
}

bool HoldsDirectoryLock() { return LockDescriptor >= 0; }
