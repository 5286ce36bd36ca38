// End-to-end sorts that do not fit in one memory load: a small VEKHEAP makes runs of a
// few hundred records, on disk (/E, or no expanded memory) and in expanded memory.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <string>
#include <vector>

#include "support/testsupport.h"

namespace {

using testsupport::AfterBanner;
using testsupport::Crlf;
using testsupport::ListDir;
using testsupport::ReadFile;
using testsupport::RunProgram;
using testsupport::RunResult;
using testsupport::RunVek;
using testsupport::TempDir;
using testsupport::VariedLines;
using testsupport::WriteFile;

struct ExternalCase {
  const char* name;
  int lines;
  std::vector<std::string> env;
  std::vector<std::string> args;
  friend std::ostream& operator<<(std::ostream& os, const ExternalCase& c) { return os << c.name; }
};

class External : public ::testing::TestWithParam<ExternalCase> {
 protected:
  TempDir dir;
};

TEST_P(External, SortsAndLeavesNoWorkFile) {
  std::vector<std::string> lines = VariedLines(GetParam().lines);
  WriteFile(dir.File("IN"), Crlf(lines));
  std::vector<std::string> args = {"IN", "OUT"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  RunResult r = RunVek(args, dir.Path(), "", GetParam().env);
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(ReadFile(dir.File("OUT")), Crlf(lines) + "\x1A");
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"IN", "OUT"}));
}

// With VEKHEAP=120000 a table holds a few hundred records.
INSTANTIATE_TEST_SUITE_P(
    Inputs, External,
    ::testing::Values(
        ExternalCase{"DiskTwoRuns", 400, {"VEKHEAP=120000"}, {"/E"}},
        ExternalCase{"DiskManyRuns", 6000, {"VEKHEAP=120000"}, {"/E"}},
        ExternalCase{"DiskOver128Runs", 33000, {"VEKHEAP=120000"}, {"/E"}},
        ExternalCase{"EmsRuns", 6000, {"VEKHEAP=120000"}, {}},
        ExternalCase{"EmsOver128Files", 33000, {"VEKHEAP=120000"}, {}},
        ExternalCase{"EmsPartlyDisk", 6000, {"VEKHEAP=120000", "VEKEMS=20"}, {}},
        ExternalCase{"NoManager", 3000, {"VEKHEAP=120000", "VEKEMS=0"}, {}},
        ExternalCase{"TinyHeapNoBuffers", 500, {"VEKHEAP=60000"}, {"/E"}}),
    [](const auto& p) { return std::string(p.param.name); });

#if !defined(_WIN32)  // Windows puts no file-size limit on a process (the fault sweep fails the writes instead)
// A file-size limit that lets every run of the input through but not the first merge
// output (five runs long): the merge's write fails and the sort returns an I/O error.
// (Runs hold about 45 KB of these lines, a merge of five about 225 KB.)
TEST(ExternalFailure, MergeWriteBeyondFileSizeLimitIsAnIoError) {
  TempDir dir;
  WriteFile(dir.File("IN"), Crlf(VariedLines(9000)));
  RunResult r = RunProgram("/bin/sh", {"-c", "ulimit -f 100; exec \"$0\" IN OUT /E", VEK_BINARY},
                           dir.Path(), "", {"VEKHEAP=400000"});
  EXPECT_EQ(r.ExitCode, 16);
  EXPECT_NE(r.Stderr.find("\aI/O error occurred\r\n"), std::string::npos) << r.Stderr;
  // The output only ever took shape beside its name: a failed sort leaves no OUT.
  EXPECT_FALSE(testsupport::FileExists(dir.File("OUT")));
  EXPECT_EQ(testsupport::ListDir(dir.Path()), std::vector<std::string>{"IN"});
}

// A run that cannot be written while the input is read: the engine refuses every record
// after it, the input callback stops, and the run ends as for any failed work-file write.
TEST(ExternalFailure, RunWriteDuringInputIsAnIoError) {
  TempDir dir;
  WriteFile(dir.File("IN"), Crlf(VariedLines(9000)));
  RunResult r = RunProgram("/bin/sh", {"-c", "ulimit -f 20; exec \"$0\" IN OUT /E", VEK_BINARY},
                           dir.Path(), "", {"VEKHEAP=400000"});
  EXPECT_EQ(r.ExitCode, 16);
  EXPECT_EQ(AfterBanner(r.Stderr), "\aI/O error occurred\r\n");
  EXPECT_FALSE(testsupport::FileExists(dir.File("OUT")));
}
#endif

}  // namespace

// What the trial says, the sort does: at every heap the trial's verdict is the run's.
// Around 328,000 bytes the merge once asked for more than the plan had left it; around
// 52,000 the trial once planned with memory the run keeps for the front end.
TEST(PlanAndRun, TheTrialsVerdictIsTheSorts) {
  TempDir dir;
  std::string in;
  for (int i = 1; i <= 3000; ++i) in += "line " + std::to_string(i * 7919 % 3001) + "\r\n";
  WriteFile(dir.File("IN"), in);
  struct Window {
    uint32_t From, To, Step;
  };
  for (Window w : {Window{51600, 53200, 176}, Window{327200, 329900, 176}}) {
    for (const char* ems : {"VEKEMS=0", "VEKEMS=2048"}) {
      for (uint32_t heap = w.From; heap <= w.To; heap += w.Step) {
        SCOPED_TRACE(std::to_string(heap) + " " + ems);
        std::vector<std::string> env = {"VEKHEAP=" + std::to_string(heap), ems};
        RunResult trial = RunVek({"IN", "/I"}, dir.Path(), "", env);
        ASSERT_EQ(trial.ExitCode, 0) << trial.Stderr;
        bool fits = trial.Stderr.find("Sort result                     :    Success") != std::string::npos;
        RunResult sort = RunVek({"IN"}, dir.Path(), "", env);
        EXPECT_EQ(sort.ExitCode, fits ? 0 : 16) << AfterBanner(sort.Stderr);
        if (!fits) {
          EXPECT_EQ(AfterBanner(sort.Stderr), "\aNot enough memory available\r\n");
        }
        if (HasFailure()) return;
      }
    }
  }
}
