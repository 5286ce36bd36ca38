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
#include "platform/heaptesting.h"

namespace {

// Linear address of the region's first byte (HeapRegionOrigin): 0 stays the null
// pointer, and the region's host start (a page boundary) has the same position within
// 16 bytes as its linear address, so a linear address aligned to 8 or 16 is aligned in
// host memory too.
constexpr HeapPtr RegionOrigin = HeapRegionOrigin;

// Everything the heap knows; the layout's names are those of heap.h's picture.
struct HeapState {
  uint8_t* Bytes = nullptr;      // the host address of the region's first byte
  uint32_t Length = 0;           // the region's bytes
  HeapPtr Origin = 0;            // HeapOrigin: the linear address of its first byte
  HeapPtr End = 0;               // HeapEnd: the first address past it
  HeapPtr Top = 0;               // HeapTop: the start of the untouched top region
  HeapPtr FreeListBottom = 0;    // the table's newest entry; End while it is empty
  uint16_t FreeListReserve = 0;  // room allocation from the top keeps for the table
  uint32_t InUse = 0;            // bytes handed out and not given back
  uint32_t Peak = 0;             // the most out at once since ResetHeapPeak
};
HeapState Heap;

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
  HostReleaseRegion(Heap.Bytes, Heap.Length);
  Heap = HeapState{};
  Heap.Bytes = mapping;
  Heap.Length = length;
  Heap.Origin = RegionOrigin;
  Heap.End = RegionOrigin + static_cast<HeapPtr>(length);
  Heap.Top = Heap.Origin;
  Heap.FreeListBottom = Heap.End;
  return true;
}

uint8_t* HeapBytes(HeapPtr p) { return Heap.Bytes + (p - Heap.Origin); }

uint16_t FreeListCount() { return static_cast<uint16_t>((Heap.End - Heap.FreeListBottom) / FreeListEntryBytes); }

FreeListEntry* FreeListAt(uint16_t index) {
  return reinterpret_cast<FreeListEntry*>(HeapBytes(Heap.FreeListBottom + FreeListEntryBytes * index));
}

void RemoveFreeListEntry(uint16_t index) {
  *FreeListAt(index) = *FreeListAt(0);
  Heap.FreeListBottom += FreeListEntryBytes;
}

bool PushFreeListEntry(HeapPtr start, HeapPtr end) {
  if (FreeListCount() >= MaxFreeListEntries) return false;
  if (static_cast<int64_t>(Heap.FreeListBottom) - FreeListEntryBytes < static_cast<int64_t>(Heap.Top)) return false;
  Heap.FreeListBottom -= FreeListEntryBytes;
  FreeListAt(0)->Start = start;
  FreeListAt(0)->End = end;
  return true;
}

int64_t OrdinaryTopLimit() {
  int64_t belowTable = static_cast<int64_t>(Heap.FreeListBottom) - Heap.FreeListReserve;
  int64_t window = static_cast<int64_t>(Heap.End) - static_cast<int64_t>(FreeListWindow);
  return belowTable > window ? belowTable : window;
}

int64_t UsableTopRegion() {
  int64_t room = OrdinaryTopLimit() - static_cast<int64_t>(Heap.Top);
  return room > 0 ? room : 0;
}

uint16_t FreeListReserve() { return Heap.FreeListReserve; }
void SetFreeListReserve(uint16_t bytes) { Heap.FreeListReserve = bytes; }

HeapPtr TakeFromTop(uint32_t bytes) {
  int64_t topLimit = static_cast<int64_t>(Heap.End) - Heap.FreeListReserve;
  if (static_cast<int64_t>(Heap.FreeListBottom) < topLimit) topLimit = Heap.FreeListBottom;
  if (topLimit - static_cast<int64_t>(Heap.Top) < static_cast<int64_t>(bytes)) return NullPtr;
  HeapPtr block = Heap.Top;
  Heap.Top += bytes;
  return block;
}

bool ReturnToHeap(HeapPtr start, HeapPtr end) {
  if (end == Heap.Top) {
    // An entry that now ends at HeapTop stays an entry; it is not folded into the top.
    Heap.Top = start;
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
  if (OrdinaryTopLimit() - static_cast<int64_t>(Heap.Top) < static_cast<int64_t>(need)) return NullPtr;
  HeapPtr block = Heap.Top;
  Heap.Top += need;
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
  Heap.InUse += bytes;
  if (Heap.InUse > Heap.Peak) Heap.Peak = Heap.InUse;
}

void NoteHeapGiven(uint32_t bytes) { Heap.InUse = bytes < Heap.InUse ? Heap.InUse - bytes : 0; }

uint32_t HeapBytesInUse() { return Heap.InUse; }
uint32_t HeapPeakInUse() { return Heap.Peak; }
void ResetHeapPeak() { Heap.Peak = Heap.InUse; }

HeapPtr HeapOrigin() { return Heap.Origin; }
HeapPtr HeapEnd() { return Heap.End; }
HeapPtr HeapTop() { return Heap.Top; }
HeapPtr FreeListBottom() { return Heap.FreeListBottom; }
void SetHeapTop(HeapPtr top) { Heap.Top = top; }
