// For tests only: the heap's layout (heap.h's picture), read to check its bookkeeping
// and set to make a case. The program reaches the heap through heap.h alone.
#pragma once
#include "platform/heap.h"

HeapPtr HeapOrigin();      // the region's first address
HeapPtr HeapEnd();         // the first address past it
HeapPtr HeapTop();         // the start of the untouched top region
HeapPtr FreeListBottom();  // the free-list table's newest entry (HeapEnd while empty)
// Moves the top region's start, as the allocations from the top would have: the bytes
// below it then count as handed out.
void SetHeapTop(HeapPtr top);
