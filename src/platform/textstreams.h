// Text streams: lines read and written through a buffer, by DOS name or on a standard
// handle. Failures go to the pending I/O result (platform/ioresult.h).
//
// Input follows the text-file rules: a line ends at CR; a LF right after the CR belongs
// to the line end, a LF elsewhere is data; the first 255 characters are taken and the
// rest of the line skipped; a Ctrl-Z or the physical end ends the text; a last line
// without CR counts. Under Unix line ends (SetLineEnds) a line ends at LF instead and
// every other byte is data, a CR anywhere and a Ctrl-Z among them. Output is held in
// the buffer and handed to the host when it is full; a stream with a buffer size of 1
// (the error stream) hands every write on at once. A stream with an empty name is on a
// standard handle and never closes it.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/shortstring.h"
#include "platform/untypedfiles.h"

// A stream points into itself (Buffer is OwnBuffer unless a buffer is given), so it
// cannot be copied: a copy would read and write through the other's buffer. It can be
// moved (a state reset from a fresh one): the new place takes the stream with its own
// buffer's bytes and points at them, and the old place is left closed, holding no handle.
struct TextStream {
  TextStream() = default;
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;
  TextStream(TextStream&& other) noexcept { *this = static_cast<TextStream&&>(other); }
  TextStream& operator=(TextStream&& other) noexcept;

  int32_t Handle = -1;           // host handle, -1 while closed
  FileMode Mode = FileMode::Closed;
  uint8_t Device = 0;            // as for DosFile
  bool AtEnd = false;            // input: a Ctrl-Z or the physical end was reached
  bool Utf8Terminal = false;     // output to a UTF-8 terminal: code page 437 shown as UTF-8
  bool SyncOnClose = false;      // output that replaces a file: forced to the disk on close
  uint32_t BufSize = TextOwnBufferSize; // characters the buffer holds
  uint32_t BufPos = 0;           // input: next character; output: characters held
  uint32_t BufEnd = 0;           // input: characters in the buffer
  uint8_t* Buffer = OwnBuffer;   // the stream's buffer, its own unless one is given
  ShortString Name;              // at most 79 characters; empty: standard input/output
  uint8_t OwnBuffer[TextOwnBufferSize] = {};
};

void BindText(TextStream& t, const ShortString& name); // empty name: standard in/out
void SetTextBuffer(TextStream& t, uint8_t* buffer, uint32_t size); // before opening
// Opens an existing file for reading; an empty name reads handle 0. Only a regular
// file is opened, without waiting, unless `mayWait` (a pipe or device named by the
// user, read before the run waits for its turn).
void OpenTextRead(TextStream& t, FileOwner owner = FileOwner::Caller, bool mayWait = false);
// Creates or empties a file for writing; an empty name writes handle 1. `mayWait` as
// for OpenTextRead.
void CreateTextWrite(TextStream& t, FileOwner owner = FileOwner::Caller, bool mayWait = false);
void CloseText(TextStream& t);      // writes out what is held (and syncs), then closes
void FlushText(TextStream& t);      // writes out what is held

bool TextEof(TextStream& t);                    // false while a result is pending
void ReadTextLine(TextStream& t, ShortString& line); // the line, then past its end

// What a counting pass learns of the lines it goes past, beside their number: the
// characters reading them would give, whether one of them was cut, and which of the
// two line-end characters the text holds.
struct LineTally {
  int64_t Characters = 0;  // of the lines as read: each at most 255
  bool Cut = false;        // a line had more than 255 characters
  bool SawCr = false;      // under CR LF: the text holds a line end (a CR)
  bool SawLf = false;      // under CR LF: the text holds a LF
};
// Goes past up to `most` whole lines without reading them out, and answers how many it
// passed: as many as TextEof and ReadTextLine would have taken in turn; `tally` adds
// what they held.
uint32_t SkipTextLines(TextStream& t, uint32_t most, LineTally& tally);
// Copies up to `most` lines of `from` to `to`, each as WriteTextLine writes what
// ReadTextLine reads, and answers how many; `tally` adds what they held. Lines that
// would come out as they stand go over together. A failure stops it; `failedReading`
// then says whether reading failed.
uint32_t CopyTextLines(TextStream& from, TextStream& to, uint32_t most, bool& failedReading, LineTally& tally);
// Copies the next piece of the text of `from` (what its buffer holds, read anew when it
// holds nothing) to output stream `to` as it stands, and answers the line ends in it.
// Nothing is copied at the end of the text or while a result is pending.
uint32_t CopyTextPiece(TextStream& from, TextStream& to);
void WriteText(TextStream& t, const void* bytes, uint32_t count);
// Whether output stream `t` can show the host's names as their own characters: it is a
// terminal that shows UTF-8 (see AttachTextHandle), on a host whose names are UTF-8
// bytes (on Windows they arrive as code page 437, shown as such).
bool ShowsHostNames(const TextStream& t);
// Writes `count` bytes of UTF-8 text as they are: a stream that shows UTF-8 gets them
// without the translation from code page 437; any other stream as from WriteText.
void WriteTextAsIs(TextStream& t, const void* bytes, uint32_t count);
void WriteTextChar(TextStream& t, char c);
void WriteTextString(TextStream& t, std::string_view s);
void WriteTextLineEnd(TextStream& t);           // CR LF, or LF under Unix line ends
void WriteTextEnd(TextStream& t);               // the Ctrl-Z that ends a text; none under LF
// Writes a line of text: its characters and the line end. The sorted lines and the
// staged copies are all written so (lines copied as they stand are what this writes),
// and each reads back as the same characters.
void WriteTextLine(TextStream& t, const void* chars, uint32_t count);

// ---- line ends ----------------------------------------------------------------------------
//
// How every text stream ends its lines, reading and writing: CR LF as DOS writes them,
// or LF (Unix text, VEKEOL=LF), for the whole run.
enum class LineEnds : uint8_t { CrLf, Lf };
void SetLineEnds(LineEnds ends);
LineEnds TextLineEnds();
std::string_view LineEndText();  // "\r\n" or "\n"

// Puts host handle `handle` under an open stream in place of its own (the standard
// handles 0, 1, 2 and 4); sets the pending result to DosInvalidHandle when the host has
// no such handle open. Output on handle 2, when it is a terminal whose locale uses
// UTF-8, is shown there as the same characters in UTF-8; a file or pipe gets the bytes.
void AttachTextHandle(TextStream& t, int32_t handle);

// ---- for the platform's private files -------------------------------------------------------

// Puts output stream `t` (closed) on the new file of host handle `handle`, which it owns.
void OpenTextForOutput(TextStream& t, int32_t handle);
