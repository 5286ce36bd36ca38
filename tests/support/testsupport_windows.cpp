// The test helpers that meet the host, on Windows: temporary directories, files, and
// child runs of programs through CreateProcessW with pipes. Names are code page 437,
// converted with the program's own table, so a test names a file as the program does.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "host/hostcharset.h"
#include "support/testsupport.h"

// To _putenv_s an empty value means removal, so an empty variable is then put straight into the
// process environment, where Win32 calls and children find it. The third argument is ignored: an
// existing value is replaced.
int setenv(const char* name, const char* value, int) {
  int r = _putenv_s(name, value);
  if (*value == '\0') SetEnvironmentVariableA(name, "");
  return r;
}

// Both copies of the environment are cleared, the run-time's and the system's, as setenv can leave
// an empty variable in the second alone. A variable that was not there counts as success.
int unsetenv(const char* name) {
  _putenv_s(name, "");
  return SetEnvironmentVariableA(name, nullptr) || GetLastError() == ERROR_ENVVAR_NOT_FOUND ? 0 : -1;
}

namespace testsupport {

namespace {

// Empties a directory before removing it, since RemoveDirectoryW refuses one with entries. A path
// whose attributes cannot be read is passed over.
void RemoveTree(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // DeleteFileW refuses a read-only file, so the marks come off before the deletion.
  SetFileAttributesW(path.c_str(), attributes & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") RemoveTree(path + L"\\" + name);
      } while (FindNextFileW(find, &data));
      // An open search keeps a handle on the directory, which would not go away while it lasts.
      FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
  } else {
    DeleteFileW(path.c_str());
  }
}

// One argument quoted so that the child's run-time and CommandLineToArgvW read it back.
std::wstring Quoted(const std::wstring& arg) {
  // An argument without blanks or quotes goes as it is, backslashes included. An empty one must be
  // quoted, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring q = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    // Backslashes are counted and held back, because how they are written depends on what follows
    // them.
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote the backslashes are doubled and one more is added to escape the quote: one
    // backslash and a quote become three backslashes and a quote. Before another character they
    // stay as they were.
    q.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    q += c;
  }
  q.append(2 * backslashes, L'\\');
  return q + L"\"";
}

// The command line of a child: `program` and `args`, each quoted as above, as the
// writable, terminated text CreateProcessW takes.
std::vector<wchar_t> CommandLine(const std::string& program, const std::vector<std::string>& args) {
  // The program's path is also the first word of the line, as the child takes that word for its
  // argv[0].
  std::wstring command = Quoted(Wide(program));
  for (const std::string& a : args) command += L" " + Quoted(Wide(a));
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(L'\0');
  return line;
}

// The start-up of a child whose standard handles are the ones given.
STARTUPINFOW StartupWith(HANDLE in, HANDLE out, HANDLE err) {
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  return si;
}

// The environment block of a child: this process's, with `extra` ("NAME=value") put in
// place of any variable of the same name.
std::vector<wchar_t> EnvironmentBlock(const std::vector<std::string>& extra) {
  std::vector<std::wstring> vars;
  wchar_t* block = GetEnvironmentStringsW();
  // The block is a row of terminated strings closed by an empty one, so p steps past each
  // terminator until it meets a second.
  for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) vars.push_back(p);
  FreeEnvironmentStringsW(block);
  for (const std::string& e : extra) {
    std::wstring w = Wide(e);
    std::wstring name = w.substr(0, w.find(L'='));
    vars.erase(std::remove_if(vars.begin(), vars.end(),
                              [&](const std::wstring& v) {
                                // The equals sign must come right after the name, so PATH does not
                                // replace PATHEXT. Case is ignored, as Windows does for variable
                                // names.
                                return v.size() > name.size() && v[name.size()] == L'=' &&
                                       CompareStringOrdinal(v.c_str(), static_cast<int>(name.size()), name.c_str(),
                                                            static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
                              }),
               vars.end());
    vars.push_back(w);
  }
  std::vector<wchar_t> out;
  for (const std::wstring& v : vars) {
    out.insert(out.end(), v.begin(), v.end());
    out.push_back(L'\0');
  }
  // This second zero in a row, after the last variable's own, ends the block.
  out.push_back(L'\0');
  return out;
}

// Ends at a read of 0 bytes, the end of a file, or at a failed read, which is how a pipe reports
// that its last writer has gone. The leading :: is needed, as this namespace has a ReadFile of its
// own.
void Drain(HANDLE pipe, std::string* into) {
  char buf[65536];
  DWORD n = 0;
  while (::ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) into->append(buf, n);
}

}  // namespace

// One byte gives one wide character. The cast to uint8_t matters for bytes from 0x80 up, which are
// negative where char is signed.
std::wstring Wide(const std::string& text) {
  std::wstring w;
  for (char c : text) w += static_cast<wchar_t>(Cp437ToUnicode(static_cast<uint8_t>(c)));
  return w;
}

// A character the code page lacks becomes '?', so such a name does not convert back to itself.
std::string Narrow(const std::wstring& text) {
  std::string s;
  for (wchar_t c : text) {
    uint8_t b;
    s += UnicodeToCp437(static_cast<uint16_t>(c), b) ? static_cast<char>(b) : '?';
  }
  return s;
}

// CreateDirectoryW fails on a name already taken, so a success means that the directory is this
// object's own. The process then moves into it, as relative paths in tests expect, until the
// destructor.
TempDir::TempDir() {
  wchar_t base[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, base);
  if (n == 0 || n > MAX_PATH) throw std::runtime_error("no temporary directory");
  std::wstring made;
  for (int attempt = 0; attempt < 100 && made.empty(); ++attempt) {
    wchar_t name[MAX_PATH + 32];
    // Clock, process id and attempt are mixed into six hexadecimal digits, so processes starting
    // in the same tick tend to differ and a retry gets another name. GetTempPathW ends its path
    // with a backslash, so the format adds none.
    std::swprintf(name, MAX_PATH + 32, L"%lsvektest.%06lX", base,
                  static_cast<unsigned long>((GetTickCount() * 2654435761u + GetCurrentProcessId() * 40503u +
                                              static_cast<unsigned>(attempt) * 97u) & 0xFFFFFF));
    if (CreateDirectoryW(name, nullptr)) made = name;
  }
  if (made.empty()) throw std::runtime_error("cannot make a temporary directory");
  path_ = Narrow(made);
  previous_ = CurrentDir();
  if (!SetCurrentDirectoryW(made.c_str())) throw std::runtime_error("cannot enter the temporary directory");
}

TempDir::~TempDir() {
  // Windows does not remove a directory that is a process's current one, so the way back comes
  // before the deletion.
  if (!previous_.empty()) SetCurrentDirectoryW(Wide(previous_).c_str());
  RemoveTree(Wide(path_));
}

// Sharing reading, writing and deletion lets this open files that another handle still has open
// for writing. A file that cannot be opened reads as empty.
std::string ReadFile(const std::string& path) {
  std::string bytes;
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return bytes;
  Drain(h, &bytes);
  CloseHandle(h);
  return bytes;
}

std::string NewTempFile() {
  wchar_t base[MAX_PATH + 1], name[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, base);
  // With 0 as the number GetTempFileNameW finds a free name and creates the empty file, which the
  // caller has to delete.
  if (GetTempFileNameW(base, L"vek", 0, name) == 0) throw std::runtime_error("GetTempFileName failed");
  return Narrow(name);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // A file marked hidden takes CREATE_ALWAYS only with the same mark: empty it instead.
    h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    TRUNCATE_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
  }
  DWORD n = 0;
  size_t done = 0;
  // Goes in pieces of at most 1 MiB, which keeps the length within a DWORD however long the bytes
  // are. `done` advances by what was really written, and a failed or empty write ends the loop.
  while (done < bytes.size() &&
         ::WriteFile(h, bytes.data() + done, static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20)), &n,
                     nullptr) &&
         n > 0)
    done += n;
  CloseHandle(h);
}

bool FileExists(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// The names are sorted after conversion, so their order is that of code page 437 bytes and not of
// Unicode.
std::vector<std::string> ListDirAsIs(const std::string& path) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((Wide(path) + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring n = data.cFileName;
    if (n != L"." && n != L"..") names.push_back(Narrow(n));
  } while (FindNextFileW(find, &data));
  FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// Common body of RunProgram and RunProgramWith; `handles` chooses which standard streams the child
// gets or lacks. The files, the pipe and the child's view of them are made first, then this
// process lets go of the child's ends, drains standard output, waits, and reads standard error
// back.
RunResult Run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
              const std::string& stdinBytes, const std::vector<std::string>& env, StandardHandles handles) {
  // Standard input comes from a file, so that a child that stops reading early is no
  // trouble; standard output is read through a pipe, standard error through a file of
  // this process's (read once the child has ended: no second reader is needed).
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  wchar_t tempDir[MAX_PATH + 1], inName[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, tempDir);
  if (GetTempFileNameW(tempDir, L"vin", 0, inName) == 0) throw std::runtime_error("no stdin file");
  // Opens the file that GetTempFileNameW has just created. Delete-on-close removes it when the
  // last handle goes, the child's included, so no clean-up is needed after the run.
  HANDLE in = CreateFileW(inName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (in == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open the stdin file");
  DWORD n = 0;
  if (!stdinBytes.empty() && !::WriteFile(in, stdinBytes.data(), static_cast<DWORD>(stdinBytes.size()), &n, nullptr))
    throw std::runtime_error("cannot fill the stdin file");
  // The child inherits the same open file with its position, which the write left at the end.
  SetFilePointer(in, 0, nullptr, FILE_BEGIN);
  HANDLE outRead, outWrite;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) throw std::runtime_error("cannot make a pipe");
  // Only the write end is meant for the child; the attributes above made both ends inheritable.
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  wchar_t errName[MAX_PATH + 1];
  if (GetTempFileNameW(tempDir, L"ver", 0, errName) == 0) throw std::runtime_error("no stderr file");
  HANDLE errWrite = CreateFileW(errName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (errWrite == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open the stderr file");

  std::vector<wchar_t> line = CommandLine(program, args);
  std::vector<wchar_t> block = EnvironmentBlock(env);
  STARTUPINFOW si = StartupWith(in, outWrite, handles.NoErrorStream ? nullptr : errWrite);
  if (handles.NoOutput) si.hStdOutput = nullptr;
  HANDLE readOnly = nullptr;
  if (handles.UnwritableOutput) {
    // A file of its own, opened for reading: a write to it is refused.
    std::wstring name = Wide(NewTempFile());
    readOnly = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                           OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    si.hStdOutput = readOnly;
  }
  PROCESS_INFORMATION pi;
  std::wstring wideCwd = Wide(cwd);
  // Handle inheritance must be on for the three standard handles to reach the child. The flag says
  // that the block holds wide characters, and an empty cwd leaves the child in this process's
  // directory.
  BOOL started = CreateProcessW(Wide(program).c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                block.data(), wideCwd.empty() ? nullptr : wideCwd.c_str(), &si, &pi);
  if (readOnly != nullptr) CloseHandle(readOnly);
  // Must come before the Drain below, which would wait for ever while this process still held a
  // write end.
  CloseHandle(outWrite);
  CloseHandle(in);
  RunResult r;
  if (!started) {
    CloseHandle(outRead);
    CloseHandle(errWrite);
    // The same code as on POSIX for a program that cannot be started.
    r.ExitCode = 127;
    return r;
  }
  CloseHandle(pi.hThread);
  // Standard output is emptied before the wait: a child blocked on a full pipe would not end.
  Drain(outRead, &r.Stdout);
  CloseHandle(outRead);
  WaitForSingleObject(pi.hProcess, INFINITE);
  // The child wrote through the same open file: from its start, all of it.
  SetFilePointer(errWrite, 0, nullptr, FILE_BEGIN);
  Drain(errWrite, &r.Stderr);
  CloseHandle(errWrite);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  // Codes from 0x80000000 up turn negative: 0xC0000005 is reported as -1073741819.
  r.ExitCode = static_cast<int>(code);
  return r;
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                     const std::string& stdinBytes, const std::vector<std::string>& env) {
  return Run(program, args, cwd, stdinBytes, env, StandardHandles{});
}

RunResult RunProgramWith(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                         StandardHandles handles) {
  return Run(program, args, cwd, "", {}, handles);
}

// ---- host handles --------------------------------------------------------------------------

namespace {

// Windows keeps handle values within 32 significant bits, so they pass through int32_t and back by
// sign extension. INVALID_HANDLE_VALUE corresponds to -1.
HANDLE AsHandle(int32_t handle) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle)); }
int32_t AsHostHandle(HANDLE h) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(h)); }
DWORD StdId(int which) { return which == 0 ? STD_INPUT_HANDLE : which == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE; }
// Lets tests name the standard streams 0, 1 and 2 as on POSIX. Real handle values are multiples of
// four from 4 up, so the two ranges do not meet.
HANDLE Win32Of(int32_t handle) {
  if (handle >= 0 && handle <= 2) return GetStdHandle(StdId(handle));
  return AsHandle(handle);
}

// The routine the console runs, on a new thread of each process, for a console event.
LPTHREAD_START_ROUTINE ControlRoutine() {
  return reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
}

}  // namespace

PipeEnds MakePipe() {
  HANDLE r, w;
  // The large buffer lets a test write a good deal before anyone reads. The ends are not
  // inheritable; StartInBackground makes inheritable copies where a child needs them.
  if (!CreatePipe(&r, &w, nullptr, 1 << 20)) throw std::runtime_error("CreatePipe failed");
  return {AsHostHandle(r), AsHostHandle(w)};
}

void CloseHostHandle(int32_t handle) { CloseHandle(Win32Of(handle)); }

bool HostHandleOpen(int32_t handle) {
  HANDLE h = Win32Of(handle);
  DWORD flags;
  // INVALID_HANDLE_VALUE has the same value as the pseudo-handle of the current process, so it is
  // ruled out before the system is asked.
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetHandleInformation(h, &flags) != 0;
}

int32_t OpenForWriting(const std::string& path) {
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? -1 : AsHostHandle(h);
}

int32_t OpenForReading(const std::string& path) {
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  return h == INVALID_HANDLE_VALUE ? -1 : AsHostHandle(h);
}

// The number was valid a moment ago and is free after the close, until the system gives it to a
// new handle. Use it at once.
int32_t UnusedHandleNumber() {
  HANDLE h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  CloseHandle(h);
  return AsHostHandle(h);
}

// Success needs the full count, not just a call that returned true.
bool WriteToHandle(int32_t handle, const std::string& bytes) {
  DWORD n = 0;
  return ::WriteFile(Win32Of(handle), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) &&
         n == bytes.size();
}

std::string ReadToEnd(int32_t handle) {
  std::string bytes;
  Drain(Win32Of(handle), &bytes);
  return bytes;
}

std::vector<int> OpenHandles() {
  // Windows gives no list: the low handle values are tried, where a process's few lie.
  constexpr int HighestTried = 16384;
  std::vector<int> handles;
  // Handle values are multiples of four, so the range up to 16384 takes 4096 tries.
  for (int value = 4; value <= HighestTried; value += 4) {
    HANDLE h = AsHandle(value);
    DWORD flags;
    // GetFileType leaves out events, threads and the like, so the list holds files, pipes and
    // consoles.
    if (GetHandleInformation(h, &flags) && GetFileType(h) != FILE_TYPE_UNKNOWN) handles.push_back(value);
  }
  return handles;
}

// Changes only what the slot points to: nothing is duplicated or closed. `handle` must stay open
// while it is in the slot, and the returned one stays open for RestoreStandardHandle.
int32_t ReplaceStandardHandle(int which, int32_t handle) {
  if (which < 0 || which > 2) throw std::runtime_error("Windows has standard handles 0, 1 and 2 only");
  HANDLE saved = GetStdHandle(StdId(which));
  SetStdHandle(StdId(which), handle < 0 ? nullptr : AsHandle(handle));
  return AsHostHandle(saved);
}

void RestoreStandardHandle(int which, int32_t saved) {
  HANDLE put = GetStdHandle(StdId(which));
  // Closes the replacement, unless the slot is empty or holds the saved handle itself, which would
  // otherwise be put back closed.
  if (put != nullptr && put != INVALID_HANDLE_VALUE && put != AsHandle(saved)) CloseHandle(put);
  SetStdHandle(StdId(which), AsHandle(saved));
}

uint64_t FileIdentity(const std::string& path) {
  // Asking for the attributes alone is enough for the query below, and the backup flag is what
  // lets a directory be opened.
  HANDLE h = CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  // The index comes in two 32-bit halves: high 1 and low 2 make 4294967298. It is unique only
  // within one volume, and 0 stands for failure.
  return ok ? (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow : 0;
}

bool HardLink(const std::string& existing, const std::string& second) {
  return CreateHardLinkW(Wide(second).c_str(), Wide(existing).c_str(), nullptr) != 0;
}

bool MakeDir(const std::string& path) { return CreateDirectoryW(Wide(path).c_str(), nullptr) != 0; }

std::string HostSeparators(const std::string& path) {
  std::string out = path;
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

uint32_t PageSize() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}

// No "medium missing" in Windows's run-time: ENXIO is the other errno DOS takes for a
// drive that is not ready.
int NotReadyErrno() { return ENXIO; }

// ---- processes -------------------------------------------------------------------------------

int64_t ThisProcessId() { return GetCurrentProcessId(); }

int64_t EndedProcessId() {
  // This program, listing no test; its handle is kept, so that its id is not reused.
  std::wstring command = L"\"" + Wide(SelfPath()) + L"\" --gtest_filter=-*";
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  // With no standard streams the child's test report does not mix with this process's output.
  si.hStdInput = si.hStdOutput = si.hStdError = nullptr;
  PROCESS_INFORMATION pi;
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // literal.
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  CloseHandle(pi.hThread);
  WaitForSingleObject(pi.hProcess, INFINITE);
  return pi.dwProcessId;
}

// Returns as soon as the child is started. A negative handle stands for NUL; the others are
// duplicated, so the caller keeps its own and closes them as it likes.
Background StartInBackground(const std::vector<std::string>& argv, const std::string& cwd,
                             const std::vector<std::string>& env, int32_t stdinHandle, int32_t stdoutHandle,
                             int32_t stderrHandle, bool interruptsIgnored) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
  // The child's copies of the caller's handles, which it inherits.
  auto inherited = [&](int32_t handle) {
    HANDLE h = null;
    if (handle >= 0)
      DuplicateHandle(GetCurrentProcess(), Win32Of(handle), GetCurrentProcess(), &h, 0, TRUE, DUPLICATE_SAME_ACCESS);
    return h;
  };
  HANDLE in = inherited(stdinHandle);
  HANDLE out = inherited(stdoutHandle);
  HANDLE err = inherited(stderrHandle);
  std::vector<wchar_t> line = CommandLine(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()));
  std::vector<wchar_t> block = EnvironmentBlock(env);
  STARTUPINFOW si = StartupWith(in, out, err);
  PROCESS_INFORMATION pi;
  std::wstring wideCwd = Wide(cwd);
  // A new process group starts with Ctrl+C ignored, which takes the place of the ignored signals
  // on POSIX.
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | (interruptsIgnored ? CREATE_NEW_PROCESS_GROUP : 0);
  BOOL started = CreateProcessW(Wide(argv[0]).c_str(), line.data(), nullptr, nullptr, TRUE, flags, block.data(),
                                wideCwd.c_str(), &si, &pi);
  // The child has its own copies by now. A copy of a pipe's write end kept here would hide the end
  // from its reader. NUL may fill several slots, so it is skipped here and closed once below.
  for (HANDLE h : {in, out, err})
    if (h != null) CloseHandle(h);
  CloseHandle(null);
  if (!started) return {};
  CloseHandle(pi.hThread);
  // The process handle stays open, which keeps the id from being reused and the exit code
  // readable; WaitForExit closes it.
  return {static_cast<int64_t>(pi.dwProcessId), reinterpret_cast<intptr_t>(pi.hProcess)};
}

// A timeout of 0 asks without waiting: WAIT_TIMEOUT means that the process has not ended.
bool StillRunning(const Background& run) {
  return run.Process != 0 && WaitForSingleObject(reinterpret_cast<HANDLE>(run.Process), 0) == WAIT_TIMEOUT;
}

int WaitForExit(Background& run) {
  if (run.Process == 0) return -1;
  HANDLE p = reinterpret_cast<HANDLE>(run.Process);
  WaitForSingleObject(p, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(p, &code);
  CloseHandle(p);
  // The handle has just been closed, so the run must not go on holding its value.
  run = Background{};
  return static_cast<int>(code);
}

// Starts the console's own control routine as a thread inside the child, with the event as its
// argument, so the event reaches this one process. `how` is a value such as CTRL_C_EVENT.
void Interrupt(const Background& run, int how) {
  // The routine's address was looked up in this process; it serves in the child because
  // kernel32.dll sits at the same address in processes of the same bitness.
  HANDLE t = CreateRemoteThread(reinterpret_cast<HANDLE>(run.Process), nullptr, 0, ControlRoutine(),
                                reinterpret_cast<void*>(static_cast<uintptr_t>(how)), 0, nullptr);
  if (t != nullptr) CloseHandle(t);
}

void KillOutright(const Background& run) { TerminateProcess(reinterpret_cast<HANDLE>(run.Process), 9); }

// Follows 128 plus the signal number: 130 for SIGINT, 2; 149 for SIGBREAK, 21; 129 for a hang-up,
// 1; and 143 for SIGTERM, 15.
int InterruptedExitCode(int how) {
  switch (how) {
    case CTRL_C_EVENT: return 130;
    case CTRL_BREAK_EVENT: return 149;
    case CTRL_CLOSE_EVENT: return 129;
    default: return 143;
  }
}

// Takes its streams from files named in `run`, or from pipes, and ends the child when its time is
// up. If a pipe, file or process cannot be made, the RunResult goes back with no output or exit
// code filled in.
RunResult RunRedirected(const Redirected& run) {
  RunResult r;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE in = INVALID_HANDLE_VALUE;
  if (run.StdinPipe) {
    // Filled before the run starts and closed: every read then gets what it asks for or
    // the rest, the same in every run.
    std::string bytes = ReadFile(run.StdinPath);
    HANDLE w;
    // The pipe is asked to hold the whole input and 4096 bytes more, because it is written in one
    // go before there is a child to read it.
    if (!CreatePipe(&in, &w, &inherit, static_cast<DWORD>(bytes.size() + 4096))) return r;
    SetHandleInformation(w, HANDLE_FLAG_INHERIT, 0);
    DWORD n = 0;
    if (!bytes.empty()) ::WriteFile(w, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    // With the write end gone the child finds the end of its input after the last byte, instead of
    // waiting for more.
    CloseHandle(w);
    if (n != bytes.size()) {
      CloseHandle(in);
      return r;
    }
  } else {
    in = CreateFileW(Wide(run.StdinPath).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     &inherit, OPEN_EXISTING, 0, nullptr);
  }
  HANDLE err = CreateFileW(Wide(run.StderrPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           &inherit, CREATE_ALWAYS, 0, nullptr);
  HANDLE out = INVALID_HANDLE_VALUE, outRead = INVALID_HANDLE_VALUE;
  if (!run.StdoutFile.empty()) {
    out = CreateFileW(Wide(run.StdoutFile).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      &inherit, CREATE_ALWAYS, 0, nullptr);
  } else if (CreatePipe(&outRead, &out, &inherit, 0)) {
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  }
  std::vector<wchar_t> line = CommandLine(run.Program, run.Args);
  std::vector<wchar_t> block;
  // Unlike in Run, the child's environment is just run.Env, with nothing added from this process.
  for (const std::string& e : run.Env) {
    std::wstring w = Wide(e);
    block.insert(block.end(), w.begin(), w.end());
    block.push_back(L'\0');
  }
  // After a variable one more zero would do, but an empty environment needs both to be a valid
  // block.
  block.push_back(L'\0');
  block.push_back(L'\0');
  STARTUPINFOW si = StartupWith(in, out, err);
  PROCESS_INFORMATION pi;
  std::wstring cwd = Wide(run.Cwd);
  // The tests of the handles come first, so no process is started when one of the streams could
  // not be opened.
  BOOL started = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                 CreateProcessW(Wide(run.Program).c_str(), line.data(), nullptr, nullptr, TRUE,
                                CREATE_UNICODE_ENVIRONMENT, block.data(), cwd.c_str(), &si, &pi);
  // Closed whether or not the start succeeded, and before the reading below, so that the output
  // pipe can reach its end.
  for (HANDLE h : {in, out, err})
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!started) {
    if (outRead != INVALID_HANDLE_VALUE) CloseHandle(outRead);
    return r;
  }
  CloseHandle(pi.hThread);
  // Standard output is read here while the child runs, without a reader of its own: what
  // the pipe holds is taken whenever the child has not ended yet.
  ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(run.TimeoutSeconds) * 1000;
  bool ended = false;
  char buf[65536];
  for (;;) {
    DWORD available = 0;
    // PeekNamedPipe does not wait, and a read of no more than what is available returns at once,
    // so a silent child cannot hold this loop past its deadline.
    if (outRead != INVALID_HANDLE_VALUE && PeekNamedPipe(outRead, nullptr, 0, nullptr, &available, nullptr) &&
        available > 0) {
      DWORD n = 0;
      if (::ReadFile(outRead, buf, sizeof buf < available ? sizeof buf : available, &n, nullptr)) r.Stdout.append(buf, n);
      continue;
    }
    // The wait of 2 milliseconds is also the loop's pause while the pipe is empty.
    if (WaitForSingleObject(pi.hProcess, 2) == WAIT_OBJECT_0) {
      ended = true;
      break;
    }
    if (GetTickCount64() > deadline) break;
  }
  if (!ended) {
    TerminateProcess(pi.hProcess, 9);
    // TerminateProcess may return before the process is gone; waiting makes sure that its end of
    // the pipe is closed before the Drain.
    WaitForSingleObject(pi.hProcess, INFINITE);
  }
  if (outRead != INVALID_HANDLE_VALUE) {
    Drain(outRead, &r.Stdout);  // what is left, the writer gone
    CloseHandle(outRead);
  }
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  // A run that was cut off reports -1, with the output gathered up to then still in r.Stdout.
  r.ExitCode = ended ? static_cast<int>(code) : -1;
  return r;
}

std::string SelfPath() {
  wchar_t self[32768];
  DWORD n = GetModuleFileNameW(nullptr, self, 32768);
  // A result equal to the buffer's size means that the path was cut short, so it is treated as a
  // failure.
  return n > 0 && n < 32768 ? Narrow(std::wstring(self, n)) : std::string();
}

std::string CurrentDir() {
  wchar_t cwd[32768];
  DWORD n = GetCurrentDirectoryW(32768, cwd);
  // For a buffer that is too small the call returns the size it needs, so the upper bound rejects
  // that case as well.
  return n > 0 && n < 32768 ? Narrow(std::wstring(cwd, n)) : std::string();
}

}  // namespace testsupport
