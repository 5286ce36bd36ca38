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
// The few POSIX calls the tests make that Windows's run-time spells otherwise. setenv
// sets the run-time's copy and the host's environment, an empty value included (the
// run-time's own call takes an empty value for a removal).
int setenv(const char* name, const char* value, int);
int unsetenv(const char* name);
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
// A new empty file of the test's own in the host's temporary directory (outside any
// TempDir): its path.
std::string NewTempFile();
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// The names in a directory, sorted, without "." and "..". A sort's work files and their
// marker show with the sort's own part of their names as "*" (ShownRunName), so that a
// test names them as "VEK$$-*-1" and ".VEK$$-*-.VEK$<pid>.RUNS".
std::vector<std::string> ListDir(const std::string& path);
std::vector<std::string> ListDirAsIs(const std::string& path);  // the names as they are
// `name` with the run part of a sort's stem ("-<pid>-<token>-", the token six upper-case
// letters or digits) shown as "-*-"; any other name as it is.
std::string ShownRunName(const std::string& name);
// The path of run `n`'s work file of prefix `prefix` in directory `dir`, found by its
// shown name (the first in the listing's order); dir + "/" + the shown name when none is
// there.
std::string RunFile(const std::string& dir, const std::string& prefix, int n);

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

#if defined(_WIN32)
// RunProgram with the child's standard error absent, or its standard output a file it
// may only read (every write to it fails).
struct StandardHandles {
  bool NoErrorStream = false;
  bool NoOutput = false;
  bool UnwritableOutput = false;
};
RunResult RunProgramWith(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                         StandardHandles handles);

// A run with its standard files set up by the caller: standard input the file
// `StdinPath`, or with `StdinPipe` a pipe that holds that file's bytes and is closed;
// standard output a pipe read here (RunResult.Stdout), or the file `StdoutFile`;
// standard error the file `StderrPath`. `Env` is the whole environment. A run that
// takes longer than `TimeoutSeconds` is ended (ExitCode -1).
struct Redirected {
  std::string Program;
  std::vector<std::string> Args;
  std::string Cwd;
  std::vector<std::string> Env;
  std::string StdinPath;
  bool StdinPipe = false;
  std::string StdoutFile;
  std::string StderrPath;
  int TimeoutSeconds = 20;
};
RunResult RunRedirected(const Redirected& run);
#endif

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
// RunVek with the error stream a new terminal, set raw so that what the program writes
// arrives as it is: Stderr is what the terminal got. With `interruptAt` given, standard
// input is a pipe that gets `stdinBytes` again every 0.3 s, and the run gets SIGINT once
// the terminal has shown `interruptAt` (or after 20 s).
RunResult RunVekOnTerminal(const std::vector<std::string>& args, const std::string& cwd,
                           const std::string& stdinBytes = "", const std::vector<std::string>& env = {},
                           const std::string& interruptAt = "");
// While a refusal is set (an errno value; 0 lifts it), every fchmod the program's host
// layer makes in this test program fails with it, as a file system that keeps its own
// permission bits (a FAT disk, an NFS mount that squashes root) refuses them. The
// test programs define fchmod themselves for this, and pass every other call on.
void RefuseFchmod(int err);
#endif

// The path of this test program, and the current directory.
std::string SelfPath();
std::string CurrentDir();

// ---- host handles --------------------------------------------------------------------------
//
// The host's own handles as the platform holds them (a POSIX descriptor, the value of a
// Windows handle), for tests that put a pipe, a file or nothing where a standard
// handle is.

struct PipeEnds {
  int32_t Read = -1;
  int32_t Write = -1;
};
PipeEnds MakePipe();                    // throws when the host makes none
void CloseHostHandle(int32_t handle);
bool HostHandleOpen(int32_t handle);    // 0, 1 and 2 are the standard handles
int32_t OpenForWriting(const std::string& path);  // a new or emptied file; -1 when refused
int32_t OpenForReading(const std::string& path);  // -1 when refused
int32_t UnusedHandleNumber();           // a number the host has no handle for
bool WriteToHandle(int32_t handle, const std::string& bytes);
std::string ReadToEnd(int32_t handle);
// The handles of files, pipes and devices the process has open now.
std::vector<int> OpenHandles();
// Puts `handle` (-1: none at all) in place of standard handle `which` (0, 1, 2) and
// takes it over; answers what RestoreStandardHandle needs to put the old one back
// (which closes the one put there).
int32_t ReplaceStandardHandle(int which, int32_t handle);
void RestoreStandardHandle(int which, int32_t saved);

// Which file `path` is, the same through every name it has (0 when it cannot be told).
uint64_t FileIdentity(const std::string& path);
// A second name `second` for the existing file `existing`; false when refused.
bool HardLink(const std::string& existing, const std::string& second);
// A new directory `path` (for the owner alone, where the host has modes); false when refused.
bool MakeDir(const std::string& path);
// `path`, written with '/', in the host's own separators ('\\' on Windows).
std::string HostSeparators(const std::string& path);
// The host's page size: the unit regions of memory are aligned to.
uint32_t PageSize();

// The errno value with which the fault hook makes a step meet a drive that is not ready.
int NotReadyErrno();

// ---- processes -------------------------------------------------------------------------------

// This process's id, and that of a process that has ended (kept from reuse while this
// process lives, where the host lets it be).
int64_t ThisProcessId();
int64_t EndedProcessId();

// Runs the current test again in a new process, where ChildRole() answers `role`: the
// test's body does the child's part when it sees it, and ends the process with its
// answer. The child's exit code and what it wrote. (support/testchild.cpp: the tests
// only, not the fuzz targets.)
RunResult RunTestInChild(const std::string& role, const std::vector<std::string>& env = {});
std::string ChildRole();  // "" in a test's own process

// A program started in the background in `cwd`, `env` added, with standard input,
// output and error on the host handles given (-1: input from nothing, output and error
// discarded); the handles stay the caller's. With `interruptsIgnored` it starts as a job
// in the background does: SIGINT and SIGHUP ignored (POSIX), or Ctrl+C turned off, as a
// new process group has it (Windows).
struct Background {
  int64_t Pid = -1;
  intptr_t Process = 0;  // the host's handle of it, where it has one
};
Background StartInBackground(const std::vector<std::string>& argv, const std::string& cwd,
                             const std::vector<std::string>& env = {}, int32_t stdinHandle = -1,
                             int32_t stdoutHandle = -1, int32_t stderrHandle = -1, bool interruptsIgnored = false);
bool StillRunning(const Background& run);
int WaitForExit(Background& run);  // its exit code (128 + the signal that ended it, on POSIX)
// Interrupts it as a user would: signal `how` on POSIX, console event `how` on Windows
// (delivered as the console delivers one: a thread of the host's control routine).
void Interrupt(const Background& run, int how);
void KillOutright(const Background& run);  // SIGKILL, TerminateProcess: no exit chain
// The exit code a run that interruption `how` ended gives.
int InterruptedExitCode(int how);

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
