// The types a caller and every floor of the engine share: the status codes a sort
// answers with and the callbacks a caller hands over. They sit below every module of
// the engine, so that the engine's state can hold them without looking up at the
// interface; sortapi.h, the callers' header, includes this one.
#pragma once
#include <cstdint>

// SortStatus values, the result of RunSort and PlanSort.
enum : uint8_t {
  SortOk = 0,
  SortNoMemory = 1,   // planning found no memory, or tables so small that the runs
                      // would need more run numbers than there are; or an allocation
                      // failed
  SortIoError = 2,    // a work file could not be created, written, read or closed, or
                      // gave back other records than were put (or fewer came in than N)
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
// (equal records always have equal prefixes).
using PrefixFunc = uint64_t (*)(const uint8_t* record);

// An optional compact form of records on work files, for speed alone. PackFunc writes
// the form of `record` to `out` and answers its length, which must be less than
// RecordSize by the length's own bytes (one for records of up to 256 bytes, else two);
// `out` has room for a form of that largest length, which PackFunc may fill beyond the
// form's own length (those bytes are not kept). UnpackFunc rebuilds the whole record
// from a form of `length` bytes.
using PackFunc = uint16_t (*)(const uint8_t* record, uint8_t* out);
using UnpackFunc = void (*)(const uint8_t* packed, uint16_t length, uint8_t* record);

// An optional order of those forms, for speed alone: FormLessFunc answers for two forms
// (and their lengths) what the LessFunc answers for the records they are the forms of,
// and a FormPrefixFunc gives for a form the order prefix of its record. Either reads
// only the `length` bytes of a form.
using FormLessFunc = bool (*)(const uint8_t* first, uint16_t firstLength, const uint8_t* second,
                              uint16_t secondLength);
using FormPrefixFunc = uint64_t (*)(const uint8_t* form, uint16_t length);

// The caller's progress tick, called every few thousand records while the sort merges
// on its own.
using ProgressTick = void (*)();
