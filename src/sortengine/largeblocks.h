// Large memory blocks: contiguous blocks of any length taken from the heap by working
// on its own bookkeeping (HeapTop and the free-list table), so that they share one free
// list with the ordinary blocks; the two measures of free memory; and the linear-address
// arithmetic the engine steps through its blocks with.
#pragma once
#include <cstdint>

#include "platform/heap.h"

// In the flat address space a pointer is its linear address: these are identities,
// kept so that the engine's address arithmetic reads the same everywhere.
uint32_t LinearAddress(HeapPtr p);             // the byte's linear address
HeapPtr NormalisePointer(uint32_t linear);     // the pointer to that byte
uint32_t AddressDistance(HeapPtr a, HeapPtr b); // |a - b| in bytes

// LargestFreeBlock (sortapi.h): the usable top region (HeapTop up to OrdinaryTopLimit)
// or the longest free-list entry, whichever is longer.
// The usable top region plus every free-list entry.
int32_t TotalFreeMemory();

// Takes `size` contiguous uninitialised bytes: from the top region when it is long
// enough, else from the first long-enough free-list entry, newest first. `block` is
// NullPtr, and the heap unchanged, when no area is long enough or size <= 0. Always
// succeeds when size <= LargestFreeBlock().
void AllocateLarge(HeapPtr& block, int32_t size);
// Gives back a block with the very address and size AllocateLarge gave; NullPtr or
// size <= 0 does nothing.
void ReleaseLarge(HeapPtr& block, int32_t size);
