// The state of the sort in progress, shared by the engine's own modules and by nothing
// outside the engine: the engine's ground floor, which includes no module of the engine.
// One sort at a time, in two declared objects: Sorter, the sort's own state, which
// ResetSortState at the start of a sort's set-up gives its initial value whole; and
// Scratch, the engine's large tables, which no reset touches (each entry is written
// before anything reads it). What outlives a sort is Engine (sortengine/settings.h).
//
// The status. Status is 0 at the start of the set-up; only FailSort changes it, each
// failure storing its code (a later one overwrites an earlier one):
//   1 not enough memory  table allocation (table), merge buffers (merge), no run
//                        number left for a new run or a merge's output (merge)
//   2 I/O error          work files: create, open, size, write, read, close, a file
//                        reopened that is not the one the run was finished in, and a
//                        run read back with other than the records it was finished with
//                        (workfiles); fewer records put than announced, or delivered
//                        other than put (sortapi)
//   4 EMS error          an allocation or mapping the manager refused (workfiles,
//                        emsaccess), a handle not given back at tear-down (emsaccess)
// (3, not enough disk, is RunSort's answer before any set-up.) The sort looks at it at
// fixed points: after the set-up's allocations, after InputProc, before EmitRun after
// input and before delivery (sortapi); on every PutRecord and GetRecord (sortapi); on
// opening a group and after every merge step (merge).
//
// The invariants the engine relies on are asserted where it relies on them, and a build
// with assertions (Debug, the sanitizer build) stops there: a table slot within
// 1..MaxRecords (SlotRecord, the quicksort's bounds and stack), a merge slot within 1..5
// and a run number within 1..MaxRunNumber (workfiles, merge), an EMS-resident file
// without a handle only once the sort has failed (workfiles), a record in every run
// (merge), and as many runs as the plan counts, for the input and with the merges
// (sortapi). They are the engine's own promises, never a caller's error: a failure of a
// file, of memory or of EMS is a status, never an assertion.
#pragma once
#include <cassert>
#include <cstdint>

#include "platform/heap.h"
#include "platform/shortstring.h"
#include "sortengine/enginetypes.h"
#include "sortengine/limits.h"
#include "sortengine/runfile.h"

// The in-memory table: MaxRecords slots, each pointing at one record of the area.
struct SortTable {
  HeapPtr Block;          // as AllocateLarge returned it (4 x MaxRecords + 15 bytes)
  HeapPtr Base;           // the pointer table itself, on a 16-byte boundary
  HeapPtr Area;           // the record area, MaxRecords x RecordSize bytes
  HeapPtr* Slots;         // the pointer table in host terms, while it is held
  uint8_t* AreaHost;      // the record area in host terms, while it is held
  HeapPtr PivotPtr;       // the pivot of the partition in progress (a slot's record)
  const uint8_t* PivotHost;
};

// The five merge heads: heads 1..ActiveHeads form a heap, smallest record at head 1.
struct MergeHead {
  uint16_t SourceSlot;    // the input slot (1..5) whose record this head holds
  uint8_t* RecordPtr;     // the record the head holds
  uint8_t* BufferPtr;     // the head's own record buffer, fixed for the whole merge
  uint64_t Prefix;        // the record's order prefix, when the sort's LessFunc has one
  uint16_t Length;        // the form's length, when the merge works on forms
};

struct MergeState {
  MergeHead Heads[MergeOrder + 1];    // 1..5
  HeapPtr HeadBuffers[MergeOrder + 1];  // 1..5, RecordSize bytes each
  HeapPtr InputBuffers[MergeOrder + 1]; // 1..5, InputBufferBytes each
  uint16_t InputBufferBytes;  // InputBufferSize, or more when the heap has room
  uint16_t GroupStart;    // first run of the current group
  uint16_t GroupEnd;      // last run of the current group
  uint16_t ActiveHeads;   // heads that still hold a record
  uint8_t OpenSlots;      // inputs of the group opened (1 for a chain read in turn)
  bool FinalPass;         // the current group feeds the caller
  bool GroupOpen;         // a group is open
  bool Exhausted;         // the final group has given up its last record
  int32_t GroupRecords;   // records the current group holds
  int32_t GroupDone;      // ... merged so far
};

// One merge input's buffer: an empty one has Fill = Position = Size, so that a refill
// is due at the next read.
struct InputSlot {
  uint8_t* Buffer;        // InputBufferSize bytes, or null: records read one by one
  uint16_t Size;          // InputBufferSize as the set-up gave it
  uint16_t Fill;          // bytes the last refill delivered
  uint16_t Position;      // offset of the next unread byte
};

// The run files' buffers: the one output buffer and the five input buffers.
struct RunBuffers {
  uint8_t* Output;        // OutputBufferSize bytes, or null: records written one by one
  uint16_t OutputSize;    // OutputBufferSize as the set-up gave it
  uint16_t OutputPosition; // bytes the output buffer holds
  uint16_t OutputUsable;  // whole records' bytes of it, figured once for...
  uint16_t OutputUsableFor; // ... this record size (0: not yet)
  InputSlot Inputs[MergeOrder + 1]; // 1..5; slot 0 stays without a buffer
  uint16_t FirstLiveRun;  // the oldest run whose disk file may still exist
};

// EMS for the sort: whether it may hold work files, and the table of EMS-resident run
// files.
struct EmsFiles {
  bool Active;            // EmsStart succeeded for this sort
  uint16_t EntryCount;    // entries of the EmsFileTable block in use
};

struct SortState {
  uint8_t Status;             // SortStatus: set only by FailSort, never cleared mid-sort
  uint8_t Phase;              // SortCollecting while InputProc runs, SortDelivering while
                              // OutputProc does (the merges included), else SortIdle
  uint16_t RecordSize;        // bytes a record
  uint16_t MaxRecords;        // slots of the in-memory table
  ShortString WorkDirectory;  // "" or a directory ending in '\' or '/'
  InputProc Input;            // the caller's callbacks
  LessFunc Less;
  OutputProc Output;
  ProgressTick Tick;          // the caller's progress tick, or null
  PrefixFunc Prefix;          // the order prefix paired with Less, or null
  bool AnyOrderOfEquals;      // equal records are the same bytes: any correct sort will do
  PackFunc Pack;              // the compact form of records on work files, or null
  UnpackFunc Unpack;
  uint16_t FormLengthBytes;   // bytes of the length before each form (0: whole records)
  FormLessFunc FormLess;      // the merge compares forms with these (both null: records)
  FormPrefixFunc FormPrefix;
  bool KeepEdges;             // each run's first and last are kept (Scratch.RunEdges)
  int32_t RecordsPut;         // records accepted so far
  uint16_t TableCount;        // records in the table now
  uint16_t RunCount;          // highest run number used so far
  int32_t RecordsLeft;        // records still to deliver in core
  int32_t RecordsDelivered;   // records the merge has handed back
  uint16_t OutputBufferSize;  // whole records: the run output buffer
  uint16_t InputBufferSize;   // whole records: each of the five merge-input buffers
  int64_t TableRoom;          // the plan's memory for the table, the merge's once it is gone
  HeapPtr OutputBuffer;       // the heap blocks of the set-up
  HeapPtr PivotRecord;
  HeapPtr ReadAheadRecord;
  HeapPtr EmsFileTable;       // 128 entries of 8 bytes, while EMS is active
  SortTable Table;            // the in-memory table
  MergeState Merge;           // the merge of the runs
  RunBuffers Buffers;         // the run files' buffers
  RunFile RunOutputFile;      // the run being written
  RunFile MergeInputFiles[MergeOrder + 1]; // the inputs of the open group, 1..5
  EmsFiles Ems;               // the EMS-resident run files
};

extern SortState Sorter;

// Per run number, the disk file the run was finished in: the file's identity and the
// bytes written to it. A file reopened under the run's name must be that file, whole;
// another file there (one moved into its name) would be merged for the run.
struct RunFileMark {
  uint64_t Volume;
  uint64_t Serial;
  int64_t Bytes;
};

// A run's first and last record, or their forms when the merge works on forms: what
// tells, before a merge group is opened, whether its runs follow one another.
struct RunEdge {
  uint16_t Length;                 // the form's length (forms only)
  uint8_t Bytes[EdgeRecordBytes];
};

// A table slot's order prefix and pointer side by side, for the sort where the order of
// equal records cannot show (sortengine/table).
struct KeyedSlot {
  uint64_t Prefix;
  HeapPtr Record;
};

// A run file as planning's replay of the counted runs sees it: its bytes, and whether
// it goes to EMS.
struct ReplayedFile {
  int64_t Bytes;
  bool InEms;
};

// The engine's large tables, megabytes together: module memory, not heap, so that the
// sort's memory figures stay those of the plan. Kept apart from SortState, which is reset
// whole: zeroing them for every sort would touch megabytes that most sorts never use (a
// page of them is only given to the process once something writes it), and nothing
// needs it, as each entry is written before anything reads it (each field says when).
struct SortScratch {
  // Per run number, the records the run was finished with: what reading it back must
  // give. Written when the run is finished (workfiles), read when it is opened.
  int32_t RunRecords[MaxRunNumber + 1];
  // Per run number, the disk file the run was finished in; written and read as
  // RunRecords.
  RunFileMark RunFileMarks[MaxRunNumber + 1];
  // Per table slot, the order prefix of the slot's record (slot s: SlotPrefix[s - 1]),
  // moved with its pointer. Written when a record is stored in the slot (table).
  uint64_t SlotPrefix[MaxTableSlots];
  // The slots being sorted, keyed, and the radix sort's second array: filled from the
  // table before each sort of it (table).
  KeyedSlot KeyedSlots[MaxTableSlots];
  KeyedSlot SpareSlots[MaxTableSlots];
  // Per table slot, its rank in a table found in order before its sort (slot s:
  // SlotRanks[s - 1]), written for slots L..R before the ranks are sorted (table).
  uint16_t SlotRanks[MaxTableSlots];
  // A record's entry on a work file that does not lie whole in a buffer: written whole
  // before it is read or sent (workfiles).
  uint8_t EntryScratch[MaxRecordSize];
  // Per run number, the bytes of the caller's count (Engine.Count): run r's entry is set
  // to 0 when the count begins run r (planning).
  int64_t CountedRunBytes[MaxRunNumber + 1];
  // Planning's replay of the counted runs, written run by run before it is read.
  ReplayedFile Replayed[MaxRunNumber + 1];
  // Per run number, whether the run has no disk file (any more): deleted, EMS-resident
  // and closed, or a chain of other runs' files. Written when the run is made
  // (workfiles, merge) and when it is consumed (workfiles).
  bool RunFileGone[MaxRunNumber + 1];
  // Per run number, the chain of run files that holds it, read in turn: a run written
  // to a file of its own is a chain of itself; a merge group whose runs follow one
  // another becomes a run whose chain is theirs, one after the other. ChainFirst and
  // ChainLast, of every run, its first and last file; ChainNext, of a run file, the
  // next file of its chain (0: none). Written when the run is made (merge).
  uint16_t ChainFirst[MaxRunNumber + 1];
  uint16_t ChainLast[MaxRunNumber + 1];
  uint16_t ChainNext[MaxRunNumber + 1];
  // Per run number, the bytes of its chain's files together; written when it is made.
  int64_t RunBytes[MaxRunNumber + 1];
  // Per run file, its first record ([0]) and its last ([1]), while Sorter.KeepEdges:
  // written when the run is finished (merge).
  RunEdge RunEdges[MaxRunNumber + 1][2];
};

extern SortScratch Scratch;

// The bytes of the length before each record's form on a work file, for records of
// `recordSize` bytes: 0 when no packing is declared for that size (whole records).
uint16_t FormLengthBytesFor(uint16_t recordSize);

// Sorter back to its initial value, every part of it (Scratch keeps what it holds).
void ResetSortState();

// A failure of the sort in progress: the status takes the code, and the sort stops at
// its next look at the status.
inline void FailSort(uint8_t code) { Sorter.Status = code; }

// The record that table slot `slot` (1-based) points at.
inline uint8_t* SlotRecord(uint16_t slot) {
  assert(slot >= 1 && slot <= Sorter.MaxRecords && Sorter.Table.Slots != nullptr);
  return Sorter.Table.AreaHost + (Sorter.Table.Slots[slot - 1] - Sorter.Table.Area);
}
