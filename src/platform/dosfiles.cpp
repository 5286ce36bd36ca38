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
#include "platform/hoststeps.h"
#include "platform/ownfiles.h"

namespace {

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
  t.SyncOnClose = false;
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

// ---- untyped files -------------------------------------------------------------------

void BindFile(DosFile& f, const ShortString& name) {
  if (f.Mode != FileMode::Closed) CloseFile(f); // a file named anew must not keep a descriptor
  f.Handle = -1;
  f.Mode = FileMode::Closed;
  f.RecordSize = 128;
  f.Device = NoDevice;
  f.Name = MakeShort(name.View(), MaxFileNameLength);
}

void OpenFile(DosFile& f, uint16_t recordSize, bool forWriting, FileOwner owner) {
  if (f.Mode != FileMode::Closed) CloseFile(f);
  int32_t handle;
  uint8_t device;
  if (!OpenByName(f.Name, HostOp::Open, forWriting ? O_RDWR : O_RDONLY, handle, device, owner)) return;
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

void EraseFile(DosFile& f, FileOwner owner) {
  HostName host;
  if (!MapExisting(f, host)) return;
  if (owner != FileOwner::Caller && !ReplaceableOwnEntry(host.Path)) {
    SetIoResult(DosAccessDenied);
    return;
  }
  int err = Injected(HostOp::Erase, host.Path);
  if (err == 0 && unlink(host.Path) != 0) err = errno;
  if (err == 0) ForgetOwnFile(host.Path);
  if (err != 0) FailStep(HostOp::Erase, err); // ignored: as if erased
}

void RenameFile(DosFile& f, const ShortString& newName, FileOwner owner) {
  HostName from;
  if (!MapExisting(f, from)) return;
  ShortString name = MakeShort(newName.View(), MaxFileNameLength);
  HostName to;
  MapDosName(name, to);
  if (to.Error != 0) {
    SetIoResult(to.Error);
    return;
  }
  if (!to.Exists) ExactLastPart(name, to.Path);  // the new name as it is spelt
  bool refused = to.Device != NoDevice || to.Exists;  // DOS never renames over an existing name
  if (owner != FileOwner::Caller)
    refused = refused || !ReplaceableOwnEntry(from.Path) || IsProtectedPath(to.Path);
  if (refused) {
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

void OpenTextRead(TextStream& t, FileOwner owner, bool mayWait) {
  if (t.Mode != FileMode::Closed) CloseText(t);
  ResetStreamState(t);
  int32_t handle = 0; // standard input when the name is empty
  uint8_t device = NoDevice;
  if (!t.Name.Empty() && !OpenByName(t.Name, HostOp::Open, O_RDONLY, handle, device, owner, mayWait)) return;
  t.Handle = handle;
  t.Device = device;
  t.Mode = FileMode::Input;
}

void CreateTextWrite(TextStream& t, FileOwner owner, bool mayWait) {
  if (t.Mode != FileMode::Closed) CloseText(t);
  ResetStreamState(t);
  int32_t handle = 1; // standard output when the name is empty
  uint8_t device = NoDevice;
  if (!t.Name.Empty() &&
      !OpenByName(t.Name, HostOp::Create, O_WRONLY | O_CREAT | O_TRUNC, handle, device, owner, mayWait)) {
    return;
  }
  t.Handle = handle;
  t.Device = device;
  t.Mode = FileMode::Output;
}

void OpenTextForOutput(TextStream& t, int32_t fd) {
  ResetStreamState(t);
  t.Handle = fd;
  t.Device = NoDevice;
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
  // The text that replaces a file reaches the disk before anything takes its place.
  if (own && t.SyncOnClose && PendingResult == 0) HostSync(handle, t.Name);
  t.SyncOnClose = false;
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



ShortString UpCaseName(const ShortString& name) {
  ShortString upper = name;
  for (uint8_t i = 0; i < upper.Length; ++i)
    upper.Chars[i] = static_cast<char>(AsciiUpCase(static_cast<uint8_t>(upper.Chars[i])));
  return upper;
}

ShortString ResolveDosName(const ShortString& name) {
  HostName host;
  MapDosName(name, host);
  if (host.Error != 0 || host.Device != NoDevice) return ShortString{};
  return MakeShort(host.Path);
}

