// Runs as a hostile tester tries them: failures under in-place and named outputs, pipes
// and devices for files, staging names on the command line, work files shared between
// directories and users, names too long or not ASCII, links, signals, and what a run
// killed outright leaves for the next one. Each case checks the exit code, the message,
// the files and their bytes afterwards.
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
constexpr uid_t Nobody = 65534;
#endif

// "line 1" .. "line 3000", each padded to 100 characters: under VEKHEAP=200000 and /E
// they need six runs and an intermediate merge, whose output (five runs long) does not
// fit under a 300-block file-size limit while each run does.
[[maybe_unused]] std::vector<std::string> ThreeThousand() {
  std::vector<std::string> lines;
  for (int i = 1; i <= 3000; ++i) {
    std::string line = "line " + std::to_string(i);
    lines.push_back(line + std::string(100 - line.size(), 'x'));
  }
  return lines;
}

// The error line after the banner: BEL, the message, CR LF.
std::string Message(const std::string& text) { return "\a" + text + "\r\n"; }

#if !defined(_WIN32)
bool IsRoot() { return geteuid() == 0; }

// A command line run as the unprivileged user, for the cases where root's rights
// would hide what a user meets (root may write any file and any directory).
RunResult RunAsNobody(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups", VEK_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram("/usr/bin/setpriv", all, dir);
}

// ---- an engine failure never costs the file being sorted or a named output ----------
// (Windows puts no file-size limit on a process: the fault sweep fails these writes.)

struct SpellingCase {
  const char* name;
  const char* setUp;   // shell commands that make the second name
  const char* output;  // the output's name on the command line
  friend std::ostream& operator<<(std::ostream& os, const SpellingCase& c) { return os << c.name; }
};

class FailedInPlace : public ::testing::TestWithParam<SpellingCase> {};

TEST_P(FailedInPlace, LeavesTheOriginalByteForByte) {
  TempDir dir;
  std::string original = Crlf(ThreeThousand());
  WriteFile(dir.File("d.txt"), original);
  std::vector<std::string> before = ListDir(dir.Path());
  RunResult r = Shell(std::string(GetParam().setUp) + "; ulimit -f 300; exec \"$0\" d.txt " + GetParam().output + " /E",
                      dir.Path(), {"VEKHEAP=200000"});
  EXPECT_EQ(r.ExitCode, 16);
  EXPECT_EQ(AfterBanner(r.Stderr), Message("I/O error occurred"));
  EXPECT_EQ(ReadFile(dir.File("d.txt")), original);
  std::vector<std::string> after = ListDir(dir.Path());
  after.erase(std::remove(after.begin(), after.end(), "h.txt"), after.end());
  after.erase(std::remove(after.begin(), after.end(), "l.txt"), after.end());
  EXPECT_EQ(after, before) << "nothing left of the run";
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, FailedInPlace,
    ::testing::Values(SpellingCase{"SameName", "true", "d.txt"},
                      SpellingCase{"OtherCase", "true", "D.TXT"},
                      SpellingCase{"DotSlash", "true", "./d.txt"},
                      SpellingCase{"DotBackslash", "true", "'.\\d.txt'"},
                      SpellingCase{"HardLink", "ln d.txt h.txt", "h.txt"},
                      SpellingCase{"SymbolicLink", "ln -s d.txt l.txt", "l.txt"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(FailedNamedOutput, KeepsThePreviousFileOrNone) {
  for (bool existed : {true, false}) {
    TempDir dir;
    WriteFile(dir.File("d.txt"), Crlf(ThreeThousand()));
    if (existed) WriteFile(dir.File("out.txt"), "precious\n");
    RunResult r = Shell("ulimit -f 300; exec \"$0\" d.txt out.txt /E", dir.Path(), {"VEKHEAP=200000"});
    EXPECT_EQ(r.ExitCode, 16);
    EXPECT_EQ(AfterBanner(r.Stderr), Message("I/O error occurred"));
    if (existed) {
      EXPECT_EQ(ReadFile(dir.File("out.txt")), "precious\n");
    } else {
      EXPECT_FALSE(FileExists(dir.File("out.txt")));
    }
    EXPECT_EQ(ListDir(dir.Path()).size(), existed ? 2u : 1u);
  }
}

TEST(FailedNamedOutput, APipeGetsNothingAtAll) {
  TempDir dir;
  WriteFile(dir.File("d.txt"), Crlf(ThreeThousand()));
  RunResult r = Shell("ulimit -f 300; \"$0\" d.txt /dev/stdout /E | wc -c", dir.Path(), {"VEKHEAP=200000"});
  EXPECT_NE(r.Stderr.find(Message("I/O error occurred")), std::string::npos) << r.Stderr;
  EXPECT_EQ(r.Stdout, "0\n") << "no byte reached the pipe";
}

// A directory the user may not add to, holding a file the user may write: the file is
// written itself, and a run that fails or is interrupted leaves it empty, under either
// line end: its first lines never pass for the sorted output (Unix text has no Ctrl-Z
// to tell a whole text by).
class WrittenItself : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(dir.File("ro").c_str(), 0777), 0);
    WriteFile(dir.File("ro/out.txt"), "old\n");
    ASSERT_EQ(chmod(dir.File("ro/out.txt").c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.File("ro").c_str(), 0555), 0);
    ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
  }
  void TearDown() override {
    chmod(dir.File("ro").c_str(), 0777);
    EXPECT_EQ(ListDir(dir.File("ro")), std::vector<std::string>{"out.txt"});
  }
  // The program as a user who may not add to ro/ (root may add anywhere).
  std::vector<std::string> AsUser(const std::vector<std::string>& args) {
    std::vector<std::string> all;
    if (IsRoot()) all = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    all.push_back(VEK_BINARY);
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  std::string Quoted(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& a : argv) line += "'" + a + "' ";
    return line;
  }
  void WriteInput(const std::string& name, const std::string& text) {
    WriteFile(dir.File(name), text);
    ASSERT_EQ(chmod(dir.File(name).c_str(), 0644), 0);
  }
  TempDir dir;
};

// The file-size limit stops the write of the output part-way (the sort is in memory),
// or a merge through work files before the first line reaches it.
TEST_F(WrittenItself, AFailedRunLeavesTheFileEmpty) {
  WriteInput("d.txt", Crlf(ThreeThousand()));
  for (const char* eol : {"CRLF", "LF"}) {
    for (bool merging : {false, true}) {
      std::string env = std::string("VEKEOL=") + eol;
      std::vector<std::string> args = {"d.txt", "ro/out.txt"};
      if (merging) args.push_back("/E");
      RunResult good = Shell("exec " + Quoted(AsUser(args)), dir.Path(), {"VEKHEAP=200000", env});
      EXPECT_EQ(good.ExitCode, 0) << eol << good.Stderr;
      EXPECT_NE(ReadFile(dir.File("ro/out.txt")).size(), 0u) << eol;
      RunResult bad = Shell(std::string(merging ? "ulimit -f 300" : "ulimit -f 100") + "; exec " + Quoted(AsUser(args)),
                            dir.Path(), {"VEKHEAP=200000", env});
      EXPECT_EQ(bad.ExitCode, 16) << eol;
      EXPECT_NE(bad.Stderr.find(merging ? "\aI/O error occurred" : "\aUnable to write output-file !"), std::string::npos)
          << eol << bad.Stderr;
      EXPECT_EQ(ReadFile(dir.File("ro/out.txt")), "") << eol << ": the failed run's text is gone";
    }
  }
}

TEST_F(WrittenItself, AnInterruptedRunLeavesTheFileEmpty) {
  WriteInput("big.txt", Crlf(Numbered(300000, 11)));
  WriteFile(dir.File("ro/out.txt"), "");  // (the directory's mode lets root write it)
  // The last merge writes the file as it goes.
  testsupport::Background run = testsupport::StartInBackground(AsUser({"big.txt", "ro/out.txt"}), dir.Path(),
                                                               {"VEKHEAP=400000", "VEKEMS=0"});
  // Interrupted once the sorted lines have begun to reach the file.
  struct stat st = {};
  bool writing = false;
  for (int i = 0; i < 600000 && !writing && testsupport::StillRunning(run); ++i) {
    writing = stat(dir.File("ro/out.txt").c_str(), &st) == 0 && st.st_size > 0;
    if (!writing) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  testsupport::Interrupt(run, SIGTERM);
  int code = testsupport::WaitForExit(run);
  ASSERT_TRUE(writing) << "the run never wrote";
  EXPECT_EQ(code, 128 + SIGTERM);
  EXPECT_EQ(ReadFile(dir.File("ro/out.txt")), "");
}

#endif

// ---- no record is lost with exit code 0 ----------------------------------------------

#if defined(_WIN32)
// Windows: a named pipe of the test's, its writer a thread here.
TEST(Inputs, APipeNamedOnTheCommandLineIsReadOnce) {
  TempDir dir;
  std::string text;
  std::vector<std::string> lines;
  for (int i = 1; i <= 100000; ++i) {
    lines.push_back(std::to_string(i));
    text += std::to_string(i) + "\r\n";
  }
  std::string name = "\\\\.\\pipe\\vektest-" + std::to_string(GetCurrentProcessId());
  HANDLE server = CreateNamedPipeW(testsupport::Wide(name).c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                   65536, 65536, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  std::thread writer([&] {
    if (ConnectNamedPipe(server, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
      DWORD n;
      ::WriteFile(server, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
    }
    CloseHandle(server);
  });
  RunResult r = RunVek({name, "o.txt"}, dir.Path());
  writer.join();
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(ReadFile(dir.File("o.txt")), SortedText(lines));
  EXPECT_NE(r.Stderr.find("Number of records sorted: 100000\r\n"), std::string::npos);
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"o.txt"});
}
#else
TEST(Inputs, APipeNamedOnTheCommandLineIsReadOnce) {
  TempDir dir;
  for (const char* script : {"seq 100000 | sed 's/$/\\r/' | \"$0\" /dev/stdin o.txt",
                             "exec \"$0\" /dev/fd/3 o.txt 3<<EOF\n$(seq 100000 | sed 's/$/\\r/')\nEOF"}) {
    RunResult r = Shell(script, dir.Path());
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
    std::vector<std::string> lines;
    for (int i = 1; i <= 100000; ++i) lines.push_back(std::to_string(i));
    EXPECT_EQ(ReadFile(dir.File("o.txt")), SortedText(lines)) << script;
    EXPECT_NE(r.Stderr.find("Number of records sorted: 100000\r\n"), std::string::npos);
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"o.txt"});
  }
}

// (Windows: no fifos, a named pipe being no entry of a directory, and no names for the
// standard handles.)
TEST(Inputs, AFifoWithAWriterIsStagedNotReadTwice) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.File("f").c_str(), 0600), 0);
  RunResult r = Shell("(printf 'b\\r\\na\\r\\n' > f &); exec timeout 20 \"$0\" f o.txt", dir.Path());
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(ReadFile(dir.File("o.txt")), Crlf({"a", "b"}) + "\x1A");
}

TEST(Inputs, APipelineThroughNamedStandardFilesDoesNotDeadlock) {
  TempDir dir;
  WriteFile(dir.File("a.txt"), Crlf({"c", "a", "b"}));
  RunResult r = Shell("timeout 20 \"$0\" a.txt /dev/stdout 2>/dev/null | timeout 20 \"$0\" /dev/stdin o.txt",
                      dir.Path());
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(ReadFile(dir.File("o.txt")), Crlf({"a", "b", "c"}) + "\x1A");
}

#endif

// A work-file prefix whose names stand for something that is not the run's file.
struct PrefixCase {
  const char* name;
  const char* setUp;
  const char* prefix;
  int exitCode;
  const char* message;  // "" with exit code 0
  friend std::ostream& operator<<(std::ostream& os, const PrefixCase& c) { return os << c.name; }
};

#if defined(_WIN32)
// Windows: the host's own device names and a directory under a plain work-file name.
TEST(WorkFilePrefix, GivesOnlyRegularFilesOfTheRun) {
  struct Case {
    const char* Name;
    bool Directory;  // W1 is a directory
    const char* Prefix;
    bool Sorts;      // else the work files would be a device: "I/O error occurred"
  } cases[] = {{"NulWithAnExtension", false, "nul.", false},  // nul.-<pid>-TOKEN-1 is the host's NUL device
               {"ADeviceName", false, "COM", true},           // COM-<pid>-TOKEN-1 is no device, as COM1 is
               {"ADirectoryStandsThere", true, "W", true}};   // W1 is no work file's name
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> lines = Numbered(3000, 3);
    WriteFile(dir.File("s.txt"), Crlf(lines));
    if (c.Directory) {
      ASSERT_EQ(mkdir(dir.File("W1").c_str(), 0700), 0);
    }
    RunResult r = RunVek({"s.txt", "s.out", "/E", std::string("/T") + c.Prefix}, dir.Path(), "", {"VEKHEAP=200000"});
    if (c.Sorts) {
      EXPECT_EQ(r.ExitCode, 0) << c.Name << r.Stderr;
      EXPECT_EQ(ReadFile(dir.File("s.out")), SortedText(lines)) << c.Name;
    } else {
      EXPECT_EQ(r.ExitCode, 16) << c.Name << r.Stderr;
      EXPECT_EQ(AfterBanner(r.Stderr), Message("I/O error occurred")) << c.Name;
      EXPECT_FALSE(FileExists(dir.File("s.out"))) << c.Name;
    }
    std::vector<std::string> left = ListDir(dir.Path());
    EXPECT_EQ(c.Directory, std::find(left.begin(), left.end(), "W1") != left.end()) << c.Name;
  }
}
#else
class WorkFilePrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(WorkFilePrefix, GivesOnlyRegularFilesOfTheRun) {
  TempDir dir;
  std::vector<std::string> lines = Numbered(3000, 3);  // several runs under the heap below
  WriteFile(dir.File("s.txt"), Crlf(lines));
  RunResult r = Shell(std::string(GetParam().setUp) + "; exec \"$0\" s.txt s.out /E /T" + GetParam().prefix,
                      dir.Path(), {"VEKHEAP=200000"});
  EXPECT_EQ(r.ExitCode, GetParam().exitCode) << r.Stderr;
  if (GetParam().exitCode == 0) {
    EXPECT_EQ(ReadFile(dir.File("s.out")), SortedText(lines));
  } else {
    EXPECT_EQ(AfterBanner(r.Stderr), Message(GetParam().message));
    EXPECT_FALSE(FileExists(dir.File("s.out")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Prefixes, WorkFilePrefix,
    ::testing::Values(
        // "nul." is an ordinary name on this host: the runs are files NUL.1, NUL.2, ...
        PrefixCase{"NulWithAnExtension", "true", "nul.", 0, ""},
        // Under the plain work-file name: no work file of the run's has it.
        PrefixCase{"ADirectoryStandsThere", "mkdir W1", "W", 0, ""},
        PrefixCase{"APipeOfTheUsersStandsThere", "mkfifo W1", "W", 0, ""},
        PrefixCase{"ALinkToADeviceStandsThere", "ln -s /dev/null W1", "W", 0, ""}),
    [](const auto& p) { return std::string(p.param.name); });

#endif

// ---- nothing waits for a file under a staging name ------------------------------------

#if !defined(_WIN32)  // no fifo can stand under a name in a directory of Windows
TEST(Pipes, AFifoUnderAStagingNameHoldsNothingUp) {
  TempDir dir;
  WriteFile(dir.File("in.txt"), Crlf({"b", "a"}));
  ASSERT_EQ(mkfifo(dir.File("VEK$$$$$.INP").c_str(), 0600), 0);
  RunResult r = Shell("exec timeout 20 \"$0\" in.txt o.txt", dir.Path());
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"VEK$$$$$.INP", "in.txt", "o.txt"})) << "left as it was";
}

#endif

// ---- a file the command line names is the user's --------------------------------------

struct StagingNameCase {
  const char* name;
  std::vector<std::string> args;
  const char* stdoutTo;    // "" standard output discarded, else a file
  int exitCode;
  const char* message;
  std::vector<std::string> files;  // afterwards
  friend std::ostream& operator<<(std::ostream& os, const StagingNameCase& c) { return os << c.name; }
};

class StagingNames : public ::testing::TestWithParam<StagingNameCase> {};

TEST_P(StagingNames, AreNeverDeletedWhenNamed) {
  TempDir dir;
  std::string input = Crlf({"b", "a"});
  for (const char* f : {"in.txt", "VEK$$$$$.INP", "vek$$$$$.inp", "VEK$$$$$.OUT"}) WriteFile(dir.File(f), input);
  RunResult r = RunVek(GetParam().args, dir.Path());
  EXPECT_EQ(r.ExitCode, GetParam().exitCode) << r.Stderr;
  if (*GetParam().message != '\0') {
    EXPECT_EQ(AfterBanner(r.Stderr), Message(GetParam().message));
  }
  for (const std::string& f : GetParam().files) EXPECT_TRUE(FileExists(dir.File(f))) << f;
  // The named input is read, never changed, whatever its name.
  EXPECT_EQ(ReadFile(dir.File(GetParam().args[0])), input);
}

INSTANTIATE_TEST_SUITE_P(
    Named, StagingNames,
    ::testing::Values(
        StagingNameCase{"OutputNamedLikeTheStagedOutput", {"in.txt", "VEK$$$$$.OUT"}, "", 0, "",
                        {"in.txt", "VEK$$$$$.OUT"}},
        StagingNameCase{"InputNamedLikeTheStagedInput", {"vek$$$$$.inp"}, "", 0, "", {"vek$$$$$.inp"}},
        StagingNameCase{"StagedInputNameIsStillTheInput", {"VEK$$$$$.INP", "out.txt"}, "", 0, "",
                        {"VEK$$$$$.INP", "out.txt"}},
        // Named through its directory, the name is spelt otherwise than the staging name.
        StagingNameCase{"StagedInputNameWithItsDirectory", {"./VEK$$$$$.INP", "out.txt"}, "", 0, "",
                        {"VEK$$$$$.INP", "out.txt"}},
        // The staged output has a name of its own: the file is only the input.
        StagingNameCase{"StagedOutputAsInputToStandardOutput", {"VEK$$$$$.OUT"}, "", 0, "", {"VEK$$$$$.OUT"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(StagingNamesOutput, NamedOutputGetsTheSortedLines) {
  TempDir dir;
  WriteFile(dir.File("in.txt"), Crlf({"b", "a"}));
  RunResult r = RunVek({"in.txt", "VEK$$$$$.OUT"}, dir.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(ReadFile(dir.File("VEK$$$$$.OUT")), Crlf({"a", "b"}) + "\x1A");
  RunResult s = RunVek({"VEK$$$$$.OUT"}, dir.Path());
  EXPECT_EQ(s.ExitCode, 0) << s.Stderr;
  EXPECT_EQ(s.Stdout, Crlf({"a", "b"}) + "\x1A");
  EXPECT_EQ(ReadFile(dir.File("VEK$$$$$.OUT")), Crlf({"a", "b"}) + "\x1A") << "the input is untouched";
}

// ---- runs whose work files share a directory -------------------------------------------

// Six runs at once, three in each of two directories, all with their work files in a
// third (named the DOS way, as batch files name it): in the prefix itself, or as a
// directory longer than a prefix.
TEST(SharedWorkDirectory, SiblingRunsShareIt) {
  for (const char* shared : {"s", "shared"}) {
    SCOPED_TRACE(shared);
    TempDir dir;
    for (const char* d : {"a", "b", shared}) ASSERT_EQ(mkdir(dir.File(d).c_str(), 0700), 0);
    WriteFile(dir.File("a/in"), Crlf(Numbered(60000, 1)));
    WriteFile(dir.File("b/in"), Crlf(Numbered(60000, 2)));
    std::string work = std::string("..\\") + shared + "\\";
    std::vector<testsupport::Background> runs;
    for (int i = 0; i < 3; ++i) {
      std::string out = "out" + std::to_string(i);
      runs.push_back(testsupport::StartInBackground({VEK_BINARY, "in", out}, dir.File("a"),
                                                    {"VEKHEAP=400000", "VEKEMS=0", "VEKTMP=" + work}));
      runs.push_back(testsupport::StartInBackground({VEK_BINARY, "in", out, "/T" + work}, dir.File("b"),
                                                    {"VEKHEAP=400000", "VEKEMS=0"}));
    }
    for (testsupport::Background& b : runs) EXPECT_EQ(testsupport::WaitForExit(b), 0);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(ReadFile(dir.File("a/out" + std::to_string(i))), SortedText(Numbered(60000, 1))) << i;
      EXPECT_EQ(ReadFile(dir.File("b/out" + std::to_string(i))), SortedText(Numbered(60000, 2))) << i;
    }
    EXPECT_TRUE(ListDir(dir.File(shared)).empty());
  }
}

#if !defined(_WIN32)
TEST(SharedWorkDirectory, AnotherUsersFileIsNeverRemoved) {
  if (!IsRoot()) GTEST_SKIP() << "needs a file of another user";
  TempDir dir;
  ASSERT_EQ(mkdir(dir.File("s").c_str(), 01777), 0);
  chmod(dir.File("s").c_str(), 01777);
  WriteFile(dir.File("s/W1"), "theirs\n");
  ASSERT_EQ(chown(dir.File("s/W1").c_str(), Nobody, Nobody), 0);
  WriteFile(dir.File("in"), Crlf(Numbered(3000, 5)));
  // Under a plain work-file name it is no run's work file: the run sorts beside it.
  RunResult r = RunVek({"in", "out", "/E", "/Ts/W"}, dir.Path(), "", {"VEKHEAP=200000"});
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(ReadFile(dir.File("out")), SortedText(Numbered(3000, 5)));
  EXPECT_EQ(ReadFile(dir.File("s/W1")), "theirs\n");
  EXPECT_EQ(ListDir(dir.File("s")), std::vector<std::string>{"W1"});
}

#endif

// ---- names -----------------------------------------------------------------------------

TEST(Names, LongerThanAFileNameAreRefusedNotCut) {
  TempDir dir;
  WriteFile(dir.File("in.txt"), Crlf({"b", "a"}));
  std::string r79(79, 'R');
  WriteFile(dir.File(r79), "keep\n");
  RunResult out = RunVek({"in.txt", r79 + "-sorted.txt"}, dir.Path());
  EXPECT_EQ(out.ExitCode, 16);
  EXPECT_EQ(AfterBanner(out.Stderr), Message("Unable to open output-file"));
  RunResult in = RunVek({r79 + "-more", "o.txt"}, dir.Path());
  EXPECT_EQ(in.ExitCode, 16);
  EXPECT_EQ(AfterBanner(in.Stderr), Message("Unable to open input-file !"));
  EXPECT_EQ(ReadFile(dir.File(r79)), "keep\n");
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{r79, "in.txt"}));
}

#if defined(_WIN32)
// Windows: names are code page 437 (a-umlaut is 84h), and the host finds a name whatever
// the case of any letter; the program itself folds ASCII only, as in its reports.
TEST(Names, AreTheHostsBytesWithOnlyAsciiCaseFolded) {
  TempDir dir;
  WriteFile(dir.File("s\x84" "ft.txt"), Crlf({"b", "a"}));
  RunResult r = RunVek({"s\x84" "ft.txt", "b\x84" "r.txt"}, dir.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(ReadFile(dir.File("b\x84" "r.txt")), Crlf({"a", "b"}) + "\x1A");
  EXPECT_NE(r.Stderr.find("Input  filename         : S\x84" "FT.TXT\r\n"), std::string::npos) << r.Stderr;
  EXPECT_NE(r.Stderr.find("Output filename         : B\x84" "R.TXT\r\n"), std::string::npos) << r.Stderr;
  RunResult upper = RunVek({"S\x8E" "FT.TXT"}, dir.Path());  // A-umlaut
  EXPECT_EQ(upper.ExitCode, 0) << upper.Stderr;
  EXPECT_EQ(upper.Stdout, Crlf({"a", "b"}) + "\x1A");
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"b\x84" "r.txt", "s\x84" "ft.txt"}));
}
#else
TEST(Names, AreTheHostsBytesWithOnlyAsciiCaseFolded) {
  TempDir dir;
  WriteFile(dir.File("s\xC3\xA4" "ft.txt"), Crlf({"b", "a"}));
  RunResult r = RunVek({"s\xC3\xA4" "ft.txt", "b\xC3\xA4" "r.txt"}, dir.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(ReadFile(dir.File("b\xC3\xA4" "r.txt")), Crlf({"a", "b"}) + "\x1A");
  EXPECT_NE(r.Stderr.find("Input  filename         : S\xC3\xA4" "FT.TXT\r\n"), std::string::npos) << r.Stderr;
  EXPECT_NE(r.Stderr.find("Output filename         : B\xC3\xA4" "R.TXT\r\n"), std::string::npos) << r.Stderr;
}

#endif

#if !defined(_WIN32)  // a Windows directory never holds two names that differ in case alone
TEST(Names, TheExactNameWinsOverAnotherCase) {
  TempDir dir;
  WriteFile(dir.File("DATA.TXT"), Crlf({"X"}));
  WriteFile(dir.File("data.txt"), Crlf({"y"}));
  RunResult r = RunVek({"data.txt", "o"}, dir.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(ReadFile(dir.File("o")), Crlf({"y"}) + "\x1A");
}

#endif

#if defined(_WIN32)
// Windows: nul.txt is the host's own NUL device, which takes a named output and keeps
// nothing; NUL without an extension is the program's, as on every host.
TEST(Names, OnlyNulIsADevice) {
  TempDir dir;
  WriteFile(dir.File("in"), Crlf({"b", "a"}));
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0700), 0);
  for (const char* name : {"nul.txt", "NUL", "nul", "sub/../NuL"}) {
    RunResult r = RunVek({"in", name}, dir.Path());
    EXPECT_EQ(r.ExitCode, 0) << name << r.Stderr;
  }
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"in", "sub"}));
}
#else
TEST(Names, OnlyNulIsADevice) {
  TempDir dir;
  WriteFile(dir.File("in"), Crlf({"b", "a"}));
  for (const char* name : {"nul.txt", "prn.txt", "con", "aux", "com1"}) {
    RunResult r = RunVek({"in", name}, dir.Path());
    EXPECT_EQ(r.ExitCode, 0) << name;
    EXPECT_EQ(ReadFile(dir.File(name)), Crlf({"a", "b"}) + "\x1A") << name;
  }
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0700), 0);
  for (const char* name : {"NUL", "nul", "sub/../NuL"}) {
    RunResult r = RunVek({"in", name}, dir.Path());
    EXPECT_EQ(r.ExitCode, 0) << name;
  }
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"aux", "com1", "con", "in", "nul.txt", "prn.txt", "sub"}));
}

#endif

// ---- what an in-place sort keeps --------------------------------------------------------

#if !defined(_WIN32)  // symbolic links of the host cannot be made under wine
TEST(InPlaceKeeps, TheLinkAndReplacesItsTarget) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.File("real").c_str(), 0700), 0);
  WriteFile(dir.File("real/d.txt"), Crlf({"2", "1"}));
  ASSERT_EQ(symlink("real/d.txt", dir.File("link").c_str()), 0);
  RunResult r = RunVek({"link", "link"}, dir.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  struct stat st;
  ASSERT_EQ(lstat(dir.File("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is kept";
  EXPECT_EQ(ReadFile(dir.File("real/d.txt")), Crlf({"1", "2"}) + "\x1A");
  EXPECT_EQ(ListDir(dir.File("real")), std::vector<std::string>{"d.txt"});
}

#endif

#if !defined(_WIN32)  // (Windows: no sticky directories, links of the host not under wine, no shell)
// A link in a sticky directory that everyone may write (a /tmp) is followed only where
// the kernel's rule for such links lets this user follow it, whatever the machine's
// setting of that rule: when the link is the user's own or its directory owner's. A link
// another user planted there never leads the run to the file it names elsewhere.
struct SharedLinkCase {
  const char* name;
  mode_t dirMode;
  uid_t dirOwner;
  uid_t linkOwner;
  bool followed;
  friend std::ostream& operator<<(std::ostream& os, const SharedLinkCase& c) { return os << c.name; }
};

class LinkInASharedDirectory : public ::testing::TestWithParam<SharedLinkCase> {};

TEST_P(LinkInASharedDirectory, IsFollowedOnlyAsTheKernelWouldFollowIt) {
  if (!IsRoot()) GTEST_SKIP() << "needs a link of another user";
  const SharedLinkCase& c = GetParam();
  TempDir dir;
  ASSERT_EQ(mkdir(dir.File("s").c_str(), 0700), 0);
  ASSERT_EQ(chown(dir.File("s").c_str(), c.dirOwner, 0), 0);
  ASSERT_EQ(chmod(dir.File("s").c_str(), c.dirMode), 0);
  WriteFile(dir.File("elsewhere"), "precious\n");
  WriteFile(dir.File("in.txt"), Crlf({"b", "a"}));
  ASSERT_EQ(symlink("../elsewhere", dir.File("s/out.txt").c_str()), 0);
  ASSERT_EQ(lchown(dir.File("s/out.txt").c_str(), c.linkOwner, c.linkOwner), 0);
  // Named from inside the directory, as from the directory above it.
  for (const char* cwd : {"s", ""}) {
    std::string out = *cwd == '\0' ? "s/out.txt" : "out.txt";
    std::string in = *cwd == '\0' ? "in.txt" : "../in.txt";
    RunResult r = RunVek({in, out}, *cwd == '\0' ? dir.Path() : dir.File(cwd));
    if (c.followed) {
      EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
      EXPECT_EQ(ReadFile(dir.File("elsewhere")), Crlf({"a", "b"}) + "\x1A");
    } else {
      EXPECT_EQ(r.ExitCode, 16);
      EXPECT_EQ(AfterBanner(r.Stderr), Message("Unable to open output-file"));
      EXPECT_EQ(ReadFile(dir.File("elsewhere")), "precious\n");
    }
    struct stat st;
    ASSERT_EQ(lstat(dir.File("s/out.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
    EXPECT_EQ(ListDir(dir.File("s")), std::vector<std::string>{"out.txt"});
    EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"elsewhere", "in.txt", "s"}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Owners, LinkInASharedDirectory,
    ::testing::Values(SharedLinkCase{"AnotherUsersInAStickyDirectory", 01777, 0, Nobody, false},
                      SharedLinkCase{"TheUsersOwn", 01777, Nobody, 0, true},
                      SharedLinkCase{"TheDirectoryOwnersOwn", 01777, Nobody, Nobody, true},
                      SharedLinkCase{"AnotherUsersWhereNotEveryoneMayWrite", 01775, 0, Nobody, true},
                      SharedLinkCase{"AnotherUsersInADirectoryThatIsNotSticky", 0777, 0, Nobody, true}),
    [](const auto& p) { return std::string(p.param.name); });

// The rule holds at every link on the way: the user's own link, in a directory of the
// user's, to another user's link in a sticky directory.
TEST(LinkInASharedDirectory, IsRefusedAlsoFurtherOnAChainOfLinks) {
  if (!IsRoot()) GTEST_SKIP() << "needs a link of another user";
  TempDir dir;
  ASSERT_EQ(mkdir(dir.File("s").c_str(), 01777), 0);
  ASSERT_EQ(chmod(dir.File("s").c_str(), 01777), 0);
  WriteFile(dir.File("elsewhere"), "precious\n");
  WriteFile(dir.File("in.txt"), Crlf({"b", "a"}));
  ASSERT_EQ(symlink("../elsewhere", dir.File("s/theirs").c_str()), 0);
  ASSERT_EQ(lchown(dir.File("s/theirs").c_str(), Nobody, Nobody), 0);
  ASSERT_EQ(symlink("s/theirs", dir.File("out.txt").c_str()), 0);
  RunResult r = RunVek({"in.txt", "out.txt"}, dir.Path());
  EXPECT_EQ(r.ExitCode, 16);
  EXPECT_EQ(AfterBanner(r.Stderr), Message("Unable to open output-file"));
  EXPECT_EQ(ReadFile(dir.File("elsewhere")), "precious\n");
}

// A file that stands under the name the finished copy of a file of several names takes
// (planted there before the run: a link of another user's, or a file of the user's) is
// never replaced or removed: the rewrite never begins, and the run fails as for any
// name of its own files it may not take.
TEST(InPlaceKeeps, AFileUnderTheKeptNameAsItIs) {
  for (bool link : {true, false}) {
    TempDir dir;
    std::string original = Crlf({"b", "a"});
    WriteFile(dir.File("h1.txt"), original);
    ASSERT_TRUE(testsupport::HardLink(dir.File("h1.txt"), dir.File("h2.txt")));
    WriteFile(dir.File("theirs"), "theirs\n");
    // The run's process id is the shell's, which it replaces.
    std::string plant = link ? std::string("ln -s theirs \"$k\"") + (IsRoot() ? "; chown -h 65534 \"$k\"" : "")
                             : "echo mine > \"$k\"";
    RunResult r = Shell("k=\".h1.txt.VEK\\$$$.KEPT\"; " + plant + "; exec \"$0\" h1.txt h1.txt", dir.Path());
    EXPECT_EQ(r.ExitCode, 16) << link;
    EXPECT_EQ(AfterBanner(r.Stderr), Message("Unable to write output-file")) << link;
    EXPECT_EQ(ReadFile(dir.File("h1.txt")), original) << link;
    EXPECT_EQ(ReadFile(dir.File("h2.txt")), original) << link;
    EXPECT_EQ(ReadFile(dir.File("theirs")), "theirs\n") << link;
    std::vector<std::string> files = ListDir(dir.Path());
    ASSERT_EQ(files.size(), 4u) << link;
    const std::string& planted = files[0];
    EXPECT_EQ(planted.rfind(".h1.txt.VEK$", 0), 0u) << planted;
    struct stat st;
    ASSERT_EQ(lstat(dir.File(planted).c_str(), &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), link) << "the planted file is as it was";
    if (!link) {
      EXPECT_EQ(ReadFile(dir.File(planted)), "mine\n");
    }
  }
}

#endif

TEST(InPlaceKeeps, EveryNameOfAFileWithSeveralLinks) {
  TempDir dir;
  WriteFile(dir.File("d.txt"), Crlf({"2", "1"}));
  ASSERT_TRUE(testsupport::HardLink(dir.File("d.txt"), dir.File("other")));
  uint64_t before = testsupport::FileIdentity(dir.File("d.txt"));
  ASSERT_NE(before, 0u);
  RunResult r = RunVek({"d.txt", "d.txt"}, dir.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(testsupport::FileIdentity(dir.File("d.txt")), before) << "the same file, written over";
  EXPECT_EQ(ReadFile(dir.File("other")), Crlf({"1", "2"}) + "\x1A");
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"d.txt", "other"}));
}

// A file of several names whose sorted text is shorter than the file (what follows the
// Ctrl-Z that ends a text, and what lies past 255 characters under Unix text, are not
// written back) holds exactly the sorted text afterwards, under every name:
// the rewrite cuts the file to its length.
struct ShorterCase {
  const char* name;
  std::string input;
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string sorted;
  friend std::ostream& operator<<(std::ostream& os, const ShorterCase& c) { return os << c.name; }
};

class RewriteShorterThanTheFile : public ::testing::TestWithParam<ShorterCase> {};

TEST_P(RewriteShorterThanTheFile, LeavesExactlyTheSortedText) {
  const ShorterCase& c = GetParam();
  TempDir dir;
  WriteFile(dir.File("h1.txt"), c.input);
  ASSERT_TRUE(testsupport::HardLink(dir.File("h1.txt"), dir.File("h2.txt")));
  uint64_t before = testsupport::FileIdentity(dir.File("h1.txt"));
  RunResult r = RunVek(c.args, dir.Path(), "", c.env);
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(ReadFile(dir.File("h1.txt")), c.sorted);
  EXPECT_EQ(ReadFile(dir.File("h2.txt")), c.sorted);
  EXPECT_EQ(testsupport::FileIdentity(dir.File("h2.txt")), before) << "written over, not replaced";
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"h1.txt", "h2.txt"}));
}

const std::string JunkAfterTheEnd = "b\r\na\r\n\x1Ajunk after the end\r\n";
const std::string LongLine(300, 'x');

INSTANTIATE_TEST_SUITE_P(
    Files, RewriteShorterThanTheFile,
    ::testing::Values(
        ShorterCase{"OntoItself", JunkAfterTheEnd, {"h1.txt", "h1.txt"}, {}, "a\r\nb\r\n\x1A"},
        ShorterCase{"ThroughTheOtherName", JunkAfterTheEnd, {"h2.txt", "h2.txt"}, {}, "a\r\nb\r\n\x1A"},
        ShorterCase{"FromOneNameToTheOther", JunkAfterTheEnd, {"h1.txt", "h2.txt"}, {}, "a\r\nb\r\n\x1A"},
        // Unix text keeps every byte: sorted in place it is as long as it was.
        ShorterCase{"UnixText", "b\r\na\r\nc", {"h1.txt", "h1.txt"}, {"VEKEOL=LF"}, "a\r\nb\r\nc\n"},
        ShorterCase{"UnixTextThroughTheOtherName", "b\r\na\r\nc", {"h2.txt", "h2.txt"}, {"VEKEOL=LF"},
                    "a\r\nb\r\nc\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// A line longer than a line keeps (255 characters) is cut in the output; sorted onto
// itself the file would lose the rest of it for good. The run refuses, before anything
// is written, by any name of the file, under either line end; another output keeps the
// cut. (A Unix text file read as DOS text is one long line.)
struct LongLineCase {
  const char* name;
  std::string input;
  std::vector<std::string> env;
};

class LineTooLong : public ::testing::TestWithParam<LongLineCase> {};

TEST_P(LineTooLong, IsNeverSortedInPlace) {
  const LongLineCase& c = GetParam();
  TempDir dir;
  WriteFile(dir.File("h1.txt"), c.input);
  ASSERT_TRUE(testsupport::HardLink(dir.File("h1.txt"), dir.File("h2.txt")));
  for (std::vector<std::string> args : {std::vector<std::string>{"h1.txt", "h1.txt"}, {"h1.txt", "H1.TXT"},
                                        {"h1.txt", "h2.txt"}, {"./h2.txt", "h1.txt"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    RunResult r = RunVek(args, dir.Path(), "", c.env);
    EXPECT_EQ(r.ExitCode, 16);
    // (Under Unix text the error stream ends its lines with LF too.)
    EXPECT_NE(r.Stderr.find("\aLine too long to sort in place"), std::string::npos) << r.Stderr;
    EXPECT_EQ(ReadFile(dir.File("h1.txt")), c.input);
    EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"h1.txt", "h2.txt"}));
  }
  RunResult other = RunVek({"h1.txt", "out.txt"}, dir.Path(), "", c.env);
  ASSERT_EQ(other.ExitCode, 0) << other.Stderr;
  EXPECT_EQ(ReadFile(dir.File("h1.txt")), c.input);
  EXPECT_LT(ReadFile(dir.File("out.txt")).size(), c.input.size() + 2) << "the cut is kept";
}

INSTANTIATE_TEST_SUITE_P(
    Files, LineTooLong,
    ::testing::Values(LongLineCase{"DosText", "b\r\n" + LongLine + "\r\na\r\n", {}},
                      LongLineCase{"UnixText", "b\n" + LongLine + "\na\n", {"VEKEOL=LF"}},
                      LongLineCase{"UnixTextReadAsDosText", "b\na\n" + LongLine.substr(0, 253) + "\n", {}},
                      LongLineCase{"JustPastTheCut", std::string(256, 'y') + "\r\n", {}}),
    [](const auto& p) { return std::string(p.param.name); });

#if defined(_WIN32)
// Windows: a read-only file, which no open for writing takes.
TEST(InPlaceKeeps, AFileTheUserMayNotWriteAsItIs) {
  TempDir dir;
  std::string original = Crlf({"2", "1"});
  WriteFile(dir.File("d.txt"), original);
  ASSERT_TRUE(SetFileAttributesW(testsupport::Wide(dir.File("d.txt")).c_str(), FILE_ATTRIBUTE_READONLY));
  RunResult r = RunVek({"d.txt", "d.txt"}, dir.Path());
  EXPECT_EQ(r.ExitCode, 16);
  EXPECT_EQ(AfterBanner(r.Stderr), Message("Unable to open output-file"));
  EXPECT_EQ(ReadFile(dir.File("d.txt")), original);
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"d.txt"});
  SetFileAttributesW(testsupport::Wide(dir.File("d.txt")).c_str(), FILE_ATTRIBUTE_NORMAL);
}
#else
TEST(InPlaceKeeps, TheOwnerAndGroup) {
  if (!IsRoot()) GTEST_SKIP() << "only root may give a file away";
  TempDir dir;
  WriteFile(dir.File("d.txt"), Crlf({"2", "1"}));
  ASSERT_EQ(chown(dir.File("d.txt").c_str(), Nobody, Nobody), 0);
  ASSERT_EQ(chmod(dir.File("d.txt").c_str(), 0604), 0);
  RunResult r = RunVek({"d.txt", "d.txt"}, dir.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  struct stat st;
  ASSERT_EQ(stat(dir.File("d.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, Nobody);
  EXPECT_EQ(st.st_gid, Nobody);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
}

TEST(InPlaceKeeps, AFileTheUserMayNotWriteAsItIs) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
  std::string original = Crlf({"2", "1"});
  WriteFile(dir.File("d.txt"), original);
  ASSERT_EQ(chmod(dir.File("d.txt").c_str(), 0444), 0);
  RunResult r = IsRoot() ? RunAsNobody({"d.txt", "d.txt"}, dir.Path()) : RunVek({"d.txt", "d.txt"}, dir.Path());
  EXPECT_EQ(r.ExitCode, 16);
  EXPECT_EQ(AfterBanner(r.Stderr), Message("Unable to open output-file"));
  EXPECT_EQ(ReadFile(dir.File("d.txt")), original);
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"d.txt"});
}

#endif

// ---- signals -----------------------------------------------------------------------------

// A run on a large input started in the background; answers once it has made files
// of its own. With `interruptsIgnored` it starts as a job in the background does, with
// SIGINT and SIGHUP ignored (POSIX) or Ctrl+C turned off (Windows).
testsupport::Background StartBusyRun(const TempDir& dir, bool interruptsIgnored = false) {
  testsupport::Background run = testsupport::StartInBackground({VEK_BINARY, "IN", "OUT"}, dir.Path(),
                                                               {"VEKHEAP=400000", "VEKEMS=0"}, -1, -1, -1,
                                                               interruptsIgnored);
  for (int i = 0; i < 20000 && ListDir(dir.Path()).size() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  return run;
}

// The signals (console events on Windows) that end a run through its exit chain, beyond
// the usual ones the other tests try, and those a job in the background starts without.
#if defined(_WIN32)
const std::vector<int> OtherInterrupts = {CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT};
// (Windows still delivers Ctrl+Break to a new process group; wine delivers no event at
// all there, so that is not tried.)
const std::vector<int> IgnoredInterrupts = {CTRL_C_EVENT};
#else
const std::vector<int> OtherInterrupts = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGXCPU, SIGPWR};
const std::vector<int> IgnoredInterrupts = {SIGHUP, SIGINT};
#endif

class InterruptedBy : public ::testing::TestWithParam<int> {};

TEST_P(InterruptedBy, EndsThroughTheExitChain) {
  TempDir dir;
  WriteFile(dir.File("IN"), Crlf(Numbered(300000, 7)));
  testsupport::Background run = StartBusyRun(dir);
  testsupport::Interrupt(run, GetParam());
  EXPECT_EQ(testsupport::WaitForExit(run), testsupport::InterruptedExitCode(GetParam()));
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"IN"}) << "its files deleted: the exit chain ran";
}

INSTANTIATE_TEST_SUITE_P(Others, InterruptedBy, ::testing::ValuesIn(OtherInterrupts),
                         [](const auto& p) { return std::to_string(p.param); });

TEST(InterruptedBy, ASignalIgnoredAtTheStartStaysIgnored) {
  TempDir dir;
  WriteFile(dir.File("IN"), Crlf(Numbered(300000, 8)));
  testsupport::Background run = StartBusyRun(dir, true);
  for (int how : IgnoredInterrupts) testsupport::Interrupt(run, how);
  EXPECT_EQ(testsupport::WaitForExit(run), 0);
  EXPECT_EQ(ReadFile(dir.File("OUT")), SortedText(Numbered(300000, 8)));
}

TEST(Killed, TheNextRunRemovesWhatItLeft) {
  TempDir dir;
  WriteFile(dir.File("IN"), Crlf(Numbered(300000, 9)));
  testsupport::Background run = StartBusyRun(dir);
  testsupport::KillOutright(run);
  testsupport::WaitForExit(run);
  std::vector<std::string> left = ListDir(dir.Path());
  ASSERT_GT(left.size(), 1u) << "the killed run left its files";
  // Files of the private kind from a process that still lives (this one) and a file
  // of the work-file kind without a marker are not the dead run's: they stay.
  std::string alive = ".x.VEK$" + std::to_string(testsupport::ThisProcessId()) + ".abcdef";
  WriteFile(dir.File(alive), "alive\n");
  ASSERT_EQ(mkdir(dir.File("w").c_str(), 0700), 0);
  WriteFile(dir.File("w/VEK$$1"), "a user's file\n");
  // Nor are the user's files under the plain work-file and staging names beside them.
  WriteFile(dir.File("VEK$$1"), "a user's file\n");
  WriteFile(dir.File("VEK$$$$$.OUT"), "a user's file\n");
  WriteFile(dir.File("small"), Crlf({"b", "a"}));
  RunResult r = RunVek({"small", "small.out"}, dir.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(ListDir(dir.Path()),
            (std::vector<std::string>{alive, "IN", "VEK$$$$$.OUT", "VEK$$1", "small", "small.out", "w"}));
  EXPECT_EQ(ReadFile(dir.File("VEK$$1")), "a user's file\n");
  EXPECT_EQ(ListDir(dir.File("w")), std::vector<std::string>{"VEK$$1"});
}

TEST(Killed, InPlaceLeavesTheOriginalAndThePrivateCopyGoesNext) {
  TempDir dir;
  std::string original = Crlf(Numbered(300000, 10));
  WriteFile(dir.File("IN"), original);
  testsupport::Background run = testsupport::StartInBackground({VEK_BINARY, "IN", "IN"}, dir.Path());
  bool copying = false;
  for (int i = 0; i < 50000 && !copying; ++i) {
    for (const std::string& f : ListDir(dir.Path())) copying = copying || f.rfind(".IN.VEK$", 0) == 0;
    if (!copying) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  testsupport::KillOutright(run);
  testsupport::WaitForExit(run);
  EXPECT_TRUE(copying);
  EXPECT_EQ(ReadFile(dir.File("IN")), original);
  WriteFile(dir.File("small"), Crlf({"b", "a"}));
  ASSERT_EQ(RunVek({"small", "IN2"}, dir.Path()).ExitCode, 0);
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"IN", "IN2", "small"}));
}

}  // namespace
