// The turns on files on POSIX: flock on the files, each set taken in the order of their
// device and inode numbers.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/hostnames.h"
#include "host/posix/posixsteps.h"

namespace {

// The turns held: a descriptor of each file whose turn the run has, kept open while its
// lock is held (the lock goes with the last descriptor of the file this process has
// open).
struct LockState {
  int Turns[HostMaxFileTurns] = {-1, -1};  // in the order taken
  bool TurnsHeld = false;  // a set of turns is held (a file without locks counts)
};
LockState Locks;

// A lock goes with the last descriptor that holds it: the close gives it back whatever
// the unlock before it answers, and the descriptors were only ever locked.
void GiveBack(int& fd) {
  static_cast<void>(flock(fd, LOCK_UN));
  CloseQuietly(fd);
  fd = -1;
}

}  // namespace

// ---- turns on files ---------------------------------------------------------------------

namespace {

// What a name led to when its file was opened for its turn.
struct TurnName {
  const char* Path;
  bool Writing;
  int Fd;      // the open file; -1 when the name has no turn of its own
  bool Known;  // Dev and Ino tell the file (it opened)
  bool Found;  // something stood under the name
  dev_t Dev;
  ino_t Ino;
};

bool TurnBefore(const TurnName& a, const TurnName& b) { return a.Dev < b.Dev || (a.Dev == b.Dev && a.Ino < b.Ino); }

// Opens the file of `n.Path` for its turn without waiting: for reading, or, for a
// writer the user may not read, for writing. What is no regular file is never opened
// (and should one take the name in between, the nonblocking open keeps a FIFO from
// waiting, and it is closed at once). A file that opens neither way gets no turn: the
// run can then neither read it nor write it, so it cannot interleave with another
// run's rewrite.
void OpenForTurn(TurnName& n) {
  n.Fd = -1;
  n.Known = false;
  struct stat st;
  if (stat(n.Path, &st) == 0 && !S_ISREG(st.st_mode)) {
    n.Found = true;
    return;
  }
  int fd;
  do fd = open(n.Path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == EACCES && n.Writing) {
    do fd = open(n.Path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
  }
  n.Found = fd >= 0 || (errno != ENOENT && errno != ENOTDIR);
  if (fd < 0) return;
  int err = 0;
  fd = KeepOffStandardHandles(fd, err);
  if (fd < 0) return;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    CloseQuietly(fd);
    return;
  }
  n.Fd = fd;
  n.Known = true;
  n.Dev = st.st_dev;
  n.Ino = st.st_ino;
}

// Whether the name still leads to the file it led to (or, when it led to nothing,
// still to nothing). A name whose file could not be told has nothing to check.
bool StillLeads(const TurnName& n) {
  struct stat st;
  bool there = stat(n.Path, &st) == 0;
  if (n.Known) return there && st.st_dev == n.Dev && st.st_ino == n.Ino;
  return n.Found || !there;
}

void CloseTurnNames(TurnName* names, int count) {
  for (int i = 0; i < count; ++i)
    if (names[i].Fd >= 0) CloseQuietly(names[i].Fd);
}

// One try at the set: 1 when every turn is taken and every name still leads to its
// file, 0 to try again, -1 when another holds one (without `wait`).
int TryFileTurns(const HostTurnFile* files, int count, bool wait) {
  TurnName names[HostMaxFileTurns];
  int n = count < HostMaxFileTurns ? count : HostMaxFileTurns;
  for (int i = 0; i < n; ++i) {
    names[i] = TurnName{files[i].Path, files[i].Writing, -1, false, false, 0, 0};
    OpenForTurn(names[i]);
    // The same file under an earlier name: one turn, a writer's when either writes.
    for (int j = 0; j < i && names[i].Fd >= 0; ++j) {
      if (names[j].Fd < 0 || names[j].Dev != names[i].Dev || names[j].Ino != names[i].Ino) continue;
      names[j].Writing = names[j].Writing || names[i].Writing;
      CloseQuietly(names[i].Fd);
      names[i].Fd = -1;
    }
  }
  // The turns, fewest first: device, then inode.
  int order[HostMaxFileTurns];
  int turns = 0;
  for (int i = 0; i < n; ++i) {
    if (names[i].Fd < 0) continue;
    int at = turns++;
    for (; at > 0 && TurnBefore(names[i], names[order[at - 1]]); --at) order[at] = order[at - 1];
    order[at] = i;
  }
  for (int t = 0; t < turns; ++t) {
    const TurnName& name = names[order[t]];
    int err = InjectedErrno(HostOp::Lock, name.Path);
    if (err == 0) {
      int how = (name.Writing ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
      int r;
      do r = flock(name.Fd, how);
      while (r != 0 && errno == EINTR);
      err = r == 0 ? 0 : errno;
    }
    if (err == EWOULDBLOCK) {
      CloseTurnNames(names, n);
      return -1;
    }
    // Any other failure: the file system keeps no such locks, and the run goes on as
    // the only one it can know of.
  }
  // The run that had a turn before may have put a new file under the name (its sorted
  // output, renamed into place): this set then holds the old file, and goes.
  for (int i = 0; i < n; ++i) {
    if (StillLeads(names[i])) continue;
    CloseTurnNames(names, n);
    return 0;
  }
  for (int t = 0; t < turns; ++t) Locks.Turns[t] = names[order[t]].Fd;
  return 1;
}

}  // namespace

bool HostTakeFileTurns(const HostTurnFile* files, int count, bool wait) {
  if (Locks.TurnsHeld) return true;  // a set is held: it is kept
  int got;
  do got = TryFileTurns(files, count, wait);
  while (got == 0);
  Locks.TurnsHeld = got > 0;
  return Locks.TurnsHeld;
}

void HostGiveFileTurns() {
  for (int& fd : Locks.Turns)
    if (fd >= 0) GiveBack(fd);
  Locks.TurnsHeld = false;
}
