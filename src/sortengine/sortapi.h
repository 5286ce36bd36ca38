// The sort engine's interface: one call sorts a count of fixed-size records that the
// caller hands over and takes back through callbacks. The engine knows nothing of what
// a record holds; the caller's LessFunc alone defines the order.
//
// Calling order seen by the caller:
//   RunSort -> (plan, disk check, set-up) -> InputProc [PutRecord x up to N]
//           -> (sort, runs) -> OutputProc [GetRecord until false] -> (tear-down) -> status
#pragma once
#include <cstdint>

#include "platform/shortstring.h"

// SortStatus values, the result of RunSort and PlanSort.
enum : uint8_t {
  SortOk = 0,
  SortNoMemory = 1,   // planning found no memory, or an allocation failed
  SortIoError = 2,    // a disk work file could not be created, written, read or closed
  SortNoDisk = 3,     // the work files would not fit on the work drive
  SortEmsError = 4,   // the expanded-memory manager refused a request
};

// The callbacks. A record is `RecordSize` bytes; LessFunc(a, b) is true exactly when a
// sorts strictly before b (false for equal records) and changes neither.
using InputProc = void (*)();
using OutputProc = void (*)();
using LessFunc = bool (*)(const uint8_t* first, const uint8_t* second);

// An optional summary of an order, for speed alone. A PrefixFunc maps a record to 64
// bits such that prefix(a) < prefix(b) implies LessFunc(a, b) and prefix(a) > prefix(b)
// implies LessFunc(b, a): only records with equal prefixes need the LessFunc itself
// (equal records always have equal prefixes). A sort whose LessFunc is paired with a
// prefix compares prefixes first; every comparison still answers as the LessFunc
// would, so the order, the quicksort's exchanges and the merge's choices are the same
// with the pairing or without it.
using PrefixFunc = uint64_t (*)(const uint8_t* record);
// Pairs `less` with `prefix` for every later sort; a null prefix undoes the pairing.
// Up to four LessFuncs can be paired; further ones are not.
void DeclareOrderPrefix(LessFunc less, PrefixFunc prefix);
// The prefix paired with `less`, or null.
PrefixFunc OrderPrefixOf(LessFunc less);

// Engine settings that outlive a sort.
constexpr int32_t NoRecordLimit = 2147483647;
extern int32_t RecordLimit;  // records PutRecord accepts: N during a sort
extern bool InCore;          // the sort's mode; false between sorts

// Sorts N records (N >= 1) of RecordSize bytes. WorkDir empty: the current directory.
uint8_t RunSort(int32_t N, uint16_t RecordSize, const ShortString& WorkDir,
                InputProc input, LessFunc less, OutputProc output);

// Valid only while InputProc runs: copies one record into the engine. False when the
// engine has failed or already holds N records; the record is then not kept.
bool PutRecord(const uint8_t* record);
// Valid only while OutputProc runs: copies the next record in order into `record`.
// False when all have been delivered or the sort has failed; it stays false.
bool GetRecord(uint8_t* record);

// The quicksort over table slots L..R (1-based), with the engine's pivot generator.
// Exposed for the engine's own tests; the table must be set up by a running sort.
void QuickSort(uint16_t L, uint16_t R);
// The pivot generator: random(n) of a 32-bit linear congruential generator whose state
// is 0 at program start and is never reseeded.
uint16_t SortRandom(uint16_t n);
void ResetSortRandomForTest();
