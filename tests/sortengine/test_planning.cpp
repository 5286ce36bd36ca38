// Resource planning: the memory split, the replayed merge schedule's disk figure, and
// the disk-space check of the work drive.
#include "sortengine/planning.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/heap.h"
#include "platform/heaptesting.h"
#include "platform/process.h"
#include "platform/processtesting.h"
#include "sortengine/largeblocks.h"
#include "sortengine/sortapi.h"

namespace {

class Planning : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitHeap(64u << 20));
    SavedUseEms = Engine.UseEms;
    SavedCap = Engine.SortMemoryCap;
    Engine.UseEms = 0;
    Engine.SortMemoryCap = 400000;  // A = 400,000 - 2 x 256 - 532 = 398,956 for 256-byte records
  }
  void TearDown() override {
    Engine.UseEms = SavedUseEms;
    Engine.SortMemoryCap = SavedCap;
    SetDiskFreeForTest(-1);
  }
  uint8_t SavedUseEms = 0;
  int32_t SavedCap = 0;
};

// The figures of a plan but the memory; no EMS manager is present, so no pages.
struct Figures {
  bool InCore;
  uint16_t MaxRecords;
  uint16_t OutputBytes;
  uint16_t InputBytes;
  uint16_t Handles;
  int64_t DiskBytes;
};

void ExpectFigures(const SortPlan& plan, const Figures& f) {
  EXPECT_EQ(plan.InCore, f.InCore);
  EXPECT_EQ(plan.MaxRecordsInMemory, f.MaxRecords);
  EXPECT_EQ(plan.OutputBufferBytes, f.OutputBytes);
  EXPECT_EQ(plan.InputBufferBytes, f.InputBytes);
  EXPECT_EQ(plan.HandlesNeeded, f.Handles);
  EXPECT_EQ(plan.DiskBytesNeeded, f.DiskBytes);
  EXPECT_EQ(plan.EmsPagesNeeded, 0);
}

struct PlanCase {
  int32_t N;
  Figures Expected;
};

TEST_F(Planning, FigureSetsForQuarterKilobyteRecordsIn400000Bytes) {
  const PlanCase cases[] = {
      {1529, {true, 1529, 136, 0, 2, 391424}},             // the records' own size
      {1530, {false, 1424, 28496, 65521, 3, 391680}},      // 2 runs
      {10000, {false, 1424, 28496, 65521, 6, 4739072}},    // 8 runs: 1-5 into 9, S = 13
      {100000, {false, 1424, 28496, 65521, 6, 34996224}},  // 71 runs
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.N);
    HeapPtr top = HeapTop();
    SortPlan plan;
    ASSERT_EQ(PlanSort(c.N, 256, plan), 0);
    EXPECT_EQ(plan.MemoryAvailable, 400000);
    ExpectFigures(plan, c.Expected);
    // The replay table is given back.
    EXPECT_EQ(HeapTop(), top);
    EXPECT_EQ(FreeListCount(), 0);
  }
}

TEST_F(Planning, FiveRunsNeedOnlyTheRecordsOwnSizeASixthAddsAMerge) {
  SortPlan plan;
  ASSERT_EQ(PlanSort(5 * 1424, 256, plan), 0);
  EXPECT_EQ(plan.HandlesNeeded, 6);
  EXPECT_EQ(plan.DiskBytesNeeded, int64_t{5 * 1424} * 256);
  ASSERT_EQ(PlanSort(5 * 1424 + 1, 256, plan), 0);
  EXPECT_EQ(plan.HandlesNeeded, 6);
  EXPECT_EQ(plan.DiskBytesNeeded, int64_t{11} * 1424 * 256);  // 6 runs + their 5-run merge
}

TEST_F(Planning, FewerThan65521RecordsCanBeInCoreMoreNever) {
  Engine.SortMemoryCap = 32000000;
  SortPlan plan;
  ASSERT_EQ(PlanSort(65520, 256, plan), 0);
  ExpectFigures(plan, {true, 65520, 65521, 0, 2, int64_t{65520} * 256});
  ASSERT_EQ(PlanSort(65521, 256, plan), 0);
  ExpectFigures(plan, {false, 65535, 65521, 65521, 2, int64_t{65521} * 256});
}

TEST_F(Planning, MemoryIsTheLargestFreeBlockWhenBelowTheCap) {
  ASSERT_TRUE(InitHeap(100000));
  Engine.SortMemoryCap = 655210;
  SortPlan plan;
  ASSERT_EQ(PlanSort(10, 256, plan), 0);
  EXPECT_EQ(plan.MemoryAvailable, LargestFreeBlock());
  EXPECT_EQ(plan.MemoryAvailable, 100000);
}

struct MemoryCase {
  int32_t Cap;
  int32_t N;
  uint8_t Status;
};

TEST_F(Planning, TooLittleMemoryAnswersOneWithZeroFigures) {
  const MemoryCase cases[] = {
      {1044, 1, 1},                 // A = 0
      {1044 + 259, 2, 1},           // A = 259: not one record beside its pointer
      // The merge's five heads take the table's place once it is given back: a table's
      // room smaller than them leaves the merge without memory.
      {1044 + 1279, 6, 1},
      {1044 + 1280, 6, 0},          // A = 1,280: four records a run
      {-1, 1, 1},
      {INT32_MIN, 1, 1},            // must not wrap into a large figure
  };
  for (const MemoryCase& c : cases) {
    SCOPED_TRACE(c.Cap);
    Engine.SortMemoryCap = c.Cap;
    SortPlan plan;
    ASSERT_EQ(PlanSort(c.N, 256, plan), c.Status);
    EXPECT_EQ(plan.MemoryAvailable, c.Cap);
    if (c.Status != 0) ExpectFigures(plan, Figures{});
  }
}

TEST_F(Planning, BufferShorterThanARecordIsNotKept) {
  Engine.SortMemoryCap = 1044 + 1280;
  SortPlan plan;
  ASSERT_EQ(PlanSort(6, 256, plan), 0);
  // 1,280 / 14 is below one record: no output buffer, no input buffers.
  ExpectFigures(plan, {false, 4, 0, 0, 3, 1536});
}

TEST_F(Planning, EmptyInputPlansAnEmptyInCoreSort) {
  for (int32_t n : {0, -5}) {
    SCOPED_TRACE(n);
    SortPlan plan;
    ASSERT_EQ(PlanSort(n, 256, plan), 0);
    ExpectFigures(plan, {true, 0, 65521, 0, 1, 0});
  }
  // Even when memory would not hold the five spare records.
  Engine.SortMemoryCap = 1044 + 100;
  SortPlan plan;
  ASSERT_EQ(PlanSort(0, 256, plan), 0);
  ExpectFigures(plan, {true, 0, 0, 0, 1, 0});
}

TEST_F(Planning, ReplayTableOverflowGivesMinusOneAtItsExactBound) {
  SortPlan plan;
  // 13,105 runs take 3,275 merges: entries up to 16,380, the table's last.
  ASSERT_EQ(PlanSort(13105 * 1424, 256, plan), 0);
  EXPECT_EQ(plan.DiskBytesNeeded, int64_t{5916549120});
  ASSERT_EQ(PlanSort(13105 * 1424 + 1, 256, plan), 0);
  EXPECT_EQ(plan.DiskBytesNeeded, -1);
  EXPECT_EQ(plan.HandlesNeeded, 6);
  EXPECT_EQ(plan.EmsPagesNeeded, 0);
  // The largest input whose runs and merges have run numbers: 52,429 runs.
  ASSERT_EQ(PlanSort(52429 * 1424, 256, plan), 0);
  EXPECT_EQ(plan.DiskBytesNeeded, -1);
  // -1 passes whatever the drive has.
  SetDiskFreeForTest(0);
  EXPECT_TRUE(CheckDiskSpace(ShortString{}, plan));
  EXPECT_EQ(FreeListCount(), 0);
}

// Every run of the input and every intermediate merge's output takes a run number of
// its own: the schedule of the merge, counted.
TEST_F(Planning, RunNumbersAreTheRunsAndTheirMerges) {
  struct Case {
    int64_t Records;
    uint16_t MaxRecords;
    int64_t Numbers;
  } cases[] = {
      {0, 10, 0},       {7, 0, 0},       {1, 10, 1},   {50, 10, 5},  // five runs: the final merge alone
      {51, 10, 7},      {90, 10, 10},    {91, 10, 12},               // 6 and 9 runs: one merge; 10: two
      {13, 1, 15},                                                    // 1-5 -> 14, 6-10 -> 15
      {int64_t{52429} * 1424, 1424, 65535}, {int64_t{52429} * 1424 + 1, 1424, 65537},
      {2147483647, 1, 2684354558},
  };
  for (const Case& c : cases) EXPECT_EQ(RunNumbersNeeded(c.Records, c.MaxRecords), c.Numbers) << c.Records;
}

// Run numbers are 16-bit: a plan whose runs and merges need more than 65,535 is refused
// as one for which memory does not suffice (more memory makes fewer, longer runs).
TEST_F(Planning, APlanThatNeedsMoreRunNumbersThanThereAreIsRefused) {
  SortPlan plan;
  ASSERT_EQ(PlanSort(52429 * 1424, 256, plan), SortOk);  // 52,429 runs and 13,106 merges
  EXPECT_EQ(plan.MaxRecordsInMemory, 1424);
  for (int32_t n : {52429 * 1424 + 1, 100000000, 2147483647}) {
    SCOPED_TRACE(n);
    ASSERT_EQ(PlanSort(n, 256, plan), SortNoMemory);
    EXPECT_EQ(plan.MemoryAvailable, 400000);
    ExpectFigures(plan, Figures{});
    EXPECT_EQ(FreeListCount(), 0);
  }
  // More memory takes the same input in fewer runs.
  Engine.SortMemoryCap = 32000000;
  ASSERT_EQ(PlanSort(100000000, 256, plan), SortOk);
  EXPECT_EQ(plan.MaxRecordsInMemory, 65535);
}

TEST_F(Planning, ThreeGigabyteInputNeitherWrapsNorIsRefused) {
  SortPlan plan;
  ASSERT_EQ(PlanSort(12000000, 256, plan), 0);
  EXPECT_FALSE(plan.InCore);
  EXPECT_EQ(plan.MaxRecordsInMemory, 1424);
  EXPECT_EQ(plan.HandlesNeeded, 6);
  EXPECT_EQ(plan.DiskBytesNeeded, int64_t{4211212288});  // 8,427 runs replayed
  SetDiskFreeForTest(int64_t{4211212288} - 1);
  EXPECT_FALSE(CheckDiskSpace(ShortString{}, plan));
  SetDiskFreeForTest(int64_t{4211212288});
  EXPECT_TRUE(CheckDiskSpace(ShortString{}, plan));
}

TEST_F(Planning, SmallReplayTableFollowsTheLargestFreeBlockRoundedToEven) {
  // One-byte records, one a run: TotalBytes is the run count. 410 runs take 102
  // merges, entries up to 512.
  ASSERT_TRUE(InitHeap(1024));
  uint16_t pages = 9, handles = 0;
  EXPECT_EQ(EstimateWorkSpace(410, false, 1, 1, pages, handles), 695);
  EXPECT_EQ(handles, 6);
  EXPECT_EQ(pages, 0);
  EXPECT_EQ(HeapTop(), HeapOrigin());
  // 1,023 free bytes make a table of 1,022 bytes: 511 entries, one too few.
  SetFreeListReserve(1);
  ASSERT_EQ(LargestFreeBlock(), 1023);
  EXPECT_EQ(EstimateWorkSpace(410, false, 1, 1, pages, handles), -1);
  EXPECT_EQ(HeapTop(), HeapOrigin());
}

TEST_F(Planning, WorkSpaceWithoutAnEmsManagerLeavesEverythingOnDisk) {
  uint16_t pages = 9, handles = 0;
  EXPECT_EQ(EstimateWorkSpace(int64_t{10000} * 256, true, 1424, 256, pages, handles), 4739072);
  EXPECT_EQ(pages, 0);
  // Less than one record: no run, the bytes themselves.
  EXPECT_EQ(EstimateWorkSpace(100, false, 1424, 256, pages, handles), 100);
  EXPECT_EQ(handles, 1);
}

struct DiskCase {
  const char* WorkDir;
  int64_t Free;       // what the current drive reports
  int64_t Needed;
  bool InCore;
  bool Passes;        // when the work drive is the current one
  uint8_t Drive = 0;  // else the drive the work directory names: it passes as far as
                      // the host's drive has room (on POSIX no letter names a drive)
};

TEST_F(Planning, DiskCheckReadsTheDriveFromTheWorkDirectory) {
  const DiskCase cases[] = {
      {"", 1000, 1000, false, true},
      {"", 1000, 1001, false, false},
      {"work\\runs", 1000, 1000, false, true},
      {"\\tmp:x", 1000, 1000, false, true},  // the first colon is elsewhere: current drive
      {":x", 1000, 1000, false, true},
      {"C:\\TMP", 1000, 10, false, false, 3},  // the drive named, not the current one
      {"c:", 1000, 10, false, false, 3},
      {"a:", 1000, 10, false, false, 1},
      {"C:\\TMP", 1000, -1, false, true},    // the replay overflowed
      {"C:\\TMP", 1000, 10, true, true},     // in core passes on any drive
      {"", 0, 5000000000, true, true},       // and on a full disk
      {"", 5000000000, 5000000000, false, true},
  };
  for (const DiskCase& c : cases) {
    SCOPED_TRACE(c.WorkDir);
    SetDiskFreeForTest(c.Free);
    SortPlan plan{};
    plan.DiskBytesNeeded = c.Needed;
    plan.InCore = c.InCore;
    bool passes = c.Drive == 0 ? c.Passes : DiskFreeBytes(c.Drive) >= c.Needed;
    EXPECT_EQ(CheckDiskSpace(MakeShort(c.WorkDir), plan), passes);
  }
}

TEST_F(Planning, DiskFreeBytesIsExactBeyond32Bits) {
  SetDiskFreeForTest(int64_t{5} << 32);
  EXPECT_EQ(DiskFreeBytes(0), int64_t{5} << 32);
  EXPECT_EQ(DiskFreeBytes(27), -1);  // past Z
#if !defined(_WIN32)
  // No letter names a drive on this host.
  EXPECT_EQ(DiskFreeBytes(1), -1);
  EXPECT_EQ(DiskFreeBytes(3), -1);
#endif
  SetDiskFreeForTest(-1);
  EXPECT_GE(DiskFreeBytes(0), 0);  // the host's own figure
}

}  // namespace
