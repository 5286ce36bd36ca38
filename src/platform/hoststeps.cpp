// The host steps under the platform's files: the pending result, the fault hook, the
// mapping of host failures, the descriptor operations and the opening of a DOS name.
#include "platform/hoststeps.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/ownfiles.h"

uint16_t PendingResult = 0;

namespace {

CriticalErrorVector CriticalHandler = nullptr;
HostFaultHook FaultHook = nullptr;

constexpr int FirstOwnDescriptor = 3;  // 0, 1 and 2 belong to the standard handles

int AskHook(HostOp op, const ShortString& name) {
  char path[MaxShortLength + 1];
  std::memcpy(path, name.Chars, name.Length);
  path[name.Length] = '\0';
  return FaultHook(op, path);
}

// Bytes a transfer of `want` moves when the hook asks for a short one: fewer, but some.
inline size_t Shortened(size_t want) { return want > 1 ? want / 2 : want; }

// A failed host step as DOS reports it: a plain error number, or a critical error.
struct DosFailure {
  uint16_t Code;    // for the pending result when not critical
  int16_t Critical; // the critical-error code, or -1
};

// The one place where host errno values become DOS's answers.
DosFailure FailureOf(HostOp op, int err) {
  switch (err) {
    case EROFS: return {0, CritWriteProtected};
    case EIO: return {0, op == HostOp::Read ? CritReadFault : CritWriteFault};
    case ENOMEDIUM:
    case ENXIO: return {0, CritNotReady};
    case ENOENT: return {DosFileNotFound, -1};
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return {DosPathNotFound, -1};
    case EMFILE:
    case ENFILE: return {DosTooManyOpenFiles, -1};
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case ETXTBSY:
    case EBUSY: return {DosAccessDenied, -1};
    case EBADF: return {DosInvalidHandle, -1};
    case EXDEV: return {DosNotSameDevice, -1};
    default: break;
  }
  switch (op) {
    case HostOp::Read: return {RtDiskReadError, -1};
    case HostOp::Write:
    case HostOp::Close:
    case HostOp::Sync: return {RtDiskWriteError, -1}; // disk full, size limit, closed pipe
    case HostOp::Seek:
    case HostOp::Stat: return {DosSeekError, -1};
    default: return {DosAccessDenied, -1};             // the name step was refused
  }
}

// Whether DOS would flag the step as a write to the disk. Only an open for writing
// meets a write-protected disk.
bool IsWriteStep(HostOp op, int err) {
  switch (op) {
    case HostOp::Read:
    case HostOp::Seek:
    case HostOp::Stat: return false;
    case HostOp::Open: return err == EROFS;
    default: return true;
  }
}

}  // namespace

// ---- the pending result, the vector and the hook ----------------------------------------

uint16_t IoResult() {
  uint16_t code = PendingResult;
  PendingResult = 0;
  return code;
}

void SetIoResult(uint16_t code) {
  if (PendingResult == 0) PendingResult = code;
}

CriticalErrorVector GetCriticalErrorVector() { return CriticalHandler; }
void SetCriticalErrorVector(CriticalErrorVector handler) { CriticalHandler = handler; }
void SetHostFaultHook(HostFaultHook hook) { FaultHook = hook; }

int Asked(HostOp op, const char* hostPath) { return FaultHook == nullptr ? 0 : FaultHook(op, hostPath); }
int Asked(HostOp op, const ShortString& name) { return FaultHook == nullptr ? 0 : AskHook(op, name); }

int Injected(HostOp op, const char* hostPath) {
  int answer = Asked(op, hostPath);
  return answer == HostShortTransfer ? 0 : answer;
}

int Injected(HostOp op, const ShortString& name) {
  int answer = Asked(op, name);
  return answer == HostShortTransfer ? 0 : answer;
}

// ---- failures ------------------------------------------------------------------------

bool FailStep(HostOp op, int err) {
  DosFailure failure = FailureOf(op, err);
  if (failure.Critical < 0) {
    SetIoResult(failure.Code);
    return false;
  }
  uint8_t flags = IsWriteStep(op, err) ? 1 : 0;
  uint8_t code = static_cast<uint8_t>(failure.Critical);
  uint8_t answer = CriticalHandler != nullptr ? CriticalHandler(flags, 0, code) : static_cast<uint8_t>(CritFail);
  if (answer == CritIgnore) return true;
  SetIoResult(DosFailOnCriticalError);
  return false;
}

bool FailShortWrite(int err) {
  if (err != 0) return FailStep(HostOp::Write, err);
  SetIoResult(RtDiskWriteError);
  return false;
}

bool IsDiskFull(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

// ---- descriptors -----------------------------------------------------------------------

int HostOpen(HostOp op, const char* path, int flags, int& err, mode_t mode, bool mayWait) {
  err = Injected(op, path);
  if (err != 0) return -1;
  int fd;
  do fd = open(path, flags | O_CLOEXEC | (mayWait ? 0 : O_NONBLOCK), mode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  fd = KeepOffStandardHandles(fd, err);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    err = errno;
    close(fd);
    return -1;
  }
  // The host opens a directory; DOS does not. And a run that may not wait takes only
  // a regular file: a pipe or a device could keep it waiting for another program.
  if (S_ISDIR(st.st_mode) || (!mayWait && !S_ISREG(st.st_mode))) {
    close(fd);
    err = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    return -1;
  }
  if (!mayWait) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int KeepOffStandardHandles(int fd, int& err) {
  if (fd < FirstOwnDescriptor) {
    // The process started with a standard descriptor closed: keep the file off it, or
    // what the program writes to standard output would land in the file.
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, FirstOwnDescriptor);
    int dupErr = errno;
    close(fd);
    if (moved < 0) {
      err = dupErr;
      return -1;
    }
    fd = moved;
  }
  return fd;
}

void HostClose(int fd, const ShortString& name) {
  int err = Injected(HostOp::Close, name);
  // The descriptor is gone after close() whatever it answers (also after EINTR).
  if (close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err != 0) FailStep(HostOp::Close, err); // an ignored failure leaves it closed too
}

ssize_t HostRead(int fd, const ShortString& name, uint8_t* p, size_t want, int& err) {
  err = Asked(HostOp::Read, name);
  if (err == HostShortTransfer) {
    want = Shortened(want);
    err = 0;
  }
  if (err != 0) return -1;
  ssize_t n;
  do n = read(fd, p, want);
  while (n < 0 && errno == EINTR);
  if (n < 0) err = errno;
  return n;
}

bool HostReadAll(int fd, const ShortString& name, uint8_t* p, size_t want, size_t& got) {
  got = 0;
  while (got < want) {
    int err;
    ssize_t n = HostRead(fd, name, p + got, want - got, err);
    if (n == 0) break;
    if (n < 0) return FailStep(HostOp::Read, err); // ignored: the read found nothing more
    got += static_cast<size_t>(n);
  }
  return true;
}

size_t HostWrite(int fd, const ShortString& name, const uint8_t* p, size_t want, int& err) {
  size_t put = 0;
  err = 0;
  while (put < want) {
    size_t piece = want - put;
    err = Asked(HostOp::Write, name);
    if (err == HostShortTransfer) {
      piece = Shortened(piece);
      err = 0;
    }
    if (err != 0) break;
    ssize_t n = write(fd, p + put, piece);
    if (n > 0) {
      put += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    err = n < 0 ? errno : 0;
    break;
  }
  return put;
}

bool HostSync(int fd, const ShortString& name) {
  int err = Injected(HostOp::Sync, name);
  if (err == 0 && fsync(fd) != 0) err = errno;
  // A file system that cannot sync (a pipe, some special ones) has nothing to lose.
  if (err == 0 || err == EINVAL || err == EROFS) return true;
  return FailStep(HostOp::Sync, err);
}

// ---- names -----------------------------------------------------------------------------

void ExactLastPart(const ShortString& name, char* path) {
  size_t n = name.Length;
  size_t start = n;
  while (start > 0 && name.Chars[start - 1] != '\\' && name.Chars[start - 1] != '/' &&
         name.Chars[start - 1] != ':')
    --start;
  size_t len = std::strlen(path);
  size_t part = n - start;
  // Both have the same length: the mapping changes case and separators only.
  if (part == 0 || part > len) return;
  std::memcpy(path + len - part, name.Chars + start, part);
}

bool ReplaceableOwnEntry(const char* path) {
  if (IsProtectedPath(path)) return false;
  struct stat st;
  if (lstat(path, &st) != 0) return errno == ENOENT;
  // Never a directory or a device; a pipe or socket of this user's goes like a file.
  bool kind = S_ISREG(st.st_mode) || S_ISLNK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
  return kind && st.st_uid == geteuid();
}

namespace {

// Makes the program's own file `path` anew: whatever stands there is removed first when
// it is this user's file or link (never another user's file, never a device, a pipe or
// a directory: the create then fails), and the exclusive create with no link following
// fails rather than write through something put there meanwhile. Work files are marked
// in their directory first, so that a later run knows them for a dead run's own.
int CreateOwnFile(const char* path, HostOp op, int flags, FileOwner owner, int& err) {
  struct stat st;
  bool exists = lstat(path, &st) == 0;
  if (!ReplaceableOwnEntry(path)) {
    err = EACCES;
    return -1;
  }
  if (owner == FileOwner::WorkFile && !MarkWorkFiles()) {
    err = EACCES;
    return -1;
  }
  if (exists) {
    err = Injected(HostOp::Erase, path);
    if (err == 0 && unlink(path) != 0 && errno != ENOENT) err = errno;
    if (err != 0) return -1;
  }
  HoldInterrupts();
  int fd = HostOpen(op, path, (flags & ~O_TRUNC) | O_EXCL | O_NOFOLLOW, err, 0600);
  if (fd >= 0 && owner == FileOwner::Program) RecordOwnFile(path);
  ReleaseInterrupts();
  return fd;
}

}  // namespace

bool OpenByName(const ShortString& name, HostOp op, int flags, int32_t& handle, uint8_t& device,
                FileOwner owner, bool mayWait) {
  HostName host;
  MapDosName(name, host);
  if (host.Error != 0) {
    SetIoResult(host.Error);
    return false;
  }
  if (host.Device != NoDevice) {
    // The program's own files are only ever disk files.
    if (owner != FileOwner::Caller) {
      SetIoResult(DosAccessDenied);
      return false;
    }
    if (host.Device != NulDevice && !DeviceOpens(host.Device)) {
      SetIoResult(DosFileNotFound); // the driver is not installed
      return false;
    }
    handle = DeviceHandleBase + host.Device;
    device = host.Device;
    return true;
  }
  if (op == HostOp::Open && !host.Exists) {
    SetIoResult(DosFileNotFound);
    return false;
  }
  int err;
  int fd;
  if (owner == FileOwner::Caller || op == HostOp::Open) {
    fd = HostOpen(op, host.Path, flags | (owner == FileOwner::Caller ? 0 : O_NOFOLLOW), err, 0666, mayWait);
  } else {
    ExactLastPart(name, host.Path);
    fd = CreateOwnFile(host.Path, op, flags, owner, err);
  }
  if (fd < 0) {
    // Ignoring a failed open leaves no file to go on with: it fails all the same.
    if (FailStep(op, err)) SetIoResult(DosFailOnCriticalError);
    return false;
  }
  handle = fd;
  device = NoDevice;
  return true;
}

bool MapExisting(const DosFile& f, HostName& host) {
  if (f.Mode != FileMode::Closed) {
    SetIoResult(DosAccessDenied); // the file is in use
    return false;
  }
  MapDosName(f.Name, host);
  uint16_t error = host.Error;
  if (error == 0 && host.Device != NoDevice) error = DosAccessDenied;
  if (error == 0 && !host.Exists) error = DosFileNotFound;
  SetIoResult(error);
  return error == 0;
}
