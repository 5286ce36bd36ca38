// What the plan promises, the sort keeps: for a heap of any size, RunSort runs out of
// memory exactly when PlanSort says it would, and a sort never has more of the heap
// out at once than the memory its plan was made with. Heaps are tried in steps of 16
// bytes around every figure where the plan changes (its verdict, the table's size, the
// buffers' clamps, in core or not, the merge's larger reads) and at random elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "platform/emm.h"
#include "platform/heap.h"
#include "sortengine/planning.h"
#include "sortengine/sortapi.h"

namespace {

constexpr uint16_t Size = 256;            // the front end's record
constexpr int32_t FrontEndMargin = 50000; // what the front end keeps from the sort's cap
constexpr uint32_t Step = 16;

struct Records {
  std::vector<uint8_t> Bytes;  // the records put, back to back
  std::vector<uint8_t> Got;    // the records the output callback took
  size_t Next = 0;
};
Records Data;

void PutAll() {
  for (Data.Next = 0; Data.Next * Size < Data.Bytes.size(); ++Data.Next)
    if (!PutRecord(Data.Bytes.data() + Data.Next * Size)) return;
}

void GetAll() {
  uint8_t r[Size];
  while (GetRecord(r)) Data.Got.insert(Data.Got.end(), r, r + Size);
}

bool Less(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, Size) < 0; }

// `n` records of random bytes; some share long prefixes, some are equal.
void MakeRecords(int32_t n, uint32_t seed) {
  std::mt19937 random(seed);
  Data.Bytes.assign(static_cast<size_t>(n) * Size, 0);
  for (int32_t i = 0; i < n; ++i) {
    uint8_t* r = Data.Bytes.data() + static_cast<size_t>(i) * Size;
    int shared = static_cast<int>(random() % 8);
    for (int k = 0; k < Size; ++k) r[k] = k < shared ? 'a' : static_cast<uint8_t>(random() % 4 + 'a');
    if (i > 0 && random() % 10 == 0) std::memcpy(r, r - Size, Size);
  }
}

// The set-up of one heap: `heap` bytes, the cap a heap of that size gives the sort
// less `margin` (the front end keeps 50,000; none at all is the sharpest test).
void SetHeap(uint32_t heap, int32_t margin) {
  ASSERT_TRUE(InitHeap(heap));
  Engine.SortMemoryCap = LargestFreeBlock() - margin;
}

// The plan for `n` records in a heap of `heap` bytes, made in a heap large enough for
// any of them: a fresh heap's largest block is its size, and the cap is what binds.
uint8_t PlanFor(int32_t n, uint32_t heap, int32_t margin, SortPlan& plan) {
  Engine.SortMemoryCap = static_cast<int32_t>(heap) - margin;
  return PlanSort(n, Size, plan);
}

// Whether the merge of this plan reads in larger pieces than planned: its input
// buffers and heads fit where the table was.
bool LargerReads(const SortPlan& plan) {
  return !plan.InCore && plan.InputBufferBytes > 0 &&
         MergeMemory(MergeInputBufferBytes, Size) <= TableRoom(plan, Size, Engine.UseEms != 0);
}

// The figures of a plan that change where the run changes its way: the verdict, in
// core or not, each buffer at none or at its clamp, the first table sizes, the
// handles (the runs up to six), the merge's larger reads.
bool SameShape(const SortPlan& a, uint8_t va, const SortPlan& b, uint8_t vb) {
  auto clamp = [](uint16_t bytes) { return bytes == 0 ? 0 : bytes == 65521 ? 2 : 1; };
  return va == vb && a.InCore == b.InCore && clamp(a.OutputBufferBytes) == clamp(b.OutputBufferBytes) &&
         clamp(a.InputBufferBytes) == clamp(b.InputBufferBytes) && a.HandlesNeeded == b.HandlesNeeded &&
         LargerReads(a) == LargerReads(b) &&
         std::min<uint16_t>(a.MaxRecordsInMemory, 9) == std::min<uint16_t>(b.MaxRecordsInMemory, 9);
}

// Heaps from `low` to `high` where the plan for `n` records changes shape, each with
// the heaps in steps of 16 around it.
std::set<uint32_t> HeapsAroundChanges(int32_t n, uint32_t low, uint32_t high, int32_t margin, uint32_t around) {
  std::set<uint32_t> heaps;
  EXPECT_TRUE(InitHeap(high + 65536));
  SortPlan before;
  uint8_t verdictBefore = PlanFor(n, low, margin, before);
  for (uint32_t heap = low + Step; heap <= high; heap += Step) {
    SortPlan plan;
    uint8_t verdict = PlanFor(n, heap, margin, plan);
    if (!SameShape(plan, verdict, before, verdictBefore)) {
      for (uint32_t h = heap - around; h <= heap + around; h += Step) heaps.insert(h);
    }
    before = plan;
    verdictBefore = verdict;
  }
  return heaps;
}

// Sorts the records in a heap of `heap` bytes and holds the run to its plan.
void ExpectThePlanKept(uint32_t heap, int32_t margin) {
  SCOPED_TRACE(::testing::Message() << "heap " << heap << ", margin " << margin);
  int32_t n = static_cast<int32_t>(Data.Bytes.size() / Size);
  SetHeap(heap, margin);
  SortPlan plan;
  uint8_t verdict = PlanSort(n, Size, plan);
  Data.Got.clear();
  ResetHeapPeak();
  uint32_t before = HeapBytesInUse();
  uint8_t status = RunSort(n, Size, ShortString{}, PutAll, Less, GetAll);
  if (verdict != SortOk) {
    EXPECT_EQ(status, verdict);
    return;
  }
  ASSERT_EQ(status, SortOk) << "the plan said yes: " << plan.MaxRecordsInMemory << " records in memory";
  EXPECT_LE(HeapPeakInUse() - before, static_cast<uint32_t>(plan.MemoryAvailable));
  EXPECT_EQ(HeapBytesInUse(), before);
  std::vector<uint8_t> want = Data.Bytes;
  std::vector<std::vector<uint8_t>> rows;
  for (size_t i = 0; i < want.size(); i += Size) rows.emplace_back(want.begin() + i, want.begin() + i + Size);
  std::sort(rows.begin(), rows.end());
  want.clear();
  for (const auto& r : rows) want.insert(want.end(), r.begin(), r.end());
  EXPECT_TRUE(Data.Got == want);
}

class PlanFits : public ::testing::TestWithParam<uint16_t> {
 protected:
  void SetUp() override {
    Engine.UseEms = GetParam() > 0 ? 1 : 0;
    ASSERT_TRUE(InitEmm(GetParam()));
  }
  void TearDown() override {
    InitEmm(0);
    ASSERT_TRUE(InitHeap(DefaultHeapBytes));
    Engine.SortMemoryCap = DefaultSortMemoryCap;
    Engine.UseEms = 1;
  }
};

// `n` records at every heap from `low` to `high` (above the margin) where the plan
// changes, in steps of 16 around it, and at 60 heaps drawn at random between.
void TryHeaps(int32_t n, uint32_t low, uint32_t high, int32_t margin, uint32_t seed) {
  MakeRecords(n, seed);
  std::mt19937 random(seed);
  uint32_t from = static_cast<uint32_t>(margin) + low;
  uint32_t to = static_cast<uint32_t>(margin) + high;
  std::set<uint32_t> heaps = HeapsAroundChanges(n, from, to, margin, 8 * Step);
  for (int i = 0; i < 60; ++i) heaps.insert(from + static_cast<uint32_t>(random() % (to - from)) / Step * Step);
  for (uint32_t heap : heaps) {
    ExpectThePlanKept(heap, margin);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// The smallest heaps with 200 records (a run of a few records), larger ones with 1,500
// (in core from about 440 KB); the front end's margin, and none.
TEST_P(PlanFits, RunOutOfMemoryExactlyWhenThePlanSaysSo) {
  for (int32_t margin : {FrontEndMargin, 0}) {
    TryHeaps(200, 1024, 60000, margin, GetParam() + 1u);
    if (HasFatalFailure()) return;
    TryHeaps(1500, 60000, 500000, margin, GetParam() + 2u);
    if (HasFatalFailure()) return;
  }
}

// Record counts of every size at heaps drawn at random: the band where one figure is
// near its limit and another is not is found without looking for it.
TEST_P(PlanFits, RandomCountsAndHeaps) {
  std::mt19937 random(GetParam() + 99u);
  for (int i = 0; i < 60; ++i) {
    int32_t n = 1 + static_cast<int32_t>(random() % 4000);
    MakeRecords(n, static_cast<uint32_t>(i));
    uint32_t heap = FrontEndMargin + 1024 + static_cast<uint32_t>(random() % 1500000) / Step * Step;
    ExpectThePlanKept(heap, FrontEndMargin);
    if (HasFatalFailure()) return;
  }
}

// Without expanded memory every run is on disk; with 64 pages (1 MB) the first runs
// go there.
INSTANTIATE_TEST_SUITE_P(Ems, PlanFits, ::testing::Values(uint16_t{0}, uint16_t{64}),
                         [](const auto& p) { return p.param == 0 ? std::string("NoEms") : std::string("Ems"); });

}  // namespace
