// Recorded outputs: under /C lines that differ only in case compare equal, and the
// order in which such lines come out is fixed by the quicksort's pivot sequence and
// exchanges, the sizes of the runs and the merge heads' rules. These tests hold that
// order, byte for byte, to outputs recorded from an earlier build, so that work on
// the speed of any step cannot change it unnoticed.
//
// data/golden_cases.txt: 3,000 lines made from 168 short strings (a few with the code
// page 437 characters 0x82 to 0x9E), each letter upper or lower case at random. The
// .out files are the program's outputs for the cases below; the .fnv files the hashes
// of outputs too large to keep.
//
// For a deliberate change of that order, VEK_RECORD_GOLDEN=1 in the environment makes
// the cases write what the program gives now in place of the recorded files, and then
// compare as always (tools/record-golden.sh; tests/e2e/data/README.md says when).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "support/testsupport.h"

namespace {

using testsupport::AfterBanner;
using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::RunVek;
using testsupport::TempDir;
using testsupport::WriteFile;

std::string Fixture(const std::string& name) {
  return std::string(VEK_SOURCE_DIR) + "/tests/e2e/data/" + name;
}

// Under VEK_RECORD_GOLDEN the recorded file `name` becomes `bytes`.
void RecordIfAsked(const std::string& name, const std::string& bytes) {
  if (std::getenv("VEK_RECORD_GOLDEN") == nullptr) return;
  WriteFile(Fixture(name), bytes);
  std::printf("recorded tests/e2e/data/%s\n", name.c_str());
}

// Where two outputs part, as a line number and the two lines, for the failure message.
std::string FirstDifference(const std::string& got, const std::string& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  if (i == got.size() && i == want.size()) return "identical";
  size_t start = want.rfind('\n', i == 0 ? 0 : i - 1);
  start = start == std::string::npos ? 0 : start + 1;
  int line = 1;
  for (size_t k = 0; k < start; ++k) line += want[k] == '\n';
  auto lineAt = [start](const std::string& s) {
    if (start >= s.size()) return std::string("<end>");
    return s.substr(start, s.find('\r', start) - start);
  };
  return "line " + std::to_string(line) + ": got \"" + lineAt(got) + "\", recorded \"" +
         lineAt(want) + "\"";
}

// Everything on the error stream after the banner, less the elapsed time (the last line).
std::string ReportWithoutTime(const std::string& err) {
  std::string report = AfterBanner(err);
  size_t last = report.rfind("Sort elapsed time");
  return last == std::string::npos ? report : report.substr(0, last);
}

struct GoldenCase {
  const char* name;
  std::vector<std::string> env;
  std::vector<std::string> args;
  const char* golden;
  friend std::ostream& operator<<(std::ostream& os, const GoldenCase& c) { return os << c.name; }
};

class Golden : public ::testing::TestWithParam<GoldenCase> {
 protected:
  TempDir dir;
};

TEST_P(Golden, OutputIsTheRecordedOne) {
  const GoldenCase& c = GetParam();
  WriteFile(dir.File("IN"), ReadFile(Fixture("golden_cases.txt")));
  std::vector<std::string> args = {"IN", "OUT"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  RunResult r = RunVek(args, dir.Path(), "", c.env);
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  std::string got = ReadFile(dir.File("OUT"));
  RecordIfAsked(c.golden, got);
  std::string want = ReadFile(Fixture(c.golden));
  ASSERT_FALSE(want.empty()) << "missing fixture " << c.golden;
  EXPECT_TRUE(got == want) << FirstDifference(got, want);
}

// VEKHEAP=120000 gives runs of a few hundred records (an intermediate merge and a
// final one), a few more a run with /E, where no memory is kept for the table of
// expanded-memory files; VEKHEAP=60000 runs of a few dozen records and merges on
// several levels; the default heap sorts in core.
INSTANTIATE_TEST_SUITE_P(
    Cases, Golden,
    ::testing::Values(
        GoldenCase{"IgnoreCaseEmsRuns", {"VEKHEAP=120000"}, {"/C"}, "golden_c_ems.out"},
        GoldenCase{"IgnoreCaseDiskRuns", {"VEKHEAP=120000"}, {"/C", "/E"}, "golden_c_disk.out"},
        GoldenCase{"KeysEmsRuns", {"VEKHEAP=120000"}, {"/C", "+3:4", "-1:2"},
                   "golden_c_keys_ems.out"},
        GoldenCase{"IgnoreCaseInCore", {}, {"/C"}, "golden_c_incore.out"},
        GoldenCase{"KeysInCore", {}, {"/C", "+3:4", "-1:2"}, "golden_c_keys_incore.out"},
        GoldenCase{"IgnoreCaseTinyHeap", {"VEKHEAP=60000"}, {"/C"}, "golden_c_tiny.out"},
        GoldenCase{"KeysTinyHeapDisk", {"VEKHEAP=60000"}, {"/C", "-1:2", "+3:4", "/E"},
                   "golden_c_keys_tiny_disk.out"}),
    [](const auto& p) { return std::string(p.param.name); });

// As a filter the staging passes come between, and the order is the same (the file
// case above records it).
TEST(GoldenFilter, StandardInputGivesTheRecordedOrder) {
  TempDir dir;
  RunResult r =
      RunVek({"/C"}, dir.Path(), ReadFile(Fixture("golden_cases.txt")), {"VEKHEAP=120000"});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  std::string want = ReadFile(Fixture("golden_c_ems.out"));
  EXPECT_TRUE(r.Stdout == want) << FirstDifference(r.Stdout, want);
}

// The plan and the statistics: the figures depend on the buffer sizes and on what the
// sort gives back to the heap.
TEST(GoldenReports, PlanAndStatisticsAreTheRecordedOnes) {
  TempDir dir;
  WriteFile(dir.File("IN"), ReadFile(Fixture("golden_cases.txt")));
  // The trial plans with the memory the sort itself has: the heap less what the front
  // end keeps (69,984 bytes here).
  RunResult plan = RunVek({"IN", "/I"}, dir.Path(), "", {"VEKHEAP=120000"});
  ASSERT_EQ(plan.ExitCode, 0) << plan.Stderr;
  EXPECT_EQ(AfterBanner(plan.Stderr),
            "\r\n"
            "Information on sort for file : IN\r\n"
            "\r\n"
            "EMS         needed in 16K-pages :         54\r\n"
            "Diskspace   needed in bytes     :          0\r\n"
            "Filehandles needed (max)        :          6\r\n"
            "Max num. of records in mem.     :        242\r\n"
            "Bytes used for input  buffers   :      24260\r\n"
            "Bytes used for output buffers   :       4852\r\n"
            "Incore sort                     :         No\r\n"
            "Sort result                     :    Success\r\n");
  const std::string statistics =
      "\r\n"
      "Input  filename         : IN\r\n"
      "Input  filesize         : 30020\r\n"
      "\r\n"
      "Memory available to sort: HEAP\r\n"
      "Number of records sorted: 3000\r\n"
      "\r\n"
      "Output filename         : OUT\r\n";
  for (const char* heap : {"120000", "60000"}) {
    RunResult r = RunVek({"IN", "OUT", "/C"}, dir.Path(), "", {std::string("VEKHEAP=") + heap});
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
    std::string want = statistics;
    // All the sort took is back: the heap less its own 16 bytes.
    want.replace(want.find("HEAP"), 4, std::to_string(std::stol(heap) - 16));
    EXPECT_EQ(ReportWithoutTime(r.Stderr), want) << heap;
  }
}

// Inputs too large to keep as fixtures: generated here, and their outputs held by hash.
std::string CaseVariedInput(int lines) {
  uint64_t x = 0x9E3779B97F4A7C15ull;
  auto next = [&x]() {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(x >> 33);
  };
  const char alphabet[] = "abcdxyz0 ";
  std::vector<std::string> bases(4000);
  for (std::string& b : bases) {
    uint32_t n = next() % 21;
    for (uint32_t i = 0; i < n; ++i) b += alphabet[next() % 9];
  }
  std::string text;
  for (int i = 0; i < lines; ++i) {
    std::string line = bases[next() % bases.size()];
    for (char& c : line)
      if (c >= 'a' && c <= 'z' && (next() & 1)) c = static_cast<char>(c - 0x20);
    text += line + "\r\n";
  }
  return text;
}

std::string Fnv1a(const std::string& s) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

struct HashedCase {
  const char* name;
  int lines;
  std::vector<std::string> args;
  const char* golden;  // holds the FNV-1a (64 bits) of the whole output file, in hex
  friend std::ostream& operator<<(std::ostream& os, const HashedCase& c) { return os << c.name; }
};

class GoldenLarge : public ::testing::TestWithParam<HashedCase> {
 protected:
  TempDir dir;
};

TEST_P(GoldenLarge, OutputHashIsTheRecordedOne) {
  const HashedCase& c = GetParam();
  WriteFile(dir.File("IN"), CaseVariedInput(c.lines));
  std::vector<std::string> args = {"IN", "OUT"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  RunResult r = RunVek(args, dir.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  std::string got = Fnv1a(ReadFile(dir.File("OUT")));
  RecordIfAsked(c.golden, got + "\n");
  std::string want = ReadFile(Fixture(c.golden));
  ASSERT_FALSE(want.empty()) << "missing fixture " << c.golden;
  EXPECT_EQ(got + "\n", want);
}

// With the default heap a table holds 65,535 records: that many sort in core in one
// full table; 140,000 make two full runs and a short one (two in expanded memory, the
// third on disk) merged in one group.
INSTANTIATE_TEST_SUITE_P(
    Cases, GoldenLarge,
    ::testing::Values(HashedCase{"FullTableInCore", 65535, {"/C"}, "golden_large_incore.fnv"},
                      HashedCase{"FullTablesMerged", 140000, {"/C"}, "golden_large_merged.fnv"},
                      HashedCase{"FullTablesMergedKeys", 140000, {"/C", "-2:3", "+10:2"},
                                 "golden_large_merged_keys.fnv"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
