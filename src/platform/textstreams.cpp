// Text streams over the host's handles: buffering, the text-file rules of input, and
// code page 437 shown as UTF-8 on a terminal.
#include "platform/textstreams.h"

#include <cstring>

#include "host/hostnames.h"
#include "host/hostprocess.h"
#include "platform/codepage.h"
#include "platform/failedsteps.h"
#include "platform/ioresult.h"
#include "platform/opening.h"

namespace {

// How the run's text streams end their lines (SetLineEnds).
struct LineEndState {
  LineEnds Ends = LineEnds::CrLf;
  // The character a line ends at, and whether a Ctrl-Z ends the text: CR and yes, or LF
  // and no.
  uint8_t EndChar = '\r';
};
LineEndState Lines;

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

// Whether the stream holds a handle of its own (not a device, not a standard one).
bool OwnsHandle(const TextStream& t) { return t.Device == NoDevice && !t.Name.Empty(); }

// Hands `count` bytes to the host; a short write is reported.
void HandOver(TextStream& t, const uint8_t* bytes, uint32_t count) {
  uint32_t put = 0;
  HostStatus status = HostWrite(t.Handle, t.Name.View(), bytes, count, put);
  if (put < count) ReportShortWrite(status);
}

// Writes code page 437 text to a UTF-8 terminal, a piece at a time.
void WriteAsUtf8(TextStream& t, const uint8_t* bytes, uint32_t count) {
  uint8_t piece[3 * Utf8Piece];
  while (count > 0) {
    uint32_t n = count < Utf8Piece ? count : Utf8Piece;
    uint32_t len = 0;
    for (uint32_t i = 0; i < n; ++i)
      len += static_cast<uint32_t>(Cp437ToUtf8(bytes[i], reinterpret_cast<char*>(piece + len)));
    uint32_t put = 0;
    HostStatus status = HostWrite(t.Handle, t.Name.View(), piece, len, put);
    if (put < len) {
      ReportShortWrite(status);
      return;
    }
    bytes += n;
    count -= n;
  }
}

// Hands `count` bytes of output stream `t` to the host.
void WriteStreamBytes(TextStream& t, const uint8_t* bytes, uint32_t count) {
  if (t.Utf8Terminal) WriteAsUtf8(t, bytes, count);
  else HandOver(t, bytes, count);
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
  uint32_t got = 0;
  HostStatus status = HostRead(t.Handle, t.Name.View(), t.Buffer, t.BufSize, got);
  if (HostFailed(status)) {
    if (FailStep(HostOp::Read, status)) t.AtEnd = true;  // ignored: the read found nothing
    return;
  }
  if (got == 0) {
    t.AtEnd = true;
    return;
  }
  if (const void* ctrlZ = Lines.Ends == LineEnds::CrLf ? std::memchr(t.Buffer, 26, got) : nullptr) {
    got = static_cast<uint32_t>(static_cast<const uint8_t*>(ctrlZ) - t.Buffer);
    t.AtEnd = true;
  }
  t.BufEnd = got;
}

// The line ends among `count` bytes. Sixteen counters of a byte each, summed before any
// can overflow: the compiler makes each step one vector compare and subtract.
uint32_t CountLineEnds(const uint8_t* bytes, uint32_t count) {
  const uint8_t end = Lines.EndChar;
  constexpr uint32_t Lanes = 16, Steps = 255;
  uint32_t total = 0;
  while (count >= Lanes) {
    uint8_t lane[Lanes] = {};
    uint32_t steps = count / Lanes < Steps ? count / Lanes : Steps;
    for (uint32_t s = 0; s < steps; ++s, bytes += Lanes)
      for (uint32_t j = 0; j < Lanes; ++j) lane[j] = static_cast<uint8_t>(lane[j] + (bytes[j] == end));
    for (uint32_t j = 0; j < Lanes; ++j) total += lane[j];
    count -= steps * Lanes;
  }
  for (uint32_t i = 0; i < count; ++i) total += bytes[i] == end;
  return total;
}

// Lines are tallied a buffer at a time, not one by one, where no line can have been
// cut: when every block of this many bytes holds a line end, no line is longer than
// 254 characters.
constexpr uint32_t UncutBlock = 128;
static_assert(2 * UncutBlock - 2 <= MaxShortLength);

// The pairs CR LF among `count` bytes, both bytes among them: under CR LF text the LF
// of each belongs to a line end. Counted as CountLineEnds counts.
uint32_t CountCrLfPairs(const uint8_t* bytes, uint32_t count) {
  if (count < 2) return 0;
  constexpr uint32_t Lanes = 16, Steps = 255;
  uint32_t total = 0;
  const uint8_t* cr = bytes;      // the byte before ...
  const uint8_t* lf = bytes + 1;  // ... this one
  uint32_t left = count - 1;
  while (left >= Lanes) {
    uint8_t lane[Lanes] = {};
    uint32_t steps = left / Lanes < Steps ? left / Lanes : Steps;
    for (uint32_t s = 0; s < steps; ++s, cr += Lanes, lf += Lanes)
      for (uint32_t j = 0; j < Lanes; ++j) lane[j] = static_cast<uint8_t>(lane[j] + ((lf[j] == '\n') & (cr[j] == '\r')));
    for (uint32_t j = 0; j < Lanes; ++j) total += lane[j];
    left -= steps * Lanes;
  }
  for (uint32_t i = 0; i < left; ++i) total += (lf[i] == '\n') & (cr[i] == '\r');
  return total;
}

// Whether every block of UncutBlock bytes among `count` holds a line end; the bytes
// end with one, so a last block shorter than the others does. Eight bytes are looked
// at together: a byte of a word is the line end where the word, exclusive-or'd with
// the line end in every byte, has a zero byte.
bool LineEndInEveryBlock(const uint8_t* bytes, uint32_t count) {
  constexpr uint64_t Ones = 0x0101010101010101ull;
  constexpr uint64_t Tops = 0x8080808080808080ull;
  const uint64_t ends = Lines.EndChar * Ones;
  for (uint32_t at = 0; at + UncutBlock <= count; at += UncutBlock) {
    uint64_t found = 0;
    for (uint32_t i = 0; i < UncutBlock; i += 8) {
      uint64_t w;
      std::memcpy(&w, bytes + at + i, sizeof w);
      w ^= ends;
      found |= (w - Ones) & ~w & Tops;
    }
    if (found == 0) return false;
  }
  return true;
}

// One line of `length` characters as read (before the cut).
void TallyLine(uint64_t length, LineTally& tally) {
  tally.Characters += static_cast<int64_t>(length < MaxShortLength ? length : MaxShortLength);
  if (length > MaxShortLength) tally.Cut = true;
}

// Tallies the `ends` lines of bytes[0, count), the last ended by its last byte, the
// first begun `seen` characters before them.
void TallyLines(const uint8_t* bytes, uint32_t count, uint32_t ends, uint64_t seen, LineTally& tally) {
  if (ends == 0) return;
  if (seen > 0) {
    auto end = static_cast<const uint8_t*>(std::memchr(bytes, Lines.EndChar, count));
    uint32_t head = static_cast<uint32_t>(end - bytes);
    TallyLine(seen + head, tally);
    ++head;
    if (Lines.Ends == LineEnds::CrLf && head < count && bytes[head] == '\n') ++head;
    bytes += head;
    count -= head;
    --ends;
  }
  if (LineEndInEveryBlock(bytes, count)) {
    uint32_t linefeeds = Lines.Ends == LineEnds::CrLf ? CountCrLfPairs(bytes, count) : 0;
    tally.Characters += count - ends - linefeeds;
    return;
  }
  // A line may be longer than a line keeps: each is measured.
  while (count > 0) {
    auto end = static_cast<const uint8_t*>(std::memchr(bytes, Lines.EndChar, count));
    uint32_t length = static_cast<uint32_t>(end - bytes);
    TallyLine(length, tally);
    ++length;
    if (Lines.Ends == LineEnds::CrLf && length < count && bytes[length] == '\n') ++length;
    bytes += length;
    count -= length;
  }
}

// What bytes of a text show of the line ends it holds, under CR LF.
void TallyLineEndKinds(const uint8_t* bytes, uint32_t count, LineTally& tally) {
  if (Lines.Ends != LineEnds::CrLf) return;
  if (!tally.SawCr && std::memchr(bytes, '\r', count) != nullptr) tally.SawCr = true;
  if (!tally.SawLf && std::memchr(bytes, '\n', count) != nullptr) tally.SawLf = true;
}

// Past a line's end: under CR LF a LF right after the CR belongs to it, also when it
// comes with the next read.
void SkipLineFeed(TextStream& t) {
  if (Lines.Ends == LineEnds::Lf) return;
  if (t.BufPos == t.BufEnd && !t.AtEnd) FillBuffer(t);
  if (t.BufPos < t.BufEnd && t.Buffer[t.BufPos] == '\n') ++t.BufPos;
}

void CloseOwnHandle(TextStream& t, int32_t handle) {
  HostStatus status = HostClose(handle, t.Name.View());
  if (HostFailed(status)) ReportFailure(HostOp::Close, status);  // an ignored failure leaves it closed too
}

// ReadTextLine that answers how many characters the line had before the cut; the
// buffers it reads are looked at for `kinds` too.
uint64_t ReadTextLineMeasured(TextStream& t, ShortString& line, LineTally* kinds = nullptr) {
  uint64_t seen = 0;
  line.Length = 0;
  if (PendingResult != 0 || !CanRead(t.Mode) || t.Device != NoDevice) return 0;
  for (;;) {
    if (t.BufPos == t.BufEnd) {
      if (t.AtEnd) return seen;
      FillBuffer(t);
      if (t.BufEnd == 0) return seen; // the end, or a failure now pending
      if (kinds != nullptr) TallyLineEndKinds(t.Buffer, t.BufEnd, *kinds);
    }
    const uint8_t* run = t.Buffer + t.BufPos;
    uint32_t available = t.BufEnd - t.BufPos;
    const void* cr = std::memchr(run, Lines.EndChar, available);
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
    seen += length;
    t.BufPos += length;
    if (cr != nullptr) {
      ++t.BufPos;
      SkipLineFeed(t);
      return seen;
    }
  }
}

}  // namespace

TextStream& TextStream::operator=(TextStream&& other) noexcept {
  if (this == &other) return *this;
  Handle = other.Handle;
  Mode = other.Mode;
  Device = other.Device;
  AtEnd = other.AtEnd;
  Utf8Terminal = other.Utf8Terminal;
  SyncOnClose = other.SyncOnClose;
  BufSize = other.BufSize;
  BufPos = other.BufPos;
  BufEnd = other.BufEnd;
  Name = other.Name;
  std::memcpy(OwnBuffer, other.OwnBuffer, sizeof OwnBuffer);
  Buffer = other.Buffer == other.OwnBuffer ? OwnBuffer : other.Buffer;
  other.Handle = -1;
  other.Mode = FileMode::Closed;
  other.Device = NoDevice;
  other.Buffer = other.OwnBuffer;
  other.BufSize = TextOwnBufferSize;
  other.BufPos = 0;
  other.BufEnd = 0;
  return *this;
}

void BindText(TextStream& t, const ShortString& name) {
  if (t.Mode != FileMode::Closed) CloseText(t); // a stream named anew must not keep a handle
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
  int32_t handle = 0;  // standard input when the name is empty
  uint8_t device = NoDevice;
  uint8_t how = static_cast<uint8_t>(HostReading | (mayWait ? HostMayWait : 0));
  if (!t.Name.Empty() && !OpenByName(t.Name, how, handle, device, owner)) return;
  t.Handle = handle;
  t.Device = device;
  t.Mode = FileMode::Input;
}

void CreateTextWrite(TextStream& t, FileOwner owner, bool mayWait) {
  if (t.Mode != FileMode::Closed) CloseText(t);
  ResetStreamState(t);
  int32_t handle = 1;  // standard output when the name is empty
  uint8_t device = NoDevice;
  uint8_t how = static_cast<uint8_t>(HostWriting | HostCreating | (mayWait ? HostMayWait : 0));
  if (!t.Name.Empty() && !OpenByName(t.Name, how, handle, device, owner)) return;
  t.Handle = handle;
  t.Device = device;
  t.Mode = FileMode::Output;
}

void OpenTextForOutput(TextStream& t, int32_t handle) {
  ResetStreamState(t);
  t.Handle = handle;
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
  bool own = OwnsHandle(t);
  // The text that replaces a file reaches the disk before anything takes its place.
  if (own && t.SyncOnClose && PendingResult == 0) {
    HostStatus status = HostSync(handle, t.Name.View());
    if (HostFailed(status)) ReportFailure(HostOp::Sync, status);
  }
  t.SyncOnClose = false;
  t.Mode = FileMode::Closed;
  t.Handle = -1;
  t.Device = NoDevice;
  t.BufPos = 0;
  t.BufEnd = 0;
  t.AtEnd = false;
  if (own) CloseOwnHandle(t, handle);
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

void ReadTextLine(TextStream& t, ShortString& line) { ReadTextLineMeasured(t, line); }

uint32_t SkipTextLines(TextStream& t, uint32_t most, LineTally& tally) {
  if (PendingResult != 0 || !CanRead(t.Mode) || t.Device != NoDevice) return 0;
  uint32_t passed = 0;
  bool inLine = false;  // characters of a line not yet ended were passed (then passed < most)
  uint64_t seen = 0;    // ... this many
  while (passed < most || inLine) {
    if (t.BufPos == t.BufEnd) {
      if (!t.AtEnd) FillBuffer(t);
      if (t.BufPos == t.BufEnd) break;  // the end, or a failure now pending
    }
    const uint8_t* run = t.Buffer + t.BufPos;
    uint32_t available = t.BufEnd - t.BufPos;
    // The line ends in the buffer are counted in one sweep, which costs less than a
    // search for each.
    uint32_t ends = CountLineEnds(run, available);
    TallyLineEndKinds(run, available, tally);
    if (ends == 0) {
      inLine = true;
      seen += available;
      t.BufPos = t.BufEnd;
      continue;
    }
    // All of them are passed, or as many as are still wanted: up to the last of those.
    const uint8_t* end;
    uint32_t take = ends <= most - passed ? ends : most - passed;
    if (take == ends) {
      end = run + available - 1;
      while (*end != Lines.EndChar) --end;
    } else {
      end = run - 1;
      for (uint32_t k = 0; k < take; ++k)
        end = static_cast<const uint8_t*>(std::memchr(end + 1, Lines.EndChar, available - (end + 1 - run)));
    }
    TallyLines(run, static_cast<uint32_t>(end - run) + 1, take, seen, tally);
    t.BufPos += static_cast<uint32_t>(end - run) + 1;
    SkipLineFeed(t);
    passed += take;
    inLine = false;
    seen = 0;
  }
  // A last line without CR ends with the text; a failed read does not end one.
  if (inLine && PendingResult == 0) {
    TallyLine(seen, tally);
    return passed + 1;
  }
  return passed;
}

namespace {

// The bytes from `line` on that are whole lines which a copy line by line would write
// as they stand (at most `most` of them, counted in `lines`): lines of up to 255
// characters ended by CR LF, or under LF by a LF. Stops at the first other line, or
// one the buffer does not hold whole.
uint32_t LinesAsTheyStand(const uint8_t* line, const uint8_t* end, uint32_t most, uint32_t& lines) {
  const uint8_t* start = line;
  lines = 0;
  while (lines < most && line < end) {
    uint32_t look = static_cast<uint32_t>(end - line);
    if (look > MaxShortLength + 1) look = MaxShortLength + 1;  // the characters, then the end
    const uint8_t* at = static_cast<const uint8_t*>(std::memchr(line, Lines.EndChar, look));
    if (at == nullptr) break;
    if (Lines.Ends == LineEnds::CrLf) {
      if (at + 1 >= end || at[1] != '\n') break;
      line = at + 2;
    } else {
      line = at + 1;
    }
    ++lines;
  }
  return static_cast<uint32_t>(line - start);
}

}  // namespace

uint32_t CopyTextLines(TextStream& from, TextStream& to, uint32_t most, bool& failedReading, LineTally& tally) {
  failedReading = false;
  if (PendingResult != 0 || !CanRead(from.Mode) || from.Device != NoDevice) return 0;
  uint32_t copied = 0;
  ShortString line;
  TallyLineEndKinds(from.Buffer + from.BufPos, from.BufEnd - from.BufPos, tally);
  while (copied < most) {
    if (from.BufPos == from.BufEnd) {
      if (from.AtEnd) break;
      FillBuffer(from);
      if (PendingResult != 0) {
        failedReading = true;
        break;
      }
      if (from.BufPos == from.BufEnd) break;
      TallyLineEndKinds(from.Buffer, from.BufEnd, tally);
    }
    uint32_t lines = 0;
    const uint8_t* start = from.Buffer + from.BufPos;
    uint32_t bytes = LinesAsTheyStand(start, from.Buffer + from.BufEnd, most - copied, lines);
    if (lines > 0) {
      from.BufPos += bytes;
      // Lines as they stand are at most 255 characters, each ended as they end.
      tally.Characters += bytes - static_cast<int64_t>(lines) * (Lines.Ends == LineEnds::CrLf ? 2 : 1);
      WriteText(to, start, bytes);
    } else {
      // A line of another kind, or one the buffer holds only the start of.
      uint64_t seen = ReadTextLineMeasured(from, line, &tally);
      if (PendingResult != 0) {
        failedReading = true;
        break;
      }
      TallyLine(seen, tally);
      WriteTextLine(to, line.Chars, line.Length);
      lines = 1;
    }
    if (PendingResult != 0) break;
    copied += lines;
  }
  return copied;
}

uint32_t CopyTextPiece(TextStream& from, TextStream& to) {
  if (PendingResult != 0 || !CanRead(from.Mode) || from.Device != NoDevice) return 0;
  if (from.BufPos == from.BufEnd) {
    if (from.AtEnd) return 0;
    FillBuffer(from);
  }
  const uint8_t* piece = from.Buffer + from.BufPos;
  uint32_t count = from.BufEnd - from.BufPos;
  from.BufPos = from.BufEnd;
  uint32_t ends = CountLineEnds(piece, count);
  WriteText(to, piece, count);
  return ends;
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

bool ShowsHostNames(const TextStream& t) { return t.Utf8Terminal && HostNamesAreUtf8(); }

void WriteTextAsIs(TextStream& t, const void* bytes, uint32_t count) {
  if (!t.Utf8Terminal) {
    WriteText(t, bytes, count);
    return;
  }
  if (PendingResult != 0 || !CanWrite(t.Mode)) return;
  if (t.Device != NoDevice || count == 0) return;
  WriteOut(t);  // what the stream holds goes first, translated
  if (PendingResult != 0) return;
  HandOver(t, static_cast<const uint8_t*>(bytes), count);
}

void WriteTextChar(TextStream& t, char c) { WriteText(t, &c, 1); }

void WriteTextString(TextStream& t, std::string_view s) {
  WriteText(t, s.data(), static_cast<uint32_t>(s.size()));
}

void WriteTextLineEnd(TextStream& t) {
  std::string_view end = LineEndText();
  WriteText(t, end.data(), static_cast<uint32_t>(end.size()));
}

void WriteTextLine(TextStream& t, const void* chars, uint32_t count) {
  WriteText(t, chars, count);
  WriteTextLineEnd(t);
}

void WriteTextEnd(TextStream& t) {
  if (Lines.Ends == LineEnds::CrLf) WriteTextChar(t, '\x1A');
}

void SetLineEnds(LineEnds ends) {
  Lines.Ends = ends;
  Lines.EndChar = ends == LineEnds::Lf ? '\n' : '\r';
}

LineEnds TextLineEnds() { return Lines.Ends; }

std::string_view LineEndText() { return Lines.Ends == LineEnds::Lf ? "\n" : "\r\n"; }

void AttachTextHandle(TextStream& t, int32_t handle) {
  if (t.Mode == FileMode::Closed) {
    SetIoResult(RtFileNotOpen);
    return;
  }
  if (!HostHandleIsOpen(handle)) {
    SetIoResult(DosInvalidHandle);
    return;
  }
  if (t.Mode == FileMode::Output) WriteOut(t);
  if (OwnsHandle(t)) CloseOwnHandle(t, t.Handle);
  // From now on the stream is on a handle it does not own: its name goes, so that
  // closing it leaves the handle open.
  t.Name.Length = 0;
  t.Handle = handle;
  t.Device = NoDevice;
  t.Utf8Terminal = handle == HostStdErr && HostErrorStreamIsUtf8Terminal();
  t.BufPos = 0;
  t.BufEnd = 0;
  t.AtEnd = false;
}
