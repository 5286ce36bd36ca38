// The heap: the region reserved from the host, the bookkeeping shared with the sort
// engine's large blocks (HeapTop and the free-list table at the region's end), and the
// ordinary allocator for blocks of 1 to 65,521 bytes.
//
// The ordinary allocator searches the free list first, newest entry first, and cuts a
// block from the low end of the first entry long enough; only when no entry fits does
// it take from the top region, up to OrdinaryTopLimit. So GetMem succeeds exactly when
// the rounded size fits in the longest entry or in the usable top region.
#include "platform/heap.h"

#include "host/hostmemory.h"
#include "platform/process.h"

HeapPtr HeapOrigin = 0;
HeapPtr HeapEnd = 0;
HeapPtr HeapTop = 0;
HeapPtr FreeListBottom = 0;
uint16_t FreeListReserve = 0;

namespace {

// Linear address of the region's first byte (HeapRegionOrigin): 0 stays the null
// pointer, and the region's host start (a page boundary) has the same position within
// 16 bytes as its linear address, so a linear address aligned to 8 or 16 is aligned in
// host memory too.
constexpr HeapPtr RegionOrigin = HeapRegionOrigin;

struct RegionState {
  uint8_t* Bytes = nullptr;  // host address of HeapOrigin
  uint32_t Length = 0;
};
RegionState Region;

// The bytes handed out, and the most at once.
struct UseState {
  uint32_t InUse = 0;
  uint32_t Peak = 0;
};
UseState Use;

constexpr uint32_t RoundUp8(uint32_t size) { return (size + OrdinaryRounding - 1) & ~(OrdinaryRounding - 1); }

}  // namespace

bool InitHeap(uint32_t bytes) {
  if (bytes < MinHeapBytes || bytes > MaxHeapBytes) return false;
  // The region ends on a 16-byte boundary, as the heap end of a paragraph-based memory
  // does; the free-list entries counted down from it are then 8-byte aligned.
  uint32_t length = bytes & ~static_cast<uint32_t>(15);
  // Address space only: pages are supplied by the host when first touched.
  uint8_t* mapping = HostReserveRegion(length);
  if (mapping == nullptr) return false;
  HostReleaseRegion(Region.Bytes, Region.Length);
  Region.Bytes = mapping;
  Region.Length = length;
  HeapOrigin = RegionOrigin;
  HeapEnd = RegionOrigin + static_cast<HeapPtr>(length);
  HeapTop = HeapOrigin;
  FreeListBottom = HeapEnd;
  FreeListReserve = 0;
  Use = UseState{};
  return true;
}

bool HeapBytesFromEnvironment(uint32_t& bytes) {
  return EnvironmentNumber("VEKHEAP", MinHeapBytes, MaxHeapBytes, DefaultHeapBytes, bytes);
}

uint8_t* HeapBytes(HeapPtr p) { return Region.Bytes + (p - HeapOrigin); }

uint16_t FreeListCount() { return static_cast<uint16_t>((HeapEnd - FreeListBottom) / FreeListEntryBytes); }

FreeListEntry* FreeListAt(uint16_t index) {
  return reinterpret_cast<FreeListEntry*>(HeapBytes(FreeListBottom + FreeListEntryBytes * index));
}

void RemoveFreeListEntry(uint16_t index) {
  *FreeListAt(index) = *FreeListAt(0);
  FreeListBottom += FreeListEntryBytes;
}

bool PushFreeListEntry(HeapPtr start, HeapPtr end) {
  if (FreeListCount() >= MaxFreeListEntries) return false;
  if (static_cast<int64_t>(FreeListBottom) - FreeListEntryBytes < static_cast<int64_t>(HeapTop)) return false;
  FreeListBottom -= FreeListEntryBytes;
  FreeListAt(0)->Start = start;
  FreeListAt(0)->End = end;
  return true;
}

int64_t OrdinaryTopLimit() {
  int64_t belowTable = static_cast<int64_t>(FreeListBottom) - FreeListReserve;
  int64_t window = static_cast<int64_t>(HeapEnd) - static_cast<int64_t>(FreeListWindow);
  return belowTable > window ? belowTable : window;
}

bool ReturnToHeap(HeapPtr start, HeapPtr end) {
  if (end == HeapTop) {
    // An entry that now ends at HeapTop stays an entry; it is not folded into the top.
    HeapTop = start;
    return true;
  }
  uint16_t count = FreeListCount();
  for (uint16_t i = 0; i < count; ++i) {
    FreeListEntry* taker = FreeListAt(i);
    if (taker->Start == end) {
      taker->Start = start;
    } else if (taker->End == start) {
      taker->End = end;
    } else {
      continue;
    }
    // The grown entry may now touch another free block: that one takes the whole range
    // and the grown entry leaves the table.
    for (uint16_t j = 0; j < count; ++j) {
      if (j == i) continue;
      FreeListEntry* other = FreeListAt(j);
      if (other->Start == taker->End) {
        other->Start = taker->Start;
      } else if (other->End == taker->Start) {
        other->End = taker->End;
      } else {
        continue;
      }
      RemoveFreeListEntry(i);
      break;
    }
    return true;
  }
  return PushFreeListEntry(start, end);
}

HeapPtr GetMem(uint32_t size) {
  if (size == 0 || size > MaxOrdinaryBlock) return NullPtr;
  uint32_t need = RoundUp8(size);
  uint16_t count = FreeListCount();
  for (uint16_t i = 0; i < count; ++i) {
    FreeListEntry* entry = FreeListAt(i);
    if (entry->End - entry->Start < need) continue;
    HeapPtr block = entry->Start;
    if (entry->End - entry->Start == need) {
      RemoveFreeListEntry(i);
    } else {
      entry->Start += need;
    }
    NoteHeapTaken(need);
    return block;
  }
  if (OrdinaryTopLimit() - static_cast<int64_t>(HeapTop) < static_cast<int64_t>(need)) return NullPtr;
  HeapPtr block = HeapTop;
  HeapTop += need;
  NoteHeapTaken(need);
  return block;
}

void FreeMem(HeapPtr block, uint32_t size) {
  if (block == NullPtr || size == 0 || size > MaxOrdinaryBlock) return;
  // When the block neither touches the top or a free block nor finds room for a new
  // entry, it is lost: it stays unusable until the heap is set up again.
  if (ReturnToHeap(block, block + RoundUp8(size))) NoteHeapGiven(RoundUp8(size));
}

void NoteHeapTaken(uint32_t bytes) {
  Use.InUse += bytes;
  if (Use.InUse > Use.Peak) Use.Peak = Use.InUse;
}

void NoteHeapGiven(uint32_t bytes) { Use.InUse = bytes < Use.InUse ? Use.InUse - bytes : 0; }

uint32_t HeapBytesInUse() { return Use.InUse; }
uint32_t HeapPeakInUse() { return Use.Peak; }
void ResetHeapPeak() { Use.Peak = Use.InUse; }
