// The record codec, the two comparisons and the engine's input and output callbacks.
//
// A record holds at offset p - 1 the line column ColumnMap[p] (0 past the line's end;
// 255 minus the character in a descending key's column) and the line length at offset
// 255. The codec does not walk the map byte by byte: PrepareRecordCodec cuts it into
// segments, runs of positions that hold consecutive columns of the same direction,
// and each segment is one block copy (complemented for descending keys). The whole line
// with no keys is a single segment.
#include "frontend/sortrecord.h"

#include "dossupport/criterr.h"
#include "dossupport/handles.h"
#include "frontend/cmdline.h"
#include "frontend/driver.h"
#include "platform/dosfiles.h"
#include "sortengine/sortapi.h"

ShortString LineBuffer;
uint8_t ColumnBuffer[257];
uint8_t RecordBuffer[SortRecordSize];
uint8_t TextBuffer[TextBufferSize];

namespace {

struct CodecSegment {
  uint8_t Offset;     // first record offset
  uint8_t Column;     // first line column
  uint8_t Length;     // columns in the segment
  bool Descending;    // complemented
};

CodecSegment Segments[LineColumns];
uint16_t SegmentCount = 0;
bool DescendingColumn[LineColumns + 1];
TextStream DataStream;  // the input file, later the output file; never both open

// Folds a-z onto A-Z and leaves every other byte as it is.
struct FoldTable {
  uint8_t Map[256];
  constexpr FoldTable() : Map() {
    for (int c = 0; c < 256; ++c) Map[c] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
  }
};
constexpr FoldTable Fold;

void CopyComplemented(uint8_t* to, const uint8_t* from, uint8_t n) {
  for (uint8_t i = 0; i < n; ++i) to[i] = static_cast<uint8_t>(255 - from[i]);
}

}  // namespace

void PrepareRecordCodec() {
  for (int c = 0; c <= LineColumns; ++c) DescendingColumn[c] = false;
  for (uint8_t k = 1; k <= KeyCount; ++k) {
    if (KeyAscending[k] != 0) continue;
    for (uint32_t c = KeyStart[k]; c < static_cast<uint32_t>(KeyStart[k]) + KeyLength[k]; ++c)
      if (c >= 1 && c <= LineColumns) DescendingColumn[c] = true;
  }
  SegmentCount = 0;
  for (int p = 1; p <= LineColumns; ++p) {
    uint8_t column = ColumnMap[p];
    bool descending = DescendingColumn[column];
    if (SegmentCount > 0) {
      CodecSegment& last = Segments[SegmentCount - 1];
      if (last.Column + last.Length == column && last.Descending == descending) {
        ++last.Length;
        continue;
      }
    }
    Segments[SegmentCount++] = {static_cast<uint8_t>(p - 1), column, 1, descending};
  }
}

void ComplementDescendingKeys() {
  for (uint8_t k = 1; k <= KeyCount; ++k) {
    if (KeyAscending[k] != 0) continue;
    for (uint32_t c = KeyStart[k]; c < static_cast<uint32_t>(KeyStart[k]) + KeyLength[k]; ++c)
      if (c >= 1 && c <= LineColumns) ColumnBuffer[c] = static_cast<uint8_t>(255 - ColumnBuffer[c]);
  }
}

void EncodeLine() {
  uint8_t n = LineBuffer.Length;
  std::memcpy(ColumnBuffer + 1, LineBuffer.Chars, n);
  std::memset(ColumnBuffer + 1 + n, 0, LineColumns - n);
  for (uint16_t s = 0; s < SegmentCount; ++s) {
    const CodecSegment& g = Segments[s];
    if (g.Descending) CopyComplemented(RecordBuffer + g.Offset, ColumnBuffer + g.Column, g.Length);
    else std::memcpy(RecordBuffer + g.Offset, ColumnBuffer + g.Column, g.Length);
  }
  RecordBuffer[LengthOffset] = n;
}

void DecodeRecord() {
  for (uint16_t s = 0; s < SegmentCount; ++s) {
    const CodecSegment& g = Segments[s];
    if (g.Descending) CopyComplemented(ColumnBuffer + g.Column, RecordBuffer + g.Offset, g.Length);
    else std::memcpy(ColumnBuffer + g.Column, RecordBuffer + g.Offset, g.Length);
  }
  ColumnBuffer[256] = RecordBuffer[LengthOffset];
  LineBuffer.Length = ColumnBuffer[256];
  std::memcpy(LineBuffer.Chars, ColumnBuffer + 1, LineBuffer.Length);
}

bool LessIgnoreCase(const uint8_t* first, const uint8_t* second) {
  for (uint16_t i = 0; i < SortRecordSize; ++i) {
    uint8_t a = Fold.Map[first[i]];
    uint8_t b = Fold.Map[second[i]];
    if (a != b) return a < b;
  }
  return false;
}

void ReadLinesToSort() {
  CombinedIoResult();
  BindText(DataStream, InputName);
  SetTextBuffer(DataStream, TextBuffer, TextBufferSize);
  OpenTextRead(DataStream);
  if (CombinedIoResult() != 0) EndProgram("Unable to open input-file !");
  while (!TextEof(DataStream)) {
    ReadTextLine(DataStream, LineBuffer);
    if (CombinedIoResult() != 0) EndProgram("Read error on input-file");
    EncodeLine();
    if (!PutRecord(RecordBuffer)) EndProgram("Unable to stow records in sort-routine");
  }
  InputSize = FileSizeByHandle(DataStream);
  CloseText(DataStream);
  CombinedIoResult();
}

void WriteSortedLines() {
  BindText(DataStream, OutputName);
  CombinedIoResult();
  SetTextBuffer(DataStream, TextBuffer, TextBufferSize);
  // A file sorted onto itself is written anew beside the original, which it replaces
  // only once it is complete: a failure on the way leaves the original as it was.
  bool inPlace = InputNamed && OutputNamed && SameFile(InputName, OutputName);
  if (inPlace) CreateTextReplacement(DataStream);
  else CreateTextWrite(DataStream, OutputNamed ? FileOwner::Caller : FileOwner::Program);
  if (CombinedIoResult() != 0) EndProgram("Unable to open output-file");
  while (GetRecord(RecordBuffer)) {
    DecodeRecord();
    WriteText(DataStream, LineBuffer.Chars, LineBuffer.Length);
    WriteTextLineEnd(DataStream);
    if (CombinedIoResult() != 0) EndProgram("Unable to write output-file !");
  }
  WriteTextChar(DataStream, '\x1A');
  if (CombinedIoResult() != 0) EndProgram("Unable to write output-file");
  CloseText(DataStream);
  if (CombinedIoResult() != 0) EndProgram("Unable to write output-file");
  if (inPlace) CommitReplacement();
  if (CombinedIoResult() != 0) EndProgram("Unable to write output-file");
}
