// Input already in order: a table in order (or in reverse order) is written as it
// stands, and merge groups whose runs follow one another are chained instead of merged.
// The yardstick is the same sort with the shortcuts off: the output, the pivot
// generator's state after the sort and the work files left must be the same, and where
// records that compare equal differ in their bytes the shortcuts must not apply.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/hostfaulttesting.h"
#include "platform/heap.h"
#include "platform/heaptesting.h"
#include "sortengine/enginestate.h"
#include "sortengine/enginetesting.h"
#include "sortengine/sortapi.h"
#include "support/testsupport.h"

namespace {

using testsupport::ListDir;
using testsupport::TempDir;

// Records of 8 bytes: a 2-byte big-endian key, which alone orders them, then a 4-byte
// tag: records of the same key and another tag compare equal but differ in their bytes;
// those of the same key and tag are the same bytes.
constexpr uint16_t Size = 8;
using Item = std::pair<uint16_t, uint32_t>;  // (key, tag)

std::vector<Item> Input;
std::vector<Item> Output;
int Comparisons = 0;

bool KeyLess(const uint8_t* a, const uint8_t* b) {
  ++Comparisons;
  return std::memcmp(a, b, 2) < 0;
}
// The same order, with an order prefix: the key.
bool KeyLessPrefixed(const uint8_t* a, const uint8_t* b) { return KeyLess(a, b); }
uint64_t KeyPrefix(const uint8_t* r) { return uint64_t{r[0]} << 8 | r[1]; }
// The whole record: equal records are the same bytes.
bool WholeLess(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, Size) < 0; }
uint64_t WholePrefix(const uint8_t* r) {
  uint64_t p = 0;
  for (int i = 0; i < 8; ++i) p = p << 8 | r[i];
  return p;
}

void PutInput() {
  uint8_t r[Size] = {};
  for (const auto& [key, tag] : Input) {
    r[0] = uint8_t(key >> 8);
    r[1] = uint8_t(key);
    std::memcpy(r + 2, &tag, 4);
    if (!PutRecord(r)) break;
  }
}

void TakeOutput() {
  uint8_t r[Size];
  while (GetRecord(r)) {
    uint32_t tag;
    std::memcpy(&tag, r + 2, 4);
    Output.emplace_back(uint16_t(r[0] << 8 | r[1]), tag);
  }
}

std::vector<std::string> Created;  // the work files the sort made, in order

int NoteCreated(HostOp op, const char* path) {
  const char* base = std::strrchr(path, '/');
  // The work files alone, as P and the run number (not the marker that names them):
  // the run's own part of the name between the prefix and the number is left out.
  std::string shown = testsupport::ShownRunName(base ? base + 1 : path);
  if (op == HostOp::Create && shown.rfind("P-*-", 0) == 0 && shown.size() > 4 && shown[4] >= '0' && shown[4] <= '9')
    Created.push_back("P" + shown.substr(4));
  return 0;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The memory cap that gives tables of `records` slots with run buffers.
int32_t CapFor(uint16_t records) {
  for (int32_t cap = 600; cap < 100000; ++cap) {
    SortPlan plan;
    Engine.SortMemoryCap = cap;
    if (PlanSort(InCoreRecordBound, Size, plan) != SortOk) continue;
    if (plan.MaxRecordsInMemory == records && plan.OutputBufferBytes > 0) return cap;
  }
  return -1;
}

struct Result {
  uint8_t Status;
  std::vector<Item> Output;
  uint32_t PivotState;
  int Comparisons;
  std::vector<std::string> Created;
};

class Presorted : public ::testing::Test {
 protected:
  TempDir dir;
  int32_t wholeCap = 0;
  void SetUp() override {
    ASSERT_TRUE(InitHeap(DefaultHeapBytes));
    Engine.UseEms = 0;
    Engine.WorkFilePrefix = MakeShort("P");
    wholeCap = LargestFreeBlock() - 50000;
    DeclareOrderPrefix(KeyLessPrefixed, KeyPrefix);
    DeclareOrderPrefix(WholeLess, WholePrefix);
    DeclareEqualsIdentical(WholeLess);
  }
  void TearDown() override {
    UseOrderShortcutsForTest(true);
    SetHostFaultHook(nullptr);
    DeclareOrderPrefix(KeyLessPrefixed, nullptr);
    DeclareOrderPrefix(WholeLess, nullptr);
  }
  // Sorts Input from pivot state 12345, in one table or in tables of ten records.
  Result Sort(LessFunc less, bool inCore, bool shortcuts) {
    Engine.SortMemoryCap = inCore ? wholeCap : CapFor(10);
    UseOrderShortcutsForTest(shortcuts);
    Engine.PivotState = 12345;
    Output.clear();
    Created.clear();
    Comparisons = 0;
    SetHostFaultHook(NoteCreated);
    uint8_t status = RunSort(static_cast<int32_t>(Input.size()), Size, ShortString{}, PutInput, less, TakeOutput);
    SetHostFaultHook(nullptr);
    UseOrderShortcutsForTest(true);
    EXPECT_TRUE(ListDir(dir.Path()).empty()) << "no work file is left";
    return Result{status, Output, Engine.PivotState, Comparisons, Created};
  }
};

// ---- the table ----------------------------------------------------------------------

std::vector<Item> Ascending(int n) {
  std::vector<Item> v;
  for (int i = 0; i < n; ++i) v.emplace_back(uint16_t(10 * i), uint32_t(i));
  return v;
}
std::vector<Item> Reversed(std::vector<Item> v) {
  std::reverse(v.begin(), v.end());
  return v;
}
// Every key twice, the same bytes both times.
std::vector<Item> AscendingPairs(int n) {
  std::vector<Item> v;
  for (int i = 0; i < n; ++i) v.emplace_back(uint16_t(10 * (i / 2)), uint32_t(i / 2));
  return v;
}
// In order, but records `at` and `at + 1` have the same key and other tags.
std::vector<Item> AscendingWithTie(int n, int at) {
  std::vector<Item> v = Ascending(n);
  v[at + 1].first = v[at].first;
  return v;
}

struct TableCase {
  const char* name;
  std::vector<Item> input;
  bool shortcut;    // the shortcut applies: the records need fewer comparisons
  bool descending;  // the shortcut, were it taken, would turn the table round
};

std::vector<TableCase> TableCases(int n) {
  return {
      {"Ascending", Ascending(n), true, false},
      {"Descending", Reversed(Ascending(n)), true, true},
      {"AscendingSameBytesPairs", AscendingPairs(n), true, false},
      {"DescendingSameBytesPairs", Reversed(AscendingPairs(n)), true, true},
      {"AllTheSameBytes", std::vector<Item>(n, Item{7, 7}), true, false},
      {"AscendingWithATie", AscendingWithTie(n, n / 2), false, false},
      {"DescendingWithATie", Reversed(AscendingWithTie(n, n / 4)), false, true},
      {"TiesOnly", [n] {
         std::vector<Item> v;
         for (int i = 0; i < n; ++i) v.emplace_back(uint16_t(5), uint32_t(i));
         return v;
       }(), false, false},
  };
}

// The quicksort's order of records that compare equal but differ is its pivots': the
// tie cases must come out as the quicksort puts them, which is not the input's order
// (else the cases could not tell), and a table in order leaves the pivot generator as
// the quicksort would, so that a later sort's ties come out as they always did.
TEST_F(Presorted, ATableInOrderComesOutAsTheQuicksortPutsIt) {
  for (bool prefixed : {false, true}) {
    LessFunc less = prefixed ? KeyLessPrefixed : KeyLess;
    for (const TableCase& c : TableCases(40)) {
      SCOPED_TRACE(testing::Message() << c.name << (prefixed ? ", with prefixes" : ""));
      Input = c.input;
      Result full = Sort(less, true, false);
      Result fast = Sort(less, true, true);
      ASSERT_EQ(full.Status, SortOk);
      ASSERT_EQ(fast.Status, SortOk);
      EXPECT_EQ(fast.Output, full.Output);
      EXPECT_EQ(fast.PivotState, full.PivotState);
      EXPECT_NE(full.PivotState, 12345u) << "the quicksort drew pivots";
      std::vector<Item> asItStands = c.descending ? Reversed(c.input) : c.input;
      if (!c.shortcut) {
        EXPECT_NE(full.Output, asItStands) << "the table as it stands has a tie the quicksort turns round";
      } else if (!prefixed) {
        EXPECT_LT(fast.Comparisons, full.Comparisons / 2) << "the table is written as it stands";
      }
    }
  }
}

// A second sort after a table in order: its ties come out in the order of the draws the
// quicksort of the first would have left.
TEST_F(Presorted, ASortAfterATableInOrderDrawsTheSamePivots) {
  std::vector<Item> ties;
  for (int i = 0; i < 60; ++i) ties.emplace_back(uint16_t(i % 4), uint32_t(i));
  std::vector<std::vector<Item>> outputs;
  for (bool shortcuts : {false, true}) {
    Input = Reversed(Ascending(50));
    Engine.SortMemoryCap = wholeCap;
    UseOrderShortcutsForTest(shortcuts);
    Engine.PivotState = 99;
    Output.clear();
    ASSERT_EQ(RunSort(50, Size, ShortString{}, PutInput, KeyLess, TakeOutput), SortOk);
    Input = ties;
    Output.clear();
    ASSERT_EQ(RunSort(60, Size, ShortString{}, PutInput, KeyLess, TakeOutput), SortOk);
    outputs.push_back(Output);
  }
  UseOrderShortcutsForTest(true);
  EXPECT_EQ(outputs[1], outputs[0]);
}

// ---- chains of runs ---------------------------------------------------------------------
// Tables of ten records; 63 records make 7 runs: runs 1 to 5 go into run 8, the final
// group is 6, 7 and 8.

TEST_F(Presorted, RunsInOrderAreChainedNotMerged) {
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed" : "in order");
    Input = reversed ? Reversed(Ascending(63)) : Ascending(63);
    Result full = Sort(KeyLess, false, false);
    Result fast = Sort(KeyLess, false, true);
    ASSERT_EQ(fast.Status, SortOk);
    EXPECT_EQ(fast.Output, full.Output);
    EXPECT_TRUE(Has(full.Created, "P8")) << "the full merge writes run 8";
    EXPECT_FALSE(Has(fast.Created, "P8")) << "runs 1 to 5 follow one another: run 8 is their chain, no file";
    EXPECT_EQ(fast.Created.size(), 7u);
  }
}

// Runs that touch at a record that compares equal to the next run's first but differs
// from it: the merge's order of the two is its own, so they are merged.
TEST_F(Presorted, RunsThatTouchAtAnEqualButDifferentRecordAreMerged) {
  for (LessFunc less : {KeyLess, KeyLessPrefixed}) {
    // Run r holds keys 9r to 9r + 9: its last key is the next run's first.
    Input.clear();
    for (int i = 0; i < 63; ++i) Input.emplace_back(uint16_t(9 * (i / 10) + i % 10), uint32_t(i));
    Result full = Sort(less, false, false);
    Result fast = Sort(less, false, true);
    ASSERT_EQ(fast.Status, SortOk);
    EXPECT_EQ(fast.Output, full.Output);
    EXPECT_EQ(fast.Created, full.Created);
    EXPECT_TRUE(Has(fast.Created, "P8"));
  }
}

// Where equal records are the same bytes, runs that touch at the same record follow one
// another too.
TEST_F(Presorted, RunsThatTouchAtTheSameBytesAreChainedWhereEqualsAreTheSameBytes) {
  Input.clear();
  for (int i = 0; i < 63; ++i) {
    uint16_t key = uint16_t(9 * (i / 10) + i % 10);
    Input.emplace_back(key, uint32_t(key));
  }
  Result full = Sort(WholeLess, false, false);
  Result fast = Sort(WholeLess, false, true);
  ASSERT_EQ(fast.Status, SortOk);
  EXPECT_EQ(fast.Output, full.Output);
  EXPECT_TRUE(Has(full.Created, "P8"));
  EXPECT_FALSE(Has(fast.Created, "P8"));
}

// Groups chained and groups merged in one schedule, over three levels of merges (31
// runs), with ties everywhere: the output is the full merge's, record for record.
TEST_F(Presorted, AMixedScheduleGivesTheFullMergesOutput) {
  Input.clear();
  uint32_t x = 1;
  for (int run = 0; run < 31; ++run) {
    for (int i = 0; i < 10; ++i) {
      x = x * 1103515245u + 12345u;
      uint16_t key;
      switch (run / 5 % 3) {
        case 0: key = uint16_t(100 * run + 3 * i); break;          // in order with each other
        case 1: key = uint16_t(1000 + (x >> 16) % 40); break;      // overlapping, with ties
        default: key = uint16_t(9000 - 100 * run - 3 * i); break;  // in reverse order
      }
      Input.emplace_back(key, uint32_t(Input.size()));
    }
  }
  for (LessFunc less : {KeyLess, KeyLessPrefixed}) {
    Result full = Sort(less, false, false);
    Result fast = Sort(less, false, true);
    ASSERT_EQ(fast.Status, SortOk);
    EXPECT_EQ(fast.Output, full.Output);
    EXPECT_EQ(fast.PivotState, full.PivotState);
    EXPECT_LT(fast.Created.size(), full.Created.size()) << "some groups are chained";
    EXPECT_GT(fast.Created.size(), 31u) << "some groups are merged";
  }
}

// A chain's files go as they are read out: when the last record but one comes (run 7
// holds the last three), only the last run's file is left, and the marker that names
// the work files.
std::vector<std::string> FilesAtLastRecord;
std::string Directory;

void TakeOutputNotingFiles() {
  uint8_t r[Size];
  while (GetRecord(r)) {
    if (Output.size() + 2 == Input.size()) FilesAtLastRecord = ListDir(Directory);
    Output.emplace_back(uint16_t(r[0] << 8 | r[1]), 0);
  }
}

TEST_F(Presorted, AChainsFilesGoAsTheyAreRead) {
  Input = Ascending(63);
  Directory = dir.Path();
  Engine.SortMemoryCap = CapFor(10);
  Output.clear();
  FilesAtLastRecord.clear();
  ASSERT_EQ(RunSort(63, Size, ShortString{}, PutInput, KeyLess, TakeOutputNotingFiles), SortOk);
  ASSERT_EQ(Output.size(), Input.size());
  ASSERT_EQ(FilesAtLastRecord.size(), 2u);
  EXPECT_EQ(FilesAtLastRecord[1], "P-*-7");
}

// A chained run's file that fails to read in the final pass: the sort fails and no
// work file is left (Sort looks at the directory).
int FailReadOfRunThree(HostOp op, const char* path) {
  const char* base = std::strrchr(path, '/');
  return op == HostOp::Read && std::strcmp(base ? base + 1 : path, "P3") == 0 ? EIO : 0;
}

TEST_F(Presorted, AChainThatFailsToReadLeavesNoWorkFile) {
  Input = Ascending(63);
  Engine.SortMemoryCap = CapFor(10);
  Output.clear();
  SetHostFaultHook(FailReadOfRunThree);
  uint8_t status = RunSort(63, Size, ShortString{}, PutInput, KeyLess, TakeOutput);
  SetHostFaultHook(nullptr);
  EXPECT_EQ(status, SortIoError);
  EXPECT_LT(Output.size(), Input.size());
  EXPECT_TRUE(ListDir(dir.Path()).empty());
}

}  // namespace
