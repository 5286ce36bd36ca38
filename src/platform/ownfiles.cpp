// The record of the program's own files, the private names, and the clean-up after runs
// that were killed. The record is plain fixed arrays, so that a signal handler can walk
// it.
#include "platform/ownfiles.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "host/hostfiles.h"
#include "host/hostnames.h"
#include "host/hostprocess.h"
#include "platform/namesonhost.h"
#include "platform/ownfilestesting.h"
#include "platform/textstreams.h"

namespace {

constexpr const char* PrivateMark = ".VEK$";   // between the base name and the process id
constexpr const char* MarkerSuffix = ".RUNS";  // the work-file marker's last part
// A sort's work files are named the prefix, then the sort's own part, "-<pid>-<token>-",
// then the run number: the token, drawn anew for every sort, tells apart two sorts of
// one process id (two machines sharing the directory), and the marker, made exclusively
// before the first work file, reserves the whole stem.
constexpr char RunPartMark = '-';
constexpr uint32_t RunTokenLength = 6;
// The run part's longest form: two marks, a process id of up to 10 digits, a mark, the
// token; and the run number's 5 digits and the NUL after the stem.
constexpr uint32_t RunPartCapacity = 1 + 10 + 1 + RunTokenLength + 1;
constexpr uint32_t RunNumberCapacity = 5 + 1;
// The tokens a sort draws for its marker before it gives up: each is a stem taken.
constexpr int MarkerTries = 8;

struct OwnFilesState {
  char Paths[MaxOwnFiles][HostPathCapacity];  // "" marks a free entry
  char NumberedPrefix[HostPathCapacity];      // the sort's stem: the host directory, the
                                              // prefix and the run part; "" while none
  char UserStem[HostPathCapacity];            // the host directory and the prefix alone
  ShortString DosStem;                        // the DOS directory and prefix the engine
                                              // names its work files by; empty while none
  bool StemRefused = false;                   // the sort's stem does not fit a host path:
                                              // no work file of its can be made
  // The run numbers whose files the sort made (a bit each): a number recorded whose make
  // was refused names a file that is not the sort's, which no step of the sort touches.
  uint8_t Made[(MaxWorkFileNumber + 1) / 8];
  const char* const* TestTokens = nullptr;    // tokens a test has the next draws take
  int TestTokenCount = 0;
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
  while (prefix[len] != '\0' && len + RunNumberCapacity < HostPathCapacity) {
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

// Whether `base`, the stem a marker of process `pid` names, ends in a sort's run part
// "-<pid>-<token>-": the marker of a sort of this build. Any other (a plain prefix, as
// in a marker of an older build) names files a user may have made under a plain
// work-file name: they are never taken for the dead run's.
bool IsRunStem(const char* base, int64_t pid) {
  char part[RunPartCapacity + 1];
  int n = std::snprintf(part, sizeof part, "%c%lld%c", RunPartMark, static_cast<long long>(pid), RunPartMark);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof part) return false;
  size_t length = std::strlen(base);
  size_t partLength = static_cast<size_t>(n) + RunTokenLength + 1;
  if (length < partLength || base[length - 1] != RunPartMark) return false;
  const char* p = base + length - partLength;
  if (std::strncmp(p, part, static_cast<size_t>(n)) != 0) return false;
  for (const char* t = p + n; t < base + length - 1; ++t)
    if (!((*t >= 'A' && *t <= 'Z') || (*t >= '0' && *t <= '9'))) return false;
  return true;
}

// Draws a new run part for the sort's stem: the user's stem, then "-<pid>-<token>-".
void DrawStem() {
  char token[RunTokenLength];
  if (Own.TestTokenCount > 0) {
    std::memcpy(token, Own.TestTokens[0], RunTokenLength);
    ++Own.TestTokens;
    --Own.TestTokenCount;
  } else {
    HostUniqueCharacters(token, RunTokenLength);
  }
  int n = std::snprintf(Own.NumberedPrefix, sizeof Own.NumberedPrefix, "%s%c%lld%c%.*s%c", Own.UserStem,
                        RunPartMark, static_cast<long long>(HostProcessId()), RunPartMark,
                        static_cast<int>(RunTokenLength), token, RunPartMark);
  if (n <= 0 || static_cast<size_t>(n) + RunNumberCapacity >= sizeof Own.NumberedPrefix) {
    Own.NumberedPrefix[0] = '\0';
    Own.StemRefused = true;
  }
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
    if (!RunMade(static_cast<uint16_t>(n))) continue;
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
// until the year 4770). Its second line names the machine that made it, when that has
// an identity: the process id and start time are of that machine's process table, which
// another machine sharing the directory cannot read. A marker without a second line (an
// older build's, or a machine's that has no identity) says no machine. The room: a
// start time of up to 19 digits (an int64's) with its line end, the identity with its
// line end, and the NUL after the text.
constexpr uint32_t MarkerTextCapacity = 19 + 1 + HostMachineIdentityLength + 1 + 1;
constexpr uint32_t MaxStartTimeDigits = 18;

uint32_t MarkerText(char* text) {
  int64_t started = HostProcessStartTime();
  char machine[HostMachineIdentityLength + 1];
  bool named = HostMachineIdentity(machine) > 0;
  if (started <= 0 && !named) return 0;
  // (An unknown start time is written as 0, which reads as the id alone.)
  int n = std::snprintf(text, MarkerTextCapacity, "%lld\n%s%s", static_cast<long long>(started > 0 ? started : 0),
                        machine, named ? "\n" : "");
  return n > 0 && static_cast<uint32_t>(n) < MarkerTextCapacity ? static_cast<uint32_t>(n) : 0;
}

// What a marker tells of the run that made it.
struct MarkerFacts {
  int64_t StartTime = 0;       // 0: the id alone
  bool OtherMachine = false;   // made on a machine other than this one
};

// Reads the marker at `path`; `machine` is this machine's identity ("" when it has
// none). A second line that is not exactly `machine` with its line end (another
// machine's, or one cut short) is another machine's: such a marker is left alone, which
// at worst leaves a file to its maker's machine.
MarkerFacts ReadMarker(const char* path, const char* machine) {
  MarkerFacts facts;
  HostHandle handle;
  if (HostFailed(HostOpen(path, HostReading | HostNoLink, handle))) return facts;
  uint8_t text[MarkerTextCapacity];
  uint32_t got = 0;
  HostStatus read = HostRead(handle, path, text, sizeof text, got);
  static_cast<void>(HostClose(handle, path));  // only read: its close loses nothing
  if (HostFailed(read)) return facts;
  int64_t started = 0;
  uint32_t i = 0;
  for (; i < got && i < MaxStartTimeDigits && text[i] >= '0' && text[i] <= '9'; ++i)
    started = started * 10 + (text[i] - '0');
  if (i >= got || text[i] != '\n') return facts;  // no whole first line: the id alone
  if (i > 0) facts.StartTime = started;
  uint32_t second = i + 1;
  if (second == got) return facts;  // no machine said
  size_t length = std::strlen(machine);
  facts.OtherMachine = got - second <= length || std::memcmp(text + second, machine, length) != 0 ||
                       text[second + length] != '\n';
  return facts;
}

// Forgets the numbered files; the marker goes unless a file of the range is `left`: it
// then stays, and names the file to the next run in the directory once this one is gone.
void ForgetNumbered(bool left) {
  std::memset(Own.Made, 0, sizeof Own.Made);
  Own.NumberedPrefix[0] = '\0';
  Own.UserStem[0] = '\0';
  Own.DosStem = ShortString{};
  Own.StemRefused = false;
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
  Own.NumberedPrefix[0] = '\0';
  Own.StemRefused = false;
  if (std::strlen(hostPrefix) >= sizeof Own.UserStem) {
    Own.UserStem[0] = '\0';
    Own.StemRefused = true;
    return;
  }
  std::strcpy(Own.UserStem, hostPrefix);
  DrawStem();
}

void NoteRunMade(uint16_t run) { Own.Made[run / 8] = static_cast<uint8_t>(Own.Made[run / 8] | (1u << (run % 8))); }
bool RunMade(uint16_t run) { return (Own.Made[run / 8] & (1u << (run % 8))) != 0; }

bool WorkFileOnHost(const ShortString& name, char* hostPath, unsigned capacity, uint16_t& run) {
  std::string_view view = name.View();
  std::string_view stem = Own.DosStem.View();
  if (Own.DosStem.Empty() || view.size() <= stem.size() || view.substr(0, stem.size()) != stem) return false;
  std::string_view digits = view.substr(stem.size());
  if (digits.size() >= RunNumberCapacity || digits[0] < '1' || digits[0] > '9') return false;
  uint32_t number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<uint32_t>(c - '0');
  }
  if (number > MaxWorkFileNumber) return false;
  run = static_cast<uint16_t>(number);
  hostPath[0] = '\0';
  if (Own.StemRefused || Own.NumberedPrefix[0] == '\0') return true;  // a name no file can have
  int n = std::snprintf(hostPath, capacity, "%s%.*s", Own.NumberedPrefix, static_cast<int>(digits.size()),
                        digits.data());
  if (n <= 0 || static_cast<unsigned>(n) >= capacity) hostPath[0] = '\0';
  return true;
}

void SetNumberedRange(uint16_t first, uint16_t last) {
  Own.NumberedFirst = first;
  Own.NumberedLast = last;
}

bool MarkWorkFiles() {
  // Work files no sort recorded (an engine test's) need no marker.
  if (Own.MarkerPath[0] != '\0') return true;
  if (Own.StemRefused) return false;
  if (Own.NumberedPrefix[0] == '\0') return true;
  char text[MarkerTextCapacity];
  uint32_t length = MarkerText(text);
  char path[HostPathCapacity];
  // The marker is made exclusively: a name that is taken (a run of the same id and
  // token, on another machine, or one that was killed) is another sort's stem, and a
  // new token is drawn; no work file of the old stem was made.
  for (int attempt = 0; attempt < MarkerTries; ++attempt) {
    if (attempt > 0) DrawStem();
    if (Own.NumberedPrefix[0] == '\0') return false;
    uint32_t dir = HostDirectoryPartLength(Own.NumberedPrefix);
    if (std::snprintf(path, sizeof path, "%.*s.%s%s%lld%s", static_cast<int>(dir), Own.NumberedPrefix,
                      Own.NumberedPrefix + dir, PrivateMark, static_cast<long long>(HostProcessId()),
                      MarkerSuffix) >= static_cast<int>(sizeof path))
      return false;
    HostEntry entry;
    if (!HostSafeExamine(path, false, entry)) return false;
    if (entry.Kind != HostKind::Missing) continue;
    HostHoldInterrupts();
    HostHandle handle;
    HostStatus made = HostCreateNew(path, HostWriting, handle);
    if (!HostFailed(made)) std::strcpy(Own.MarkerPath, path);
    HostReleaseInterrupts();
    if (HostFailed(made)) {
      // Taken between the look and the make: another stem, as above.
      if (HostSafeExamine(path, false, entry) && entry.Kind != HostKind::Missing) continue;
      return false;
    }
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
      // A number is recorded before its file is made; where the make was refused, what
      // stands under the name is not the run's.
      if (!RunMade(static_cast<uint16_t>(n))) continue;
      NumberedPath(path, Own.NumberedPrefix, n);
      if (IsProtectedPath(path)) continue;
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

namespace {

// A sort whose work files cannot be named on the host: none of them is made.
void RefuseStem() {
  Own.NumberedFirst = 1;
  Own.NumberedLast = 0;
  Own.NumberedPrefix[0] = '\0';
  Own.UserStem[0] = '\0';
  Own.StemRefused = true;
}

}  // namespace

void RecordWorkFiles(const ShortString& directory, const ShortString& prefix) {
  // The work files' directory is the directory part of directory + prefix, mapped as
  // any DOS name (a name that ends in a separator maps to a path that ends in one); the
  // rest of the prefix is taken as spelt, as the files are made.
  ShortString full = MakeShort(directory.View(), MaxFileNameLength);
  AppendShort(full, prefix.View(), MaxFileNameLength);
  Own.DosStem = full;
  size_t base = full.Length;
  while (base > 0 && full.Chars[base - 1] != '\\' && full.Chars[base - 1] != '/') --base;
  char hostPrefix[HostPathCapacity] = "";
  if (base > 0) {
    DosNameOnHost mapped;
    MapDosName(MakeShort(full.View().substr(0, base)), mapped);
    if (mapped.Host.Error != 0 || mapped.Device != NoDevice) {
      RefuseStem();
      return;
    }
    static_cast<void>(std::snprintf(hostPrefix, sizeof hostPrefix, "%s", mapped.Host.Path));  // a host path: it fits
  }
  size_t len = std::strlen(hostPrefix);
  if (len + (full.Length - base) >= sizeof hostPrefix) {
    RefuseStem();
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
  char machine[HostMachineIdentityLength + 1];
  static_cast<void>(HostMachineIdentity(machine));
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
    if (marker) {
      MarkerFacts facts = ReadMarker(path, machine);
      // A marker made on another machine (a directory shared over a network) is left
      // alone, with its work files: its process id and start time are of that machine's
      // process table, which is not ours to read, and a live run there would lose its
      // files. That machine's own runs reclaim them.
      if (facts.OtherMachine) continue;
      if (!idFree && !HostProcessGone(pid, facts.StartTime)) continue;
    }
    // The marker goes last, and only once no file it names is left: while it stands, a
    // later run still knows them for the dead run's own.
    if (marker && IsRunStem(base, pid) && !RemoveWorkFilesOf(dir, base)) continue;
    // What does not go now is found again by the next sweep of the directory.
    static_cast<void>(HostRemove(path));
  }
  HostCloseListing(listing);
}

void RemoveStaleFilesBeside(const ShortString& name) { RemoveStaleFilesBeside(&name, 1); }

void RemoveStaleFilesBeside(const ShortString* names, int count) {
  char swept[MaxOwnDirectories][HostPathCapacity];
  int n = 0;
  for (int i = 0; i < count && n < MaxOwnDirectories; ++i) {
    if (!HostDirectoryOf(names[i], swept[n], sizeof swept[n])) continue;
    bool again = false;
    for (int j = 0; j < n; ++j) again = again || std::strcmp(swept[j], swept[n]) == 0;
    if (again) continue;
    RemoveStaleFiles(swept[n]);
    ++n;
  }
}

void UseRunTokensForTest(const char* const* tokens, int count) {
  Own.TestTokens = tokens;
  Own.TestTokenCount = tokens == nullptr ? 0 : count;
}
