// Helpers shared by the tests: a fresh temporary directory to work in, whole-file
// reading and writing, and a run of the built program with captured output. Names are
// the program's own bytes (code page 437 on Windows, where they are converted as the
// program converts them).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <direct.h>
#include <stdlib.h>
// The few POSIX calls the tests make that Windows's run-time spells otherwise.
inline int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
inline int mkdir(const char* path, int) { return _mkdir(path); }
#endif

namespace testsupport {

// A new empty directory, made the current directory while the object lives; removed
// with everything in it afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
 private:
  std::string path_;
  std::string previous_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// The names in a directory, sorted, without "." and "..".
std::vector<std::string> ListDir(const std::string& path);

struct RunResult {
  int ExitCode = -1;   // the exit code, or 128 + the signal that ended it
  std::string Stdout;
  std::string Stderr;
};

// Runs `program` with `args` in directory `cwd`, feeding `stdinBytes` to its standard
// input; `env` entries ("NAME=value") are added to the environment.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const std::string& stdinBytes = "",
                     const std::vector<std::string>& env = {});

// Lines joined with CR LF after each, as the program writes them.
std::string Crlf(const std::vector<std::string>& lines);
// What the program wrote on its error stream after the four banner lines.
std::string AfterBanner(const std::string& err);

// `n` distinct lines in a scrambled order ("line K of SEED").
std::vector<std::string> Numbered(int n, int seed);
// `n` lines of varying length (0 to 59) and content, some repeated; always the same.
std::vector<std::string> VariedLines(int n);

// A run of the program's main sequence inside a test ends through the platform's halt
// hook: SetHaltHook(ThrowOnHalt) makes its end throw Halted with the exit code.
struct Halted {
  uint8_t Code;
};
void ThrowOnHalt(uint8_t code);
// What the program writes for `lines` sorted on the whole line: CR LF each, Ctrl-Z.
std::string SortedText(std::vector<std::string> lines);
#if !defined(_WIN32)
// Runs `script` through /bin/sh in `dir`, with "$0" the program.
RunResult Shell(const std::string& script, const std::string& dir, const std::vector<std::string>& env = {});
#endif

// The path of this test program, and the current directory.
std::string SelfPath();
std::string CurrentDir();

#if defined(_WIN32)
// Names between the program's code page 437 and the UTF-16 of Windows, by the
// program's own table ('?' for a character the code page lacks).
std::wstring Wide(const std::string& text);
std::string Narrow(const std::wstring& text);
#endif

// Runs build/vek.
RunResult RunVek(const std::vector<std::string>& args, const std::string& cwd,
                 const std::string& stdinBytes = "", const std::vector<std::string>& env = {});

}  // namespace testsupport
