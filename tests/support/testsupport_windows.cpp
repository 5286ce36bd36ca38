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
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "host/hostcharset.h"
#include "support/testsupport.h"

namespace testsupport {

namespace {

void RemoveTree(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  SetFileAttributesW(path.c_str(), attributes & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") RemoveTree(path + L"\\" + name);
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
  } else {
    DeleteFileW(path.c_str());
  }
}

// One argument quoted so that the child's run-time and CommandLineToArgvW read it back.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring q = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    q.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    q += c;
  }
  q.append(2 * backslashes, L'\\');
  return q + L"\"";
}

// The environment block of a child: this process's, with `extra` ("NAME=value") put in
// place of any variable of the same name.
std::vector<wchar_t> EnvironmentBlock(const std::vector<std::string>& extra) {
  std::vector<std::wstring> vars;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) vars.push_back(p);
  FreeEnvironmentStringsW(block);
  for (const std::string& e : extra) {
    std::wstring w = Wide(e);
    std::wstring name = w.substr(0, w.find(L'='));
    vars.erase(std::remove_if(vars.begin(), vars.end(),
                              [&](const std::wstring& v) {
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
  out.push_back(L'\0');
  return out;
}

void Drain(HANDLE pipe, std::string* into) {
  char buf[65536];
  DWORD n = 0;
  while (::ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) into->append(buf, n);
}

}  // namespace

std::wstring Wide(const std::string& text) {
  std::wstring w;
  for (char c : text) w += static_cast<wchar_t>(Cp437ToUnicode(static_cast<uint8_t>(c)));
  return w;
}

std::string Narrow(const std::wstring& text) {
  std::string s;
  for (wchar_t c : text) {
    uint8_t b;
    s += UnicodeToCp437(static_cast<uint16_t>(c), b) ? static_cast<char>(b) : '?';
  }
  return s;
}

TempDir::TempDir() {
  wchar_t base[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, base);
  if (n == 0 || n > MAX_PATH) throw std::runtime_error("no temporary directory");
  std::wstring made;
  for (int attempt = 0; attempt < 100 && made.empty(); ++attempt) {
    wchar_t name[MAX_PATH + 32];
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
  if (!previous_.empty()) SetCurrentDirectoryW(Wide(previous_).c_str());
  RemoveTree(Wide(path_));
}

std::string ReadFile(const std::string& path) {
  std::string bytes;
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return bytes;
  Drain(h, &bytes);
  CloseHandle(h);
  return bytes;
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
  while (done < bytes.size() &&
         ::WriteFile(h, bytes.data() + done, static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20)), &n,
                     nullptr) &&
         n > 0)
    done += n;
  CloseHandle(h);
}

bool FileExists(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::string> ListDir(const std::string& path) {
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

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                     const std::string& stdinBytes, const std::vector<std::string>& env) {
  // Standard input comes from a file, so that a child that stops reading early is no
  // trouble; standard output and error are read through pipes.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  wchar_t tempDir[MAX_PATH + 1], inName[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, tempDir);
  if (GetTempFileNameW(tempDir, L"vin", 0, inName) == 0) throw std::runtime_error("no stdin file");
  HANDLE in = CreateFileW(inName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (in == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open the stdin file");
  DWORD n = 0;
  if (!stdinBytes.empty() && !::WriteFile(in, stdinBytes.data(), static_cast<DWORD>(stdinBytes.size()), &n, nullptr))
    throw std::runtime_error("cannot fill the stdin file");
  SetFilePointer(in, 0, nullptr, FILE_BEGIN);
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0) || !CreatePipe(&errRead, &errWrite, &inherit, 0))
    throw std::runtime_error("cannot make pipes");
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

  std::wstring command = Quoted(Wide(program));
  for (const std::string& a : args) command += L" " + Quoted(Wide(a));
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(L'\0');
  std::vector<wchar_t> block = EnvironmentBlock(env);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = outWrite;
  si.hStdError = errWrite;
  PROCESS_INFORMATION pi;
  std::wstring wideCwd = Wide(cwd);
  BOOL started = CreateProcessW(Wide(program).c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                block.data(), wideCwd.empty() ? nullptr : wideCwd.c_str(), &si, &pi);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  CloseHandle(in);
  RunResult r;
  if (!started) {
    CloseHandle(outRead);
    CloseHandle(errRead);
    r.ExitCode = 127;
    return r;
  }
  CloseHandle(pi.hThread);
  std::thread errReader(Drain, errRead, &r.Stderr);
  Drain(outRead, &r.Stdout);
  errReader.join();
  CloseHandle(outRead);
  CloseHandle(errRead);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  r.ExitCode = static_cast<int>(code);
  return r;
}

std::string SelfPath() {
  wchar_t self[32768];
  DWORD n = GetModuleFileNameW(nullptr, self, 32768);
  return n > 0 && n < 32768 ? Narrow(std::wstring(self, n)) : std::string();
}

std::string CurrentDir() {
  wchar_t cwd[32768];
  DWORD n = GetCurrentDirectoryW(32768, cwd);
  return n > 0 && n < 32768 ? Narrow(std::wstring(cwd, n)) : std::string();
}

}  // namespace testsupport
