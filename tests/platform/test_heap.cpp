// The heap region, its free-list table and the ordinary allocator.
#include "platform/heap.h"
#include "platform/environment.h"
#include "platform/heaptesting.h"
#include "support/heapstate.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using testsupport::Entries;
using testsupport::HeapState;
using testsupport::Range;
using testsupport::Snapshot;

// Checks a heap region that is used from both ends: blocks rise from HeapOrigin to HeapTop, while
// eight-byte free-list entries grow down from HeapEnd to FreeListBottom. GetMem and FreeMem move
// space between blocks and entries, and the reserve limits how far the top may rise. This state is
// global, so SetUp gives each fixture test a fresh 1 MB region, and a test that needs another size
// calls InitHeap again. Calls that must change nothing are checked by comparing Snapshot before
// and after.
class HeapTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(InitHeap(1 << 20)); }
};

// ---- the region ---------------------------------------------------------------------

TEST_F(HeapTest, InitHeapGivesAnEmptyRegionWhoseBytesAreUsable) {
  EXPECT_EQ(HeapOrigin(), 16u);
  EXPECT_EQ(HeapEnd(), 16u + (1u << 20));
  EXPECT_EQ(HeapTop(), HeapOrigin());
  EXPECT_EQ(FreeListBottom(), HeapEnd());
  EXPECT_EQ(FreeListReserve(), 0);
  EXPECT_EQ(FreeListCount(), 0);
  HeapBytes(HeapOrigin())[0] = 0x5A;
  HeapBytes(HeapEnd() - 1)[0] = 0xA5;
  EXPECT_EQ(HeapBytes(HeapOrigin())[0], 0x5A);
  EXPECT_EQ(HeapBytes(HeapEnd() - 1) - HeapBytes(HeapOrigin()), (1 << 20) - 1);
}

TEST_F(HeapTest, InitHeapAgainStartsOverWithFreshBytes) {
  HeapPtr p = GetMem(100);
  HeapBytes(p)[0] = 7;
  // Together with the written byte, the raised top and the reserve, this entry leaves every part
  // of the state changed, so the second InitHeap has something to reset.
  ASSERT_TRUE(PushFreeListEntry(HeapTop() - 8, HeapTop() - 4));
  SetFreeListReserve(16);
  ASSERT_TRUE(InitHeap(4096));
  EXPECT_EQ(HeapEnd() - HeapOrigin(), 4096u);
  EXPECT_EQ(HeapTop(), HeapOrigin());
  EXPECT_EQ(FreeListBottom(), HeapEnd());
  EXPECT_EQ(FreeListReserve(), 0);
  EXPECT_EQ(HeapBytes(HeapOrigin())[0], 0);
}

TEST_F(HeapTest, RegionEndsOnSixteenBytesSoTableEntriesAreAligned) {
  // The end is rounded down, not the size alone: 16 + 1031 = 1047 drops to 1040, which leaves 1024
  // bytes.
  ASSERT_TRUE(InitHeap(1031));
  EXPECT_EQ(HeapEnd() - HeapOrigin(), 1024u);
  EXPECT_EQ(HeapEnd() % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(HeapBytes(HeapEnd())) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(HeapBytes(HeapOrigin())) % 16, 0u);
}

TEST_F(HeapTest, InitHeapRefusesSizesOutsideTheRangeAndKeepsTheOldHeap) {
  HeapPtr p = GetMem(64);
  HeapState before = Snapshot();
  EXPECT_FALSE(InitHeap(MinHeapBytes - 1));
  // The cast makes the addition unsigned, so one past the maximum cannot overflow a signed type.
  EXPECT_FALSE(InitHeap(static_cast<uint32_t>(MaxHeapBytes) + 1));
  EXPECT_EQ(Snapshot(), before);
  HeapBytes(p)[63] = 1;  // the old region is still mapped
}

struct EnvCase {
  std::optional<std::string> Value;
  bool Valid;
  uint32_t Bytes;
};

TEST(HeapEnvironment, VekheapIsExactlyADecimalByteCountInRange) {
  const char* saved = std::getenv("VEKHEAP");
  // Copied into a string because setenv and unsetenv may invalidate the pointer that getenv
  // returned.
  std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
  const EnvCase cases[] = {
      {std::nullopt, true, DefaultHeapBytes},
      {"1024", true, 1024},
      {"01024", true, 1024},
      {"2147483647", true, 2147483647u},
      {"33554432", true, 33554432},
      {"1023", false, 0},
      {"0", false, 0},
      {"2147483648", false, 0},
      {"99999999999999999999999", false, 0},
      {"", false, 0},
      {" 1024", false, 0},
      {"1024 ", false, 0},
      {"+1024", false, 0},
      {"-1024", false, 0},
      {"1e6", false, 0},
      {"64K", false, 0},
  };
  for (const EnvCase& c : cases) {
    if (c.Value) {
      setenv("VEKHEAP", c.Value->c_str(), 1);
    } else {
      unsetenv("VEKHEAP");
    }
    // No case expects 12345, so a valid case passes only if the call stores its result.
    uint32_t bytes = 12345;
    SCOPED_TRACE(c.Value.value_or("(unset)"));
    EXPECT_EQ(HeapBytesFromEnvironment(bytes), c.Valid);
    if (c.Valid) {
      EXPECT_EQ(bytes, c.Bytes);
    }
  }
  // The environment belongs to the whole process, so later tests must find it as it was.
  if (restore) {
    setenv("VEKHEAP", restore->c_str(), 1);
  } else {
    unsetenv("VEKHEAP");
  }
}

// ---- the free-list table --------------------------------------------------------------

TEST_F(HeapTest, TableGrowsDownFromTheEndAndRemovalMovesTheBottomEntry) {
  // The top is set by hand so that the ranges below lie under it; no block is allocated.
  SetHeapTop(HeapOrigin() + 4096);
  ASSERT_TRUE(PushFreeListEntry(HeapOrigin() + 0, HeapOrigin() + 10));    // oldest
  ASSERT_TRUE(PushFreeListEntry(HeapOrigin() + 100, HeapOrigin() + 110));
  ASSERT_TRUE(PushFreeListEntry(HeapOrigin() + 200, HeapOrigin() + 210));  // newest
  EXPECT_EQ(FreeListBottom(), HeapEnd() - 24);
  // The entries live in the region's last bytes.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(FreeListAt(0)), HeapBytes(HeapEnd() - 24));
  EXPECT_EQ(Entries(), (std::vector<Range>{{HeapOrigin() + 200, HeapOrigin() + 210},
                                           {HeapOrigin() + 100, HeapOrigin() + 110},
                                           {HeapOrigin() + 0, HeapOrigin() + 10}}));
  // Index 0 is the newest entry, so 2 is the oldest. The bottom entry (200..210) moves into its
  // slot and the bottom rises by 8, which changes the order of the table.
  RemoveFreeListEntry(2);
  EXPECT_EQ(FreeListBottom(), HeapEnd() - 16);
  EXPECT_EQ(Entries(), (std::vector<Range>{{HeapOrigin() + 100, HeapOrigin() + 110},
                                           {HeapOrigin() + 200, HeapOrigin() + 210}}));
  // Here the removed entry is the bottom one itself, so nothing has to move.
  RemoveFreeListEntry(0);
  EXPECT_EQ(Entries(), (std::vector<Range>{{HeapOrigin() + 200, HeapOrigin() + 210}}));
}

TEST_F(HeapTest, PushStopsAtHeapTop) {
  // Leaves 16 bytes above the top, room for exactly two entries.
  SetHeapTop(HeapEnd() - 16);
  EXPECT_TRUE(PushFreeListEntry(HeapOrigin(), HeapOrigin() + 8));
  EXPECT_TRUE(PushFreeListEntry(HeapOrigin() + 16, HeapOrigin() + 24));  // down to HeapTop itself
  EXPECT_EQ(FreeListBottom(), HeapTop());
  EXPECT_FALSE(PushFreeListEntry(HeapOrigin() + 32, HeapOrigin() + 40));
  EXPECT_EQ(FreeListCount(), 2);
}

TEST_F(HeapTest, TableHoldsAtMost8191Entries) {
  // The top stays far below the table, so the refusal after the loop comes from the entry count
  // and not from lack of space.
  SetHeapTop(HeapOrigin() + 200000);
  for (uint32_t i = 0; i < MaxFreeListEntries; ++i)
    ASSERT_TRUE(PushFreeListEntry(HeapOrigin() + 16 * i, HeapOrigin() + 16 * i + 8));
  // 8191 entries of 8 bytes take 65528 bytes, one entry short of 64 KB.
  EXPECT_EQ(FreeListBottom(), HeapEnd() - 65528);
  EXPECT_FALSE(PushFreeListEntry(HeapOrigin() + 190000, HeapOrigin() + 190008));
  EXPECT_EQ(FreeListCount(), MaxFreeListEntries);
}

// The distance from the end is 8 bytes per entry plus the reserve, cut to 65536 where the region
// is larger than that. Three entries and a reserve of 16 give 24 + 16 = 40.
struct LimitCase {
  uint32_t HeapBytes;
  uint16_t Entries;
  uint16_t Reserve;
  int64_t FromEnd;  // expected limit, as HeapEnd - FromEnd
};

TEST(HeapOrdinaryLimit, ReserveCountsBelowTheTableButNotBelowTheLast64K) {
  const LimitCase cases[] = {
      {1 << 20, 0, 0, 0},
      {1 << 20, 0, 16, 16},
      {1 << 20, 3, 16, 24 + 16},
      {1 << 20, 0, 65535, 65535},
      {1 << 20, 2, 65535, 65536},  // 16 + 65535 would reach below the 64 KB window
      {1024, 0, 16, 16},           // window below the origin: the reserve rules
      {1024, 4, 100, 32 + 100},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.HeapBytes << "/" << c.Entries << "/" << c.Reserve);
    ASSERT_TRUE(InitHeap(c.HeapBytes));
    for (uint16_t i = 0; i < c.Entries; ++i) ASSERT_TRUE(PushFreeListEntry(HeapOrigin() + 8 * i, HeapOrigin() + 8 * i + 4));
    SetFreeListReserve(c.Reserve);
    EXPECT_EQ(OrdinaryTopLimit(), static_cast<int64_t>(HeapEnd()) - c.FromEnd);
  }
}

// ---- the ordinary allocator ------------------------------------------------------------

TEST_F(HeapTest, GetMemRoundsToEightAndTakesFromTheTop) {
  // The sizes 1, 9 and 16 take 8, 16 and 16 bytes, so the blocks start at 0, 8 and 24 and the top
  // ends at 40.
  HeapPtr a = GetMem(1);
  HeapPtr b = GetMem(9);
  HeapPtr c = GetMem(16);
  EXPECT_EQ(a, HeapOrigin());
  EXPECT_EQ(b, HeapOrigin() + 8);
  EXPECT_EQ(c, HeapOrigin() + 24);
  EXPECT_EQ(HeapTop(), HeapOrigin() + 40);
  HeapPtr big = GetMem(MaxOrdinaryBlock);
  EXPECT_EQ(big, HeapOrigin() + 40);
  EXPECT_EQ(HeapTop(), HeapOrigin() + 40 + 65528);
}

TEST_F(HeapTest, GetMemRefusesSizesOutsideOneTo65521) {
  HeapState before = Snapshot();
  EXPECT_EQ(GetMem(0), NullPtr);
  // 65522 would round up to the same 65528 as 65521, so the limit applies to the size asked for,
  // before rounding.
  EXPECT_EQ(GetMem(MaxOrdinaryBlock + 1u), NullPtr);
  EXPECT_EQ(GetMem(1u << 20), NullPtr);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(HeapTest, FreedBlocksAreReusedFirstFitNewestFirstFromTheirLowEnd) {
  HeapPtr a = GetMem(32);
  // A live block between a and c keeps their holes from merging. The one after c keeps it off the
  // top, where freeing it would lower the top instead of adding an entry.
  GetMem(8);
  HeapPtr c = GetMem(64);
  GetMem(8);
  FreeMem(a, 32);
  FreeMem(c, 64);  // newest entry
  EXPECT_EQ(Entries(), (std::vector<Range>{{c, c + 64}, {a, a + 32}}));
  HeapPtr top = HeapTop();

  // 20 rounds to 24, which leaves 40 bytes of c's hole.
  EXPECT_EQ(GetMem(20), c);        // the newest entry fits: cut from its low end
  EXPECT_EQ(Entries(), (std::vector<Range>{{c + 24, c + 64}, {a, a + 32}}));
  EXPECT_EQ(GetMem(32), c + 24);   // still first in the table, though a fits exactly
  // Only 8 bytes of c's hole are left, so the search goes on to a.
  EXPECT_EQ(GetMem(32), a);        // exact fit: the entry leaves the table
  EXPECT_EQ(Entries(), (std::vector<Range>{{c + 56, c + 64}}));
  EXPECT_EQ(GetMem(16), top);      // no entry long enough: from the top
}

TEST_F(HeapTest, FreeMemMergesNeighboursAndLowersTheTop) {
  HeapPtr a = GetMem(16);
  HeapPtr b = GetMem(16);
  HeapPtr c = GetMem(16);
  HeapPtr d = GetMem(16);
  FreeMem(a, 16);
  FreeMem(c, 16);
  ASSERT_EQ(FreeListCount(), 2);
  FreeMem(b, 16);  // touches both: one entry a..d
  EXPECT_EQ(Entries(), (std::vector<Range>{{a, d}}));
  FreeMem(d, 16);  // ends at the top: the top comes down; the entry stays
  EXPECT_EQ(HeapTop(), d);
  EXPECT_EQ(Entries(), (std::vector<Range>{{a, d}}));
  // The entry a..d is 48 bytes long, an exact fit, so it is used up before the top is raised.
  EXPECT_EQ(GetMem(48), a);
  EXPECT_EQ(FreeListCount(), 0);
}

TEST_F(HeapTest, FreeMemOfNothingChangesNothing) {
  GetMem(40);
  HeapState before = Snapshot();
  FreeMem(NullPtr, 40);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(HeapTest, TopAllocationKeepsTheReserveFreeForTheTable) {
  ASSERT_TRUE(InitHeap(1024));
  SetFreeListReserve(16);
  // The reserve leaves 1024 - 16 = 1008 bytes, and 1009 rounds up to 1016.
  EXPECT_EQ(GetMem(1009), NullPtr);
  HeapPtr p = GetMem(1008);
  EXPECT_EQ(p, HeapOrigin());
  EXPECT_EQ(GetMem(1), NullPtr);
  FreeMem(p, 1008);
  EXPECT_EQ(HeapTop(), HeapOrigin());
}

TEST_F(HeapTest, SmallestHeapCanBeFilledAndEmptied) {
  ASSERT_TRUE(InitHeap(MinHeapBytes));
  EXPECT_EQ(GetMem(1025), NullPtr);
  HeapPtr a = GetMem(512);
  HeapPtr b = GetMem(512);
  ASSERT_NE(b, NullPtr);
  EXPECT_EQ(HeapTop(), HeapEnd());
  EXPECT_EQ(GetMem(1), NullPtr);
  FreeMem(a, 512);  // no room at all for an entry: the block is lost
  EXPECT_EQ(FreeListCount(), 0);
  // b ends at the top, so freeing it needs no entry. The top stops at b, because no entry records
  // that a is free.
  FreeMem(b, 512);
  EXPECT_EQ(HeapTop(), b);
  EXPECT_EQ(GetMem(512), b);
}

TEST_F(HeapTest, FreeMemWithAFullTableLosesOnlyThatBlock) {
  // 16385 blocks of 8; freeing every even one makes 8192 isolated holes, one too many.
  std::vector<HeapPtr> blocks;
  for (int i = 0; i < 16385; ++i) blocks.push_back(GetMem(8));
  ASSERT_NE(blocks.back(), NullPtr);
  // Frees blocks 0, 2, ... 16380, which makes 8191 holes with a live block between neighbours.
  for (int i = 0; i < 16382; i += 2) FreeMem(blocks[i], 8);
  ASSERT_EQ(FreeListCount(), MaxFreeListEntries);
  HeapState before = Snapshot();
  // Blocks 16381 and 16383 are still live and 16384 holds the top, so this block can neither merge
  // nor lower the top. It needs an entry, and there is none.
  FreeMem(blocks[16382], 8);
  EXPECT_EQ(Snapshot(), before);
  // A block next to a hole still joins it without a new entry.
  FreeMem(blocks[16381], 8);
  EXPECT_EQ(FreeListCount(), MaxFreeListEntries);
  EXPECT_EQ(FreeListAt(0)->Start, blocks[16380]);
  // The hole ends where 16382 starts: that block was lost, so it cannot join although it was
  // freed.
  EXPECT_EQ(FreeListAt(0)->End, blocks[16382]);
}

}  // namespace
