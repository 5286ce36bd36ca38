// The sort record and its codec: every line becomes a 256-byte record laid out so that
// a plain unsigned byte comparison gives the wanted order (key columns first, in key
// order, descending ones complemented; then every other column; the length last). The
// codec does no I/O: it turns lines into records and back, orders records, and tells
// the engine how to pack them on work files.
#pragma once
#include <cstdint>
#include <cstring>

#include "frontend/limits.h"
#include "platform/shortstring.h"

// The layout a codec is prepared for: the keys (which the command line reads) and the
// ColumnMap they give. One column key: columns Start .. Start + Length - 1 of the line.
struct SortKey {
  uint16_t Start;   // first column, 1-based
  uint16_t Length;  // columns in the key; 0 claims none
  bool Ascending;   // + (true) or - (false)
};

// The keys in order of significance, key 1 the most significant.
struct KeyList {
  uint8_t KeyCount;          // keys 1..KeyCount are set
  SortKey Key[MaxKeys + 1];  // Key[k]: key k (index 0 unused)
};

// Sets the codec up for a key list and the ColumnMap it gave (positions 1..255), and
// declares to the engine the comparisons' order prefixes and the records' packing.
void PrepareRecordCodec(const KeyList& keys, const uint8_t (&columnMap)[LineColumns + 1]);

// The line's record, and the line of a record (the first 255 bytes of `line` and
// `record` are written; a line's characters past its length are not part of it).
void EncodeLine(const ShortString& line, uint8_t* record);
void DecodeRecord(const uint8_t* record, ShortString& line);
// Whether a record holds its line's characters as they stand, first to last from its
// first byte (the whole line, no keys): such a record needs no decoding.
bool RecordsHoldLines();

// The comparisons: true exactly when `first` sorts strictly before `second`.
// LessIgnoreCase compares as if every a-z of both lines were A-Z, in ascending and
// descending columns alike; nothing else is folded, the length not either.
inline bool LessExact(const uint8_t* first, const uint8_t* second) {
  return std::memcmp(first, second, SortRecordSize) < 0;
}
bool LessIgnoreCase(const uint8_t* first, const uint8_t* second);
