// The engine's invariants, asserted: a slot of the merge outside 1..5, a run number
// outside the sort's, a table slot outside the table and a run count other than the
// runs made are faults of the engine itself. A build with assertions (Debug, the
// sanitizer build) stops at each; a build without them reads a merge slot's records one
// by one rather than past the five.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dossupport/criterr.h"
#include "platform/heap.h"
#include "sortengine/enginestate.h"
#include "sortengine/merge.h"
#include "sortengine/planning.h"
#include "sortengine/sortapi.h"
#include "sortengine/table.h"
#include "sortengine/workfiles.h"
#include "support/testsupport.h"

namespace {

using testsupport::TempDir;

constexpr uint16_t Size = 8;

// Record n: its number in the first byte, then bytes that differ from record to record.
std::vector<uint8_t> Record(uint8_t n) {
  std::vector<uint8_t> r(Size);
  for (uint16_t i = 0; i < Size; ++i) r[i] = static_cast<uint8_t>(n + i * 17);
  return r;
}

class Invariants : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    ASSERT_TRUE(InitHeap(DefaultHeapBytes));
    ResetSortState();
    Engine.UseEms = 0;
    Engine.WorkFilePrefix = MakeShort("I");
    Sorter.RecordSize = Size;
  }
  void TearDown() override {
    for (uint8_t s = 1; s <= MergeOrder; ++s) CloseFile(Sorter.MergeInputFiles[s].Disk);
    CloseFile(Sorter.RunOutputFile.Disk);
    DiscardIoResult();
  }
  // Run 1 of records 0, 1, 2 on disk, opened as the only input of a group.
  void OpenOneRun() {
    Sorter.RunCount = 1;
    CreateRunFile(Sorter.RunOutputFile, 1, 3 * Size);
    for (uint8_t n = 0; n < 3; ++n) PutRunRecord(Sorter.RunOutputFile, Record(n).data());
    FinishRunFile(Sorter.RunOutputFile);
    ASSERT_EQ(Sorter.Status, SortOk);
    OpenRunGroup(Sorter.MergeInputFiles, 1, 1);
    ASSERT_EQ(Sorter.Status, SortOk);
  }
};

TEST_F(Invariants, AMergeSlotOutsideTheFiveIsAFault) {
  OpenOneRun();
  std::vector<uint8_t> r(Size);
  for (uint8_t slot : {uint8_t{0}, uint8_t{MergeOrder + 1}, uint8_t{255}}) {
    EXPECT_DEBUG_DEATH(EXPECT_TRUE(GetRunRecord(r.data(), Sorter.MergeInputFiles[1], slot)),
                       "slot >= 1") << int{slot};
    EXPECT_DEBUG_DEATH(SetInputBuffer(slot, nullptr, 0), "slot >= 1") << int{slot};
  }
#if defined(NDEBUG)
  // Without assertions each read took the next record, one by one.
  EXPECT_EQ(r, Record(2));
  EXPECT_EQ(Sorter.Status, SortOk);
#endif
}

#if !defined(NDEBUG)

TEST_F(Invariants, ARunNumberOutsideTheSortsIsAFault) {
  EXPECT_DEATH(CreateRunFile(Sorter.RunOutputFile, 0, Size), "ValidRun");
  Sorter.RunOutputFile.RunNumber = 0;
  EXPECT_DEATH(FinishRunFile(Sorter.RunOutputFile), "ValidRun");
  EXPECT_DEATH(OpenRunGroup(Sorter.MergeInputFiles, 0, 1), "ValidRun");
}

TEST_F(Invariants, ATableSlotOutsideTheTableIsAFault) {
  Sorter.MaxRecords = 4;
  AllocateTable();
  ASSERT_EQ(Sorter.Status, SortOk);
  EXPECT_NE(SlotRecord(1), nullptr);
  EXPECT_NE(SlotRecord(4), nullptr);
  EXPECT_DEATH(SlotRecord(0), "slot >= 1");
  EXPECT_DEATH(SlotRecord(5), "slot >= 1");
  EXPECT_DEATH(StoreInSlot(5, Record(0).data()), "slot >= 1");
  EXPECT_DEATH(QuickSort(1, 5), "MaxRecords");
  ReleaseTable();
}

// A run counted beside the sort's own: while the records are put, the runs of the
// input are then not those the table's size gives, and the sort stops where it writes
// the last of them; once the merge has given up every record, its run numbers are not
// those of its schedule, and the sort stops at the end of the delivery.
bool LessBytes(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, Size) < 0; }
bool CountOnInput = false;
void PutForty() {
  for (uint8_t n = 0; n < 40; ++n) PutRecord(Record(static_cast<uint8_t>(39 - n)).data());
  if (CountOnInput) ++Sorter.RunCount;
}
void TakeAll() {
  std::vector<uint8_t> r(Size);
  while (GetRecord(r.data())) {
  }
  if (!CountOnInput) ++Sorter.RunCount;
}

TEST_F(Invariants, ARunCountOtherThanTheRunsMadeIsAFault) {
  // Memory for a table of ten records: 40 records make four runs.
  bool planned = false;
  for (int32_t cap = 600; cap < 100000 && !planned; ++cap) {
    SortPlan plan;
    Engine.SortMemoryCap = cap;
    planned = PlanSort(40, Size, plan) == SortOk && !plan.InCore && plan.MaxRecordsInMemory == 10;
  }
  ASSERT_TRUE(planned);
  for (bool onInput : {true, false}) {
    CountOnInput = onInput;
    EXPECT_DEATH(RunSort(40, Size, ShortString{}, PutForty, LessBytes, TakeAll), "RunCount == ") << onInput;
  }
}

// Every run holds a record at least: a merge head whose run gives none on opening
// would stand in the heap without a record.
TEST_F(Invariants, ARunWithoutRecordsIsAFault) {
  Sorter.Less = LessBytes;
  Sorter.RunCount = 2;
  CreateRunFile(Sorter.RunOutputFile, 1, Size);
  FinishRunFile(Sorter.RunOutputFile);
  CreateRunFile(Sorter.RunOutputFile, 2, Size);
  PutRunRecord(Sorter.RunOutputFile, Record(0).data());
  FinishRunFile(Sorter.RunOutputFile);
  ASSERT_EQ(Sorter.Status, SortOk);
  // Each run a chain of its own file alone, as a run the sort writes is.
  for (uint16_t run = 1; run <= 2; ++run) {
    Scratch.ChainFirst[run] = run;
    Scratch.ChainLast[run] = run;
    Scratch.ChainNext[run] = 0;
  }
  AllocateMergeBuffers();
  ResetMerge();
  std::vector<uint8_t> r(Size);
  EXPECT_DEATH(NextMergedRecord(r.data()), "got \\|\\| ");
  ReleaseMergeBuffers();
}

#endif  // !defined(NDEBUG)

}  // namespace
