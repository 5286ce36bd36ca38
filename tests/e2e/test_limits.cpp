// What holds at the limits: an input of more lines than a count can hold, a sort whose
// runs would need more run numbers than there are, and a sort that uses every one. The
// limits themselves (2,147,483,647 lines, 65,535 run numbers, 65,535 records a table)
// take gigabytes to reach; the program vek_limits has them shrunk (3,000 lines, 200
// run numbers, tables of 16 records), and these tests run it. The markers of the work
// files, which say whose they are, are tried on the program itself.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "host/hostprocess.h"
#include "support/testsupport.h"

namespace {

using testsupport::AfterBanner;
using testsupport::Crlf;
using testsupport::ListDir;
using testsupport::Numbered;
using testsupport::ReadFile;
using testsupport::RunProgram;
using testsupport::RunResult;
using testsupport::RunVek;
using testsupport::SortedText;
using testsupport::TempDir;
using testsupport::WriteFile;

std::string Message(const std::string& text) { return "\a" + text + "\r\n"; }

// The figures of vek_limits: its line count, and the largest input whose 16-record runs
// and their merges fit 200 run numbers (161 runs and 39 merges).
constexpr int LineLimit = 3000;
constexpr int AllRunNumbers = 161 * 16;

#if defined(VEK_LIMITS_BINARY)

RunResult RunLimits(const std::vector<std::string>& args, const std::string& cwd, const std::string& stdinBytes = "",
                    const std::vector<std::string>& env = {}) {
  return RunProgram(VEK_LIMITS_BINARY, args, cwd, stdinBytes, env);
}

// The line of the trial report that says `label`, its value as printed.
std::string ReportValue(const std::string& err, const std::string& label) {
  size_t at = err.find(label);
  if (at == std::string::npos) return "";
  size_t start = err.find(':', at) + 1;
  size_t end = err.find("\r\n", start);
  std::string value = err.substr(start, end - start);
  return value.substr(value.find_first_not_of(' '));
}

// ---- the line count ----------------------------------------------------------------------
// An input of more lines than the count holds ends the run before anything is written,
// read by name or from standard input; one of exactly that many passes the count (the
// trial report, which plans the sort, shows it).

struct CountCase {
  const char* name;
  std::string text;     // the input
  bool fromStdin;
  bool refused;         // past the count
  friend std::ostream& operator<<(std::ostream& os, const CountCase& c) { return os << c.name; }
};

class LineCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(LineCount, PastTheLimitEndsTheRunBeforeAnythingIsWritten) {
  TempDir dir;
  const CountCase& c = GetParam();
  WriteFile(dir.File("IN"), c.text);
  WriteFile(dir.File("out.txt"), "precious\r\n");
  for (bool trial : {false, true}) {
    SCOPED_TRACE(trial ? "/I" : "sorting");
    // From standard input the sorted lines would go to standard output.
    std::vector<std::string> args = c.fromStdin ? std::vector<std::string>{} : std::vector<std::string>{"IN", "out.txt"};
    if (trial) args.push_back("/I");
    RunResult r = RunLimits(args, dir.Path(), c.fromStdin ? c.text : "");
    EXPECT_EQ(r.Stdout, "");
    if (c.refused) {
      EXPECT_EQ(r.ExitCode, 16);
      EXPECT_EQ(AfterBanner(r.Stderr), Message("Too many lines in input-file"));
    } else if (trial) {
      EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
      EXPECT_EQ(ReportValue(r.Stderr, "Sort result"), "Out of Mem") << "3,000 lines need 234 run numbers";
    } else {
      EXPECT_EQ(AfterBanner(r.Stderr), Message("Not enough memory available"));
    }
    EXPECT_EQ(ReadFile(dir.File("out.txt")), "precious\r\n");
    EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"IN", "out.txt"}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, LineCount,
    ::testing::Values(CountCase{"AtTheLimit", Crlf(Numbered(LineLimit, 1)), false, false},
                      CountCase{"OneLinePast", Crlf(Numbered(LineLimit + 1, 1)), false, true},
                      CountCase{"OnePastInALastLineWithoutItsEnd", Crlf(Numbered(LineLimit, 1)) + "last", false, true},
                      CountCase{"FarPast", Crlf(Numbered(3 * LineLimit, 1)), false, true},
                      CountCase{"AtTheLimitFromStandardInput", Crlf(Numbered(LineLimit, 2)), true, false},
                      CountCase{"OneLinePastFromStandardInput", Crlf(Numbered(LineLimit + 1, 2)), true, true}),
    [](const auto& p) { return std::string(p.param.name); });

#if !defined(_WIN32)
// A named pipe is read once into a staged copy, counted as it is read.
TEST(LineCountOfAPipe, PastTheLimitEndsTheRunBeforeAnythingIsWritten) {
  TempDir dir;
  WriteFile(dir.File("IN"), Crlf(Numbered(LineLimit + 1, 3)));
  WriteFile(dir.File("out.txt"), "precious\r\n");
  RunResult r = RunProgram("/bin/sh", {"-c", "mkfifo p; cat IN > p & exec \"$0\" p out.txt", VEK_LIMITS_BINARY},
                           dir.Path());
  EXPECT_EQ(r.ExitCode, 16);
  EXPECT_EQ(AfterBanner(r.Stderr), Message("Too many lines in input-file"));
  EXPECT_EQ(ReadFile(dir.File("out.txt")), "precious\r\n");
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"IN", "out.txt", "p"}));
}
#endif

// ---- run numbers ---------------------------------------------------------------------------
// A sort whose runs and merges would need more run numbers than there are is refused at
// planning, before any work file is made; one that needs every run number sorts, and
// leaves no work file and no marker.

struct RunNumberCase {
  const char* name;
  std::vector<std::string> args;  // after the input and the output
  std::vector<std::string> env;
  friend std::ostream& operator<<(std::ostream& os, const RunNumberCase& c) { return os << c.name; }
};

class RunNumbers : public ::testing::TestWithParam<RunNumberCase> {
 protected:
  RunResult Sort(TempDir& dir, int lines, const std::vector<std::string>& more = {}) {
    WriteFile(dir.File("IN"), Crlf(Numbered(lines, 4)));
    std::vector<std::string> args = {"IN", "out.txt"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    args.insert(args.end(), more.begin(), more.end());
    return RunLimits(args, dir.Path(), "", GetParam().env);
  }
};

TEST_P(RunNumbers, EveryOneOfThemSortsAndLeavesNoWorkFile) {
  TempDir dir;
  ASSERT_TRUE(testsupport::MakeDir(dir.File("w")));
  RunResult trial = Sort(dir, AllRunNumbers, {"/I"});
  EXPECT_EQ(ReportValue(trial.Stderr, "Sort result"), "Success") << trial.Stderr;
  EXPECT_EQ(ReportValue(trial.Stderr, "Max num. of records in mem."), "16");
  RunResult r = Sort(dir, AllRunNumbers);
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(ReadFile(dir.File("out.txt")), SortedText(Numbered(AllRunNumbers, 4)));
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"IN", "out.txt", "w"}));
  EXPECT_TRUE(ListDir(dir.File("w")).empty());
}

TEST_P(RunNumbers, OneRecordMoreIsRefusedAtPlanning) {
  TempDir dir;
  WriteFile(dir.File("out.txt"), "precious\r\n");
  // The trial report shows the plan refused; the sort is refused before its first work
  // file, which could not be made in a work directory that does not exist.
  RunResult trial = Sort(dir, AllRunNumbers + 1, {"/I"});
  EXPECT_EQ(trial.ExitCode, 0) << trial.Stderr;
  EXPECT_EQ(ReportValue(trial.Stderr, "Sort result"), "Out of Mem");
  EXPECT_EQ(ReportValue(trial.Stderr, "Max num. of records in mem."), "0");
  RunResult r = Sort(dir, AllRunNumbers + 1, {"/Tnone\\"});
  EXPECT_EQ(r.ExitCode, 16);
  EXPECT_EQ(AfterBanner(r.Stderr), Message("Not enough memory available"));
  EXPECT_EQ(ReadFile(dir.File("out.txt")), "precious\r\n");
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"IN", "out.txt"}));
}

// The work files in the directory w (the last /T wins), on disk or in expanded memory
// (whose 128 files take the first runs, the rest going to disk).
INSTANTIATE_TEST_SUITE_P(
    WorkFiles, RunNumbers,
    ::testing::Values(RunNumberCase{"OnDisk", {"/E", "/Tw\\V"}, {}},
                      RunNumberCase{"InExpandedMemoryAndOnDisk", {"/Tw\\V"}, {}},
                      RunNumberCase{"InTheCurrentDirectory", {"/E"}, {}}),
    [](const auto& p) { return std::string(p.param.name); });

#endif  // VEK_LIMITS_BINARY

// ---- the markers of the work files ---------------------------------------------------------
// A marker holds the start time of its run's process. A run reclaims the work files of a
// marker whose process is gone: no process has its id, or the one that has it started
// at another time (ids are reused, on Windows often). A marker of a process that still
// runs, or an older build's (no start time) of an id in use, stays with its files. So
// does one made on another machine, whatever its start time: the process table its id
// and start time belong to is not this machine's.

struct MarkerCase {
  const char* name;
  bool wrongStart;   // else this process's own start time
  bool empty;        // an older build's marker: no start time
  const char* machine;  // its second line: "" none, "this" this machine's identity, else as it is
  bool reclaimed;
  friend std::ostream& operator<<(std::ostream& os, const MarkerCase& c) { return os << c.name; }
};

class Markers : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(Markers, OfAProcessThatIsGoneAreReclaimedWithTheirFiles) {
  TempDir dir;
  const MarkerCase& c = GetParam();
  // This test process plays the run that made the marker: its id is in use.
  std::string self = std::to_string(testsupport::ThisProcessId());
  std::string stem = "VEK$$-" + self + "-K3F9Q2-";
  std::string marker = "." + stem + ".VEK$" + self + ".RUNS";
  int64_t started = HostProcessStartTime();
  ASSERT_GT(started, 0);
  std::string machine = c.machine;
  if (machine == "this") {
    char identity[HostMachineIdentityLength + 1];
    ASSERT_GT(HostMachineIdentity(identity), 0u);
    machine = identity;
  }
  if (!machine.empty()) machine += "\n";
  WriteFile(dir.File(marker), c.empty ? "" : std::to_string(c.wrongStart ? started - 100 : started) + "\n" + machine);
  for (const char* n : {"1", "2", "40000"}) WriteFile(dir.File(stem + n), "a run's records");
  WriteFile(dir.File("VEK$$1"), "a user's file");
  // A sort in core: the files of a marker that stays are not made anew by its runs.
  std::vector<std::string> lines = Numbered(300, 5);
  WriteFile(dir.File("IN"), Crlf(lines));
  RunResult r = RunVek({"IN", "OUT"}, dir.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(ReadFile(dir.File("OUT")), SortedText(lines));
  std::vector<std::string> expected = {"IN", "OUT", "VEK$$1"};
  if (!c.reclaimed) {
    expected = {".VEK$$-*-.VEK$" + self + ".RUNS", "IN", "OUT", "VEK$$-*-1", "VEK$$-*-2", "VEK$$-*-40000", "VEK$$1"};
  }
  EXPECT_EQ(ListDir(dir.Path()), expected);
  EXPECT_EQ(ReadFile(dir.File("VEK$$1")), "a user's file") << "a plain name is no run's";
  if (!c.reclaimed) {
    EXPECT_EQ(ReadFile(dir.File(stem + "40000")), "a run's records");
  }
}

#if !defined(_WIN32)
// The marker of a run that is gone names the work files of its prefix; a file of such a
// name that is another user's (who made it, so the run did not) is never removed with
// the rest.
TEST(DeadRunsMarker, NeverCostsAnotherUsersFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
  TempDir dir;
  std::string self = std::to_string(testsupport::ThisProcessId());
  std::string stem = "VEK$$-" + self + "-K3F9Q2-";
  WriteFile(dir.File("." + stem + ".VEK$" + self + ".RUNS"), std::to_string(HostProcessStartTime() - 100) + "\n");
  WriteFile(dir.File(stem + "1"), "theirs");
  ASSERT_EQ(chown(dir.File(stem + "1").c_str(), 65534, 65534), 0);
  WriteFile(dir.File(stem + "2"), "a run's records");
  std::vector<std::string> lines = Numbered(300, 5);
  WriteFile(dir.File("IN"), Crlf(lines));
  RunResult r = RunVek({"IN", "OUT"}, dir.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(ReadFile(dir.File(stem + "1")), "theirs");
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"IN", "OUT", "VEK$$-*-1"}));
}
#endif

// A file the command line names is the user's, whatever its name: one that a dead
// run's marker names (a work file it left, or a file under such a name) is read or
// written as named, by that name or another of the same file, never taken for the
// dead run's and removed before the run gets to it.
struct NamedLeftoverCase {
  const char* name;
  std::vector<std::string> args;  // "@" stands for the dead run's run 1
  const char* link;               // a second name of run 1's file, or ""
  const char* sortedIn;           // the file that must end holding the sorted lines
};

class NamedLeftover : public ::testing::TestWithParam<NamedLeftoverCase> {};

TEST_P(NamedLeftover, IsTheUsersFile) {
  const NamedLeftoverCase& c = GetParam();
  TempDir dir;
  std::string dead = std::to_string(testsupport::EndedProcessId());
  std::string stem = "VEK$$-" + dead + "-K3F9Q2-";
  WriteFile(dir.File("." + stem + ".VEK$" + dead + ".RUNS"), "");
  std::vector<std::string> lines = Numbered(300, 6);
  WriteFile(dir.File(stem + "1"), Crlf(lines));
  WriteFile(dir.File("IN"), Crlf(lines));
  if (*c.link != '\0') {
    ASSERT_TRUE(testsupport::HardLink(dir.File(stem + "1"), dir.File(c.link)));
  }
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(a == "@" ? stem + "1" : a);
  RunResult r = RunVek(args, dir.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_TRUE(testsupport::FileExists(dir.File(stem + "1"))) << "taken for the dead run's";
  std::string sortedIn = std::string(c.sortedIn) == "@" ? stem + "1" : c.sortedIn;
  EXPECT_EQ(ReadFile(dir.File(sortedIn)), SortedText(lines));
}

INSTANTIATE_TEST_SUITE_P(
    Named, NamedLeftover,
    ::testing::Values(NamedLeftoverCase{"InputByItsName", {"@", "OUT"}, "", "OUT"},
                      NamedLeftoverCase{"InputThroughAnotherName", {"mine", "OUT"}, "mine", "OUT"},
                      NamedLeftoverCase{"OutputOfTwoNames", {"IN", "@"}, "other", "other"}),
    [](const auto& p) { return std::string(p.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Kinds, Markers,
    ::testing::Values(MarkerCase{"OfALaterProcessOfTheId", true, false, "", true},
                      MarkerCase{"OfALaterProcessOfTheIdOnThisMachine", true, false, "this", true},
                      MarkerCase{"OfAProcessThatStillRuns", false, false, "this", false},
                      MarkerCase{"OfAnOlderBuildWhoseIdIsInUse", false, true, "", false},
                      MarkerCase{"OfAnotherMachine", true, false, "another-machine", false}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
