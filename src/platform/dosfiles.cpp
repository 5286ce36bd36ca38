// The run-time's files on the host: the pending I/O result, untyped files, text streams,
// the critical-error vector and the test seam for host failures. Names are mapped onto
// the host by platform/dosnames.
//
// Handles: a disk file holds its host descriptor, always 3 or above so that none of the
// program's files can sit where standard input, output or error belong. A device file
// (Device nonzero) has no descriptor; its handle is DeviceHandleBase + Device, above
// every descriptor the host gives out. A text stream with an empty name is on one of
// the process's standard descriptors and never closes it.
#include "platform/dosfiles.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "platform/codepage.h"
#include "platform/dosnames.h"
#include "platform/ownfiles.h"

namespace {

uint16_t PendingResult = 0;
CriticalErrorVector CriticalHandler = nullptr;
HostFaultHook FaultHook = nullptr;

// DOS numbers that only this layer produces.
constexpr uint16_t DosNotSameDevice = 17;
constexpr uint16_t DosSeekError = 25;

constexpr int32_t DeviceHandleBase = 0x40000000;
constexpr int FirstOwnDescriptor = 3;

bool IsDeviceHandle(int32_t handle) {
  return handle > DeviceHandleBase && handle <= DeviceHandleBase + 0xFF;
}

// ---- failures ----------------------------------------------------------------------

int AskHook(HostOp op, const ShortString& name) {
  char path[MaxShortLength + 1];
  std::memcpy(path, name.Chars, name.Length);
  path[name.Length] = '\0';
  return FaultHook(op, path);
}

// The test hook's answer for step `op`: 0, an errno, or HostShortTransfer. Steps by
// name pass the host path; steps on an open file pass its name as the program holds it.
inline int Asked(HostOp op, const char* hostPath) {
  return FaultHook == nullptr ? 0 : FaultHook(op, hostPath);
}
inline int Asked(HostOp op, const ShortString& name) {
  return FaultHook == nullptr ? 0 : AskHook(op, name);
}
// The errno the test hook wants step `op` to fail with, or 0 (a short transfer is no
// failure of a step that moves no bytes).
inline int Injected(HostOp op, const char* hostPath) {
  int answer = Asked(op, hostPath);
  return answer == HostShortTransfer ? 0 : answer;
}
inline int Injected(HostOp op, const ShortString& name) {
  int answer = Asked(op, name);
  return answer == HostShortTransfer ? 0 : answer;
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
    case HostOp::Close: return {RtDiskWriteError, -1}; // disk full, size limit, closed pipe
    case HostOp::Seek: return {DosSeekError, -1};
    default: return {DosAccessDenied, -1};             // the name step was refused
  }
}

// Whether DOS would flag the step as a write to the disk. Only an open for writing
// meets a write-protected disk.
bool IsWriteStep(HostOp op, int err) {
  switch (op) {
    case HostOp::Read:
    case HostOp::Seek: return false;
    case HostOp::Open: return err == EROFS;
    default: return true;
  }
}

// Puts failed step `op` (host errno `err`) in the pending result. A critical error goes
// to the handler first: answers true when it said ignore, and the caller then carries on
// as if the step had succeeded. With no handler, or any other answer, the step fails.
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

// Reports a write that stopped short: with an errno through FailStep, without one (the
// host took no more bytes) as a write error. Answers true when the failure is ignored.
bool FailShortWrite(int err) {
  if (err != 0) return FailStep(HostOp::Write, err);
  SetIoResult(RtDiskWriteError);
  return false;
}

// Disk full and size limits: DOS shows them only as a short byte count.
bool IsDiskFull(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

bool CanRead(FileMode mode) {
  if (mode == FileMode::Input || mode == FileMode::InOut) return true;
  SetIoResult(mode == FileMode::Closed ? RtFileNotOpen : RtFileNotOpenForInput);
  return false;
}

bool CanWrite(FileMode mode) {
  if (mode == FileMode::Output || mode == FileMode::InOut) return true;
  SetIoResult(mode == FileMode::Closed ? RtFileNotOpen : RtFileNotOpenForOutput);
  return false;
}

// ---- host steps --------------------------------------------------------------------

// Opens `path`; answers the descriptor, or -1 with `err` set.
int KeepOffStandardHandles(int fd, int& err);

int HostOpen(HostOp op, const char* path, int flags, int& err, mode_t mode = 0666) {
  err = Injected(op, path);
  if (err != 0) return -1;
  int fd;
  do fd = open(path, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  fd = KeepOffStandardHandles(fd, err);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) { // the host opens a directory; DOS does not
    close(fd);
    err = EISDIR;
    return -1;
  }
  return fd;
}

// Moves a new descriptor to FirstOwnDescriptor or above; -1 with `err` on failure.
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

// One read() of up to `want` bytes: the bytes read (0 at the end), or -1 with `err` set.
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

// Reads until `want` bytes are in or the file ends; `got` gets the bytes read. Answers
// false when a failure was put in the pending result.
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

// Writes `want` bytes, going on after partial writes. Answers the bytes the host took;
// when fewer, `err` has the errno it stopped with (0: it took nothing more, silently).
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

// Replaces the last part of mapped host path `path` by the last part of `name` as the
// program spells it (the mapping may have matched an existing entry of other case).
// Both have the same length: the mapping changes case and separators only.
void ExactLastPart(const ShortString& name, char* path) {
  size_t n = name.Length;
  size_t start = n;
  while (start > 0 && name.Chars[start - 1] != '\\' && name.Chars[start - 1] != '/' &&
         name.Chars[start - 1] != ':')
    --start;
  size_t len = std::strlen(path);
  size_t part = n - start;
  if (part == 0 || part > len) return;
  std::memcpy(path + len - part, name.Chars + start, part);
}

// Opens (op Open) or creates (op Create) the file or device that `name` stands for;
// failures go to the pending result.
bool OpenByName(const ShortString& name, HostOp op, int flags, int32_t& handle, uint8_t& device,
                FileOwner owner = FileOwner::Caller) {
  HostName host;
  MapDosName(name, host);
  if (host.Error != 0) {
    SetIoResult(host.Error);
    return false;
  }
  if (host.Device == ReservedDevice) {
    SetIoResult(DosAccessDenied);
    return false;
  }
  if (host.Device != NoDevice) {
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
  if (owner == FileOwner::Caller) {
    fd = HostOpen(op, host.Path, flags, err);
  } else {
    // The program's own file goes under exactly its own name, made anew: whatever stands
    // there (a file, a link) is removed first, and the exclusive create with no link
    // following fails rather than write through something put there meanwhile.
    ExactLastPart(name, host.Path);
    if (IsProtectedPath(host.Path)) {
      SetIoResult(DosAccessDenied);
      return false;
    }
    unlink(host.Path);
    HoldInterrupts();
    fd = HostOpen(op, host.Path, (flags & ~O_TRUNC) | O_EXCL | O_NOFOLLOW, err, 0600);
    if (fd >= 0 && owner == FileOwner::Program) RecordOwnFile(host.Path);
    ReleaseInterrupts();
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

// Maps the name of a closed file for erasing or renaming it: it must be an existing
// disk file or directory entry.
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

// ---- untyped files -----------------------------------------------------------------

// A record size of 0 would make every position 0; such a file counts in bytes.
uint16_t UsableRecordSize(uint16_t recordSize) { return recordSize == 0 ? 1 : recordSize; }

// The size (`end`) or the position of an open file in records; -1 on failure.
int64_t FileFigure(DosFile& f, bool end) {
  if (f.Mode == FileMode::Closed) {
    SetIoResult(RtFileNotOpen);
    return -1;
  }
  if (f.Device != NoDevice) return 0;
  int err = Injected(HostOp::Seek, f.Name);
  off_t bytes = -1;
  if (err == 0) {
    struct stat st;
    if (end) bytes = fstat(f.Handle, &st) == 0 ? st.st_size : -1;
    else bytes = lseek(f.Handle, 0, SEEK_CUR);
    if (bytes < 0) err = errno;
  }
  if (err != 0) return FailStep(HostOp::Seek, err) ? 0 : -1;
  return static_cast<int64_t>(bytes) / f.RecordSize;
}

// ---- text streams ------------------------------------------------------------------

void ResetStreamState(TextStream& t) {
  if (t.Buffer == nullptr || t.BufSize == 0) {
    t.Buffer = t.OwnBuffer;
    t.BufSize = TextOwnBufferSize;
  }
  t.BufPos = 0;
  t.BufEnd = 0;
  t.AtEnd = false;
  t.Utf8Terminal = false;
}

// Whether the stream holds a descriptor of its own (not a device, not a standard one).
bool OwnsDescriptor(const TextStream& t) { return t.Device == NoDevice && !t.Name.Empty(); }

// Whether the locale of the environment encodes characters as UTF-8. The program itself
// keeps the "C" locale; the environment's is looked at and put back at once.
bool LocaleIsUtf8() {
  const char* previous = setlocale(LC_CTYPE, nullptr);
  char saved[64] = "C";
  if (previous != nullptr) std::snprintf(saved, sizeof saved, "%s", previous);
  bool utf8 = false;
  if (setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  }
  setlocale(LC_CTYPE, saved);
  return utf8;
}

// Writes code page 437 text to a UTF-8 terminal, a piece at a time.
void WriteAsUtf8(TextStream& t, const uint8_t* bytes, size_t count) {
  uint8_t piece[3 * 512];
  while (count > 0) {
    size_t n = count < 512 ? count : 512;
    size_t len = 0;
    for (size_t i = 0; i < n; ++i) len += Cp437ToUtf8(bytes[i], reinterpret_cast<char*>(piece + len));
    int err;
    if (HostWrite(t.Handle, t.Name, piece, len, err) < len) {
      FailShortWrite(err);
      return;
    }
    bytes += n;
    count -= n;
  }
}

// Hands `count` bytes of output stream `t` to the host.
void WriteStreamBytes(TextStream& t, const uint8_t* bytes, size_t count) {
  if (t.Utf8Terminal) {
    WriteAsUtf8(t, bytes, count);
    return;
  }
  int err;
  if (HostWrite(t.Handle, t.Name, bytes, count, err) < count) FailShortWrite(err);
}

// Hands the characters the stream holds to the host. After a failure they are dropped.
void WriteOut(TextStream& t) {
  uint32_t held = t.BufPos;
  t.BufPos = 0;
  if (held != 0 && t.Device == NoDevice) WriteStreamBytes(t, t.Buffer, held);
}

// Reads the next buffer of input. Nothing after a Ctrl-Z is text: the buffer ends there
// and no further read is made.
void FillBuffer(TextStream& t) {
  t.BufPos = 0;
  t.BufEnd = 0;
  int err;
  ssize_t n = HostRead(t.Handle, t.Name, t.Buffer, t.BufSize, err);
  if (n < 0) {
    if (FailStep(HostOp::Read, err)) t.AtEnd = true; // ignored: the read found nothing
    return;
  }
  if (n == 0) {
    t.AtEnd = true;
    return;
  }
  size_t got = static_cast<size_t>(n);
  if (const void* ctrlZ = std::memchr(t.Buffer, 26, got)) {
    got = static_cast<size_t>(static_cast<const uint8_t*>(ctrlZ) - t.Buffer);
    t.AtEnd = true;
  }
  t.BufEnd = static_cast<uint32_t>(got);
}

// A LF right after the CR belongs to the line end, also when it comes with the next read.
void SkipLineFeed(TextStream& t) {
  if (t.BufPos == t.BufEnd && !t.AtEnd) FillBuffer(t);
  if (t.BufPos < t.BufEnd && t.Buffer[t.BufPos] == '\n') ++t.BufPos;
}

}  // namespace

// ---- the pending result --------------------------------------------------------------

uint16_t IoResult() {
  uint16_t code = PendingResult;
  PendingResult = 0;
  return code;
}

void SetIoResult(uint16_t code) {
  if (PendingResult == 0) PendingResult = code;
}

// ---- untyped files -------------------------------------------------------------------

void BindFile(DosFile& f, const ShortString& name) {
  if (f.Mode != FileMode::Closed) CloseFile(f); // a file named anew must not keep a descriptor
  f.Handle = -1;
  f.Mode = FileMode::Closed;
  f.RecordSize = 128;
  f.Device = NoDevice;
  f.Name = MakeShort(name.View(), MaxFileNameLength);
}

void OpenFile(DosFile& f, uint16_t recordSize, bool forWriting) {
  if (f.Mode != FileMode::Closed) CloseFile(f);
  int32_t handle;
  uint8_t device;
  if (!OpenByName(f.Name, HostOp::Open, forWriting ? O_RDWR : O_RDONLY, handle, device)) return;
  f.Handle = handle;
  f.Device = device;
  f.RecordSize = UsableRecordSize(recordSize);
  f.Mode = forWriting ? FileMode::InOut : FileMode::Input;
}

void CreateFile(DosFile& f, uint16_t recordSize, FileOwner owner) {
  if (f.Mode != FileMode::Closed) CloseFile(f);
  int32_t handle;
  uint8_t device;
  if (!OpenByName(f.Name, HostOp::Create, O_RDWR | O_CREAT | O_TRUNC, handle, device, owner)) return;
  f.Handle = handle;
  f.Device = device;
  f.RecordSize = UsableRecordSize(recordSize);
  f.Mode = FileMode::InOut;
}

void CloseFile(DosFile& f) {
  if (f.Mode == FileMode::Closed) {
    SetIoResult(RtFileNotOpen);
    return;
  }
  int32_t handle = f.Handle;
  uint8_t device = f.Device;
  f.Mode = FileMode::Closed;
  f.Handle = -1;
  f.Device = NoDevice;
  if (device == NoDevice) HostClose(handle, f.Name);
}

void EraseFile(DosFile& f) {
  HostName host;
  if (!MapExisting(f, host)) return;
  int err = Injected(HostOp::Erase, host.Path);
  if (err == 0 && unlink(host.Path) != 0) err = errno;
  if (err == 0) ForgetOwnFile(host.Path);
  if (err != 0) FailStep(HostOp::Erase, err); // ignored: as if erased
}

void RenameFile(DosFile& f, const ShortString& newName) {
  HostName from;
  if (!MapExisting(f, from)) return;
  ShortString name = MakeShort(newName.View(), MaxFileNameLength);
  HostName to;
  MapDosName(name, to);
  if (to.Error != 0) {
    SetIoResult(to.Error);
    return;
  }
  if (to.Device != NoDevice || to.Exists) { // DOS never renames over an existing name
    SetIoResult(DosAccessDenied);
    return;
  }
  int err = Injected(HostOp::Rename, from.Path);
  HoldInterrupts();
  if (err == 0 && renameat2(AT_FDCWD, from.Path, AT_FDCWD, to.Path, RENAME_NOREPLACE) != 0) {
    err = errno;
    // A file system without the no-replace flag: the name was found free just above.
    if ((err == EINVAL || err == ENOSYS) && rename(from.Path, to.Path) == 0) err = 0;
  }
  if (err == 0) RenameOwnFile(from.Path, to.Path);
  ReleaseInterrupts();
  if (err != 0 && !FailStep(HostOp::Rename, err)) return;
  f.Name = name;
}

void BlockRead(DosFile& f, void* buffer, uint16_t count, uint16_t* done) {
  if (done != nullptr) *done = 0;
  if (PendingResult != 0 || !CanRead(f.Mode)) return;
  size_t want = static_cast<size_t>(count) * f.RecordSize;
  size_t got = 0;
  if (f.Device == NoDevice &&
      !HostReadAll(f.Handle, f.Name, static_cast<uint8_t*>(buffer), want, got)) {
    return;
  }
  uint16_t records = static_cast<uint16_t>(got / f.RecordSize);
  if (done != nullptr) {
    *done = records;
  } else if (records < count) {
    SetIoResult(RtDiskReadError);
  }
}

void BlockWrite(DosFile& f, const void* buffer, uint16_t count, uint16_t* done) {
  if (done != nullptr) *done = 0;
  if (PendingResult != 0 || !CanWrite(f.Mode)) return;
  size_t want = static_cast<size_t>(count) * f.RecordSize;
  size_t put = want;
  if (f.Device == NoDevice) {
    int err;
    put = HostWrite(f.Handle, f.Name, static_cast<const uint8_t*>(buffer), want, err);
    // A disk that fills up shows only in `done` when the caller asks for it.
    bool countTells = done != nullptr && (err == 0 || IsDiskFull(err));
    if (put < want && !countTells) {
      if (!FailShortWrite(err)) return;
      put = want; // ignored: as if all were written
    }
  }
  if (done != nullptr) *done = static_cast<uint16_t>(put / f.RecordSize);
}

void SeekFile(DosFile& f, int64_t record) {
  if (f.Mode == FileMode::Closed) {
    SetIoResult(RtFileNotOpen);
    return;
  }
  if (f.Device != NoDevice) return;
  if (record < 0 || record > INT64_MAX / f.RecordSize) {
    SetIoResult(DosSeekError);
    return;
  }
  int err = Injected(HostOp::Seek, f.Name);
  if (err == 0 && lseek(f.Handle, static_cast<off_t>(record * f.RecordSize), SEEK_SET) < 0) err = errno;
  if (err != 0) FailStep(HostOp::Seek, err);
}

int64_t FileSizeOf(DosFile& f) { return FileFigure(f, true); }
int64_t FilePosOf(DosFile& f) { return FileFigure(f, false); }

// ---- text streams --------------------------------------------------------------------

void BindText(TextStream& t, const ShortString& name) {
  if (t.Mode != FileMode::Closed) CloseText(t); // a stream named anew must not keep a descriptor
  t.Handle = -1;
  t.Mode = FileMode::Closed;
  t.Device = NoDevice;
  t.Buffer = t.OwnBuffer;
  t.BufSize = TextOwnBufferSize;
  ResetStreamState(t);
  t.Name = MakeShort(name.View(), MaxFileNameLength);
}

void SetTextBuffer(TextStream& t, uint8_t* buffer, uint32_t size) {
  // Meant for a closed stream. On an open one nothing may be lost: what is held for
  // output goes out first, and unread input keeps its buffer.
  if (t.Mode == FileMode::Output) WriteOut(t);
  if (t.Mode == FileMode::Input && t.BufPos < t.BufEnd) return;
  bool own = buffer == nullptr || size == 0;
  t.Buffer = own ? t.OwnBuffer : buffer;
  t.BufSize = own ? TextOwnBufferSize : size;
  t.BufPos = 0;
  t.BufEnd = 0;
}

void OpenTextRead(TextStream& t) {
  if (t.Mode != FileMode::Closed) CloseText(t);
  ResetStreamState(t);
  int32_t handle = 0; // standard input when the name is empty
  uint8_t device = NoDevice;
  if (!t.Name.Empty() && !OpenByName(t.Name, HostOp::Open, O_RDONLY, handle, device)) return;
  t.Handle = handle;
  t.Device = device;
  t.Mode = FileMode::Input;
}

void CreateTextWrite(TextStream& t, FileOwner owner) {
  if (t.Mode != FileMode::Closed) CloseText(t);
  ResetStreamState(t);
  int32_t handle = 1; // standard output when the name is empty
  uint8_t device = NoDevice;
  if (!t.Name.Empty() &&
      !OpenByName(t.Name, HostOp::Create, O_WRONLY | O_CREAT | O_TRUNC, handle, device, owner)) {
    return;
  }
  t.Handle = handle;
  t.Device = device;
  t.Mode = FileMode::Output;
}

void CloseText(TextStream& t) {
  if (t.Mode == FileMode::Closed) {
    SetIoResult(RtFileNotOpen);
    return;
  }
  // Also with a result pending: closing must not lose what the program has written.
  if (t.Mode == FileMode::Output) WriteOut(t);
  int32_t handle = t.Handle;
  bool own = OwnsDescriptor(t);
  t.Mode = FileMode::Closed;
  t.Handle = -1;
  t.Device = NoDevice;
  t.BufPos = 0;
  t.BufEnd = 0;
  t.AtEnd = false;
  if (own) HostClose(handle, t.Name);
}

void FlushText(TextStream& t) {
  if (PendingResult != 0) return;
  if (t.Mode == FileMode::Closed) {
    SetIoResult(RtFileNotOpen);
    return;
  }
  if (t.Mode == FileMode::Output) WriteOut(t);
}

bool TextEof(TextStream& t) {
  if (PendingResult != 0 || !CanRead(t.Mode)) return false;
  if (t.Device != NoDevice) return true;
  if (t.BufPos < t.BufEnd) return false;
  if (t.AtEnd) return true;
  FillBuffer(t);
  return PendingResult == 0 && t.BufEnd == 0;
}

void ReadTextLine(TextStream& t, ShortString& line) {
  line.Length = 0;
  if (PendingResult != 0 || !CanRead(t.Mode) || t.Device != NoDevice) return;
  for (;;) {
    if (t.BufPos == t.BufEnd) {
      if (t.AtEnd) return;
      FillBuffer(t);
      if (t.BufEnd == 0) return; // the end, or a failure now pending
    }
    const uint8_t* run = t.Buffer + t.BufPos;
    uint32_t available = t.BufEnd - t.BufPos;
    const void* cr = std::memchr(run, '\r', available);
    uint32_t length = cr != nullptr ? static_cast<uint32_t>(static_cast<const uint8_t*>(cr) - run)
                                    : available;
    // Past 255 characters the rest of the line is skipped.
    uint32_t room = MaxShortLength - line.Length;
    uint32_t take = length < room ? length : room;
    if (line.Length == 0 && t.BufPos + MaxShortLength <= t.BufSize) {
      // A copy of fixed length, where the stream buffer has that many bytes from here
      // on, costs less than one whose length varies from line to line. What it brings
      // beyond the line's length is not part of the line.
      std::memcpy(line.Chars, run, MaxShortLength);
    } else {
      std::memcpy(line.Chars + line.Length, run, take);
    }
    line.Length = static_cast<uint8_t>(line.Length + take);
    t.BufPos += length;
    if (cr != nullptr) {
      ++t.BufPos;
      SkipLineFeed(t);
      return;
    }
  }
}

void WriteText(TextStream& t, const void* bytes, uint32_t count) {
  if (PendingResult != 0 || !CanWrite(t.Mode)) return;
  if (t.Device != NoDevice || count == 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  uint32_t room = t.BufPos < t.BufSize ? t.BufSize - t.BufPos : 0;
  if (count <= room) {
    std::memcpy(t.Buffer + t.BufPos, p, count);
    t.BufPos += count;
    if (t.BufPos == t.BufSize) WriteOut(t);
    return;
  }
  if (count < t.BufSize) {
    // The buffer is filled to its end before it goes out: the host gets whole buffers,
    // at offsets that are multiples of the buffer's size, which it takes fastest.
    std::memcpy(t.Buffer + t.BufPos, p, room);
    t.BufPos += room;
    WriteOut(t);
    if (PendingResult != 0) return;
    std::memcpy(t.Buffer, p + room, count - room);
    t.BufPos = count - room;
    return;
  }
  WriteOut(t);
  if (PendingResult != 0) return;
  if (count >= t.BufSize) {
    WriteStreamBytes(t, p, count); // a buffer's worth or more goes straight to the host
    return;
  }
  std::memcpy(t.Buffer, p, count);
  t.BufPos = count;
}

void WriteTextChar(TextStream& t, char c) { WriteText(t, &c, 1); }

void WriteTextString(TextStream& t, std::string_view s) {
  WriteText(t, s.data(), static_cast<uint32_t>(s.size()));
}

void WriteTextLineEnd(TextStream& t) { WriteText(t, "\r\n", 2); }

void AttachTextHandle(TextStream& t, int32_t handle) {
  if (t.Mode == FileMode::Closed) {
    SetIoResult(RtFileNotOpen);
    return;
  }
  if (handle < 0 || fcntl(handle, F_GETFD) == -1) {
    SetIoResult(DosInvalidHandle);
    return;
  }
  if (t.Mode == FileMode::Output) WriteOut(t);
  if (OwnsDescriptor(t)) HostClose(t.Handle, t.Name);
  // From now on the stream is on a descriptor it does not own: its name goes, so that
  // closing it leaves the descriptor open.
  t.Name.Length = 0;
  t.Handle = handle;
  t.Device = NoDevice;
  t.Utf8Terminal = handle == 2 && isatty(handle) == 1 && LocaleIsUtf8();
  t.BufPos = 0;
  t.BufEnd = 0;
  t.AtEnd = false;
}

int64_t SeekHandle(int32_t handle, int64_t distance, int whence) {
  static constexpr int HostWhence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (whence < 0 || whence > 2) return -1;
  if (IsDeviceHandle(handle)) return 0; // a device has no position
  if (Injected(HostOp::Seek, "") != 0) return -1;
  off_t position = lseek(handle, static_cast<off_t>(distance), HostWhence[whence]);
  if (position >= 0) return position;
  // A pipe or terminal is what DOS calls a character device: it answers 0.
  return errno == ESPIPE ? 0 : -1;
}

// ---- devices, critical errors, fault injection, names ----------------------------------

void RegisterDevice(const char* upperName, DeviceHooks hooks) { AddDevice(upperName, hooks); }

CriticalErrorVector GetCriticalErrorVector() { return CriticalHandler; }
void SetCriticalErrorVector(CriticalErrorVector handler) { CriticalHandler = handler; }

void SetHostFaultHook(HostFaultHook hook) { FaultHook = hook; }

ShortString ResolveDosName(const ShortString& name) {
  HostName host;
  MapDosName(name, host);
  if (host.Error != 0 || host.Device != NoDevice) return ShortString{};
  return MakeShort(host.Path);
}

// ---- replacing a file, same files, work files ----------------------------------------

namespace {

char ReplacementTemp[HostPathCapacity];    // the new file; "" when none is pending
char ReplacementTarget[HostPathCapacity];  // the file it is to replace
FileOwner ReplacementOwner = FileOwner::Caller;

// The directory part of host path `path`, with its separator ("" for none).
size_t DirectoryPartLength(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<size_t>(slash - path + 1);
}

}  // namespace

void CreateTextReplacement(TextStream& t, FileOwner owner) {
  if (t.Mode != FileMode::Closed) CloseText(t);
  ResetStreamState(t);
  DiscardReplacement();
  HostName host;
  MapDosName(t.Name, host);
  uint16_t error = host.Error;
  if (error == 0 && host.Device != NoDevice) error = DosAccessDenied;
  if (error != 0) {
    SetIoResult(error);
    return;
  }
  size_t dir = DirectoryPartLength(host.Path);
  const char* base = host.Path + dir;
  char temp[HostPathCapacity];
  if (std::snprintf(temp, sizeof temp, "%.*s.%s.VEK$XXXXXX", static_cast<int>(dir), host.Path, base) >=
      static_cast<int>(sizeof temp)) {
    SetIoResult(DosPathNotFound);
    return;
  }
  int err = Injected(HostOp::Create, temp);
  int fd = -1;
  bool made = false;
  HoldInterrupts();
  if (err == 0) {
    fd = mkostemp(temp, O_CLOEXEC);  // permissions 0600, a name no one else has
    made = fd >= 0;
    if (made) RecordOwnFile(temp);
    else err = errno;
  }
  ReleaseInterrupts();
  if (fd >= 0) fd = KeepOffStandardHandles(fd, err);
  if (fd < 0) {
    if (made) {  // made, but no descriptor could be kept for it
      unlink(temp);
      ForgetOwnFile(temp);
    }
    if (FailStep(HostOp::Create, err)) SetIoResult(DosFailOnCriticalError);
    return;
  }
  struct stat st;
  if (host.Exists && stat(host.Path, &st) == 0) fchmod(fd, st.st_mode & 07777);
  std::strcpy(ReplacementTemp, temp);
  std::strcpy(ReplacementTarget, host.Path);
  ReplacementOwner = owner;
  t.Handle = fd;
  t.Device = NoDevice;
  t.Mode = FileMode::Output;
}

void CommitReplacement() {
  if (ReplacementTemp[0] == '\0') {
    SetIoResult(RtFileNotOpen);
    return;
  }
  int err = Injected(HostOp::Rename, ReplacementTemp);
  HoldInterrupts();
  if (err == 0 && rename(ReplacementTemp, ReplacementTarget) != 0) err = errno;
  if (err == 0) {
    if (ReplacementOwner == FileOwner::Program) RenameOwnFile(ReplacementTemp, ReplacementTarget);
    else ForgetOwnFile(ReplacementTemp);
    ReplacementTemp[0] = '\0';
  }
  ReleaseInterrupts();
  if (err != 0) {
    if (FailStep(HostOp::Rename, err)) SetIoResult(DosFailOnCriticalError);
    DiscardReplacement();
  }
}

void DiscardReplacement() {
  if (ReplacementTemp[0] == '\0') return;
  unlink(ReplacementTemp);
  ForgetOwnFile(ReplacementTemp);
  ReplacementTemp[0] = '\0';
}

void ProtectFile(const ShortString& name) {
  HostName host;
  MapDosName(name, host);
  if (host.Error != 0 || host.Device != NoDevice) return;
  if (!host.Exists) ExactLastPart(name, host.Path);  // it will be made as the name is spelt
  ProtectPath(host.Path);
}

bool IsProtectedName(const ShortString& name) {
  HostName host;
  MapDosName(name, host);
  return host.Error == 0 && host.Device == NoDevice && IsProtectedPath(host.Path);
}

bool SameFile(const ShortString& a, const ShortString& b) {
  HostName ha, hb;
  MapDosName(a, ha);
  MapDosName(b, hb);
  if (ha.Error != 0 || hb.Error != 0 || !ha.Exists || !hb.Exists) return false;
  if (ha.Device != NoDevice || hb.Device != NoDevice) return false;
  struct stat sa, sb;
  if (stat(ha.Path, &sa) != 0 || stat(hb.Path, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void RecordWorkFiles(const ShortString& directory, const ShortString& prefix) {
  char hostPrefix[HostPathCapacity] = "";
  size_t len = 0;
  if (!directory.Empty()) {
    HostName host;
    MapDosName(directory, host);
    if (host.Error != 0 || host.Device != NoDevice) {
      RecordNumberedFiles("");
      return;
    }
    len = std::strlen(host.Path);
    std::memcpy(hostPrefix, host.Path, len);
    if (len > 0 && hostPrefix[len - 1] != '/') hostPrefix[len++] = '/';
  }
  if (len + prefix.Length >= sizeof hostPrefix) {
    RecordNumberedFiles("");
    return;
  }
  std::memcpy(hostPrefix + len, prefix.Chars, prefix.Length);
  hostPrefix[len + prefix.Length] = '\0';
  RecordNumberedFiles(hostPrefix);
}
