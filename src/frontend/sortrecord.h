// The sort record and its codec: every line becomes a 256-byte record laid out so that
// a plain unsigned byte comparison gives the wanted order (key columns first, in key
// order, descending ones complemented; then every other column; the length last).
// Also the engine's three callbacks: the input and output procedures and the two
// comparisons.
#pragma once
#include <cstdint>
#include <cstring>

#include "frontend/limits.h"
#include "platform/shortstring.h"


// Sets the codec up for the key list and ColumnMap that the command line left.
void PrepareRecordCodec();

// The line's record, and the line of a record (the first 255 bytes of `line` and
// `record` are written; a line's characters past its length are not part of it).
void EncodeLine(const ShortString& line, uint8_t* record);
void DecodeRecord(const uint8_t* record, ShortString& line);

// The comparisons: true exactly when `first` sorts strictly before `second`.
// LessIgnoreCase compares as if every a-z of both lines were A-Z, in ascending and
// descending columns alike; nothing else is folded, the length not either.
inline bool LessExact(const uint8_t* first, const uint8_t* second) {
  return std::memcmp(first, second, SortRecordSize) < 0;
}
bool LessIgnoreCase(const uint8_t* first, const uint8_t* second);

// The engine's callbacks.
void ReadLinesToSort();   // input: every line of the input, coded, to PutRecord
void WriteSortedLines();  // output: every record from GetRecord, decoded, to the output
// The output of an input without lines, written as the sort's would be: its end alone.
void WriteNoLines();
