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
//
// With prefixes, slot s's prefix is Scratch.SlotPrefix[s - 1] and moves with its
// pointer; a scan then settles most steps on the prefixes alone. The scans never leave
// L..R: the pivot, and after an exchange the record just placed, stops them.
template <bool Prefixed>
void SortSlots(uint16_t left, uint16_t right) {
  uint16_t stackLeft[QuickSortStackDepth];
  uint16_t stackRight[QuickSortStackDepth];
  int count = 0;
  stackLeft[count] = left;
  stackRight[count] = right;
  ++count;
  SortTable& table = Sorter.Table;
  HeapPtr* const slots = table.Slots;
  uint64_t* const prefix = Scratch.SlotPrefix;
  while (count > 0) {
    --count;
    uint32_t L = stackLeft[count];
    uint32_t R = stackRight[count];
    while (L < R) {
      uint32_t k = L + SortRandom(static_cast<uint16_t>(R - L));
      table.PivotPtr = slots[k - 1];
      table.PivotHost = table.AreaHost + (table.PivotPtr - table.Area);
      const uint64_t pivotPrefix = Prefixed ? prefix[k - 1] : 0;
      uint32_t i = L;
      uint32_t j = R;
      do {
        for (;; ++i) {  // while Less(record of slot i, pivot)
          if constexpr (Prefixed) {
            uint64_t p = prefix[i - 1];
            if (p < pivotPrefix) continue;
            if (p > pivotPrefix) break;
          }
          if (!SlotBeforePivot(slots[i - 1])) break;
        }
        for (;; --j) {  // while Less(pivot, record of slot j)
          if constexpr (Prefixed) {
            uint64_t p = prefix[j - 1];
            if (p > pivotPrefix) continue;
            if (p < pivotPrefix) break;
          }
          if (!PivotBeforeSlot(slots[j - 1])) break;
        }
        assert(i >= L && i <= R && j >= L && j <= R);  // the scans are unguarded
        if (i <= j) {
          if (i != j) {
            HeapPtr t = slots[i - 1];
            slots[i - 1] = slots[j - 1];
            slots[j - 1] = t;
            if constexpr (Prefixed) {
              uint64_t p = prefix[i - 1];
              prefix[i - 1] = prefix[j - 1];
              prefix[j - 1] = p;
            }
          }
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
  else if (Sorter.Prefix != nullptr) SortSlots<true>(L, R);
  else SortSlots<false>(L, R);
}

uint16_t SortRandom(uint16_t n) {
  Engine.PivotState = Engine.PivotState * PivotMultiplier + 1u;
  if (n == 0) return 0;
  return static_cast<uint16_t>((Engine.PivotState >> 16) % n);
}

void ResetSortRandomForTest() { Engine.PivotState = 0; }
