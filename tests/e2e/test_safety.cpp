// What VEK guarantees when things go wrong: a file sorted onto itself is never
// destroyed, runs sharing a directory run side by side, files under the staging names
// never reach the output, interruptions and failures leave nothing behind, and the
// program's own files are never written through a link someone left.
#include <gtest/gtest.h>

#include <sys/stat.h>
#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/testsupport.h"

namespace {

using testsupport::AfterBanner;
using testsupport::Crlf;
using testsupport::FileExists;
using testsupport::ListDir;
using testsupport::Numbered;
using testsupport::ReadFile;
using testsupport::RunProgram;
using testsupport::RunResult;
using testsupport::RunVek;
#if !defined(_WIN32)
using testsupport::Shell;
#endif
using testsupport::SortedText;
using testsupport::TempDir;
using testsupport::WriteFile;

#if !defined(_WIN32)
// Starts `argv` in the background in `dir` with `env` added, its output discarded and
// its standard input from `stdinFd` (-1: left as it is).
pid_t StartQuietly(const std::string& dir, std::vector<std::string> argv,
                   const std::vector<std::pair<const char*, const char*>>& env, int stdinFd = -1) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (stdinFd >= 0) dup2(stdinFd, 0);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  dup2(null, 2);
  if (chdir(dir.c_str()) != 0) _exit(127);
  for (auto [name, value] : env) setenv(name, value, 1);
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}
#endif

TEST(InPlace, SortsOntoItselfAndKeepsThePermissionBits) {
  TempDir dir;
  WriteFile(dir.File("DATA"), Crlf({"c", "a", "b"}));
#if defined(_WIN32)  // the file's attributes stand for its permission bits
  ASSERT_TRUE(SetFileAttributesW(testsupport::Wide(dir.File("DATA")).c_str(), FILE_ATTRIBUTE_HIDDEN));
#else
  ASSERT_EQ(chmod(dir.File("DATA").c_str(), 0640), 0);
#endif
  RunResult r = RunVek({"data", "DATA"}, dir.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(ReadFile(dir.File("DATA")), Crlf({"a", "b", "c"}) + "\x1A");
#if defined(_WIN32)
  EXPECT_NE(GetFileAttributesW(testsupport::Wide(dir.File("DATA")).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
#else
  EXPECT_EQ(ModeOf(dir.File("DATA")), 0640u);
#endif
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"DATA"});
}

#if !defined(_WIN32)  // Windows puts no file-size limit on a process
TEST(InPlace, AFailedWriteLeavesTheOriginalAsItWas) {
  TempDir dir;
  std::string original = Crlf(Numbered(3000, 1));
  WriteFile(dir.File("DATA"), original);
  // The sorted copy (CR LF and Ctrl-Z: as long as the input) does not fit in 20 blocks.
  RunResult r = Shell("ulimit -f 20; exec \"$0\" DATA DATA", dir.Path());
  EXPECT_EQ(r.ExitCode, 16);
  EXPECT_NE(AfterBanner(r.Stderr).find("Unable to write output-file"), std::string::npos) << r.Stderr;
  EXPECT_EQ(ReadFile(dir.File("DATA")), original);
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"DATA"});
}
#endif

TEST(InPlace, ThroughAnotherNameOfTheSameFile) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.File("SUB").c_str(), 0700), 0);
  WriteFile(dir.File("SUB/DATA"), Crlf({"2", "1"}));
  RunResult r = RunVek({"sub\\data", "SUB/../SUB/DATA"}, dir.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(ReadFile(dir.File("SUB/DATA")), Crlf({"1", "2"}) + "\x1A");
  EXPECT_EQ(ListDir(dir.File("SUB")), std::vector<std::string>{"DATA"});
}

// Eight runs at once in one directory: filters from standard input to standard output
// (both staging files) on their files, and named files, on different inputs. Each sorts
// its own, whatever the others' staging and work files.
TEST(SharedDirectory, RunsStartedTogetherEachSortTheirOwn) {
  TempDir dir;
  std::vector<testsupport::Background> runs;
  std::vector<int32_t> handles;
  for (int i = 0; i < 8; ++i) {
    std::string in = "IN" + std::to_string(i), out = "OUT" + std::to_string(i);
    WriteFile(dir.File(in), Crlf(Numbered(20000 + i, i)));
    if (i % 2 == 0) {
      handles.push_back(testsupport::OpenForReading(dir.File(in)));
      handles.push_back(testsupport::OpenForWriting(dir.File(out)));
      runs.push_back(testsupport::StartInBackground({VEK_BINARY}, dir.Path(), {"VEKHEAP=2000000"},
                                                    handles[handles.size() - 2], handles.back()));
    } else {
      runs.push_back(testsupport::StartInBackground({VEK_BINARY, in, out}, dir.Path(), {"VEKHEAP=2000000"}));
    }
  }
  for (int32_t h : handles) testsupport::CloseHostHandle(h);
  for (testsupport::Background& b : runs) EXPECT_EQ(testsupport::WaitForExit(b), 0);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(ReadFile(dir.File("OUT" + std::to_string(i))), SortedText(Numbered(20000 + i, i))) << "run " << i;
  std::vector<std::string> files = ListDir(dir.Path());
  EXPECT_EQ(files.size(), 16u);  // the inputs and outputs, nothing else
}

// A pipeline of three runs in one directory: none waits for another while the one
// before writes to it.
TEST(SharedDirectory, APipelineOfTwoRunsDoesNotWaitForItself) {
  TempDir dir;
  std::vector<std::string> lines = Numbered(50000, 3);
  WriteFile(dir.File("IN"), Crlf(lines));
  testsupport::PipeEnds first = testsupport::MakePipe(), second = testsupport::MakePipe();
  int32_t out = testsupport::OpenForWriting(dir.File("OUT"));
  testsupport::Background a = testsupport::StartInBackground({VEK_BINARY, "IN"}, dir.Path(), {}, -1, first.Write);
  testsupport::Background b =
      testsupport::StartInBackground({VEK_BINARY, "-1:4"}, dir.Path(), {}, first.Read, second.Write);
  testsupport::Background c = testsupport::StartInBackground({VEK_BINARY}, dir.Path(), {}, second.Read, out);
  for (int32_t h : {first.Read, first.Write, second.Read, second.Write, out}) testsupport::CloseHostHandle(h);
  EXPECT_EQ(testsupport::WaitForExit(a), 0);
  EXPECT_EQ(testsupport::WaitForExit(b), 0);
  EXPECT_EQ(testsupport::WaitForExit(c), 0);
  EXPECT_EQ(ReadFile(dir.File("OUT")), SortedText(lines));
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"IN", "OUT"}));
}

struct LeftoverCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  int exitCode;
  std::string stdoutText;
  friend std::ostream& operator<<(std::ostream& os, const LeftoverCase& c) { return os << c.name; }
};

class Leftovers : public ::testing::TestWithParam<LeftoverCase> {};

// Files under the plain staging names (an older build's leftovers, or the user's) are
// no run's own: they never reach the output, and they stay as they are.
TEST_P(Leftovers, NeverReachTheOutputAndStay) {
  TempDir dir;
  WriteFile(dir.File("EMPTY"), "");
  WriteFile(dir.File("VEK$$$$$.INP"), Crlf({"stale input"}));
  WriteFile(dir.File("VEK$$$$$.OUT"), Crlf({"stale output"}));
  RunResult r = RunVek(GetParam().args, dir.Path(), GetParam().input);
  EXPECT_EQ(r.ExitCode, GetParam().exitCode) << r.Stderr;
  EXPECT_EQ(r.Stdout, GetParam().stdoutText);
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"EMPTY", "VEK$$$$$.INP", "VEK$$$$$.OUT"}));
  EXPECT_EQ(ReadFile(dir.File("VEK$$$$$.INP")), Crlf({"stale input"}));
  EXPECT_EQ(ReadFile(dir.File("VEK$$$$$.OUT")), Crlf({"stale output"}));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Leftovers,
    ::testing::Values(LeftoverCase{"EmptyStandardInput", {}, "", 0, "\x1A"},
                      LeftoverCase{"StandardInput", {}, Crlf({"b", "a"}), 0, Crlf({"a", "b"}) + "\x1A"},
                      LeftoverCase{"EmptyNamedInputToStandardOutput", {"EMPTY"}, "", 0, "\x1A"},
                      LeftoverCase{"NamedInputToStandardOutput", {"EMPTY", "/I"}, "", 0, ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Leftovers, AStagingNameGivenAsTheInputIsTheUsersFile) {
  TempDir dir;
  WriteFile(dir.File("VEK$$$$$.INP"), Crlf({"y", "x"}));
  RunResult r = RunVek({"VEK$$$$$.INP"}, dir.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(r.Stdout, Crlf({"x", "y"}) + "\x1A");
}

struct WorkNameCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> files;  // the user's files: each holds the input before
  std::string output;               // the file the sorted lines go to
  std::vector<std::string> planted; // files of the user's under plain work-file names
  friend std::ostream& operator<<(std::ostream& os, const WorkNameCase& c) { return os << c.name; }
};

class WorkFileNames : public ::testing::TestWithParam<WorkNameCase> {};

// An input, output or other file of the user's that bears a plain work file's name
// ("VEK$$1", the prefix and a run number) is no work file of a run's: the sort's work
// files have names of their own, and the user's files are read, written or left as
// the command line says.
TEST_P(WorkFileNames, NeverTakeThePlaceOfTheUsersFiles) {
  const WorkNameCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> lines = Numbered(3000, 8);
  std::string input = Crlf(lines);
  for (const std::string& f : c.files) WriteFile(dir.File(f), input);
  for (const std::string& f : c.planted) WriteFile(dir.File(f), "the user's\r\n");
  RunResult r = RunVek(c.args, dir.Path(), "", {"VEKHEAP=120000"});
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  for (const std::string& f : c.files) EXPECT_TRUE(ReadFile(dir.File(f)) == input) << f << " changed";
  for (const std::string& f : c.planted) EXPECT_EQ(ReadFile(dir.File(f)), "the user's\r\n") << f << " changed";
  EXPECT_EQ(ReadFile(dir.File(c.output)), SortedText(lines));
  std::vector<std::string> left = c.files;
  left.insert(left.end(), c.planted.begin(), c.planted.end());
  left.push_back(c.output);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(ListDir(dir.Path()), left);
}

INSTANTIATE_TEST_SUITE_P(
    Names, WorkFileNames,
    ::testing::Values(WorkNameCase{"Input", {"vek$$1", "OUT", "/E"}, {"VEK$$1"}, "OUT", {"VEK$$2"}},
                      WorkNameCase{"Output", {"IN", "VEK$$2", "/E"}, {"IN"}, "VEK$$2", {"VEK$$1", "VEK$$3"}},
                      WorkNameCase{"OutputOfOtherPrefix", {"IN", "RUN3", "/TRUN", "/E"}, {"IN"}, "RUN3", {"RUN1"}}),
    [](const auto& p) { return std::string(p.param.name); });

#if !defined(_WIN32)  // symbolic links of the host cannot be made under wine
TEST(OwnFiles, ALinkUnderAStagingNameIsNeitherFollowedNorTouched) {
  TempDir dir;
  WriteFile(dir.File("victim"), "keep me");
  ASSERT_EQ(symlink("victim", dir.File("VEK$$$$$.INP").c_str()), 0);
  ASSERT_EQ(symlink("victim", dir.File("VEK$$$$$.OUT").c_str()), 0);
  RunResult r = RunVek({}, dir.Path(), Crlf({"b", "a"}));
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(r.Stdout, Crlf({"a", "b"}) + "\x1A");
  EXPECT_EQ(ReadFile(dir.File("victim")), "keep me");
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"VEK$$$$$.INP", "VEK$$$$$.OUT", "victim"}));
}
#endif

#if !defined(_WIN32)  // a file on Windows takes its directory's access control: no mode bits to look at
TEST(OwnFiles, StagingAndWorkFilesArePrivate) {
  TempDir dir;
  WriteFile(dir.File("IN"), Crlf(Numbered(30000, 5)));
  // Watch the files of a slow external sort fed from a pipe while it runs.
  pid_t pid = StartQuietly(dir.Path(), {"/bin/sh", "-c", "cat IN | \"$0\" /E > OUT", VEK_BINARY},
                           {{"VEKHEAP", "120000"}});
  std::vector<std::string> seen;
  bool allPrivate = true;
  for (int i = 0; i < 2000 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
    for (const std::string& f : ListDir(dir.Path())) {
      if (f.find("VEK$") == std::string::npos) continue;  // VEK$$-*-1, .VEK$$$$$.INP.VEK$<pid>.XXXXXX
      mode_t m = ModeOf(dir.File(f));
      if (m != 0 && m != 0600) allPrivate = false;
      if (std::find(seen.begin(), seen.end(), f) == seen.end()) seen.push_back(f);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(allPrivate);
  EXPECT_FALSE(seen.empty());
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"IN", "OUT"}));
}

#endif

// The interruptions a user gives: signals on POSIX, the console's events on Windows,
// sent as the console sends them; and the one tried while standard input is staged.
#if defined(_WIN32)
const std::vector<int> UsersInterrupts = {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT};
constexpr int StagingInterrupt = CTRL_BREAK_EVENT;
#else
const std::vector<int> UsersInterrupts = {SIGINT, SIGTERM, SIGHUP};
constexpr int StagingInterrupt = SIGTERM;
#endif

class Interrupted : public ::testing::TestWithParam<int> {};

TEST_P(Interrupted, DeletesEveryFileOfTheRun) {
  TempDir dir;
  WriteFile(dir.File("IN"), Crlf(Numbered(60000, 9)));
  int how = GetParam();
  testsupport::Background run =
      testsupport::StartInBackground({VEK_BINARY, "IN", "OUT"}, dir.Path(), {"VEKHEAP=120000", "VEKEMS=40"});
  // Interrupted once work files exist.
  bool sawWorkFile = false;
  for (int i = 0; i < 20000 && !sawWorkFile; ++i) {
    for (const std::string& f : ListDir(dir.Path()))
      if (f.rfind("VEK$$", 0) == 0 && f.find('.') == std::string::npos) sawWorkFile = true;
    if (!sawWorkFile) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  testsupport::Interrupt(run, how);
  int code = testsupport::WaitForExit(run);
  ASSERT_TRUE(sawWorkFile);
  EXPECT_EQ(code, testsupport::InterruptedExitCode(how));
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"IN"});
}

INSTANTIATE_TEST_SUITE_P(Users, Interrupted, ::testing::ValuesIn(UsersInterrupts),
                         [](const auto& p) { return std::to_string(p.param); });

TEST(Interrupted, WhileStagingStandardInput) {
  TempDir dir;
  testsupport::PipeEnds in = testsupport::MakePipe();
  testsupport::Background run = testsupport::StartInBackground({VEK_BINARY}, dir.Path(), {}, in.Read);
  testsupport::CloseHostHandle(in.Read);
  ASSERT_TRUE(testsupport::WriteToHandle(in.Write, Crlf({"a", "b", "c"})));
  bool staging = false;
  for (int i = 0; i < 20000 && !staging; ++i) {
    staging = !ListDir(dir.Path()).empty();
    if (!staging) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  testsupport::Interrupt(run, StagingInterrupt);
  int code = testsupport::WaitForExit(run);
  testsupport::CloseHostHandle(in.Write);
  ASSERT_TRUE(staging);
  EXPECT_EQ(code, testsupport::InterruptedExitCode(StagingInterrupt));
  EXPECT_TRUE(ListDir(dir.Path()).empty());
}

#if defined(_WIN32)
// Windows: the reader of the program's standard output reads a little and goes.
TEST(BrokenPipe, EndsWithTheMessageAndLeavesNothing) {
  TempDir dir;
  WriteFile(dir.File("IN"), Crlf(Numbered(100000, 4)));
  testsupport::PipeEnds out = testsupport::MakePipe();
  std::string errPath = testsupport::NewTempFile();
  int32_t err = testsupport::OpenForWriting(errPath);
  testsupport::Background run = testsupport::StartInBackground({VEK_BINARY, "IN"}, dir.Path(), {}, -1, out.Write, err);
  testsupport::CloseHostHandle(out.Write);
  testsupport::CloseHostHandle(err);
  char some[10];
  DWORD n = 0;
  ::ReadFile(reinterpret_cast<HANDLE>(static_cast<intptr_t>(out.Read)), some, sizeof some, &n, nullptr);
  testsupport::CloseHostHandle(out.Read);
  testsupport::WaitForExit(run);
  std::string stderrText = ReadFile(errPath);
  std::remove(errPath.c_str());
  EXPECT_NE(AfterBanner(stderrText).find("\aUnable to read temp file (stdout)\r\n"), std::string::npos) << stderrText;
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"IN"});
}

// Windows: a standard output that is not there, or takes no write, at the end of a run
// (the other stages need a file-size limit, which Windows does not have).
TEST(Limits, AStandardOutputClosedOrRefusingEndsWithTheMessage) {
  for (testsupport::StandardHandles handles : {testsupport::StandardHandles{.NoOutput = true},
                                               testsupport::StandardHandles{.UnwritableOutput = true}}) {
    TempDir dir;
    std::string input = Crlf(Numbered(60000, 2));
    WriteFile(dir.File("IN"), input);
    RunResult r = testsupport::RunProgramWith(VEK_BINARY, {"IN"}, dir.Path(), handles);
    EXPECT_NE(AfterBanner(r.Stderr).find("\aUnable to read temp file (stdout)\r\n"), std::string::npos) << r.Stderr;
    EXPECT_EQ(r.ExitCode, 16);
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"IN"});
    EXPECT_EQ(ReadFile(dir.File("IN")), input);
  }
}
#else
TEST(BrokenPipe, EndsWithTheMessageAndLeavesNothing) {
  TempDir dir;
  WriteFile(dir.File("IN"), Crlf(Numbered(100000, 4)));
  RunResult r = Shell("\"$0\" IN 2>ERR | head -c 10 > /dev/null; cat ERR >&2; rm ERR", dir.Path());
  EXPECT_NE(AfterBanner(r.Stderr).find("\aUnable to read temp file (stdout)\r\n"), std::string::npos) << r.Stderr;
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"IN"});
}

// A file-size limit or a closed or full standard output at each stage of a run: the
// Part's message, exit code 16, and no file of the run's own left behind.
struct LimitCase {
  const char* name;
  std::string script;  // "$0" is the program; IN holds 60,000 lines (about 1.1 MB)
  std::string message;
  std::vector<std::string> files;  // what the directory holds afterwards
  friend std::ostream& operator<<(std::ostream& os, const LimitCase& c) { return os << c.name; }
};

class Limits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(Limits, EndWithTheMessageAndLeaveOnlyTheUsersFiles) {
  TempDir dir;
  std::string input = Crlf(Numbered(60000, 2));
  WriteFile(dir.File("IN"), input);
  RunResult r = Shell(GetParam().script, dir.Path(), {"VEKHEAP=400000", "VEKEMS=0"});
  EXPECT_NE(AfterBanner(r.Stderr).find("\a" + GetParam().message + "\r\n"), std::string::npos) << r.Stderr;
  EXPECT_NE(r.Stderr.find("EXIT=16"), std::string::npos) << r.Stderr;
  EXPECT_EQ(ListDir(dir.Path()), GetParam().files);
  EXPECT_EQ(ReadFile(dir.File("IN")), input);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, Limits,
    ::testing::Values(
        LimitCase{"StagingStandardInput", "ulimit -f 100; \"$0\" < IN > /dev/null; echo EXIT=$? >&2",
                  "Unable to create temp file (stdin)", {"IN"}},
        LimitCase{"WritingRuns", "ulimit -f 10; \"$0\" IN OUT; echo EXIT=$? >&2", "I/O error occurred",
                  {"IN"}},
        // A named output that did not exist before a failed run does not exist after it.
        LimitCase{"Merging", "ulimit -f 200; \"$0\" IN OUT; echo EXIT=$? >&2", "I/O error occurred",
                  {"IN"}},
        LimitCase{"WritingNamedOutput", "ulimit -f 1500; VEKHEAP=33554432 \"$0\" IN OUT; echo EXIT=$? >&2",
                  "Unable to write output-file !", {"IN"}},
        LimitCase{"WritingStagedOutput", "ulimit -f 1500; VEKHEAP=33554432 \"$0\" IN > /dev/null; echo EXIT=$? >&2",
                  "Unable to write output-file !", {"IN"}},
        LimitCase{"StandardOutputClosed", "\"$0\" IN >&-; echo EXIT=$? >&2",
                  "Unable to read temp file (stdout)", {"IN"}},
        LimitCase{"StandardOutputFull", "\"$0\" IN > /dev/full; echo EXIT=$? >&2",
                  "Unable to read temp file (stdout)", {"IN"}}),
    [](const auto& p) { return std::string(p.param.name); });

#endif

}  // namespace
