// The engine's state that outlives a sort, in one struct: what the caller may set before
// sorting (whether EMS may be used, the memory cap, the work files' prefix), what a sort
// sets for its own duration (the record limit, the in-core mode), and what the engine
// keeps from one sort to the next: the declarations of sortapi.h (order prefixes,
// packing, the progress tick), the caller's count of the records' bytes, the pivot
// generator and the link of its exit procedure. The state of the sort in progress is
// SortState (sortengine/enginestate.h), which each sort resets.
#pragma once
#include <cstdint>

#include "platform/process.h"
#include "platform/shortstring.h"
#include "sortengine/enginetypes.h"
#include "sortengine/limits.h"

// A LessFunc paired with its order prefix (DeclareOrderPrefix).
struct PrefixPairing {
  LessFunc Less;
  PrefixFunc Prefix;
  bool EqualsIdentical;  // equal records are the same bytes (DeclareEqualsIdentical)
  FormLessFunc FormLess; // the order of the packed forms (DeclareFormOrder), or null
  FormPrefixFunc FormPrefix;
};

// The compact form of records on work files (DeclareRecordPacking).
struct RecordPacking {
  uint16_t RecordSize;  // the record size it is declared for (0: none)
  PackFunc Pack;
  UnpackFunc Unpack;
};

// The caller's count of what its records take on work files (StartRecordCount,
// CountRecords), made before the sort and read by its plan. The bytes of each run are
// Scratch.CountedRunBytes (sortengine/enginestate.h).
struct RecordCount {
  uint16_t RecordSize;       // the records counted (0: no count)
  uint16_t RecordsPerRun;    // records a run holds at the memory of the count
  int64_t Records;           // records counted so far
  uint32_t Runs;             // runs begun
  bool Spoilt;               // more runs than run numbers, or a batch across a run's end
};

struct EngineSettings {
  // Set by the caller.
  uint8_t UseEms = 1;                           // EMS may hold work files (/E clears it)
  int32_t SortMemoryCap = DefaultSortMemoryCap; // the most memory a sort plans with
  ShortString WorkFilePrefix = MakeShort("STEMP"); // first characters of work-file names
  // Set by RunSort for the sort's duration.
  int32_t RecordLimit = NoRecordLimit;          // records PutRecord accepts: N in a sort
  bool InCore = false;                          // the sort's mode; false between sorts
  // Kept by the engine from sort to sort; a caller changes them only through the calls
  // of sortapi.h.
  PrefixPairing Pairings[MaxPrefixPairings] = {}; // LessFuncs paired with an order prefix
  RecordPacking Packing = {};                   // the declared packing, if any
  ProgressTick Tick = nullptr;                  // the declared progress tick, or null
  RecordCount Count = {};                       // the caller's count, if one was made
  uint32_t PivotState = 0;                      // the pivot generator's: 0 at program
                                                // start, never reseeded
  ExitProcedure EmsExitLink = nullptr;          // the exit procedure to run after the
                                                // engine's (InstallEmsExitHook)
  bool OrderShortcuts = true;                   // input in order is written as it stands
                                                // and its runs chained; only the tests
                                                // clear it (UseOrderShortcutsForTest)
};

extern EngineSettings Engine;
