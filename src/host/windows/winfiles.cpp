// Files on Windows: Win32 handles and their transfers on binary handles, looks at
// entries, removal, renaming, the private files' creation, directory listings, and the
// quiet steps. Every name is code page 437 here and UTF-16 to the host.
#include <cstdio>
#include <cstring>

#include "host/hostnames.h"
#include "host/windows/winsteps.h"

namespace {

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr int UniqueTries = 100;  // names tried before a private file counts as impossible
constexpr int MaxListings = 4;    // listings open at once: a sweep of stale files nests two
constexpr int32_t MaxHostHandle = 0x3FFFFFFF;  // the platform's device handles lie above

HANDLE StdHandle(int32_t handle) {
  static constexpr DWORD Which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE h = GetStdHandle(Which[handle]);
  return h == nullptr ? INVALID_HANDLE_VALUE : h;
}

bool IsDisk(HANDLE h) { return GetFileType(h) == FILE_TYPE_DISK; }

// The UTF-16 form of host path `path`; false (with `status` set) when it cannot be one.
bool Widen(HostOp op, const char* path, wchar_t* wide, HostStatus& status) {
  if (WidenText(path, wide, WidePathCapacity)) return true;
  status = StatusOfWin32(op, ERROR_FILENAME_EXCED_RANGE);
  return false;
}

// The part after the last separator of `path`.
const char* LastPart(const char* path) {
  const char* part = path;
  for (const char* p = path; *p != '\0'; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') part = p + 1;
  return part;
}

// Opens `path` as step `op` with `access` and `disposition`, refuses a directory, and
// without `mayWait` anything but a regular file (a device name is then never opened).
HostStatus OpenHandle(HostOp op, const char* path, DWORD access, DWORD disposition, DWORD attributes,
                      bool mayWait, bool noLink, bool truncate, HostHandle& handle) {
  handle = HostNoHandle;
  int err = InjectedErrno(op, path);
  if (err != 0) return StatusOfErrno(op, err);
  HostStatus status;
  wchar_t wide[WidePathCapacity];
  if (!Widen(op, path, wide, status)) return status;
  if (!mayWait && IsWindowsDeviceName(path)) return HostError(DosAccessDenied);
  DWORD flags = attributes | (noLink ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE h = CreateFileW(wide, access, ShareAll, nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return StatusOfWin32(op, GetLastError());
  // The host opens no directory this way; DOS opens none at all. A run that may not wait
  // takes only a regular file: a pipe or a device could keep it waiting for another.
  DWORD type = GetFileType(h);
  BY_HANDLE_FILE_INFORMATION info;
  bool regular = type == FILE_TYPE_DISK;
  if (regular && GetFileInformationByHandle(h, &info)) {
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) regular = false;
    if (noLink && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      CloseQuietly(h);
      return HostError(DosPathNotFound);  // a link, which is never followed here
    }
  }
  if (!regular && (!mayWait || type == FILE_TYPE_DISK)) {
    CloseQuietly(h);
    return HostError(DosAccessDenied);
  }
  if (truncate && regular && !SetEndOfFile(h)) {
    DWORD e = GetLastError();
    CloseQuietly(h);
    return StatusOfWin32(op, e);
  }
  handle = HostHandleOf(h);
  return handle == HostNoHandle ? HostError(DosTooManyOpenFiles) : HostDone;
}

DWORD AccessOf(uint8_t how) {
  DWORD access = 0;
  if ((how & HostReading) != 0) access |= GENERIC_READ;
  if ((how & HostWriting) != 0) access |= GENERIC_WRITE;
  return access;
}

// A name that begins with a dot is hidden, as POSIX hides it: the markers and private
// files of the program.
DWORD NewAttributes(const char* path) {
  return LastPart(path)[0] == '.' ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL;
}

// What the information of a file on disk says of it, into `entry` (Mine and Links
// as the host's access control and the file's links decide).
void Describe(const BY_HANDLE_FILE_INFORMATION& info, HostEntry& entry) {
  entry.Kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? HostKind::Directory : HostKind::Regular;
  entry.Mine = true;  // what this user may remove or replace, the host's access control decides
  entry.Links = info.nNumberOfLinks;
  entry.Size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  entry.Modified = static_cast<int64_t>((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                        info.ftLastWriteTime.dwLowDateTime);
  entry.Volume = info.dwVolumeSerialNumber;
  entry.Serial = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  entry.Mode = info.dwFileAttributes;
}

// What the entry at `path` is, into `entry`; the Win32 error of a failure, 0 when done
// (nothing there: ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND). No hook is asked.
DWORD Look(const char* path, bool followLinks, HostEntry& entry) {
  entry = HostEntry{};
  wchar_t wide[WidePathCapacity];
  if (!WidenText(path, wide, WidePathCapacity)) return ERROR_FILENAME_EXCED_RANGE;
  if (IsWindowsDeviceName(path)) {
    // Never opened to find out: a port could keep the run waiting, and a pipe's server
    // would take the look for its client.
    if (IsPipeName(path) && !WaitNamedPipeW(wide, 1) && GetLastError() == ERROR_FILE_NOT_FOUND)
      return ERROR_FILE_NOT_FOUND;
    entry.Kind = IsPipeName(path) ? HostKind::Pipe : HostKind::Device;
    entry.Mine = true;
    entry.Links = 1;
    return 0;
  }
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE h = CreateFileW(wide, FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return err;
    // Not to be opened, but perhaps to be looked at.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide, GetFileExInfoStandard, &data)) return err;
    entry.Kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? HostKind::Directory : HostKind::Regular;
    entry.Mine = true;
    entry.Links = 1;
    entry.Size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    entry.Modified = static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                          data.ftLastWriteTime.dwLowDateTime);
    entry.Mode = data.dwFileAttributes;
    return 0;
  }
  DWORD type = GetFileType(h);
  entry.Mine = true;  // what this user may remove or replace, the host's access control decides
  entry.Links = 1;
  if (type == FILE_TYPE_PIPE) entry.Kind = HostKind::Pipe;
  else if (type != FILE_TYPE_DISK) entry.Kind = HostKind::Device;
  BY_HANDLE_FILE_INFORMATION info;
  if (type == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info)) {
    Describe(info, entry);
    if (!followLinks && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) entry.Kind = HostKind::Link;
  } else if (type == FILE_TYPE_DISK) {
    DWORD err = GetLastError();
    CloseQuietly(h);
    entry = HostEntry{};
    return err;
  }
  CloseQuietly(h);
  return 0;
}

bool NothingThere(DWORD err) { return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND; }

// What an open of regular file `path` for writing would meet.
HostStatus WriteAccessOf(const char* path, const HostEntry& entry) {
  if ((entry.Mode & FILE_ATTRIBUTE_READONLY) != 0) return HostError(DosAccessDenied);
  wchar_t wide[WidePathCapacity];
  if (!WidenText(path, wide, WidePathCapacity)) return HostError(DosPathNotFound);
  HANDLE h = CreateFileW(wide, FILE_WRITE_DATA, ShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return StatusOfWin32(HostOp::Open, GetLastError());
  CloseQuietly(h);
  return HostDone;
}

// ---- listings and unique names -----------------------------------------------------------------------------------

struct ListingSlot {
  bool InUse = false;
  bool HasPending = false;  // the first entry, found by the opening, not yet given out
  HANDLE Find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW Data;
  char Name[HostPathCapacity];
};

// What the files of the backend keep between calls: the seed of the unique names and
// the listings open.
struct FileState {
  uint64_t UniqueSeed = 0;
  ListingSlot Listings[MaxListings];
};
FileState Files;

// A small generator for the unique part of private names: the host refuses a name that
// is taken, and the next one is tried.
char NextUniqueCharacter() {
  static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  if (Files.UniqueSeed == 0) {
    // The counter is one part of the seed of four: a host without one leaves it 0. The
    // time of day tells two machines apart whose counters and ids happen to agree.
    LARGE_INTEGER counter = {};
    static_cast<void>(QueryPerformanceCounter(&counter));
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    uint64_t time = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    Files.UniqueSeed = static_cast<uint64_t>(counter.QuadPart) ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 32) ^
                       GetTickCount64() ^ (time * 0x9E3779B97F4A7C15ull);
    if (Files.UniqueSeed == 0) Files.UniqueSeed = 1;
  }
  Files.UniqueSeed = Files.UniqueSeed * 6364136223846793005ull + 1442695040888963407ull;
  return Alphabet[(Files.UniqueSeed >> 33) % (sizeof Alphabet - 1)];
}

}  // namespace

HANDLE Win32HandleOf(int32_t handle) {
  if (handle >= 0 && handle <= 2) return StdHandle(handle);
  if (handle < 3) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle));
}

int32_t HostHandleOf(HANDLE h) {
  intptr_t value = reinterpret_cast<intptr_t>(h);
  if (value < 3 || value > MaxHostHandle) {
    CloseQuietly(h);
    return HostNoHandle;
  }
  return static_cast<int32_t>(value);
}

// ---- handles ---------------------------------------------------------------------------------

HostStatus HostOpen(const char* path, uint8_t how, HostHandle& handle) {
  StopIfEnding();
  bool creating = (how & HostCreating) != 0;
  HostOp op = creating ? HostOp::Create : HostOp::Open;
  return OpenHandle(op, path, AccessOf(how), creating ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                    (how & HostMayWait) != 0, (how & HostNoLink) != 0, creating, handle);
}

HostStatus HostCreateNew(const char* path, uint8_t how, HostHandle& handle) {
  StopIfEnding();
  return OpenHandle(HostOp::Create, path, AccessOf(how & (HostReading | HostWriting)), CREATE_NEW,
                    NewAttributes(path), false, true, false, handle);
}

HostStatus HostRead(HostHandle handle, std::string_view name, uint8_t* bytes, uint32_t want, uint32_t& got) {
  StopIfEnding();
  got = 0;
  int err = AskTransferHook(HostOp::Read, name, want);
  if (err != 0) return StatusOfErrno(HostOp::Read, err);
  HANDLE h = Win32HandleOf(handle);
  if (h == INVALID_HANDLE_VALUE) return HostError(DosInvalidHandle);
  DWORD n = 0;
  if (!ReadFile(h, bytes, want, &n, nullptr)) {
    DWORD e = GetLastError();
    // The writer of a pipe has gone: that is the end of its text.
    if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return HostDone;
    // A read a Ctrl+C broke off: the interruption is on its way.
    if (e == ERROR_OPERATION_ABORTED) {
      Sleep(100);
      StopIfEnding();
    }
    return StatusOfWin32(HostOp::Read, e);
  }
  got = n;
  return HostDone;
}

HostStatus HostWrite(HostHandle handle, std::string_view name, const uint8_t* bytes, uint32_t want, uint32_t& put) {
  StopIfEnding();
  put = 0;
  HANDLE h = Win32HandleOf(handle);
  bool console = false;
  DWORD mode;
  if (handle == HostStdErr && h != INVALID_HANDLE_VALUE) console = GetConsoleMode(h, &mode) != 0;
  while (put < want) {
    uint32_t piece = want - put;
    int err = AskTransferHook(HostOp::Write, name, piece);
    if (err != 0) return IsDiskFullErrno(err) ? HostDone : StatusOfErrno(HostOp::Write, err);
    if (h == INVALID_HANDLE_VALUE) return HostError(DosInvalidHandle);
    DWORD n = 0;
    bool ok = console ? WriteConsoleUtf8(h, bytes + put, piece, n) : WriteFile(h, bytes + put, piece, &n, nullptr) != 0;
    if (n > 0) {
      put += n;
      continue;
    }
    if (ok) return HostDone;  // the host took no more without saying why
    DWORD e = GetLastError();
    // A full disk and a size limit show only in the count, as they do on DOS.
    return IsDiskFullWin32(e) ? HostDone : StatusOfWin32(HostOp::Write, e);
  }
  return HostDone;
}

namespace {
// The opening of a step on a file's position or size, after the fault hook: the file's
// handle in `h` when it is a file on disk; left INVALID_HANDLE_VALUE, with HostDone,
// for a pipe or a console, which DOS counts as a character device (position and size 0).
HostStatus FileForPosition(HostHandle handle, std::string_view name, HANDLE& h) {
  int err = InjectedErrno(HostOp::Seek, name);
  if (err != 0) return StatusOfErrno(HostOp::Seek, err);
  HANDLE file = Win32HandleOf(handle);
  if (file == INVALID_HANDLE_VALUE) return HostError(DosInvalidHandle);
  DWORD type = GetFileType(file);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return StatusOfWin32(HostOp::Seek, GetLastError());
  if (type == FILE_TYPE_DISK) h = file;
  return HostDone;
}
}  // namespace

HostStatus HostSeek(HostHandle handle, std::string_view name, int64_t distance, HostSeekFrom from,
                    int64_t& position) {
  StopIfEnding();
  static constexpr DWORD Method[3] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
  position = 0;
  HANDLE h = INVALID_HANDLE_VALUE;
  HostStatus s = FileForPosition(handle, name, h);
  if (HostFailed(s) || h == INVALID_HANDLE_VALUE) return s;
  LARGE_INTEGER move, at;
  move.QuadPart = distance;
  if (!SetFilePointerEx(h, move, &at, Method[static_cast<int>(from)])) return StatusOfWin32(HostOp::Seek, GetLastError());
  position = at.QuadPart;
  return HostDone;
}

HostStatus HostSizeOf(HostHandle handle, std::string_view name, int64_t& bytes) {
  StopIfEnding();
  bytes = 0;
  HANDLE h = INVALID_HANDLE_VALUE;
  HostStatus s = FileForPosition(handle, name, h);
  if (HostFailed(s) || h == INVALID_HANDLE_VALUE) return s;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h, &size)) return StatusOfWin32(HostOp::Seek, GetLastError());
  bytes = size.QuadPart;
  return HostDone;
}

HostStatus HostTruncate(HostHandle handle, std::string_view name, int64_t bytes) {
  StopIfEnding();
  int err = InjectedErrno(HostOp::Write, name);
  if (err != 0) return StatusOfErrno(HostOp::Write, err);
  HANDLE h = Win32HandleOf(handle);
  if (h == INVALID_HANDLE_VALUE) return HostError(DosInvalidHandle);
  // The end moves; the position stays where it was, as ftruncate leaves it.
  LARGE_INTEGER zero, here, end;
  zero.QuadPart = 0;
  end.QuadPart = bytes;
  if (!SetFilePointerEx(h, zero, &here, FILE_CURRENT) || !SetFilePointerEx(h, end, nullptr, FILE_BEGIN))
    return StatusOfWin32(HostOp::Write, GetLastError());
  DWORD e = SetEndOfFile(h) ? 0 : GetLastError();
  // A position not put back would send the next write elsewhere: that fails the step.
  if (!SetFilePointerEx(h, here, nullptr, FILE_BEGIN) && e == 0) e = GetLastError();
  return StatusOfWin32(HostOp::Write, e);
}

HostStatus HostSync(HostHandle handle, std::string_view name) {
  StopIfEnding();
  int err = InjectedErrno(HostOp::Sync, name);
  if (err == EINVAL || err == EROFS) return HostDone;
  if (err != 0) return StatusOfErrno(HostOp::Sync, err);
  HANDLE h = Win32HandleOf(handle);
  if (h == INVALID_HANDLE_VALUE) return HostError(DosInvalidHandle);
  if (!IsDisk(h)) return HostDone;  // a pipe, a console, NUL: nothing to lose
  if (FlushFileBuffers(h)) return HostDone;
  DWORD e = GetLastError();
  // A handle opened for reading has written nothing to force out.
  if (e == ERROR_ACCESS_DENIED || e == ERROR_INVALID_FUNCTION || e == ERROR_INVALID_PARAMETER) return HostDone;
  return StatusOfWin32(HostOp::Sync, e);
}

HostStatus HostClose(HostHandle handle, std::string_view name) {
  StopIfEnding();
  int err = InjectedErrno(HostOp::Close, name);
  HANDLE h = Win32HandleOf(handle);
  if (h == INVALID_HANDLE_VALUE) return err != 0 ? StatusOfErrno(HostOp::Close, err) : HostError(DosInvalidHandle);
  // The handle is gone after CloseHandle whatever it answers.
  DWORD e = CloseHandle(h) ? 0 : GetLastError();
  // SetStdHandle refuses only a slot that is none of the three.
  if (handle <= 2)
    static_cast<void>(SetStdHandle(handle == 0 ? STD_INPUT_HANDLE : handle == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE,
                                   nullptr));
  if (err != 0) return StatusOfErrno(HostOp::Close, err);
  return StatusOfWin32(HostOp::Close, e);
}

bool HostHandleIsOpen(HostHandle handle) {
  HANDLE h = Win32HandleOf(handle);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD flags;
  if (GetHandleInformation(h, &flags)) return true;
  // A console handle of older systems is no kernel handle: its type tells.
  return handle <= 2 && (GetFileType(h) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR);
}

HostStatus HostDuplicate(HostHandle handle, HostHandle& copy) {
  StopIfEnding();
  copy = HostNoHandle;
  HANDLE h = Win32HandleOf(handle);
  if (h == INVALID_HANDLE_VALUE) return HostError(DosInvalidHandle);
  HANDLE self = GetCurrentProcess();
  HANDLE second = INVALID_HANDLE_VALUE;
  if (!DuplicateHandle(self, h, self, &second, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return StatusOfWin32(HostOp::Open, GetLastError());
  copy = HostHandleOf(second);
  return copy == HostNoHandle ? HostError(DosTooManyOpenFiles) : HostDone;
}

// ---- entries -------------------------------------------------------------------------------------

HostStatus HostExamine(const char* path, bool followLinks, HostEntry& entry) {
  StopIfEnding();
  entry = HostEntry{};
  int err = InjectedErrno(HostOp::Stat, path);
  if (err == ENOENT) return HostDone;
  if (err != 0) return StatusOfErrno(HostOp::Stat, err);
  DWORD e = Look(path, followLinks, entry);
  if (NothingThere(e)) {
    entry = HostEntry{};  // nothing there: a new file goes there
    return HostDone;
  }
  if (e != 0) return StatusOfWin32(HostOp::Stat, e);
  if (entry.Kind == HostKind::Regular) entry.WriteAccess = WriteAccessOf(path, entry);
  return HostDone;
}

HostStatus HostExamineHandle(HostHandle handle, std::string_view name, HostEntry& entry) {
  StopIfEnding();
  entry = HostEntry{};
  int err = InjectedErrno(HostOp::Stat, name);
  if (err != 0) return StatusOfErrno(HostOp::Stat, err);
  HANDLE h = Win32HandleOf(handle);
  if (h == INVALID_HANDLE_VALUE) return HostError(DosInvalidHandle);
  DWORD type = GetFileType(h);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return StatusOfWin32(HostOp::Stat, GetLastError());
  if (type != FILE_TYPE_DISK) {
    entry.Kind = type == FILE_TYPE_PIPE ? HostKind::Pipe : HostKind::Device;
    return HostDone;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return StatusOfWin32(HostOp::Stat, GetLastError());
  Describe(info, entry);
  return HostDone;
}

HostStatus HostFollowLinks(const char* path, char* target) {
  StopIfEnding();
  int err = InjectedErrno(HostOp::Stat, path);
  if (err != 0) return StatusOfErrno(HostOp::Stat, err);
  if (std::snprintf(target, HostPathCapacity, "%s", path) >= HostPathCapacity) return HostError(DosPathNotFound);
  wchar_t wide[WidePathCapacity];
  if (!WidenText(path, wide, WidePathCapacity)) return HostError(DosPathNotFound);
  DWORD attributes = GetFileAttributesW(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return HostDone;
  // A link: what it finally names, as the host resolves it. A link to nothing names no
  // place a file could be made in here. Windows has no sticky directories: who may make
  // a link (a privilege, or developer mode) and where one may lead (the system's policy
  // for links to local and remote places) are the host's own rules, and the host
  // applies them itself here, since the link is opened through, not read by hand.
  HANDLE h = CreateFileW(wide, FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return HostError(DosPathNotFound);
  wchar_t final[1024];
  DWORD n = GetFinalPathNameByHandleW(h, final, 1024, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseQuietly(h);
  if (n == 0 || n >= 1024) return HostError(DosPathNotFound);
  const wchar_t* shown = final;
  if (std::wcsncmp(shown, L"\\\\?\\UNC\\", 8) == 0) {
    shown += 6;
    final[6] = L'\\';
  } else if (std::wcsncmp(shown, L"\\\\?\\", 4) == 0) {
    shown += 4;
  }
  char narrow[HostPathCapacity];
  if (!NarrowText(shown, narrow, sizeof narrow) || std::strchr(narrow, '?') != nullptr) return HostError(DosPathNotFound);
  std::strcpy(target, narrow);
  return HostDone;
}

HostStatus HostRemove(const char* path) {
  StopIfEnding();
  int err = InjectedErrno(HostOp::Erase, path);
  if (err != 0) return StatusOfErrno(HostOp::Erase, err);
  HostStatus status;
  wchar_t wide[WidePathCapacity];
  if (!Widen(HostOp::Erase, path, wide, status)) return status;
  if (IsWindowsDeviceName(path)) return HostError(DosAccessDenied);
  return DeleteFileW(wide) ? HostDone : StatusOfWin32(HostOp::Erase, GetLastError());
}

HostStatus HostRename(const char* from, const char* to, bool replace) {
  StopIfEnding();
  int err = InjectedErrno(HostOp::Rename, from);
  if (err != 0) return StatusOfErrno(HostOp::Rename, err);
  HostStatus status;
  wchar_t wideFrom[WidePathCapacity], wideTo[WidePathCapacity];
  if (!Widen(HostOp::Rename, from, wideFrom, status) || !Widen(HostOp::Rename, to, wideTo, status)) return status;
  if (IsWindowsDeviceName(to)) return HostError(DosAccessDenied);
  // Written through: the new name is on the disk when the call returns.
  DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  return MoveFileExW(wideFrom, wideTo, flags) ? HostDone : StatusOfWin32(HostOp::Rename, GetLastError());
}

HostStatus HostSyncDirectory(const char* dir) {
  StopIfEnding();
  // Asked as on every host; the renames were written through, and Windows keeps no more
  // of a directory's entries to force out.
  int err = InjectedErrno(HostOp::Sync, *dir == '\0' ? "." : dir);
  if (err == EINVAL || err == EROFS) return HostDone;
  return StatusOfErrno(HostOp::Sync, err);
}

void HostUniqueCharacters(char* out, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) out[i] = NextUniqueCharacter();
}

HostStatus HostCreateUnique(char* path, HostNewMode mode, const HostEntry* like, HostHandle& handle) {
  StopIfEnding();
  handle = HostNoHandle;
  int err = InjectedErrno(HostOp::Create, path);
  if (err != 0) return StatusOfErrno(HostOp::Create, err);
  size_t length = std::strlen(path);
  if (length < HostUniqueLength || std::strcmp(path + length - HostUniqueLength, HostUniqueMark) != 0)
    return HostError(DosAccessDenied);
  // A private file is hidden; the new copy of a file being replaced takes that file's
  // attributes (or a new file's) at once, since a rename makes it the file.
  DWORD attributes = FILE_ATTRIBUTE_HIDDEN;
  if (mode == HostNewMode::NewFile || (mode == HostNewMode::Like && like == nullptr)) attributes = FILE_ATTRIBUTE_NORMAL;
  if (mode == HostNewMode::Like && like != nullptr) {
    attributes = like->Mode & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                               FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  }
  wchar_t wide[WidePathCapacity];
  for (int attempt = 0; attempt < UniqueTries; ++attempt) {
    for (size_t i = length - HostUniqueLength; i < length; ++i) path[i] = NextUniqueCharacter();
    HostStatus status;
    if (!Widen(HostOp::Create, path, wide, status)) return status;
    HANDLE h = CreateFileW(wide, GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr, CREATE_NEW,
                           attributes | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD e = GetLastError();
      if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) continue;
      return StatusOfWin32(HostOp::Create, e);
    }
    handle = HostHandleOf(h);
    if (handle == HostNoHandle) {  // made, but no handle could be kept for it
      // A private name that does not go is one a later run removes once this process
      // is gone.
      static_cast<void>(DeleteFileW(wide));
      return HostError(DosTooManyOpenFiles);
    }
    return HostDone;
  }
  return HostError(DosAccessDenied);
}

uint32_t HostDirectoryPartLength(const char* path) {
  return static_cast<uint32_t>(LastPart(path) - path);
}

// ---- directories ------------------------------------------------------------------------------

HostStatus HostOpenListing(const char* dir, HostListing& listing) {
  StopIfEnding();
  listing.Directory = nullptr;
  const char* path = *dir == '\0' ? "." : dir;
  int err = InjectedErrno(HostOp::Stat, path);
  if (err != 0) return StatusOfErrno(HostOp::Stat, err);
  ListingSlot* slot = nullptr;
  for (ListingSlot& s : Files.Listings)
    if (!s.InUse && slot == nullptr) slot = &s;
  if (slot == nullptr) return HostError(DosTooManyOpenFiles);
  char pattern[HostPathCapacity + 2];
  size_t n = std::strlen(path);
  bool separated = n > 0 && (path[n - 1] == '\\' || path[n - 1] == '/' || path[n - 1] == ':');
  std::snprintf(pattern, sizeof pattern, "%s%s*", path, separated ? "" : "\\");
  wchar_t wide[WidePathCapacity + 2];
  if (!WidenText(pattern, wide, WidePathCapacity + 2)) return HostError(DosPathNotFound);
  HANDLE find = FindFirstFileExW(wide, FindExInfoBasic, &slot->Data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    // No such directory is DOS's "file not found", as on every host.
    return StatusOfWin32(HostOp::Stat, e == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : e);
  }
  slot->InUse = true;
  slot->HasPending = true;
  slot->Find = find;
  listing.Directory = slot;
  return HostDone;
}

const char* HostNextEntry(HostListing& listing) {
  StopIfEnding();
  ListingSlot* slot = static_cast<ListingSlot*>(listing.Directory);
  if (slot == nullptr) return nullptr;
  for (;;) {
    if (!slot->HasPending && !FindNextFileW(slot->Find, &slot->Data)) return nullptr;
    slot->HasPending = false;
    const wchar_t* name = slot->Data.cFileName;
    if (std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0) continue;
    if (!NarrowText(name, slot->Name, sizeof slot->Name)) continue;  // too long to be one of DOS's
    return slot->Name;
  }
}

void HostCloseListing(HostListing& listing) {
  ListingSlot* slot = static_cast<ListingSlot*>(listing.Directory);
  if (slot != nullptr) {
    static_cast<void>(FindClose(slot->Find));  // only read: its close loses nothing
    slot->Find = INVALID_HANDLE_VALUE;
    slot->InUse = false;
  }
  listing.Directory = nullptr;
}

// ---- quiet steps -------------------------------------------------------------------------------

bool HostSafeExamine(const char* path, bool followLinks, HostEntry& entry) {
  DWORD e = Look(path, followLinks, entry);
  if (e != 0) entry = HostEntry{};
  return e == 0 || NothingThere(e);
}

bool HostSafeRemove(const char* path) {
  wchar_t wide[WidePathCapacity];
  if (IsWindowsDeviceName(path) || !WidenText(path, wide, WidePathCapacity)) return false;
  if (DeleteFileW(wide)) return true;
  DWORD err = GetLastError();
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}

void HostSafeEmpty(HostHandle handle) {
  if (handle <= 2) return;
  HANDLE h = Win32HandleOf(handle);
  if (h == INVALID_HANDLE_VALUE) return;
  // The end is set without the position, which a duplicated handle shares with the one
  // the run writes through; a host without that call has the position moved.
  FILE_END_OF_FILE_INFO end = {};
  if (SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end)) return;
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  // A file the host will not cut stays as it is: a way out has no step left to take.
  if (SetFilePointerEx(h, zero, nullptr, FILE_BEGIN)) static_cast<void>(SetEndOfFile(h));
}
