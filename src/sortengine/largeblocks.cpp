// Large memory blocks: allocation and release of blocks of any length on the heap's
// own bookkeeping, and the measures of free memory that planning and the front end read.
#include "sortengine/largeblocks.h"

#include "sortengine/sortapi.h"  // LargestFreeBlock, a part of the caller's contract

uint32_t LinearAddress(HeapPtr p) { return p; }

HeapPtr NormalisePointer(uint32_t linear) { return linear; }

uint32_t AddressDistance(HeapPtr a, HeapPtr b) {
  uint32_t la = LinearAddress(a);
  uint32_t lb = LinearAddress(b);
  return la > lb ? la - lb : lb - la;
}

int32_t LargestFreeBlock() {
  int64_t largest = UsableTopRegion();
  uint16_t count = FreeListCount();
  for (uint16_t i = 0; i < count; ++i) {
    const FreeListEntry* entry = FreeListAt(i);
    int64_t length = AddressDistance(entry->Start, entry->End);
    if (length > largest) largest = length;
  }
  return static_cast<int32_t>(largest);
}

int32_t TotalFreeMemory() {
  int64_t total = UsableTopRegion();
  uint16_t count = FreeListCount();
  for (uint16_t i = 0; i < count; ++i) {
    const FreeListEntry* entry = FreeListAt(i);
    total += AddressDistance(entry->Start, entry->End);
  }
  return static_cast<int32_t>(total);
}

void AllocateLarge(HeapPtr& block, int32_t size) {
  block = NullPtr;
  if (size <= 0) return;
  // The top region first, up to the table less the reserve (counted from the heap's end).
  block = TakeFromTop(static_cast<uint32_t>(size));
  if (block != NullPtr) {
    NoteHeapTaken(static_cast<uint32_t>(size));
    return;
  }
  // First fit in table order, not the tightest fit; the block is cut from the low end.
  uint16_t count = FreeListCount();
  for (uint16_t i = 0; i < count; ++i) {
    FreeListEntry* entry = FreeListAt(i);
    int64_t length = AddressDistance(entry->Start, entry->End);
    if (length < size) continue;
    block = entry->Start;
    if (length == size) {
      RemoveFreeListEntry(i);
    } else {
      entry->Start = NormalisePointer(LinearAddress(entry->Start) + static_cast<uint32_t>(size));
    }
    NoteHeapTaken(static_cast<uint32_t>(size));
    return;
  }
}

void ReleaseLarge(HeapPtr& block, int32_t size) {
  if (block == NullPtr || size <= 0) return;
  HeapPtr end = NormalisePointer(LinearAddress(block) + static_cast<uint32_t>(size));
  if (ReturnToHeap(block, end)) {
    NoteHeapGiven(static_cast<uint32_t>(size));
    return;
  }
  // No room for a new entry: the ordinary release gets what it can take. It rounds its
  // size up to 8, so it is handed a multiple of 8 that stays inside the block. It finds
  // no place either (same neighbours, same full table), so the block is lost.
  uint32_t ordinary = static_cast<uint32_t>(size) < MaxOrdinaryBlock ? static_cast<uint32_t>(size)
                                                                     : MaxOrdinaryBlock;
  FreeMem(block, ordinary & ~7u);
}
