// The in-memory table: its two large blocks, the slots pointing into the record area,
// and the iterative quicksort over the slots' pointers.
#include "sortengine/table.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "sortengine/enginestate.h"
#include "sortengine/enginetesting.h"
#include "sortengine/largeblocks.h"
#include "sortengine/settings.h"

namespace {

inline int32_t TableBytes() { return SlotPointerBytes * static_cast<int32_t>(Sorter.MaxRecords); }
inline int32_t AreaBytes() {
  return static_cast<int32_t>(Sorter.MaxRecords) * static_cast<int32_t>(Sorter.RecordSize);
}

// The comparisons with the pivot that the prefixes leave open (or all of them, without
// prefixes). Each partition meets the pivot's own slot, and a record never sorts before
// itself: that answer needs no LessFunc. Kept out of line, so that the scans around
// them keep their figures in registers.
[[gnu::noinline]] bool SlotBeforePivot(HeapPtr record) {  // Less(record, pivot)
  const SortTable& t = Sorter.Table;
  return record != t.PivotPtr && Sorter.Less(t.AreaHost + (record - t.Area), t.PivotHost);
}
[[gnu::noinline]] bool PivotBeforeSlot(HeapPtr record) {  // Less(pivot, record)
  const SortTable& t = Sorter.Table;
  return record != t.PivotPtr && Sorter.Less(t.PivotHost, t.AreaHost + (record - t.Area));
}

// Iterative quicksort with an explicit stack. The shorter part is always worked first
// and the longer one pushed, so at most 16 ranges wait for 65,535 slots. Records equal
// to the pivot stop both scans and are exchanged, which spreads runs of equal records
// over both parts and keeps the depth bounded. The pivot is compared where it lies: the
// sort moves pointers only, so the pivot's record stays unchanged for the partition.
// The scans never leave L..R: the pivot, and after an exchange the record just placed,
// stops them.
//
// The sort is written once for what it orders (Keys): the slots' records (SlotKeys),
// or stand-ins of them that compare as they do (RankKeys). Keys answers TakePivot(k),
// the pivot at slot k; Before(i), whether slot i sorts before the pivot; After(j),
// whether the pivot sorts before slot j; Exchange(i, j).
template <class Keys>
void QuickSortOf(Keys& keys, uint16_t left, uint16_t right) {
  uint16_t stackLeft[QuickSortStackDepth];
  uint16_t stackRight[QuickSortStackDepth];
  int count = 0;
  stackLeft[count] = left;
  stackRight[count] = right;
  ++count;
  while (count > 0) {
    --count;
    uint32_t L = stackLeft[count];
    uint32_t R = stackRight[count];
    while (L < R) {
      keys.TakePivot(L + SortRandom(static_cast<uint16_t>(R - L)));
      uint32_t i = L;
      uint32_t j = R;
      do {
        while (keys.Before(i)) ++i;
        while (keys.After(j)) --j;
        assert(i >= L && i <= R && j >= L && j <= R);  // the scans are unguarded
        if (i <= j) {
          if (i != j) keys.Exchange(i, j);
          if (i != MaxTableSlots) ++i;
          if (j != 0) --j;
        }
      } while (i <= j);
      // The two partitions' lengths less one, signed: an empty one gives -1.
      int32_t leftPart = static_cast<int32_t>(j) - static_cast<int32_t>(L);
      int32_t rightPart = static_cast<int32_t>(R) - static_cast<int32_t>(i);
      assert(count < QuickSortStackDepth);  // the shorter part first bounds the stack
      if (leftPart < rightPart) {
        if (i < R) {
          stackLeft[count] = static_cast<uint16_t>(i);
          stackRight[count] = static_cast<uint16_t>(R);
          ++count;
        }
        R = j;
      } else {
        if (L < j) {
          stackLeft[count] = static_cast<uint16_t>(L);
          stackRight[count] = static_cast<uint16_t>(j);
          ++count;
        }
        L = i;
      }
    }
  }
}

// The slots' records. With prefixes, slot s's prefix is Scratch.SlotPrefix[s - 1] and
// moves with its pointer; a scan then settles most steps on the prefixes alone.
template <bool Prefixed>
struct SlotKeys {
  HeapPtr* Slots;
  uint64_t* Prefix;
  uint64_t PivotPrefix;
  void TakePivot(uint32_t k) {
    SortTable& table = Sorter.Table;
    table.PivotPtr = Slots[k - 1];
    table.PivotHost = table.AreaHost + (table.PivotPtr - table.Area);
    if constexpr (Prefixed) PivotPrefix = Prefix[k - 1];
  }
  bool Before(uint32_t i) const {  // Less(record of slot i, pivot)
    if constexpr (Prefixed) {
      uint64_t p = Prefix[i - 1];
      if (p != PivotPrefix) return p < PivotPrefix;
    }
    return SlotBeforePivot(Slots[i - 1]);
  }
  bool After(uint32_t j) const {  // Less(pivot, record of slot j)
    if constexpr (Prefixed) {
      uint64_t p = Prefix[j - 1];
      if (p != PivotPrefix) return p > PivotPrefix;
    }
    return PivotBeforeSlot(Slots[j - 1]);
  }
  void Exchange(uint32_t i, uint32_t j) {
    HeapPtr t = Slots[i - 1];
    Slots[i - 1] = Slots[j - 1];
    Slots[j - 1] = t;
    if constexpr (Prefixed) {
      uint64_t p = Prefix[i - 1];
      Prefix[i - 1] = Prefix[j - 1];
      Prefix[j - 1] = p;
    }
  }
};

template <bool Prefixed>
void SortSlots(uint16_t left, uint16_t right) {
  SlotKeys<Prefixed> keys{Sorter.Table.Slots, Scratch.SlotPrefix, 0};
  QuickSortOf(keys, left, right);
}

// Stand-ins of a table in order, or in reverse order, whose neighbours are each strictly
// ordered or the same bytes: slot s's rank (Scratch.SlotRanks[s - 1]) counts the strict
// steps before it, so that two records compare as their ranks do (the other way round
// in a table in reverse order). The quicksort of the ranks meets the same answers as
// that of the records, so it draws the pivots that one would.
struct RankKeys {
  uint16_t* Ranks;
  bool Reversed;
  uint16_t Pivot;
  bool Less(uint16_t a, uint16_t b) const { return Reversed ? a > b : a < b; }
  void TakePivot(uint32_t k) { Pivot = Ranks[k - 1]; }
  bool Before(uint32_t i) const { return Less(Ranks[i - 1], Pivot); }
  bool After(uint32_t j) const { return Less(Pivot, Ranks[j - 1]); }
  void Exchange(uint32_t i, uint32_t j) {
    uint16_t t = Ranks[i - 1];
    Ranks[i - 1] = Ranks[j - 1];
    Ranks[j - 1] = t;
  }
};

// Whether slots L..R are in order (answers 1) or in reverse order (-1) with every two
// neighbours strictly ordered or the same bytes, filling the ranks of RankKeys on the
// way; else 0. Records that compare equal but differ in their bytes come out of the
// quicksort in an order its pivots decide: a table with such neighbours is sorted.
// Input in order or reversed is common; random input shows itself within the first
// few neighbours.
template <bool Prefixed>
int StrictPresorting(uint16_t L, uint16_t R) {
  const SortTable& t = Sorter.Table;
  const uint64_t* const prefix = Scratch.SlotPrefix;
  uint16_t* const ranks = Scratch.SlotRanks;
  bool up = true, down = true;
  uint16_t rank = 0;
  ranks[L - 1] = 0;
  for (uint32_t s = L; s < R; ++s) {
    const uint8_t* a = t.AreaHost + (t.Slots[s - 1] - t.Area);
    const uint8_t* b = t.AreaHost + (t.Slots[s] - t.Area);
    bool before;
    bool after;
    if (Prefixed && prefix[s - 1] != prefix[s]) {
      before = prefix[s - 1] < prefix[s];
      after = !before;
    } else {
      before = Sorter.Less(a, b);
      after = !before && Sorter.Less(b, a);
      if (!before && !after && std::memcmp(a, b, Sorter.RecordSize) != 0) return 0;
    }
    if (before) down = false;
    if (after) up = false;
    if (!up && !down) return 0;
    if (before || after) ++rank;
    ranks[s] = rank;
  }
  return up ? 1 : down ? -1 : 0;
}

// The quicksort of the slots' records, unless they are in order, or in reverse order
// (then turned round), already, as StrictPresorting tells: the output is the same, and
// the pivot generator is left as the quicksort would leave it (a later table's equal
// records come out in the order its draws decide).
template <bool Prefixed>
void SortSlotsUnlessPresorted(uint16_t L, uint16_t R) {
  if (R <= L) return;
  int presorted = Engine.OrderShortcuts ? StrictPresorting<Prefixed>(L, R) : 0;
  if (presorted == 0) {
    SortSlots<Prefixed>(L, R);
    return;
  }
  RankKeys ranks{Scratch.SlotRanks, presorted < 0, 0};
  QuickSortOf(ranks, L, R);
  if (presorted < 0) {
    SortTable& t = Sorter.Table;
    std::reverse(t.Slots + L - 1, t.Slots + R);
    if (Prefixed) std::reverse(Scratch.SlotPrefix + L - 1, Scratch.SlotPrefix + R);
  }
}

}  // namespace

void PointSlotsAtRecords() {
  SortTable& t = Sorter.Table;
  HeapPtr cursor = t.Area;
  for (uint32_t i = 0; i < Sorter.MaxRecords; ++i) {
    t.Slots[i] = cursor;
    cursor += Sorter.RecordSize;
  }
}

void AllocateTable() {
  SortTable& t = Sorter.Table;
  AllocateLarge(t.Block, TableBytes() + ParagraphSlack);
  if (t.Block == NullPtr) {
    FailSort(SortNoMemory);
    return;
  }
  // The table starts on a 16-byte boundary inside the block's 15 spare bytes.
  t.Base = (t.Block + ParagraphSlack) & ~static_cast<HeapPtr>(ParagraphSlack);
  AllocateLarge(t.Area, AreaBytes());
  if (t.Area == NullPtr) {
    FailSort(SortNoMemory);
    return;
  }
  // The table and the area in host terms, while the table is held: every record
  // reached through a slot is looked up without the heap's address translation.
  t.Slots = reinterpret_cast<HeapPtr*>(HeapBytes(t.Base));
  t.AreaHost = HeapBytes(t.Area);
  PointSlotsAtRecords();
}

void ReleaseTable() {
  SortTable& t = Sorter.Table;
  ReleaseLarge(t.Area, AreaBytes());
  t.Area = NullPtr;
  ReleaseLarge(t.Block, TableBytes() + ParagraphSlack);
  t.Block = NullPtr;
  t.Base = NullPtr;
  t.Slots = nullptr;
  t.AreaHost = nullptr;
}

void StoreInSlot(uint16_t slot, const uint8_t* record) {
  std::memcpy(SlotRecord(slot), record, Sorter.RecordSize);
  if (Sorter.Prefix != nullptr) Scratch.SlotPrefix[slot - 1] = Sorter.Prefix(record);
}

// Where equal records are the same bytes, any correct sort gives the same table: a
// radix sort of the slots' prefixes, most significant byte first, each bucket of the
// same leading bytes sorted on by the next byte; small buckets, and those whose
// prefixes are all alike, by comparisons (the records looked at only where prefixes
// tie).
constexpr uint32_t RadixBucketSmall = 48;  // below this a bucket is sorted by comparisons
constexpr int PrefixBytes = 8;

struct KeyedLess {
  const uint8_t* Area;
  HeapPtr Base;
  LessFunc Less;
  bool operator()(const KeyedSlot& a, const KeyedSlot& b) const {
    if (a.Prefix != b.Prefix) return a.Prefix < b.Prefix;
    return Less(Area + (a.Record - Base), Area + (b.Record - Base));
  }
};

void RadixSortFrom(KeyedSlot* a, KeyedSlot* spare, uint32_t n, int byte, const KeyedLess& less) {
  while (n >= RadixBucketSmall && byte < PrefixBytes) {
    int shift = 8 * (PrefixBytes - 1 - byte);
    uint32_t count[256] = {};
    for (uint32_t i = 0; i < n; ++i) ++count[(a[i].Prefix >> shift) & 0xFF];
    if (count[(a[0].Prefix >> shift) & 0xFF] == n) {  // one bucket: on to the next byte
      ++byte;
      continue;
    }
    uint32_t start[256];
    uint32_t at = 0;
    for (int d = 0; d < 256; ++d) {
      start[d] = at;
      at += count[d];
    }
    uint32_t next[256];
    std::memcpy(next, start, sizeof next);
    for (uint32_t i = 0; i < n; ++i) spare[next[(a[i].Prefix >> shift) & 0xFF]++] = a[i];
    std::memcpy(a, spare, n * sizeof(KeyedSlot));
    for (int d = 0; d < 256; ++d)
      if (count[d] > 1) RadixSortFrom(a + start[d], spare + start[d], count[d], byte + 1, less);
    return;
  }
  std::sort(a, a + n, less);
}

// Whether slots L..R are in order already (answers 1), in reverse order (-1), or
// neither (0). Input in order or reversed is common; a look at each neighbour, its
// prefix and its record only where prefixes tie, tells it for about a comparison a
// record, and random input shows itself within the first few.
int Presorting(uint16_t L, uint16_t R, const KeyedLess& less) {
  const SortTable& t = Sorter.Table;
  bool up = true, down = true;
  const uint64_t* const prefix = Scratch.SlotPrefix;
  KeyedSlot before{prefix[L - 1], t.Slots[L - 1]};
  for (uint32_t s = L; s < R && (up || down); ++s) {
    KeyedSlot next{prefix[s], t.Slots[s]};
    if (up && less(next, before)) up = false;
    if (down && less(before, next)) down = false;
    before = next;
  }
  return up ? 1 : down ? -1 : 0;
}

void SortSlotsInAnyOrder(uint16_t L, uint16_t R) {
  if (R <= L) return;
  SortTable& t = Sorter.Table;
  uint32_t n = static_cast<uint32_t>(R - L) + 1;
  KeyedLess less{t.AreaHost, t.Area, Sorter.Less};
  uint64_t* const prefix = Scratch.SlotPrefix;
  int presorted = Presorting(L, R, less);
  if (presorted != 0) {
    // Equal records are the same bytes, so a table in reverse order turned round is in
    // order, whatever the order of its equals.
    if (presorted < 0) {
      std::reverse(t.Slots + L - 1, t.Slots + R);
      std::reverse(prefix + L - 1, prefix + R);
    }
    return;
  }
  KeyedSlot* const keyed = Scratch.KeyedSlots;
  for (uint32_t i = 0; i < n; ++i) keyed[i] = KeyedSlot{prefix[L - 1 + i], t.Slots[L - 1 + i]};
  RadixSortFrom(keyed, Scratch.SpareSlots, n, 0, less);
  for (uint32_t i = 0; i < n; ++i) {
    prefix[L - 1 + i] = keyed[i].Prefix;
    t.Slots[L - 1 + i] = keyed[i].Record;
  }
}

void QuickSort(uint16_t L, uint16_t R) {
  assert(R <= Sorter.MaxRecords);
  if (Sorter.Prefix != nullptr && Sorter.AnyOrderOfEquals) SortSlotsInAnyOrder(L, R);
  else if (Sorter.Prefix != nullptr) SortSlotsUnlessPresorted<true>(L, R);
  else SortSlotsUnlessPresorted<false>(L, R);
}

uint16_t SortRandom(uint16_t n) {
  Engine.PivotState = Engine.PivotState * PivotMultiplier + 1u;
  if (n == 0) return 0;
  return static_cast<uint16_t>((Engine.PivotState >> 16) % n);
}

void ResetSortRandomForTest() { Engine.PivotState = 0; }

void UseOrderShortcutsForTest(bool on) { Engine.OrderShortcuts = on; }
