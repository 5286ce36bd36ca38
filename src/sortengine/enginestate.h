// The state of the sort in progress, shared by the engine's own modules (sortapi,
// merge, workfiles) and by nothing outside the engine. One sort at a time.
#pragma once
#include <cstdint>

#include "platform/heap.h"
#include "platform/shortstring.h"
#include "sortengine/sortapi.h"

struct SortState {
  uint8_t Status;             // SortStatus: set by failures, never cleared mid-sort
  uint16_t RecordSize;        // bytes a record
  uint16_t MaxRecords;        // slots of the in-memory table
  ShortString WorkDirectory;  // "" or a directory ending in '\'
  InputProc Input;
  LessFunc Less;
  OutputProc Output;
  int32_t RecordsPut;         // records accepted so far
  uint16_t TableCount;        // records in the table now
  uint16_t RunCount;          // highest run number used so far
  int32_t RecordsLeft;        // records still to deliver in core
  int32_t RecordsDelivered;   // records GetRecord has handed back
  uint16_t OutputBufferSize;  // whole records: the run output buffer
  uint16_t InputBufferSize;   // whole records: each of the five merge-input buffers
  HeapPtr OutputBuffer;
  HeapPtr PivotRecord;
  HeapPtr ReadAheadRecord;
  HeapPtr EmsFileTable;       // 128 entries of 8 bytes, while EmsActive
  HeapPtr TableBlock;         // as AllocateLarge returned it (4 x MaxRecords + 15 bytes)
  HeapPtr TableBase;          // the table itself, on a 16-byte boundary
  HeapPtr RecordArea;         // MaxRecords x RecordSize bytes
};

extern SortState Sort;

// A failure of the sort in progress: the status takes the code (a later failure
// overwrites an earlier one) and the sort stops at its next look at the status.
inline void FailSort(uint8_t code) { Sort.Status = code; }

// The record that table slot `slot` (1-based) points at.
uint8_t* SlotRecord(uint16_t slot);
