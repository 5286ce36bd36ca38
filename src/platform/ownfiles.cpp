// The record of the program's own files, the private names, and the clean-up after runs
// that were killed. The record is plain fixed arrays, so that a signal handler can walk
// it.
#include "platform/ownfiles.h"

#include <cstdio>
#include <cstring>

#include "host/hostfiles.h"
#include "host/hostnames.h"
#include "host/hostprocess.h"
#include "platform/namesonhost.h"
#include "platform/textstreams.h"

namespace {

constexpr const char* PrivateMark = ".VEK$";   // between the base name and the process id
constexpr const char* MarkerSuffix = ".RUNS";  // the work-file marker's last part

struct OwnFilesState {
  char Paths[MaxOwnFiles][HostPathCapacity];  // "" marks a free entry
  char NumberedPrefix[HostPathCapacity];      // "" while no sort records work files
  char MarkerPath[HostPathCapacity];          // the marker made for them; "" while none
  char KeptCopy[HostPathCapacity];            // the copy kept on purpose; "" while none
  volatile int32_t FileToEmpty = HostNoHandle;  // the handle on the user's file a way out empties
  volatile uint16_t NumberedFirst = 1;
  volatile uint16_t NumberedLast = 0;
};
OwnFilesState Own = {};

// Writes `prefix` followed by the decimal `n` into `out` (capacity HostPathCapacity)
// without any library call that a signal handler may not make.
void NumberedPath(char* out, const char* prefix, uint32_t n) {
  size_t len = 0;
  while (prefix[len] != '\0' && len + 12 < HostPathCapacity) {
    out[len] = prefix[len];
    ++len;
  }
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count > 0) out[len++] = digits[--count];
  out[len] = '\0';
}

// Whether `entry` is one this user may remove as one of the program's: a regular file
// or a link, owned by the user the program runs as. Never another user's file.
bool RemovableOwnEntry(const HostEntry& entry) {
  return (entry.Kind == HostKind::Regular || entry.Kind == HostKind::Link) && entry.Mine;
}

// The same for `path`, looked at as a step of its own (a sweep of stale files).
bool RemovableOwnEntry(const char* path) {
  HostEntry entry;
  return !HostFailed(HostExamine(path, false, entry)) && RemovableOwnEntry(entry);
}

// The same with the quiet look: the exit path and the interrupt handler, and the look
// that guards a removal of the program's own.
bool RemovableOwnEntryNow(const char* path) {
  HostEntry entry;
  return HostSafeExamine(path, false, entry) && RemovableOwnEntry(entry);
}

// A private name's parts: the process id in it, and whether it is a work-file marker
// (its base, the work-file prefix, then lies in `base`). False when `name` is not one.
bool ParsePrivateName(const char* name, int64_t& pid, bool& marker, char* base, size_t capacity) {
  if (name[0] != '.') return false;
  const char* mark = nullptr;
  for (const char* p = std::strstr(name, PrivateMark); p != nullptr; p = std::strstr(p + 1, PrivateMark))
    mark = p;  // the last one: the base may hold the mark's characters too
  if (mark == nullptr) return false;
  const char* digits = mark + std::strlen(PrivateMark);
  pid = 0;
  const char* p = digits;
  while (*p >= '0' && *p <= '9' && p - digits < 10) pid = pid * 10 + (*p++ - '0');
  if (p == digits || *p != '.') return false;
  marker = std::strcmp(p, MarkerSuffix) == 0;
  if (!marker && std::strlen(p + 1) != HostUniqueLength) return false;
  size_t baseLength = static_cast<size_t>(mark - name - 1);
  if (baseLength >= capacity) return false;
  std::memcpy(base, name + 1, baseLength);
  base[baseLength] = '\0';
  return true;
}

// Whether directory entry `name` is `prefix` followed by a run number (1..65535, no
// leading zero).
bool IsWorkFileOf(const char* name, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (std::strncmp(name, prefix, n) != 0) return false;
  const char* digits = name + n;
  if (*digits < '1' || *digits > '9') return false;
  uint32_t value = 0;
  for (const char* p = digits; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9' || p - digits >= 5) return false;
    value = value * 10 + static_cast<uint32_t>(*p - '0');
  }
  return value <= MaxWorkFileNumber;
}

// Removes in `dir` the work files named `prefix` + a run number: those of this user's
// that the run does not name (its input and output). Answers whether none of them is
// left: false when one could not be removed, or the directory could not be listed.
bool RemoveWorkFilesOf(const char* dir, const char* prefix) {
  HostListing listing;
  if (HostFailed(HostOpenListing(dir, listing))) return false;
  bool allGone = true;
  char path[HostPathCapacity];
  while (const char* name = HostNextEntry(listing)) {
    if (!IsWorkFileOf(name, prefix)) continue;
    if (std::snprintf(path, sizeof path, "%s%s", dir, name) >= static_cast<int>(sizeof path)) {
      allGone = false;
      continue;
    }
    if (!RemovableOwnEntry(path) || IsProtectedPath(path)) continue;
    HostStatus removed = HostRemove(path);
    if (HostFailed(removed) && removed.Code != DosFileNotFound) allGone = false;
  }
  HostCloseListing(listing);
  return allGone;
}

// Whether a file the sort may have made under one of its numbers is still there, its
// removal done: one of this user's that the run does not name, or one that cannot be
// looked at. Only the quiet looks.
bool NumberedFileLeft() {
  if (Own.NumberedPrefix[0] == '\0') return false;
  char path[HostPathCapacity];
  for (uint32_t n = Own.NumberedFirst; n <= Own.NumberedLast; ++n) {
    NumberedPath(path, Own.NumberedPrefix, n);
    if (IsProtectedPath(path)) continue;
    HostEntry entry;
    if (!HostSafeExamine(path, false, entry) || RemovableOwnEntry(entry)) return true;
  }
  return false;
}

// A marker holds the start time of the process that made it, in decimal and ended by a
// line end, so that a later process of the same id is not taken for it. A marker of an
// older build is empty, and one whose writing stopped short holds no whole line: both
// tell the id alone (0). Start times have at most 18 digits (a Windows creation time
// until the year 4770).
constexpr uint32_t MarkerTextCapacity = 24;
constexpr uint32_t MaxStartTimeDigits = 18;

uint32_t MarkerText(char* text) {
  int64_t started = HostProcessStartTime();
  if (started <= 0) return 0;
  int n = std::snprintf(text, MarkerTextCapacity, "%lld\n", static_cast<long long>(started));
  return n > 0 && static_cast<uint32_t>(n) < MarkerTextCapacity ? static_cast<uint32_t>(n) : 0;
}

int64_t MarkerStartTime(const char* path) {
  HostHandle handle;
  if (HostFailed(HostOpen(path, HostReading | HostNoLink, handle))) return 0;
  uint8_t text[MarkerTextCapacity];
  uint32_t got = 0;
  HostStatus read = HostRead(handle, path, text, sizeof text, got);
  static_cast<void>(HostClose(handle, path));  // only read: its close loses nothing
  if (HostFailed(read)) return 0;
  int64_t started = 0;
  uint32_t i = 0;
  for (; i < got && i < MaxStartTimeDigits && text[i] >= '0' && text[i] <= '9'; ++i)
    started = started * 10 + (text[i] - '0');
  return i > 0 && i < got && text[i] == '\n' ? started : 0;
}

// Forgets the numbered files; the marker goes unless a file of the range is `left`: it
// then stays, and names the file to the next run in the directory once this one is gone.
void ForgetNumbered(bool left) {
  Own.NumberedPrefix[0] = '\0';
  Own.NumberedFirst = 1;
  Own.NumberedLast = 0;
  // A marker that does not go now names no file that is left: the next run in the
  // directory finds its maker gone and removes it.
  if (Own.MarkerPath[0] != '\0' && !left) static_cast<void>(HostSafeRemove(Own.MarkerPath));
  Own.MarkerPath[0] = '\0';
}

}  // namespace

bool RecordOwnFile(const char* hostPath) {
  if (std::strlen(hostPath) >= HostPathCapacity) return false;
  for (auto& entry : Own.Paths) {
    if (entry[0] == '\0') {
      std::strcpy(entry, hostPath);
      return true;
    }
  }
  return false;
}

bool RecordNewOwnFile(const char* hostPath, int32_t handle) {
  if (RecordOwnFile(hostPath)) return true;
  // Part of the make that failed: nothing was written, and nothing is left to report
  // should the file not go (a later run in its directory removes it, as it removes
  // what killed runs leave).
  static_cast<void>(HostClose(handle, hostPath));
  static_cast<void>(HostSafeRemove(hostPath));
  return false;
}

void ForgetOwnFile(const char* hostPath) {
  for (auto& entry : Own.Paths)
    if (entry[0] != '\0' && std::strcmp(entry, hostPath) == 0) entry[0] = '\0';
}

void RenameOwnFile(const char* fromHostPath, const char* toHostPath) {
  for (auto& entry : Own.Paths) {
    if (entry[0] != '\0' && std::strcmp(entry, fromHostPath) == 0) {
      if (std::strlen(toHostPath) < HostPathCapacity) std::strcpy(entry, toHostPath);
      else entry[0] = '\0';
    }
  }
}

void RecordNumberedFiles(const char* hostPrefix) {
  Own.NumberedFirst = 1;
  Own.NumberedLast = 0;
  if (std::strlen(hostPrefix) + 12 >= HostPathCapacity) {
    Own.NumberedPrefix[0] = '\0';
    return;
  }
  std::strcpy(Own.NumberedPrefix, hostPrefix);
}

void SetNumberedRange(uint16_t first, uint16_t last) {
  Own.NumberedFirst = first;
  Own.NumberedLast = last;
}

bool MarkWorkFiles() {
  // Work files no sort recorded (an engine test's) need no marker.
  if (Own.MarkerPath[0] != '\0' || Own.NumberedPrefix[0] == '\0') return true;
  uint32_t dir = HostDirectoryPartLength(Own.NumberedPrefix);
  char path[HostPathCapacity];
  if (std::snprintf(path, sizeof path, "%.*s.%s%s%lld%s", static_cast<int>(dir), Own.NumberedPrefix,
                    Own.NumberedPrefix + dir, PrivateMark, static_cast<long long>(HostProcessId()),
                    MarkerSuffix) >= static_cast<int>(sizeof path))
    return false;
  // A marker of this id already there was left by a process that had the id before
  // (or by an earlier sort of this one): the work files it names are a dead run's. They
  // go before the name is taken over; while one of them is left, the marker stays as
  // it is and no work file is made.
  if (RemovableOwnEntryNow(path)) {
    char directory[HostPathCapacity];
    // (A part of the recorded prefix, which fits HostPathCapacity: it fits too.)
    static_cast<void>(std::snprintf(directory, sizeof directory, "%.*s", static_cast<int>(dir), Own.NumberedPrefix));
    if (!RemoveWorkFilesOf(directory, Own.NumberedPrefix + dir)) return false;
    HostStatus removed = HostRemove(path);
    if (HostFailed(removed) && removed.Code != DosFileNotFound) return false;
  }
  char text[MarkerTextCapacity];
  uint32_t length = MarkerText(text);
  HostHoldInterrupts();
  HostHandle handle;
  HostStatus made = HostCreateNew(path, HostWriting, handle);
  if (!HostFailed(made)) std::strcpy(Own.MarkerPath, path);
  HostReleaseInterrupts();
  if (HostFailed(made)) return false;
  uint32_t put = 0;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  HostStatus wrote = length > 0 ? HostWrite(handle, path, bytes, length, put) : HostDone;
  HostStatus closed = HostClose(handle, path);
  if (!HostFailed(wrote) && put == length && !HostFailed(closed)) return true;
  // A marker that does not say whose it is makes no work file: none exists yet, and it
  // goes at once. Should it not go, it names no file, and a later run in the directory
  // removes it once this process is gone (it tells the id alone, or this process's
  // start time).
  HostHoldInterrupts();
  static_cast<void>(HostRemove(path));
  Own.MarkerPath[0] = '\0';
  HostReleaseInterrupts();
  return false;
}

void ForgetNumberedFiles() { ForgetNumbered(NumberedFileLeft()); }

void DeleteOwnFiles() {
  // The way out has nothing to do about a file that does not go: a private name or a
  // staging name, which a later run in the directory removes as a killed run's.
  for (auto& entry : Own.Paths) {
    if (entry[0] != '\0' && !IsProtectedPath(entry)) static_cast<void>(HostSafeRemove(entry));
    entry[0] = '\0';
  }
  // Whether a file is left is what its removal answered: a file still open (the run
  // was interrupted while it wrote one) may show under its name until the process
  // ends, and then goes.
  bool left = false;
  if (Own.NumberedPrefix[0] != '\0') {
    char path[HostPathCapacity];
    for (uint32_t n = Own.NumberedFirst; n <= Own.NumberedLast; ++n) {
      NumberedPath(path, Own.NumberedPrefix, n);
      if (IsProtectedPath(path)) continue;
      // A number is recorded before its file is made; where the make was refused, what
      // stands under the name is not the run's.
      HostEntry entry;
      bool examined = HostSafeExamine(path, false, entry);
      if (!examined || (RemovableOwnEntry(entry) && !HostSafeRemove(path))) left = true;
    }
  }
  ForgetNumbered(left);
  if (Own.FileToEmpty != HostNoHandle) HostSafeEmpty(Own.FileToEmpty);
  Own.FileToEmpty = HostNoHandle;
  if (Own.KeptCopy[0] != '\0') {
    HostWriteStdErr(KeptCopyNote);
    HostWriteStdErr(Own.KeptCopy);
    HostWriteStdErr(LineEndText().data());
  }
  Own.KeptCopy[0] = '\0';
}

void RecordFileToEmpty(int32_t handle) { Own.FileToEmpty = handle; }
void ForgetFileToEmpty() { Own.FileToEmpty = HostNoHandle; }

void RecordKeptCopy(const char* hostPath) {
  // (A host path: it fits the record's HostPathCapacity bytes.)
  static_cast<void>(std::snprintf(Own.KeptCopy, sizeof Own.KeptCopy, "%s", hostPath));
}
void ForgetKeptCopy() { Own.KeptCopy[0] = '\0'; }

void RecordWorkFiles(const ShortString& directory, const ShortString& prefix) {
  // The work files' directory is the directory part of directory + prefix, mapped as
  // any DOS name (a name that ends in a separator maps to a path that ends in one); the
  // rest of the prefix is taken as spelt, as the files are made.
  ShortString full = MakeShort(directory.View(), MaxFileNameLength);
  AppendShort(full, prefix.View(), MaxFileNameLength);
  size_t base = full.Length;
  while (base > 0 && full.Chars[base - 1] != '\\' && full.Chars[base - 1] != '/') --base;
  char hostPrefix[HostPathCapacity] = "";
  if (base > 0) {
    DosNameOnHost mapped;
    MapDosName(MakeShort(full.View().substr(0, base)), mapped);
    if (mapped.Host.Error != 0 || mapped.Device != NoDevice) {
      RecordNumberedFiles("");
      return;
    }
    static_cast<void>(std::snprintf(hostPrefix, sizeof hostPrefix, "%s", mapped.Host.Path));  // a host path: it fits
  }
  size_t len = std::strlen(hostPrefix);
  if (len + (full.Length - base) >= sizeof hostPrefix) {
    RecordNumberedFiles("");
    return;
  }
  std::memcpy(hostPrefix + len, full.Chars + base, full.Length - base);
  hostPrefix[len + full.Length - base] = '\0';
  RecordNumberedFiles(hostPrefix);
}

bool PrivateTemplate(const char* beside, char* out, unsigned capacity) {
  uint32_t dir = HostDirectoryPartLength(beside);
  int n = std::snprintf(out, capacity, "%.*s.%s%s%lld.%s", static_cast<int>(dir), beside, beside + dir,
                        PrivateMark, static_cast<long long>(HostProcessId()), HostUniqueMark);
  return n > 0 && static_cast<unsigned>(n) < capacity;
}

bool IsPrivateName(const char* path) {
  int64_t pid;
  bool marker;
  char base[HostPathCapacity];
  return ParsePrivateName(path + HostDirectoryPartLength(path), pid, marker, base, sizeof base);
}

void RemoveStaleFiles(const char* dir) {
  HostListing listing;
  if (HostFailed(HostOpenListing(dir, listing))) return;
  char path[HostPathCapacity];
  char base[HostPathCapacity];
  while (const char* name = HostNextEntry(listing)) {
    int64_t pid;
    bool marker;
    if (!ParsePrivateName(name, pid, marker, base, sizeof base)) continue;
    bool idFree = HostProcessGone(pid, 0);
    // A process that has the id now may be a later one: a marker's start time tells.
    if (!idFree && !marker) continue;
    if (std::snprintf(path, sizeof path, "%s%s", dir, name) >= static_cast<int>(sizeof path)) continue;
    if (!RemovableOwnEntry(path) || IsProtectedPath(path)) continue;
    if (!idFree && !HostProcessGone(pid, MarkerStartTime(path))) continue;
    // The marker goes last, and only once no file it names is left: while it stands, a
    // later run still knows them for the dead run's own.
    if (marker && !RemoveWorkFilesOf(dir, base)) continue;
    // What does not go now is found again by the next sweep of the directory.
    static_cast<void>(HostRemove(path));
  }
  HostCloseListing(listing);
}

void RemoveStaleFilesBeside(const ShortString& name) { RemoveStaleFilesBeside(&name, 1); }

void RemoveStaleFilesBeside(const ShortString* names, int count) {
  char swept[MaxLockedDirectories][HostPathCapacity];
  int n = 0;
  for (int i = 0; i < count && n < MaxLockedDirectories; ++i) {
    if (!HostDirectoryOf(names[i], swept[n], sizeof swept[n])) continue;
    bool again = false;
    for (int j = 0; j < n; ++j) again = again || std::strcmp(swept[j], swept[n]) == 0;
    if (again) continue;
    RemoveStaleFiles(swept[n]);
    ++n;
  }
}
