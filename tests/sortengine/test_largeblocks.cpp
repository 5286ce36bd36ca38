// Large blocks on the heap's own bookkeeping, and the two measures of free memory.
#include "sortengine/largeblocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "platform/heap.h"
#include "platform/heaptesting.h"
#include "sortengine/sortapi.h"
#include "support/heapstate.h"

namespace {

using testsupport::Entries;
using testsupport::HeapState;
using testsupport::Range;
using testsupport::Snapshot;

HeapPtr Large(int32_t size) {
  HeapPtr p;
  AllocateLarge(p, size);
  return p;
}

void Release(HeapPtr p, int32_t size) { ReleaseLarge(p, size); }

class LargeBlocks : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(InitHeap(1 << 20)); }
  HeapPtr At(uint32_t offset) const { return HeapOrigin() + offset; }
};

// ---- allocation ----------------------------------------------------------------------

struct TopLimitCase {
  uint16_t Entries;
  uint16_t Reserve;
  uint32_t LimitFromEnd;  // the top limit, as HeapEnd - LimitFromEnd
};

TEST_F(LargeBlocks, ExactFillOfTheTopRegionSucceedsAndOneByteMoreFails) {
  // The reserve counts from the end of the heap: a table already holding that many
  // bytes leaves everything up to the table usable.
  const TopLimitCase cases[] = {
      {0, 0, 0}, {0, 16, 16}, {1, 16, 16}, {2, 16, 16}, {3, 16, 24}, {100, 16, 800},
  };
  for (const TopLimitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Entries << " entries, reserve " << c.Reserve);
    ASSERT_TRUE(InitHeap(1 << 20));
    SetHeapTop(At(4096));
    for (uint16_t i = 0; i < c.Entries; ++i) ASSERT_TRUE(PushFreeListEntry(At(16 * i), At(16 * i + 4)));
    SetFreeListReserve(c.Reserve);
    int32_t room = static_cast<int32_t>(HeapEnd() - c.LimitFromEnd - HeapTop());
    EXPECT_GE(room, LargestFreeBlock());

    HeapState before = Snapshot();
    EXPECT_EQ(Large(room + 1), NullPtr);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Large(room), At(4096));
    EXPECT_EQ(HeapTop(), HeapEnd() - c.LimitFromEnd);
    EXPECT_EQ(Entries(), before.Table);
  }
}

TEST_F(LargeBlocks, TooLongForTopAndEveryEntryGivesNullAndChangesNothing) {
  SetHeapTop(HeapEnd() - 1000);
  ASSERT_TRUE(PushFreeListEntry(At(0), At(5000)));
  ASSERT_TRUE(PushFreeListEntry(At(8000), At(9000)));
  HeapState before = Snapshot();
  EXPECT_EQ(Large(5001), NullPtr);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(LargeBlocks, SizeOfZeroOrLessGivesNull) {
  HeapState before = Snapshot();
  EXPECT_EQ(Large(0), NullPtr);
  EXPECT_EQ(Large(-1), NullPtr);
  EXPECT_EQ(Large(INT32_MIN), NullPtr);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(LargeBlocks, TopLimitBelowHeapTopLeavesOnlyTheFreeList) {
  // HeapTop reached into the reserve before the reserve was raised: the 24 bytes
  // between HeapTop and the table are not offered.
  SetHeapTop(HeapEnd() - 32);
  ASSERT_TRUE(PushFreeListEntry(At(64), At(128)));
  SetFreeListReserve(40);
  EXPECT_EQ(LargestFreeBlock(), 64);
  EXPECT_EQ(TotalFreeMemory(), 64);
  EXPECT_EQ(Large(8), At(64));
  EXPECT_EQ(HeapTop(), HeapEnd() - 32);
  EXPECT_EQ(Entries(), (std::vector<Range>{{At(72), At(128)}}));
}

TEST_F(LargeBlocks, FreeListIsSearchedFirstFitNewestFirst) {
  SetHeapTop(At(100000));
  ASSERT_TRUE(PushFreeListEntry(At(256), At(256 + 40)));   // older, fits exactly
  ASSERT_TRUE(PushFreeListEntry(At(512), At(512 + 100)));  // newer, at the bottom
  SetHeapTop(FreeListBottom() - 30);  // the top region is too short
  EXPECT_EQ(Large(40), At(512));
  EXPECT_EQ(Entries(), (std::vector<Range>{{At(552), At(612)}, {At(256), At(296)}}));
}

TEST_F(LargeBlocks, ExactFitRemovesTheEntryAndTheBottomEntryTakesItsSlot) {
  SetHeapTop(At(100000));
  ASSERT_TRUE(PushFreeListEntry(At(1000), At(1080)));  // slot 2
  ASSERT_TRUE(PushFreeListEntry(At(2000), At(2064)));  // slot 1: exactly 64
  ASSERT_TRUE(PushFreeListEntry(At(3000), At(3016)));  // slot 0: too short
  SetHeapTop(FreeListBottom());
  HeapPtr slot1 = FreeListBottom() + 8;
  EXPECT_EQ(Large(64), At(2000));
  EXPECT_EQ(FreeListBottom(), slot1);
  EXPECT_EQ(Entries(), (std::vector<Range>{{At(3000), At(3016)}, {At(1000), At(1080)}}));
}

// ---- release -------------------------------------------------------------------------

TEST_F(LargeBlocks, ReleaseAtTheTopLowersItAndLeavesTheTable) {
  HeapPtr a = Large(300);
  HeapPtr b = Large(70000);
  HeapPtr c = Large(5);
  Release(a, 300);
  ASSERT_EQ(Entries(), (std::vector<Range>{{a, b}}));
  Release(c, 5);
  EXPECT_EQ(HeapTop(), c);
  Release(b, 70000);
  // The entry ends exactly at the new top and stays an entry.
  EXPECT_EQ(HeapTop(), b);
  EXPECT_EQ(Entries(), (std::vector<Range>{{a, b}}));
}

struct MergeCase {
  const char* Order;  // release order of the blocks before B: 'A', 'C', 'Z' (a bystander)
  bool BystanderFirst; // where the bystander ends up in the table
};

TEST_F(LargeBlocks, ReleaseBetweenTwoFreeBlocksLeavesOneEntryForAllThree) {
  const MergeCase cases[] = {{"ZAC", false}, {"ZCA", false}, {"ACZ", true}, {"CAZ", true}};
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.Order);
    ASSERT_TRUE(InitHeap(1 << 20));
    HeapPtr z = Large(100);
    Large(8);
    HeapPtr a = Large(100000);
    HeapPtr b = Large(77);
    HeapPtr cc = Large(13);
    Large(8);  // keeps c off the top
    for (const char* o = c.Order; *o; ++o) {
      if (*o == 'A') Release(a, 100000);
      if (*o == 'C') Release(cc, 13);
      if (*o == 'Z') Release(z, 100);
    }
    ASSERT_EQ(FreeListCount(), 3);
    Release(b, 77);
    Range all{a, cc + 13};
    Range bystander{z, z + 100};
    std::vector<Range> expected = c.BystanderFirst ? std::vector<Range>{bystander, all}
                                                   : std::vector<Range>{all, bystander};
    EXPECT_EQ(Entries(), expected);
  }
}

TEST_F(LargeBlocks, ReleaseWithNoFreeNeighbourAddsAnEntryAtTheBottom) {
  HeapPtr a = Large(1000);
  Large(8);
  HeapPtr b = Large(3);
  Large(8);
  Release(a, 1000);
  Release(b, 3);
  EXPECT_EQ(FreeListBottom(), HeapEnd() - 16);
  EXPECT_EQ(Entries(), (std::vector<Range>{{b, b + 3}, {a, a + 1000}}));
}

TEST_F(LargeBlocks, ReleaseOfNullOrNothingChangesNothing) {
  HeapPtr a = Large(1000);
  Large(8);
  HeapState before = Snapshot();
  Release(NullPtr, 1000);
  Release(a, 0);
  Release(a, -4);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(LargeBlocks, ReleaseWithAFullTableLosesTheBlockAndTouchesNothingElse) {
  SetHeapTop(At(200000));
  for (uint32_t i = 0; i < MaxFreeListEntries; ++i) ASSERT_TRUE(PushFreeListEntry(At(16 * i), At(16 * i + 4)));
  HeapPtr big = Large(70000);
  HeapPtr odd = Large(13);
  HeapPtr next = Large(3);  // ends at the top, 16 bytes past odd's start
  HeapState before = Snapshot();
  Release(big, 70000);
  EXPECT_EQ(Snapshot(), before);
  // The ordinary release, rounding 13 up to 16, would reach the top and free `next`.
  Release(odd, 13);
  EXPECT_EQ(Snapshot(), before);
  Release(next, 3);
  EXPECT_EQ(HeapTop(), next);
}

TEST_F(LargeBlocks, ParagraphAlignedTableAndAreaReturnToTheTop) {
  // The engine's pattern: an odd-sized table block, rounded up to 16 for use, then the
  // record area; the area goes back first.
  HeapPtr start = HeapTop();
  ASSERT_NE(GetMem(24), NullPtr);
  HeapPtr before = HeapTop();
  const int32_t slots = 3000;
  HeapPtr table = Large(4 * slots + 15);
  HeapPtr area = Large(slots * 256);
  ASSERT_NE(table, NullPtr);
  ASSERT_NE(area, NullPtr);
  HeapPtr base = (table + 15) & ~HeapPtr{15};
  EXPECT_LE(base + 4u * slots, table + 4u * slots + 15);
  EXPECT_EQ(area, table + 4 * slots + 15);
  Release(area, slots * 256);
  Release(table, 4 * slots + 15);
  EXPECT_EQ(HeapTop(), before);
  EXPECT_EQ(FreeListCount(), 0);
  EXPECT_GT(before, start);
}

// ---- the measures of free memory --------------------------------------------------------

TEST_F(LargeBlocks, MeasuresCountTheUsableTopAndEveryEntry) {
  const int32_t heap = 1 << 20;
  EXPECT_EQ(LargestFreeBlock(), heap);
  EXPECT_EQ(TotalFreeMemory(), heap);
  SetFreeListReserve(16);
  EXPECT_EQ(LargestFreeBlock(), heap - 16);

  HeapPtr a = GetMem(100);
  GetMem(100);
  HeapPtr c = GetMem(2000);
  GetMem(8);
  FreeMem(a, 100);  // 104 bytes
  FreeMem(c, 2000);
  int32_t top = static_cast<int32_t>(HeapEnd() - 16 - 16 - HeapTop());  // two entries + reserve
  EXPECT_EQ(LargestFreeBlock(), top);
  EXPECT_EQ(TotalFreeMemory(), top + 104 + 2000);

  // A top too short for the reserve leaves only the entries.
  SetHeapTop(FreeListBottom() - 8);
  EXPECT_EQ(LargestFreeBlock(), 2000);
  EXPECT_EQ(TotalFreeMemory(), 2104);
}

TEST_F(LargeBlocks, ReserveNeverPushesTheUsableTopBelowTheLast64K) {
  ASSERT_TRUE(PushFreeListEntry(At(0), At(8)));
  ASSERT_TRUE(PushFreeListEntry(At(16), At(24)));
  SetHeapTop(At(1024));
  SetFreeListReserve(65535);
  EXPECT_EQ(LargestFreeBlock(), static_cast<int32_t>(HeapEnd() - 65536 - HeapTop()));
}

TEST_F(LargeBlocks, SmallestHeapMeasures) {
  ASSERT_TRUE(InitHeap(MinHeapBytes));
  SetFreeListReserve(16);
  EXPECT_EQ(LargestFreeBlock(), 1008);
  EXPECT_EQ(TotalFreeMemory(), 1008);
  HeapPtr a = GetMem(8);
  GetMem(8);
  FreeMem(a, 8);  // one entry: the ordinary limit is now 24 bytes below the end
  EXPECT_EQ(LargestFreeBlock(), 1024 - 24 - 16);
  ASSERT_NE(GetMem(1024 - 24 - 16), NullPtr);
  EXPECT_EQ(LargestFreeBlock(), 8);
  EXPECT_EQ(TotalFreeMemory(), 8);
  // A large block still reaches the reserve, counted from the end, above the table.
  EXPECT_EQ(Large(9), NullPtr);
  HeapPtr top = HeapTop();
  EXPECT_EQ(Large(8), top);
  EXPECT_EQ(HeapTop(), HeapEnd() - 16);
}

// ---- a random mix of both allocators ----------------------------------------------------

struct Live {
  HeapPtr Start;
  uint32_t Size;  // bytes the heap set aside
  bool IsLarge;
  uint8_t Fill;
};

// A block given back that touches neither the top nor a free block, when the table
// has no room for another entry, is lost.
bool WillBeLost(HeapPtr start, HeapPtr end) {
  if (end == HeapTop()) return false;
  for (const Range& e : Entries()) {
    if (e.first == end || e.second == start) return false;
  }
  return FreeListCount() == MaxFreeListEntries ||
         static_cast<int64_t>(FreeListBottom()) - 8 < static_cast<int64_t>(HeapTop());
}

// Every byte of the region is exactly one of: a block in use, a lost block, a free
// entry, the top region, or the table.
void ExpectTiling(const std::vector<Live>& live, const std::vector<Range>& lost) {
  std::vector<Range> parts = lost;
  for (const Live& b : live) parts.emplace_back(b.Start, b.Start + b.Size);
  for (const Range& e : Entries()) {
    EXPECT_LE(e.second, HeapTop());
    if (e.second > e.first) parts.push_back(e);
  }
  parts.emplace_back(HeapTop(), HeapEnd());  // top region and table
  std::sort(parts.begin(), parts.end());
  HeapPtr cursor = HeapOrigin();
  for (const Range& p : parts) {
    ASSERT_EQ(p.first, cursor) << "gap or overlap";
    cursor = p.second;
  }
  EXPECT_EQ(cursor, HeapEnd());
}

TEST_F(LargeBlocks, MixedUseKeepsEveryByteAccountedForAndTheLargestBlockAvailable) {
  std::mt19937 rng(20240611);
  auto next = [&rng] { return static_cast<uint32_t>(rng()); };
  std::vector<Live> live;
  std::vector<Range> lost;
  auto giveBack = [&](const Live& b) {
    if (WillBeLost(b.Start, b.Start + b.Size)) lost.emplace_back(b.Start, b.Start + b.Size);
    if (b.IsLarge) {
      Release(b.Start, static_cast<int32_t>(b.Size));
    } else {
      FreeMem(b.Start, b.Size);
    }
  };
  uint8_t fill = 0;
  auto add = [&](HeapPtr p, uint32_t size, bool isLarge) {
    live.push_back({p, size, isLarge, ++fill});
    for (uint32_t k = 0; k < size; k += 97) HeapBytes(p)[k] = fill;
  };
  uint16_t mostEntries = 0;
  int tight = 0;
  for (int step = 0; step < 20000; ++step) {
    uint32_t choice = next() % 10;
    if (choice < 3) {
      uint32_t size = 1 + next() % 3000;
      HeapPtr p = GetMem(size);
      if (p != NullPtr) add(p, (size + 7) & ~7u, false);
    } else if (choice < 5) {
      int32_t size = 1 + static_cast<int32_t>(next() % 90000);
      HeapPtr p = Large(size);
      if (p != NullPtr) add(p, static_cast<uint32_t>(size), true);
    } else if (!live.empty() && choice < 9) {
      size_t i = next() % live.size();
      const Live& b = live[i];
      for (uint32_t k = 0; k < b.Size; k += 97) ASSERT_EQ(HeapBytes(b.Start)[k], b.Fill);
      giveBack(b);
      live.erase(live.begin() + static_cast<long>(i));
    } else {
      SetFreeListReserve((next() % 2) ? 16 : 0);
      // Whatever the state, a block as long as the largest free block is granted.
      int32_t largest = LargestFreeBlock();
      if (largest > 0) {
        HeapPtr p = Large(largest);
        ASSERT_NE(p, NullPtr) << "step " << step;
        Release(p, largest);
      }
    }
    ASSERT_NO_FATAL_FAILURE(ExpectTiling(live, lost));
    if (FreeListCount() > mostEntries) mostEntries = FreeListCount();
    if (LargestFreeBlock() < 90000) ++tight;
  }
  // The mix really fragmented the heap and ran it short.
  EXPECT_GT(mostEntries, 20);
  EXPECT_GT(tight, 100);
  // Everything given back: only free entries, the top region and the table remain.
  std::shuffle(live.begin(), live.end(), rng);
  for (const Live& b : live) giveBack(b);
  ASSERT_NO_FATAL_FAILURE(ExpectTiling({}, lost));
}

TEST(LinearAddresses, DistanceIsSymmetric) {
  EXPECT_EQ(AddressDistance(100, 40), 60u);
  EXPECT_EQ(AddressDistance(40, 100), 60u);
  EXPECT_EQ(NormalisePointer(LinearAddress(12345)), 12345u);
}

}  // namespace
