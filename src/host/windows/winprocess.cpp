// The process on Windows: ids, the machine's identity, the arguments from the wide command
// line and the environment in code page 437, the clock, free space, the error stream's
// console and the end.
#include "host/windows/winsteps.h"

#include <stdlib.h>

#include <cstring>

#include "host/hostidentity.h"
#include "host/hostprocess.h"

namespace {

constexpr uint32_t MaxCommandLine = 32768;     // Windows's limit on a command line, its NUL included
constexpr uint32_t MaxArguments = 16384;       // a command line of 32767 characters has fewer
constexpr uint32_t ArgumentRoom = 2 * MaxCommandLine;  // code page 437 bytes of every argument with its NUL
constexpr DWORD MaxEnvironmentValue = 32767;   // Windows's own limit on a variable's value
constexpr uint32_t ConsolePiece = 512;         // UTF-16 units written to the console at once

struct ArgumentState {
  uint32_t Count = 0;
  const char* const* Vector = nullptr;  // the caller's own vector, taken as it is
  const char* Own[MaxArguments];        // the command line's, converted
  char Text[ArgumentRoom];
};

// Two values at a time stay valid: a caller may look at one while it asks for another.
struct EnvironmentState {
  wchar_t Wide[MaxEnvironmentValue + 1];
  char Values[2][MaxEnvironmentValue + 1];
  int Next = 0;
};

// A character of UTF-8 cut at the end of a console write, kept for the next.
struct ConsoleState {
  uint8_t Carry[4] = {};
  uint32_t Carried = 0;
};

struct ProcessState {
  ArgumentState Arguments;
  EnvironmentState Environment;
  ConsoleState Console;
  // The command line split into its arguments (every argument is shorter than the line
  // it came from; the split needs a NUL for each), or the module's name when there is
  // no command line: converted into Arguments from here.
  wchar_t Line[2 * MaxCommandLine + 2];
};
ProcessState Process;

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Ends the argument begun at `start` in `wide` and keeps it, in code page 437; false
// when there is no room for it.
bool KeepArgument(wchar_t* wide, uint32_t start, uint32_t end, uint32_t& used) {
  if (Process.Arguments.Count == MaxArguments) return false;
  wide[end] = L'\0';
  if (!NarrowText(wide + start, Process.Arguments.Text + used, ArgumentRoom - used)) return false;
  Process.Arguments.Own[Process.Arguments.Count++] = Process.Arguments.Text + used;
  used += static_cast<uint32_t>(std::strlen(Process.Arguments.Text + used)) + 1;
  return true;
}

// Splits command line `line` into arguments as CommandLineToArgvW does, in its own
// buffer `out`: the program's name ends at the next quote when it starts with one,
// else at a blank; then blanks separate arguments outside quotes, 2n backslashes before
// a quote are n and the quote opens or closes, 2n+1 are n and a quote of the text, and
// of quotes in a row every third is a quote of the text. (The function itself lives in
// shell32, whose loading would double the time a run takes to start.)
void SplitCommandLine(const wchar_t* line, wchar_t* out) {
  uint32_t used = 0;
  uint32_t d = 0;
  const wchar_t* s = line;
  if (*s == L'"') {
    ++s;
    while (*s != L'\0' && *s != L'"') out[d++] = *s++;
    if (*s == L'"') ++s;
  } else {
    while (*s != L'\0' && !IsBlank(*s)) out[d++] = *s++;
  }
  if (!KeepArgument(out, 0, d, used)) return;
  while (IsBlank(*s)) ++s;
  if (*s == L'\0') return;
  uint32_t start = ++d;
  uint32_t quotes = 0, backslashes = 0;
  while (*s != L'\0') {
    if (IsBlank(*s) && quotes == 0) {
      if (!KeepArgument(out, start, d, used)) return;
      backslashes = 0;
      while (IsBlank(*s)) ++s;
      start = ++d;
      if (*s == L'\0') return;
    } else if (*s == L'\\') {
      out[d++] = *s++;
      ++backslashes;
    } else if (*s == L'"') {
      if ((backslashes & 1) == 0) {
        d -= backslashes / 2;  // half the backslashes; the quote opens or closes
        ++quotes;
      } else {
        d -= backslashes / 2 + 1;  // half the backslashes, and a quote of the text
        out[d++] = L'"';
      }
      ++s;
      backslashes = 0;
      while (*s == L'"') {
        if (++quotes == 3) {
          out[d++] = L'"';
          quotes = 0;
        }
        ++s;
      }
      if (quotes == 2) quotes = 0;
    } else {
      out[d++] = *s++;
      backslashes = 0;
    }
  }
  // No room for the last one: the arguments end before it, as above.
  static_cast<void>(KeepArgument(out, start, d, used));
}

// The length of the UTF-8 sequence a lead byte starts (1 for a byte that starts none).
uint32_t SequenceLength(uint8_t lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

// Decodes the UTF-8 sequence at `p` (`length` bytes, all present) into UTF-16 at `out`;
// answers the units written (U+FFFD for a malformed sequence).
uint32_t DecodeOne(const uint8_t* p, uint32_t length, wchar_t* out) {
  uint32_t u = p[0];
  if (length == 2) u = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
  if (length == 3) u = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
  if (length == 4) u = ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
  bool good = length == 1 ? p[0] < 0x80 : true;
  for (uint32_t i = 1; i < length; ++i) good = good && (p[i] & 0xC0) == 0x80;
  if (!good) u = 0xFFFD;
  if (u >= 0x10000) {
    out[0] = static_cast<wchar_t>(0xD800 + ((u - 0x10000) >> 10));
    out[1] = static_cast<wchar_t>(0xDC00 + ((u - 0x10000) & 0x3FF));
    return 2;
  }
  out[0] = static_cast<wchar_t>(u);
  return 1;
}

bool WriteUnits(HANDLE h, const wchar_t* units, uint32_t count) {
  while (count > 0) {
    DWORD n = 0;
    if (!WriteConsoleW(h, units, count, &n, nullptr) || n == 0) return false;
    units += n;
    count -= n;
  }
  return true;
}

}  // namespace

void TakeCommandLine(const wchar_t* line) {
  Process.Arguments.Vector = nullptr;
  Process.Arguments.Count = 0;
  if (*line == L'\0') {
    // No command line at all: the program's name is its module's (which fits: a name
    // shorter than the line has room).
    DWORD n = GetModuleFileNameW(nullptr, Process.Line, MaxCommandLine);
    uint32_t used = 0;
    if (n > 0 && n < MaxCommandLine) static_cast<void>(KeepArgument(Process.Line, 0, n, used));
    return;
  }
  if (std::wcslen(line) < MaxCommandLine) SplitCommandLine(line, Process.Line);
}

bool WriteConsoleUtf8(HANDLE h, const uint8_t* bytes, uint32_t count, DWORD& taken) {
  taken = 0;
  wchar_t units[ConsolePiece + 2];
  uint32_t held = 0;
  uint32_t i = 0;
  while (i < count) {
    // A sequence begun by the last write takes its rest first.
    uint8_t sequence[4];
    uint32_t have = 0;
    if (Process.Console.Carried > 0) {
      have = Process.Console.Carried;
      std::memcpy(sequence, Process.Console.Carry, have);
    } else {
      sequence[have++] = bytes[i++];
    }
    uint32_t length = SequenceLength(sequence[0]);
    while (have < length && i < count && (bytes[i] & 0xC0) == 0x80) sequence[have++] = bytes[i++];
    if (have < length && i == count) {
      // Cut at the end of this write: kept for the next one, and counted as taken.
      std::memcpy(Process.Console.Carry, sequence, have);
      Process.Console.Carried = have;
      break;
    }
    Process.Console.Carried = 0;
    if (have < length) {
      units[held++] = static_cast<wchar_t>(0xFFFD);  // broken off by a byte that starts anew
    } else {
      held += DecodeOne(sequence, length, units + held);
    }
    if (held >= ConsolePiece) {
      if (!WriteUnits(h, units, held)) return false;
      held = 0;
      taken = i;
    }
  }
  if (held > 0 && !WriteUnits(h, units, held)) return false;
  taken = count;
  return true;
}

int64_t HostProcessId() { return static_cast<int64_t>(GetCurrentProcessId()); }

namespace {

// The creation time of the process under `process`, in 100 ns units from 1601; 0 when
// the host does not say.
int64_t CreationTimeOf(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return static_cast<int64_t>((static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime);
}

}  // namespace

int64_t HostProcessStartTime() { return CreationTimeOf(GetCurrentProcess()); }

bool HostProcessGone(int64_t pid, int64_t startTime) {
  if (pid <= 0 || pid > 0xFFFFFFFF) return false;
  if (pid == HostProcessId()) {
    int64_t own = HostProcessStartTime();
    return startTime != 0 && own != 0 && startTime != own;
  }
  HANDLE p = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (p == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;  // else: another user's, it exists
  // A handle still open elsewhere keeps the id of a process that has ended; a process
  // that got the id later started at another time.
  bool ended = WaitForSingleObject(p, 0) == WAIT_OBJECT_0;
  int64_t started = ended || startTime == 0 ? 0 : CreationTimeOf(p);
  CloseQuietly(p);
  return ended || (started != 0 && started != startTime);
}

uint32_t HostMachineIdentity(char (&text)[HostMachineIdentityLength + 1]) {
  text[0] = '\0';
  // The machine's GUID, made at its installation (by Wine, at the prefix's making); the
  // 64-bit view, so that a 32-bit build reads the same value as a 64-bit one.
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Cryptography", 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                    &key) == ERROR_SUCCESS) {
    char value[HostMachineIdentityLength + 1];
    DWORD type = 0;
    DWORD size = sizeof value;
    LONG got = RegQueryValueExA(key, "MachineGuid", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    // (A value longer than the room answers ERROR_MORE_DATA: the computer's name then.)
    uint32_t kept = got == ERROR_SUCCESS && type == REG_SZ ? KeepMachineIdentity(value, size, text) : 0;
    if (kept > 0) return kept;
  }
  char name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD length = sizeof name;
  if (!GetComputerNameA(name, &length)) return 0;
  return KeepMachineIdentity(name, length, text);
}

namespace {

// Whether `argv` is the vector the run-time made of the command line for main() (main
// gets a copy of it: the same strings).
bool IsRunTimeVector(int argc, char** argv) {
  if (argv == nullptr || argc != __argc || __argv == nullptr) return false;
  for (int i = 0; i < argc; ++i)
    if (argv[i] == nullptr || __argv[i] == nullptr || std::strcmp(argv[i], __argv[i]) != 0) return false;
  return true;
}

}  // namespace

void HostTakeArguments(int argc, char** argv) {
  // The vector main() was given holds the arguments in the ANSI code page, with what
  // that lacks lost: they are taken from the wide command line instead. A vector of the
  // caller's own (a test's) is already in the program's code page and is taken as it is.
  if (IsRunTimeVector(argc, argv)) {
    TakeCommandLine(GetCommandLineW());
    return;
  }
  Process.Arguments.Count = argc > 0 ? static_cast<uint32_t>(argc) : 0;
  Process.Arguments.Vector = argv;
}

uint32_t HostArgumentCount() { return Process.Arguments.Count; }

const char* HostArgument(uint32_t index) {
  if (index >= Process.Arguments.Count) return "";
  const char* a = Process.Arguments.Vector != nullptr ? Process.Arguments.Vector[index] : Process.Arguments.Own[index];
  return a != nullptr ? a : "";
}

const char* HostEnvironment(const char* name) {
  wchar_t wideName[256];
  if (!WidenText(name, wideName, 256)) return nullptr;
  SetLastError(ERROR_SUCCESS);  // an empty value answers 0 as well, and leaves the error alone
  DWORD n = GetEnvironmentVariableW(wideName, Process.Environment.Wide, MaxEnvironmentValue + 1);
  if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return nullptr;
  if (n > MaxEnvironmentValue) return nullptr;
  Process.Environment.Wide[n] = L'\0';
  char* value = Process.Environment.Values[Process.Environment.Next];
  Process.Environment.Next = 1 - Process.Environment.Next;
  // Every unit becomes one character of the code page: the value fits.
  static_cast<void>(NarrowText(Process.Environment.Wide, value, MaxEnvironmentValue + 1));
  return value;
}

void HostTimeOfDay(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths) {
  SYSTEMTIME t;
  GetLocalTime(&t);
  hour = static_cast<uint8_t>(t.wHour);
  minute = static_cast<uint8_t>(t.wMinute);
  second = static_cast<uint8_t>(t.wSecond > 59 ? 59 : t.wSecond);
  hundredths = static_cast<uint8_t>(t.wMilliseconds / 10);
}

namespace {

// The free space of the file system of `path` (NUL-terminated, code page 437).
HostStatus FreeSpaceOf(const char* path, const wchar_t* wide, HostFreeSpace& space) {
  StopIfEnding();
  space = HostFreeSpace{};
  int err = InjectedErrno(HostOp::Stat, path);
  if (err != 0) return StatusOfErrno(HostOp::Stat, err);
  ULARGE_INTEGER available, total, free;
  if (!GetDiskFreeSpaceExW(wide, &available, &total, &free)) return StatusOfWin32(HostOp::Stat, GetLastError());
  // Bytes for units: the figures are exact as they stand.
  space.BytesPerUnit = 1;
  space.FreeUnits = available.QuadPart;
  space.TotalUnits = total.QuadPart;
  return HostDone;
}

}  // namespace

HostStatus HostFreeSpaceOf(const char* dir, HostFreeSpace& space) {
  const char* path = *dir == '\0' ? "." : dir;
  wchar_t wide[WidePathCapacity];
  if (!WidenText(path, wide, WidePathCapacity)) {
    space = HostFreeSpace{};
    return HostError(DosPathNotFound);
  }
  return FreeSpaceOf(path, wide, space);
}

HostStatus HostFreeSpaceOfDrive(char letter, HostFreeSpace& space) {
  if (letter < 'A' || letter > 'Z' || (GetLogicalDrives() & (1u << (letter - 'A'))) == 0) {
    space = HostFreeSpace{};
    return HostError(DosInvalidDrive);
  }
  char root[] = {letter, ':', '\\', '\0'};
  wchar_t wide[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
  return FreeSpaceOf(root, wide, space);
}

// A console shows characters, whatever its code page: the backend writes them to it
// with WriteConsoleW from the UTF-8 the DOS layer hands over, so the error stream on a
// console is what a UTF-8 terminal is on POSIX. A file or pipe gets the bytes.
bool HostErrorStreamIsTerminal() {
  DWORD mode;
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

bool HostErrorStreamIsUtf8Terminal() { return HostErrorStreamIsTerminal(); }

void HostWriteStdErr(const char* text) {
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  DWORD n = static_cast<DWORD>(std::strlen(text));
  while (n > 0) {
    DWORD w = 0;
    if (!WriteFile(h, text, n, &w, nullptr) || w == 0) return;
    text += w;
    n -= w;
  }
}

void HostExit(uint8_t code) {
  // At once: no exit procedures of the run-time, no library's clean-up on the way out.
  // Should the host not end it so, ExitProcess does.
  static_cast<void>(TerminateProcess(GetCurrentProcess(), code));
  ExitProcess(code);
}
