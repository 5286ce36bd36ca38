// The directory locks on POSIX: flock on the directories, taken in the order of their
// device and inode numbers.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/hostnames.h"
#include "host/posix/posixsteps.h"

namespace {

struct LockState {
  int Descriptors[HostMaxLockedDirectories] = {-1, -1};  // held, in the order taken
};
LockState Locks;

struct Candidate {
  int Fd;
  const char* Path;
  dev_t Dev;
  ino_t Ino;
};

int OpenDirectory(const char* path) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int err = 0;
  return KeepOffStandardHandles(fd, err);
}

bool Before(const Candidate& a, const Candidate& b) { return a.Dev < b.Dev || (a.Dev == b.Dev && a.Ino < b.Ino); }

}  // namespace

bool HostLockDirectories(const char* const* dirs, int count, bool wait) {
  for (int fd : Locks.Descriptors)
    if (fd >= 0) return true;  // a set is held: it is kept
  Candidate taken[HostMaxLockedDirectories];
  int n = 0;
  for (int i = 0; i < count && i < HostMaxLockedDirectories; ++i) {
    const char* path = *dirs[i] == '\0' ? "." : dirs[i];
    int fd = OpenDirectory(path);
    struct stat st;
    if (fd < 0) continue;  // a directory that is not there holds no file of the run
    if (fstat(fd, &st) != 0) {
      close(fd);
      continue;
    }
    bool same = false;
    for (int j = 0; j < n; ++j) same = same || (taken[j].Dev == st.st_dev && taken[j].Ino == st.st_ino);
    if (same) {
      close(fd);
      continue;
    }
    taken[n++] = Candidate{fd, path, st.st_dev, st.st_ino};
  }
  for (int i = 1; i < n; ++i)  // fewest first: device, then inode
    for (int j = i; j > 0 && Before(taken[j], taken[j - 1]); --j) {
      Candidate t = taken[j];
      taken[j] = taken[j - 1];
      taken[j - 1] = t;
    }
  for (int i = 0; i < n; ++i) Locks.Descriptors[i] = taken[i].Fd;
  for (int i = 0; i < n; ++i) {
    int err = InjectedErrno(HostOp::Lock, taken[i].Path);
    if (err == 0) {
      int r;
      do r = flock(Locks.Descriptors[i], wait ? LOCK_EX : LOCK_EX | LOCK_NB);
      while (r != 0 && errno == EINTR);
      err = r == 0 ? 0 : errno;
    }
    if (err == EWOULDBLOCK) {
      HostUnlockDirectories();
      return false;
    }
    // Any other failure: the file system keeps no such locks, and the run goes on as
    // the only one it can know of.
  }
  return true;
}

void HostUnlockDirectories() {
  for (int& fd : Locks.Descriptors) {
    if (fd < 0) continue;
    flock(fd, LOCK_UN);
    close(fd);
    fd = -1;
  }
}
