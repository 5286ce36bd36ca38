// The plan's disk figure is the peak the run's disk work files reach: the bytes they
// hold at once, watched at every host step of a whole run, equal the figure the trial
// report prints; a disk with just that room free takes the sort, one byte less refuses
// it before anything is written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "frontend/inprocess.h"
#include "host/hostfault.h"
#include "platform/process.h"
#include "platform/processtesting.h"
#include "support/testsupport.h"

namespace {

using testsupport::Crlf;
using testsupport::ListDir;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// The most bytes the work files (VEK$$-*-1, VEK$$-*-2, ...) of the current directory held at
// any host step of the run.
int64_t PeakWorkBytes = 0;

bool IsWorkFile(const std::string& name) {
  std::string shown = testsupport::ShownRunName(name);
  if (shown.rfind("VEK$$-*-", 0) != 0 || shown.size() == 8) return false;
  return std::all_of(shown.begin() + 8, shown.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int WatchWorkFiles(HostOp, const char*) {
  int64_t bytes = 0;
  for (const std::string& name : testsupport::ListDirAsIs(".")) {
    struct stat st;
    if (IsWorkFile(name) && stat(name.c_str(), &st) == 0) bytes += st.st_size;
  }
  PeakWorkBytes = std::max(PeakWorkBytes, bytes);
  return 0;
}

// The figure a report line gives.
int64_t Figure(const std::string& err, const std::string& label) {
  size_t at = err.find(label);
  if (at == std::string::npos) return -2;
  return std::strtoll(err.c_str() + at + label.size() + 1, nullptr, 10);
}

struct FigureCase {
  const char* name;
  std::vector<std::string> lines;
  std::vector<std::string> args;  // after the input and the output
  std::string heap;               // VEKHEAP
  std::string ems;                // VEKEMS
  friend std::ostream& operator<<(std::ostream& os, const FigureCase& c) { return os << c.name; }
};

class DiskFigure : public ::testing::TestWithParam<FigureCase> {
 protected:
  void SetUp() override {
    setenv("VEKHEAP", GetParam().heap.c_str(), 1);
    setenv("VEKEMS", GetParam().ems.c_str(), 1);
    WriteFile(dir.File("IN"), Crlf(GetParam().lines));
  }
  void TearDown() override {
    unsetenv("VEKHEAP");
    unsetenv("VEKEMS");
    SetDiskFreeForTest(-1);
  }
  Outcome Sort(std::vector<std::string> more) {
    std::vector<std::string> args = {"IN", "OUT"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    args.insert(args.end(), more.begin(), more.end());
    return RunInProcess(args, WatchWorkFiles);
  }
  TempDir dir;
};

TEST_P(DiskFigure, IsThePeakOfTheWorkFiles) {
  Outcome trial = Sort({"/I"});
  ASSERT_EQ(trial.ExitCode, 0) << trial.Stderr;
  int64_t figure = Figure(trial.Stderr, "Diskspace   needed in bytes     :");
  ASSERT_GT(figure, 0) << trial.Stderr;
  PeakWorkBytes = 0;
  SetDiskFreeForTest(figure);
  Outcome sorted = Sort({});
  ASSERT_EQ(sorted.ExitCode, 0) << sorted.Stderr;
  EXPECT_EQ(PeakWorkBytes, figure);
  std::vector<std::string> want = GetParam().lines;
  for (std::string& line : want) line = line.substr(0, 255);  // a line keeps 255 characters
  std::sort(want.begin(), want.end());
  if (GetParam().args.size() == 1) {  // the whole line: the sorted lines themselves
    EXPECT_TRUE(ReadFile(dir.File("OUT")) == Crlf(want) + "\x1A");
  }
  // One byte less free: refused before the input is read, the output as it was.
  WriteFile(dir.File("OUT"), "old\r\n");
  SetDiskFreeForTest(figure - 1);
  Outcome refused = Sort({});
  EXPECT_EQ(refused.ExitCode, 16);
  EXPECT_NE(refused.Stderr.find("\aNot enough disk-space\r\n"), std::string::npos) << refused.Stderr;
  EXPECT_EQ(ReadFile(dir.File("OUT")), "old\r\n");
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"IN", "OUT"}));
}

std::vector<std::string> Long(int n) {
  std::vector<std::string> lines = testsupport::Numbered(n, 7);
  for (size_t i = 0; i < lines.size(); ++i) lines[i] += std::string(40 + i * 37 % 260, 'z');
  return lines;
}

// Runs of a few hundred lines on disk and merged on two levels; partly in expanded
// memory; long lines; keys, whose records keep the lines' characters in another order.
INSTANTIATE_TEST_SUITE_P(
    Inputs, DiskFigure,
    ::testing::Values(FigureCase{"VariedOnDisk", testsupport::VariedLines(9000), {"/E"}, "120000", "0"},
                      FigureCase{"VariedPartlyInEms", testsupport::VariedLines(9000), {"/C"}, "120000", "12"},
                      FigureCase{"LongLinesOnDisk", Long(3000), {"/E"}, "200000", "0"},
                      FigureCase{"KeysOnDisk", testsupport::VariedLines(5000), {"+3:4", "-1:2", "/E"}, "90000", "0"},
                      FigureCase{"FiveRunsOrFewer", testsupport::VariedLines(1500), {"/E"}, "120000", "0"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
