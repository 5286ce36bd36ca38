// The sort record and its codec: every line becomes a 256-byte record laid out so that
// a plain unsigned byte comparison gives the wanted order (key columns first, in key
// order, descending ones complemented; then every other column; the length last).
// Also the engine's three callbacks: the input and output procedures and the two
// comparisons.
#pragma once
#include <cstdint>
#include <cstring>

#include "platform/shortstring.h"

constexpr uint16_t SortRecordSize = 256;
constexpr uint8_t LengthOffset = 255;       // the record's last byte: the line length
constexpr uint32_t TextBufferSize = 65536;  // the stream buffer every named file shares

extern ShortString LineBuffer;              // the current line
extern uint8_t ColumnBuffer[257];           // [1..255] the line's columns, [256] its length
extern uint8_t RecordBuffer[SortRecordSize];
extern uint8_t TextBuffer[TextBufferSize];

// Sets the codec up for the key list and ColumnMap that the command line left.
void PrepareRecordCodec();

void ComplementDescendingKeys();  // on ColumnBuffer; applied twice it restores it
void EncodeLine();                // LineBuffer -> RecordBuffer
void DecodeRecord();              // RecordBuffer -> LineBuffer

// The comparisons: true exactly when `first` sorts strictly before `second`.
// LessIgnoreCase compares as if every byte a-z of both records were A-Z.
inline bool LessExact(const uint8_t* first, const uint8_t* second) {
  return std::memcmp(first, second, SortRecordSize) < 0;
}
bool LessIgnoreCase(const uint8_t* first, const uint8_t* second);

// The engine's callbacks.
void ReadLinesToSort();   // input: every line of InputName, coded, to PutRecord
void WriteSortedLines();  // output: every record from GetRecord, decoded, to OutputName
