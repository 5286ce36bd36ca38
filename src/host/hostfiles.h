// Files of the host: handles and their transfers, looks at names without opening them,
// removal and renaming, the program's private files. With host/hostnames.h (the mapping
// of a DOS name, listings, locks) these are the calls the DOS layer (src/platform)
// builds its files, names and own files on, and nothing else of the host's.
//
// Every call that reads or changes the file system asks the fault hook first
// (host/hostfault.h), with the step named in its comment and the host path, or for a
// step on an open handle the `name` the caller passes (the file's name as bound). The
// exceptions are the quiet calls at the end (the exit path and the interrupt
// handler take them, and so do the looks that guard a step on one of the program's own
// files, which belong to the step they guard) and HostMapName's looks at single entries
// (host/hostnames.h). A failure the hook asks for is the host's failure for that step,
// mapped as the host's own would be.
#pragma once
#include <cstdint>
#include <string_view>

#include "host/hostfault.h"
#include "host/hoststatus.h"

// Room for the host path of any DOS name (at most 255 characters) and its NUL: the
// mapping never makes a name longer.
constexpr uint16_t HostPathCapacity = 256;

// ---- handles ------------------------------------------------------------------------------

using HostHandle = int32_t;
constexpr HostHandle HostStdIn = 0;
constexpr HostHandle HostStdOut = 1;
constexpr HostHandle HostStdErr = 2;
constexpr HostHandle HostNoHandle = -1;

// How HostOpen opens a name: HostReading and/or HostWriting, and
enum : uint8_t {
  HostReading = 1,
  HostWriting = 2,
  HostCreating = 4,  // made when missing (0666 less the creation mask), emptied when there
  HostNoLink = 8,    // a symbolic link under the name is refused, never followed
  HostMayWait = 16,  // a pipe, terminal or device is taken as well, and may keep the run waiting
};

// Opens `path` (asks Open, or Create with HostCreating). The handle is 3 or above: 0, 1
// and 2 stay the standard handles' even when the process started with one of them
// closed. A directory is refused (DosAccessDenied). Without HostMayWait the open never
// waits and takes a regular file only (anything else: DosAccessDenied).
HostStatus HostOpen(const char* path, uint8_t how, HostHandle& handle);
// Makes the new regular file `path` with permissions for this user alone (0600), open
// for `how` (HostReading, HostWriting): fails when anything stands under the name, a
// link included, which is never followed (asks Create).
HostStatus HostCreateNew(const char* path, uint8_t how, HostHandle& handle);

// Reads up to `want` bytes: `got` gets the count, 0 at the end. A count short of `want`
// is no failure; the hook's HostShortTransfer makes one (asks Read).
HostStatus HostRead(HostHandle handle, std::string_view name, uint8_t* bytes, uint32_t want, uint32_t& got);
// Writes `want` bytes, going on after partial writes (each piece asks Write); `put` gets
// the bytes the host took. Fewer with HostDone: the disk is full, the file reached the
// host's size limit, or the host took no more without saying why (DOS shows all of these
// only in the count). After a failure `put` holds what was taken before it.
HostStatus HostWrite(HostHandle handle, std::string_view name, const uint8_t* bytes, uint32_t want, uint32_t& put);

enum class HostSeekFrom : uint8_t { Start, Current, End };
// Moves the position to `distance` from `from`; `position` gets the new one. A handle
// without a position (a pipe, a terminal: what DOS calls a character device) answers 0
// and stays where it is (asks Seek).
HostStatus HostSeek(HostHandle handle, std::string_view name, int64_t distance, HostSeekFrom from,
                    int64_t& position);
// The size in bytes of the file under the handle (asks Seek: DOS finds a size by seeking).
HostStatus HostSizeOf(HostHandle handle, std::string_view name, int64_t& bytes);
// Cuts the file to `bytes` (asks Write).
HostStatus HostTruncate(HostHandle handle, std::string_view name, int64_t bytes);
// Forces what was written to the disk. A file the host cannot sync (a pipe, a file
// system that keeps nothing to force) has nothing to lose: HostDone (asks Sync).
HostStatus HostSync(HostHandle handle, std::string_view name);
// Closes the handle, which is gone whatever the answer (asks Close).
HostStatus HostClose(HostHandle handle, std::string_view name);
// Whether the process has handle `handle` open (no file-system step).
[[nodiscard]] bool HostHandleIsOpen(HostHandle handle);
// A second handle on the file of `handle` (3 or above), open until it is closed itself:
// what either writes, cuts or syncs is the one file's (no file-system step).
HostStatus HostDuplicate(HostHandle handle, HostHandle& copy);

// ---- entries --------------------------------------------------------------------------------

enum class HostKind : uint8_t { Missing, Regular, Directory, Link, Pipe, Device };  // Pipe: or a socket

// What the host says of an entry. Volume and Serial together tell which file it is,
// the same through every name it has. Mode, Owner and Group are the host's own figures,
// for HostCreateUnique to copy.
struct HostEntry {
  HostKind Kind = HostKind::Missing;
  bool Mine = false;      // owned by the user the program runs as
  // A regular file (HostExamine only): done when this user may write it, else what an
  // open for writing would meet (DosAccessDenied, a write-protected disk).
  HostStatus WriteAccess;
  uint32_t Links = 0;     // the names the file has
  int64_t Size = 0;
  // When its bytes last changed, in the host's own units (nanoseconds on POSIX, 100 ns
  // on Windows), from the host's own epoch: for comparing, never for showing.
  int64_t Modified = 0;
  uint64_t Volume = 0;
  uint64_t Serial = 0;
  uint32_t Mode = 0;
  uint32_t Owner = 0;
  uint32_t Group = 0;
};

// Looks at `path` without opening it: with `followLinks` at what its links name, else
// at a link itself. Nothing there is no failure: Kind Missing (asks Stat).
HostStatus HostExamine(const char* path, bool followLinks, HostEntry& entry);
// Looks at the file under open handle `handle` (bound as `name`): what HostExamine
// says of a name, WriteAccess aside; Kind Pipe or Device, and nothing more, for a pipe,
// terminal or device (asks Stat).
HostStatus HostExamineHandle(HostHandle handle, std::string_view name, HostEntry& entry);
// Follows the links of `path` to what they finally name (which need not exist: a new
// file is then made there) and puts that path in `target` (HostPathCapacity bytes).
// DosPathNotFound for a loop or a path too long (asks Stat). A link is followed only
// where the host itself would follow it for this user: on POSIX a link in a sticky
// directory that everyone may write is followed only when this user or the
// directory's owner owns it, else DosAccessDenied.
HostStatus HostFollowLinks(const char* path, char* target);

// Removes the entry `path`, never a directory (asks Erase).
HostStatus HostRemove(const char* path);
// Renames `from` to `to`. Without `replace` an existing `to` is never replaced, in
// the same step that would take its name (DosAccessDenied); with it, `to` is replaced
// in one step (asks Rename, with `from`).
HostStatus HostRename(const char* from, const char* to, bool replace);
// Forces the entries of directory `dir` ("" the current one) to the disk, as HostSync
// forces a file's bytes (asks Sync). A directory this user may not open (no read
// permission) cannot be synced by it, and a file system or host that keeps nothing to
// force (Windows writes a rename through) has nothing more to give: HostDone.
HostStatus HostSyncDirectory(const char* dir);

// The program's private files: `path` ends in HostUniqueMark, which the call replaces in
// place by characters that make a name no entry has, and the file is made there, open
// for reading and writing, with the permissions `mode` says. Asks Create with the path
// as given, mark and all.
constexpr char HostUniqueMark[] = "XXXXXX";
constexpr uint32_t HostUniqueLength = sizeof HostUniqueMark - 1;
enum class HostNewMode : uint8_t {
  Private,  // for this user alone (0600)
  NewFile,  // those of any new file: 0666 less the creation mask (or what the file
            // system gives every new file, where it keeps bits of its own)
  Like,     // like's permission bits, owner and group, as far as the user may set them:
            // all of them as the superuser; else the group when the user is one of it.
            // A file system that refuses the bits (unless the file has them already)
            // fails the make with its refusal, and nothing of the file stays
};
HostStatus HostCreateUnique(char* path, HostNewMode mode, const HostEntry* like, HostHandle& handle);
// Puts `count` characters of the kind the mark is replaced by (upper-case ASCII letters
// and digits) at `out`, drawn so that two processes, also on two machines, are unlikely
// to draw the same: the part of a name of the program's own that its process id alone
// cannot make unique. Nothing is asked of the fault hook: no file is touched.
void HostUniqueCharacters(char* out, uint32_t count);

// The length of the directory part of host path `path`, its last separator included;
// 0 when it has none (no file-system step).
uint32_t HostDirectoryPartLength(const char* path);

// ---- quiet steps ---------------------------------------------------------------------------

// None asks the fault hook, and all are safe in a signal handler: the exit path and the
// interrupt handler remove the program's own files with them, where nothing but the
// host's own steps may run. HostSafeExamine is HostExamine without the hook (and
// without WriteAccess): false when the entry cannot be looked at (nothing there is
// Missing, and true); the looks that guard a step on one of the program's own files
// take it too, as part of that step. HostSafeRemove answers whether the entry is gone:
// removed, or missing already (never a directory). A file that is still open somewhere
// may yet show under its name until its last handle closes (Windows), and is gone all
// the same. HostSafeEmpty cuts the file under an open handle to nothing (the handle
// stays open).
[[nodiscard]] bool HostSafeExamine(const char* path, bool followLinks, HostEntry& entry);
[[nodiscard]] bool HostSafeRemove(const char* path);
void HostSafeEmpty(HostHandle handle);
