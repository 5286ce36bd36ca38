// The run-time's files: untyped files, text streams, and the one pending I/O result
// that all of them share. DOS file names are mapped onto the host here and host
// failures become DOS error numbers or critical errors.
//
// The pending-result model: every failed step stores a nonzero code in the pending
// I/O result (a later failure does not overwrite an earlier one). While it is set,
// reads, writes and end-of-file tests do nothing (an end-of-file test answers false);
// opens and closes still act. IoResult() answers the code and clears it.
//
// Names: '\' and '/' separate directories; a name is looked up as it is spelt first,
// and only when no entry has that exact name, whatever the case of its ASCII letters
// (host names are UTF-8, whose other bytes have no case); a new file is created under
// the name as given. A drive prefix ("C:") names a drive this platform does not have
// (error 15). The device name NUL (in any case, without an extension, in any
// directory) discards what is written and reads as empty; a device registered with
// RegisterDevice opens it instead. Every other name is an ordinary file.
#pragma once
#include <cstdint>

#include "platform/shortstring.h"

// DOS error numbers, and the run-time's numbers for failures DOS has none for.
enum : uint16_t {
  DosFileNotFound = 2,
  DosPathNotFound = 3,
  DosTooManyOpenFiles = 4,
  DosAccessDenied = 5,
  DosInvalidHandle = 6,
  DosInvalidDrive = 15,
  DosFailOnCriticalError = 83, // the call failed because the critical-error handler said fail
  RtDiskReadError = 100,       // a read failed or came back short
  RtDiskWriteError = 101,      // a write failed or came back short (disk full, size limit)
  RtFileNotAssigned = 102,
  RtFileNotOpen = 103,
  RtFileNotOpenForInput = 104,
  RtFileNotOpenForOutput = 105,
};

enum class FileMode : uint8_t { Closed, Input, Output, InOut };

// Who a file belongs to. The caller's files (its input, a named output) are opened and
// created as the host does it. The program's own files (staging files, work files) are
// created privately: permissions 0600, never a device; a link or file of this user left
// under their name is replaced, never followed or written through, and another user's
// file makes the create fail. Program files are recorded so that every way out deletes
// them (platform/ownfiles.h); work files are recorded by their number range instead.
enum class FileOwner : uint8_t { Caller, Program, WorkFile };

// The pending I/O result: answers it and clears it.
uint16_t IoResult();
// Sets the pending result unless one is already pending (used by the layer's callers
// that report their own failures the same way, such as the expanded-memory device).
void SetIoResult(uint16_t code);

// ---- untyped files ---------------------------------------------------------------

struct DosFile {
  int32_t Handle = -1;           // the host descriptor, -1 while closed
  FileMode Mode = FileMode::Closed;
  uint16_t RecordSize = 128;     // bytes per record of BlockRead/BlockWrite/Seek
  uint8_t Device = 0;            // nonzero: a device, not a disk file (see .cpp)
  ShortString Name;              // at most 79 characters
};

void BindFile(DosFile& f, const ShortString& name); // names the file; does not open it
// Opens an existing disk file (a regular file: the open never waits) or device.
void OpenFile(DosFile& f, uint16_t recordSize, bool forWriting = false,
              FileOwner owner = FileOwner::Caller);
void CreateFile(DosFile& f, uint16_t recordSize,   // create, or empty an existing file
                FileOwner owner = FileOwner::Caller);
void CloseFile(DosFile& f);
// Both on a closed file. A program file is erased or renamed only when it is one of
// this user's and not the caller's; a rename never replaces an existing name.
void EraseFile(DosFile& f, FileOwner owner = FileOwner::Caller);
void RenameFile(DosFile& f, const ShortString& newName, FileOwner owner = FileOwner::Caller);
// Reads up to `count` records; `done` gets the number read. Without `done`, a short
// read is a failure (RtDiskReadError).
void BlockRead(DosFile& f, void* buffer, uint16_t count, uint16_t* done = nullptr);
// Writes `count` records; `done` gets the number written. Without `done`, a short
// write is a failure (RtDiskWriteError).
void BlockWrite(DosFile& f, const void* buffer, uint16_t count, uint16_t* done = nullptr);
void SeekFile(DosFile& f, int64_t record);          // to record number `record` (from 0)
int64_t FileSizeOf(DosFile& f);                     // in records; -1 on failure
int64_t FilePosOf(DosFile& f);                      // in records; -1 on failure

// ---- text streams ---------------------------------------------------------------

constexpr uint16_t TextOwnBufferSize = 128;

struct TextStream {
  int32_t Handle = -1;           // host descriptor, -1 while closed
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

// Input by the text-file rules: a line ends at CR; a LF right after the CR belongs to
// the line end, a LF elsewhere is data; the first 255 characters are taken and the rest
// of the line skipped; a Ctrl-Z or the physical end ends the text; a last line without
// CR counts.
bool TextEof(TextStream& t);                    // false while a result is pending
void ReadTextLine(TextStream& t, ShortString& line); // the line, then past its end
// Output: the stream's buffer is written out when full; a stream with a buffer size of
// 1 (the error stream) hands every write to the host at once.
void WriteText(TextStream& t, const void* bytes, uint32_t count);
void WriteTextChar(TextStream& t, char c);
void WriteTextString(TextStream& t, std::string_view s);
void WriteTextLineEnd(TextStream& t);           // CR LF

// Size in bytes and position of the host descriptor (DOS function 42h); the position is
// unchanged afterwards. -1 on failure.
int64_t SeekHandle(int32_t handle, int64_t distance, int whence); // new position or -1

// ---- what names stand for, and the program's private files ------------------------

// What a name stands for, found without opening it (a pipe is never opened to find
// out): a name that cannot be mapped, nothing, a disk file, a directory, the NUL device
// or another of the program's devices, or something else of the host's (a pipe, a
// terminal or other device, a socket).
enum class NameKind : uint8_t { Invalid, Missing, DiskFile, Directory, NulDevice, Device, Special };
NameKind KindOfName(const ShortString& name);
// Whether two names stand for the same existing host file.
bool SameFile(const ShortString& a, const ShortString& b);

// Names the caller's own files of the run (its input and output): a program file or
// work file is never made, replaced or deleted under their name, however the names are
// spelt; such a step fails with DosAccessDenied instead. At most two.
void ProtectFile(const ShortString& name);
bool IsProtectedName(const ShortString& name);

// A private file is one of the program's own files under a hidden name of its own,
// made new beside the name `t` is bound to (in its directory). CreateTextPrivate opens
// `t` for writing on one and answers its DOS name (empty when none could be made).
void CreateTextPrivate(TextStream& t, ShortString& privateName);

// Writing a named output without touching it until the new text is complete: the
// stream, bound to the output's name, writes to a private file beside the file the
// name stands for (a link is followed: its target is replaced, the link kept), with
// the file's permission bits, owner and group (as far as the run may set them).
// CommitReplacement, after a close without error (which forced the text to the disk),
// puts it in the file's place in one step, or gives it the name when there was no file;
// a file with more than one name is instead written over from the finished copy, so
// every name sees the new text (should that fail part-way, the copy is kept, holding
// the whole text). DiscardReplacement deletes the private file; so does every way out
// before the commit. One replacement at a time.
//   A file the user may not write is refused (DosAccessDenied). When the file's
// directory takes no new file but the file itself may be written, the stream writes
// the file itself (answers Direct), unless `mustReplace`: then that is refused too.
enum class ReplaceWay : uint8_t { Replace, Direct };
ReplaceWay CreateTextReplacement(TextStream& t, bool mustReplace);
bool ReplacementPending();
void CommitReplacement();
void DiscardReplacement();

// Records the work files of a sort: `directory` (a DOS directory ending in '\', or
// empty) plus `prefix` plus a run number, for the numbers of SetNumberedRange.
void RecordWorkFiles(const ShortString& directory, const ShortString& prefix);
// Removes what runs of this user that no longer exist left in the directory of DOS
// name `name` (its private files, and its work files where its marker names them).
void RemoveStaleFilesBeside(const ShortString& name);
// The host directory of DOS name `name`'s last part ("" for the current one), for the
// directory locks; false when the name cannot be mapped.
bool HostDirectoryOf(const ShortString& name, char* dir, unsigned capacity);

// ---- devices ---------------------------------------------------------------------

// A device that opens by name: `Open` answers false when it is not installed.
struct DeviceHooks {
  bool (*Open)();
};
void RegisterDevice(const char* upperName, DeviceHooks hooks);

// ---- critical errors (interrupt 24h) -----------------------------------------------

// DOS critical-error codes handed to the handler.
enum : uint8_t {
  CritWriteProtected = 0,
  CritNotReady = 2,
  CritWriteFault = 10,
  CritReadFault = 11,
  CritGeneralFailure = 12,
};
// The handler's answer.
enum : uint8_t { CritIgnore = 0, CritFail = 3 };

// A handler on the critical-error vector: gets the error flags (bit 0 set for a write),
// the drive (0 = A) and the code; answers ignore or fail.
using CriticalErrorVector = uint8_t (*)(uint8_t flags, uint8_t drive, uint8_t code);
CriticalErrorVector GetCriticalErrorVector();
void SetCriticalErrorVector(CriticalErrorVector handler);

// ---- fault injection (tests) -----------------------------------------------------

enum class HostOp : uint8_t {
  Open, Create, Read, Write, Close, Erase, Rename, Seek,
  Stat,   // a look at a name or an open file: existence, kind, size, owner
  Sync,   // a file's bytes (or a directory's entries) forced to the disk
  Lock,   // the advisory lock on a directory
};
// Asked before every host operation on a file; answers 0 to let it run, an errno value
// with which the operation fails as if the host had refused it, or HostShortTransfer:
// a read or write then moves fewer bytes than asked (the host may always do that; the
// program must go on). Steps by name pass the host path; steps on an open file pass its
// name as bound ("" for standard).
constexpr int HostShortTransfer = -1;
using HostFaultHook = int (*)(HostOp op, const char* hostPath);
void SetHostFaultHook(HostFaultHook hook);

// The upper-case form of a name as names fold on this host: the ASCII letters only.
ShortString UpCaseName(const ShortString& name);

// The host path a DOS name resolves to (for tests and diagnostics); empty when the
// name cannot be resolved or names a device.
ShortString ResolveDosName(const ShortString& name);

// Puts host descriptor `handle` under an open stream in place of its own (the standard
// handles 0, 1, 2 and 4); sets the pending result to DosInvalidHandle when the host has
// no such descriptor open. Output on handle 2, when it is a terminal whose locale uses
// UTF-8, is shown there as the same characters in UTF-8; a file or pipe gets the bytes.
void AttachTextHandle(TextStream& t, int32_t handle);
