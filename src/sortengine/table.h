// The in-memory table of a sort and its quicksort: the engine's inside, for its own
// modules and tests. The table is two large heap blocks, the record area (MaxRecords
// records back to back) and the pointer table (one 4-byte pointer a slot); slot i
// starts out pointing at record i, and the quicksort moves only pointers.
#pragma once
#include <cstdint>

// Takes the pointer table and the record area for Sorter.MaxRecords records of
// Sorter.RecordSize bytes and points every slot at its record; status 1 on failure.
void AllocateTable();
// The area first, then the table, so that both go back to the top of the heap.
void ReleaseTable();
// Points slot i at record i of the area again (after a run has been written out).
void PointSlotsAtRecords();
// Copies `record` into the record of slot `slot` and notes its order prefix.
void StoreInSlot(uint16_t slot, const uint8_t* record);

// The quicksort over table slots L..R (1-based), with the engine's pivot generator.
void QuickSort(uint16_t L, uint16_t R);
// The pivot generator: random(n) of a 32-bit linear congruential generator whose state
// is 0 at program start and is never reseeded, so that each run of the program picks
// the same pivots for the same input.
uint16_t SortRandom(uint16_t n);
