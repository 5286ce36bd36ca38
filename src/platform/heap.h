// The heap: one region reserved from the host at start-up (VEKHEAP bytes, pages touched
// only when used), its bookkeeping, and the ordinary allocator for blocks of 1 to
// 65,521 bytes. Every dynamic allocation of the program comes from here; the sort
// engine's large blocks work on the same bookkeeping (sortengine/largeblocks).
//
// A heap pointer is the linear address of a byte: the region's bytes have the linear
// addresses HeapOrigin .. HeapEnd - 1, and 0 is the null pointer. In this flat space a
// pointer is always normalised (its "offset" is its low 4 bits, its "segment" the rest).
//
//   HeapOrigin          HeapTop                     FreeListBottom     HeapEnd
//   | blocks and holes  | untouched top region      | free-list table  |
//
// The free-list table lies at the very end of the region, within its last 64 KB, and
// grows downward: n entries of 8 bytes (start, end: the first byte past the block) at
// FreeListBottom = HeapEnd - 8n; the entry at FreeListBottom is the newest.
#pragma once
#include <cstdint>

#include "platform/limits.h"

using HeapPtr = uint32_t;            // linear address; 0 is null
constexpr HeapPtr NullPtr = 0;

// The heap's figures (its default size, the largest block, the free-list window and
// its entries) are in platform/limits.h.

struct FreeListEntry {
  HeapPtr Start; // first byte of the free block
  HeapPtr End;   // first byte past it
};

// The region's layout (HeapOrigin, HeapEnd, HeapTop, FreeListBottom) is the heap's own
// state: the calls below read and change it (tests look at it through
// platform/heaptesting.h).

// Reserves a region of `bytes` bytes (MinHeapBytes..MaxHeapBytes) and empties it.
// False when the host refuses the reservation. May be called again (tests).
bool InitHeap(uint32_t bytes);

// The host address of heap byte `p` (p must lie in the region).
uint8_t* HeapBytes(HeapPtr p);

// The free-list table: n entries, entry 0 at FreeListBottom (newest).
uint16_t FreeListCount();
FreeListEntry* FreeListAt(uint16_t index);
// Removes entry `index`: the entry at FreeListBottom is copied over it and the table
// shrinks by one.
void RemoveFreeListEntry(uint16_t index);
// Adds an entry below FreeListBottom; false when that place would lie below HeapTop or
// the table is full.
bool PushFreeListEntry(HeapPtr start, HeapPtr end);

// The room allocation from the top keeps for the table to grow into (0 after
// InitHeap; a sort keeps 16 bytes while it runs).
uint16_t FreeListReserve();
void SetFreeListReserve(uint16_t bytes);

// The highest address the ordinary allocator takes from the top: FreeListBottom less
// FreeListReserve, but not below HeapEnd - 65536 (signed: a small heap may put that
// below the origin). The top region up to it is usable when it lies above HeapTop.
int64_t OrdinaryTopLimit();
// The bytes of that usable top region: from HeapTop up to OrdinaryTopLimit, 0 when the
// limit is not above HeapTop.
int64_t UsableTopRegion();
// Takes `bytes` from the top region for a block of any length (the large blocks'): the
// block may reach up to FreeListBottom, but leaves FreeListReserve bytes below HeapEnd
// (the reserve counts from the heap's end, so a table already holding that many bytes
// leaves the whole top usable). NullPtr, the heap unchanged, when the top region is
// shorter. The caller notes what it took (NoteHeapTaken).
HeapPtr TakeFromTop(uint32_t bytes);

// Gives back the range start..end: lowers HeapTop when the range ends there, else joins
// it to a free neighbour (and that one to its other neighbour), else adds an entry.
// False when none of these could take it (no room for an entry).
bool ReturnToHeap(HeapPtr start, HeapPtr end);

// The ordinary allocator. Sizes are rounded up to 8 bytes. GetMem answers NullPtr when
// no block is long enough; FreeMem takes the pointer and size GetMem was given.
HeapPtr GetMem(uint32_t size);
void FreeMem(HeapPtr block, uint32_t size);

// What the heap has handed out: the bytes of every block taken and not given back (the
// ordinary allocator's rounded sizes, the large blocks' exact ones), and the most that
// has been out at once since ResetHeapPeak. The large blocks report theirs with
// NoteHeapTaken and NoteHeapGiven. A block lost on release stays counted.
void NoteHeapTaken(uint32_t bytes);
void NoteHeapGiven(uint32_t bytes);
uint32_t HeapBytesInUse();
uint32_t HeapPeakInUse();
void ResetHeapPeak();
