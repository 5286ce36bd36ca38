// The sort engine's interface: one call sorts a count of fixed-size records that the
// caller hands over and takes back through callbacks. The engine knows nothing of what
// a record holds; the caller's LessFunc alone defines the order. This is the one header
// a caller needs: the calls, the callbacks, the settings, the plan and the heap measure
// (the status codes and the callbacks' types through sortengine/enginetypes.h).
//
// Calling order seen by the caller:
//   RunSort -> (plan, disk check, set-up) -> InputProc [PutRecord x N]
//           -> (sort, runs) -> OutputProc [GetRecord until false] -> (tear-down) -> status
#pragma once
#include <cstdint>

#include "platform/shortstring.h"
#include "sortengine/enginetypes.h"
#include "sortengine/settings.h"

// The status codes (SortOk, SortNoMemory, SortIoError, SortNoDisk, SortEmsError) and
// the callbacks' types, with what each callback must do, are sortengine/enginetypes.h.
//
// A sort whose LessFunc is paired with an order prefix compares prefixes first; every
// comparison still answers as the LessFunc would, so the order, the quicksort's
// exchanges and the merge's choices are the same with the pairing or without it.
//
// Pairs `less` with `prefix` for every later sort; a null prefix undoes the pairing.
// Up to MaxPrefixPairings LessFuncs can be paired; further ones are not.
void DeclareOrderPrefix(LessFunc less, PrefixFunc prefix);
// The prefix paired with `less`, or null.
PrefixFunc OrderPrefixOf(LessFunc less);
// Declares that records `less` finds equal are the same bytes (it is a total order on
// them): the order of equal records then cannot show, and a sort with `less` and its
// prefix may order the in-memory table by any correct sort instead of the quicksort,
// whose pivot rule fixes the order of equal records for the other comparisons.
void DeclareEqualsIdentical(LessFunc less);

// An optional compact form of records on work files, for speed alone: a run file then
// holds each record's form (PackFunc, UnpackFunc) after its length, instead of the whole
// record. Declared for one record size: only sorts of records of that size use it. Null
// functions undo it.
void DeclareRecordPacking(uint16_t recordSize, PackFunc pack, UnpackFunc unpack);
// The order of the declared packing's forms for `less` (paired with its order prefix
// first: DeclareOrderPrefix undoes it): the merge then compares and moves the forms as
// they stand and makes a whole record only for GetRecord. Null functions undo it.
void DeclareFormOrder(LessFunc less, FormLessFunc formLess, FormPrefixFunc formPrefix);

// An optional count, before the sort, of the bytes the records will take on work files,
// so that the plan's disk figure is the peak the work files will really reach (without
// one, every record counts its whole size). StartRecordCount begins a count for records
// of RecordSize bytes at the memory the plan will have; then, in the order the records
// will be put, CountRecords(records, formBytes) for each batch, formBytes the lengths of
// their packed forms together (with no packing declared, their size counts); a batch
// lies within one run: RecordsToRunEnd says how many the run being counted still takes.
// A count that does not match the plan (other records, other memory) is not used.
void StartRecordCount(uint16_t RecordSize);
uint32_t RecordsToRunEnd();
void CountRecords(uint32_t records, int64_t formBytes);

// Sorts N records (N >= 1) of RecordSize bytes. WorkDir empty: the current directory.
// The caller must put exactly N records: fewer is a failure (SortIoError).
// A work file is named WorkDir (with a separator after it), Engine.WorkFilePrefix and
// the run number. A run whose name would not fit a DOS path whole (79 characters) is
// never made on disk, as a cut name would be another file's: the sort fails with
// SortIoError as for any work file that cannot be made.
uint8_t RunSort(int32_t N, uint16_t RecordSize, const ShortString& WorkDir,
                InputProc input, LessFunc less, OutputProc output);

// Valid only while InputProc runs: copies one record into the engine. False when the
// engine has failed or already holds N records; the record is then not kept.
bool PutRecord(const uint8_t* record);
// Valid only while OutputProc runs: copies the next record in order into `record`.
// False when all have been delivered or the sort has failed; it stays false.
bool GetRecord(uint8_t* record);

// How far the sort in progress is, for a caller that shows it. Collecting: the records
// put so far of N, and the run being filled of the runs the sort makes (1 of 1 in
// core); merging: the records merged so far in the intermediate merge under way, and
// which of them it is; delivering: the records given back so far of N.
enum : uint8_t { SortIdle = 0, SortCollecting = 1, SortMerging = 2, SortDelivering = 3 };
struct SortProgress {
  uint8_t Phase;    // one of the values above
  uint16_t Step;    // the run being filled, or the intermediate merge under way (1..)
  uint16_t Steps;   // ... of how many
  int32_t Done;     // records of the phase (or of the merge) done
  int32_t Total;    // ... of how many
};
SortProgress SortProgressNow();
// `tick` is called every few thousand records while the sort merges on its own, between
// two of the caller's GetRecord calls; null for none.
void DeclareProgressTick(ProgressTick tick);

// The plan of a sort: what PlanSort answers for N records of RecordSize bytes.
struct SortPlan {
  int32_t MemoryAvailable;      // memory planned with: min(LargestFreeBlock, SortMemoryCap)
  int64_t DiskBytesNeeded;      // peak disk of the work files after EMS; -1: not replayed
                                // (the counted bytes when the caller counted them)
  uint16_t HandlesNeeded;       // files open at once: min(runs, 5) + 1
  uint16_t EmsPagesNeeded;      // 16 KB pages the work files take in EMS
  uint16_t MaxRecordsInMemory;  // slots of the in-memory table
  uint16_t InputBufferBytes;    // the five merge-input buffers together
  uint16_t OutputBufferBytes;   // the run-output buffer
  bool InCore;                  // every record is expected to fit in core
};
// Plans a sort of N records (0 or more; below 0 counts as 0) of RecordSize bytes.
// Answers 0, or 1 (not enough memory: for one record beside the buffers, or for tables
// whose runs and merges fit the run numbers) with every figure but MemoryAvailable zero.
uint8_t PlanSort(int32_t N, uint16_t RecordSize, SortPlan& plan);

// Whether a sort in `WorkDir` can make any work file on disk there: the name of its
// first run (the directory, its separator, Engine.WorkFilePrefix and "1") fits a DOS path.
bool WorkFilesFitIn(const ShortString& WorkDir);

// The longest block the heap can give now (a sort plans with at most this).
int32_t LargestFreeBlock();

// Start-up, once, after the critical-error trap: registers the engine's exit procedure,
// which gives back the EMS handles a sort still holds however the program ends.
void InstallEmsExitHook();
