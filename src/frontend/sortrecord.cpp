// The record codec: the coding of lines, the two comparisons with their order prefixes,
// and the records' compact form on work files.
//
// A record holds at offset p - 1 the line column ColumnMap[p] (0 past the line's end;
// 255 minus the character in a descending key's column) and the line length at offset
// 255. The codec does not walk the map byte by byte: PrepareRecordCodec cuts it into
// segments, stretches of positions that hold consecutive columns of one direction,
// and each segment is one block copy (complemented for descending keys). The whole line
// with no keys is a single segment, and the record then the line itself: it is coded
// without a buffer of the line's columns.
//
// Under /C the comparison folds each record byte as its column holds it: a-z in an
// ascending column, their complements (0x85..0x9E) in a descending one, and never the
// length; PrepareRecordCodec marks, per record offset, which bytes are complemented
// and which hold a column.
#include "frontend/sortrecord.h"

#include <bit>
#include <span>

#include "sortengine/sortapi.h"

namespace {

// A stretch of record positions that hold consecutive line columns of one direction.
struct CodecSegment {
  uint8_t Offset;     // first record offset
  uint8_t Column;     // first line column
  uint8_t Length;     // columns in the segment
  bool Descending;    // complemented
};

constexpr uint16_t RecordWords = SortRecordSize / 8;  // a record as eight-byte words

// The codec as PrepareRecordCodec sets it up for the invocation's layout. The record-sized
// arrays come first, on a cache line's boundary, as they would lie as arrays of their own.
struct alignas(64) RecordCodecState {
  // Which record bytes /C folds and how, eight at a time, each word's lanes in Word's
  // order: ComplementedLanes has 0xFF in the lanes of descending columns (the record
  // holds 255 - c there), FoldedLanes 0x80 in the lanes of line columns (every lane but
  // the length's).
  uint64_t ComplementedLanes[RecordWords];
  uint64_t FoldedLanes[RecordWords];
  // The record of the empty line: 0 in every position, 255 in a descending key's
  // column. A record rebuilt from its form starts as this copy of fixed length, which
  // the compiler makes a few vector moves (a fill of varying length costs more).
  uint8_t BlankRecord[SortRecordSize];
  uint8_t ColumnBuffer[LineColumns + 1];  // the coding's scratch: [1..255] a line's
                                          // columns in column order
  CodecSegment Segments[LineColumns];   // the layout, segment by segment in record order
  uint16_t SegmentCount;
  // The map is the identity and no column is descending (the whole line, no keys): a
  // record is then the line itself, zeros after it, and the length.
  bool Identity;
  bool AnyComplemented;                 // some column is descending
};
RecordCodecState Codec;

// The layout's segments, for the coding loops: the count is read once, before they copy
// (to the compiler, any byte they write could be part of the codec's state).
std::span<const CodecSegment> LayoutSegments() { return {Codec.Segments, Codec.SegmentCount}; }

void CopyComplemented(uint8_t* to, const uint8_t* from, uint8_t n) {
  for (uint8_t i = 0; i < n; ++i) to[i] = static_cast<uint8_t>(255 - from[i]);
}

// Eight record bytes as one number whose order is theirs, first byte most significant.
inline uint64_t Word(const uint8_t* bytes) {
  uint64_t w;
  std::memcpy(&w, bytes, sizeof w);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  return w;
}

constexpr uint64_t LaneOnes = 0x0101010101010101ull;
constexpr uint64_t LaneTops = 0x8080808080808080ull;  // 0x80 in every lane

// a-z folded onto A-Z in all eight characters of a word at once: a character is a
// lower-case letter when its low seven bits lie in 0x61..0x7A and its top bit is clear;
// only the lanes that have 0x80 in `folded` are folded. No lane borrows from its
// neighbour: only characters of at least 0x61 lose the 0x20.
inline uint64_t FoldChars(uint64_t chars, uint64_t folded) {
  uint64_t low = chars & ~LaneTops;
  uint64_t fromA = low + (0x80 - 'a') * LaneOnes;      // top bit set: at least 'a'
  uint64_t pastZ = low + (0x80 - 'z' - 1) * LaneOnes;  // top bit set: past 'z'
  uint64_t lower = fromA & ~pastZ & ~chars & folded;
  return chars - (lower >> 2);                         // 0x80 >> 2 is the 0x20 of the fold
}

// A word of record bytes under /C: turned back into the line's characters (the
// complemented lanes flipped) and folded; Recoded codes such characters again. In a
// complemented lane the fold thus adds 0x20: 255 - (c - 0x20) is (255 - c) + 0x20.
// Without descending columns no lane is complemented, and the code is made without
// the flips.
template <bool Complemented>
inline uint64_t FoldedChars(uint64_t w, uint16_t at) {
  return FoldChars(Complemented ? w ^ Codec.ComplementedLanes[at] : w, Codec.FoldedLanes[at]);
}
template <bool Complemented>
inline uint64_t Recoded(uint64_t chars, uint16_t at) {
  return Complemented ? chars ^ Codec.ComplementedLanes[at] : chars;
}

// The order prefixes of the two comparisons: the first eight record bytes, folded for
// LessIgnoreCase. Records whose first eight bytes differ are ordered by them.
uint64_t ExactPrefix(const uint8_t* record) { return Word(record); }
template <bool Complemented>
uint64_t IgnoreCasePrefix(const uint8_t* record) {
  return Recoded<Complemented>(FoldedChars<Complemented>(Word(record), 0), 0);
}

// Eight bytes at a time: words that are equal are equal folded too, and only words
// that differ are folded and compared. Their characters folded tell whether they are
// still unequal; coded again, which comes first.
template <bool Complemented>
bool LessFolded(const uint8_t* first, const uint8_t* second) {
  for (uint16_t w = 0; w < RecordWords; ++w) {
    uint64_t a = Word(first + size_t{8} * w);
    uint64_t b = Word(second + size_t{8} * w);
    if (a == b) continue;
    a = FoldedChars<Complemented>(a, w);
    b = FoldedChars<Complemented>(b, w);
    if (a != b) return Recoded<Complemented>(a, w) < Recoded<Complemented>(b, w);
  }
  return false;
}

// The form of a record on work files: the bytes of the positions that hold the line's
// own columns (those up to its length), in record order, as many as the line is long.
// Every other position holds what any line of that length has there: 0, or 255 in a
// descending key's column; and the length is the form's length.
uint16_t PackRecord(const uint8_t* record, uint8_t* out) {
  uint8_t n = record[LengthOffset];
  if (Codec.Identity) {
    // A copy of fixed length, into room the form's largest length has, costs less than
    // one whose length varies from record to record.
    std::memcpy(out, record, LineColumns);
    return n;
  }
  for (const CodecSegment& g : LayoutSegments()) {
    if (g.Column > n) continue;
    uint8_t take = g.Column + g.Length - 1 <= n ? g.Length : static_cast<uint8_t>(n - g.Column + 1);
    std::memcpy(out, record + g.Offset, take);
    out += take;
  }
  return n;
}

// The order of the forms, where a form is the line itself (Codec.Identity): a record is
// then the line, zeros and the length, so of two lines whose first characters are the
// same, the shorter one sorts first (past its end it has zeros where the longer one has
// its characters or zeros, and then the smaller length). The prefixes are the records'
// first eight bytes, zeros past the line's end.
inline uint64_t FormWord(const uint8_t* form, uint16_t length) {
  if (length >= 8) return Word(form);
  uint8_t bytes[8] = {};
  std::memcpy(bytes, form, length < 8 ? length : 8);
  return Word(bytes);
}

bool LessExactForm(const uint8_t* first, uint16_t firstLength, const uint8_t* second, uint16_t secondLength) {
  int order = std::memcmp(first, second, firstLength < secondLength ? firstLength : secondLength);
  return order != 0 ? order < 0 : firstLength < secondLength;
}

uint64_t ExactFormPrefix(const uint8_t* form, uint16_t length) { return FormWord(form, length); }

// Under /C the characters are compared folded, eight at a time as LessFolded does; the
// last word of the shorter line is read with zeros past its end, which fold to zeros.
bool LessIgnoreCaseForm(const uint8_t* first, uint16_t firstLength, const uint8_t* second,
                        uint16_t secondLength) {
  uint16_t common = firstLength < secondLength ? firstLength : secondLength;
  for (uint16_t at = 0; at < common; at = static_cast<uint16_t>(at + 8)) {
    uint16_t left = static_cast<uint16_t>(common - at);
    uint64_t a = left >= 8 ? Word(first + at) : FormWord(first + at, left);
    uint64_t b = left >= 8 ? Word(second + at) : FormWord(second + at, left);
    if (a == b) continue;
    a = FoldChars(a, LaneTops);
    b = FoldChars(b, LaneTops);
    if (a != b) return a < b;
  }
  return firstLength < secondLength;
}

uint64_t IgnoreCaseFormPrefix(const uint8_t* form, uint16_t length) {
  return FoldChars(FormWord(form, length), LaneTops);
}

void UnpackRecord(const uint8_t* packed, uint16_t length, uint8_t* record) {
  uint8_t n = static_cast<uint8_t>(length);
  std::memcpy(record, Codec.BlankRecord, SortRecordSize);
  record[LengthOffset] = n;
  if (Codec.Identity) {
    std::memcpy(record, packed, n);
    return;
  }
  for (const CodecSegment& g : LayoutSegments()) {
    if (g.Column > n) continue;
    uint8_t take = g.Column + g.Length - 1 <= n ? g.Length : static_cast<uint8_t>(n - g.Column + 1);
    std::memcpy(record + g.Offset, packed, take);
    packed += take;
  }
}

// EncodeLine for a layout of keys: the line's columns laid out segment by segment. Out of
// line, so that the whole line's coding, the common case, saves no registers for it.
[[gnu::noinline]] void EncodeBySegments(const ShortString& line, uint8_t* record) {
  uint8_t n = line.Length;
  uint8_t* columns = Codec.ColumnBuffer;
  std::memcpy(columns + 1, line.Chars, n);
  std::memset(columns + 1 + n, 0, LineColumns - n);
  for (const CodecSegment& g : LayoutSegments()) {
    if (g.Descending) CopyComplemented(record + g.Offset, columns + g.Column, g.Length);
    else std::memcpy(record + g.Offset, columns + g.Column, g.Length);
  }
  record[LengthOffset] = n;
}

}  // namespace

void PrepareRecordCodec(const KeyList& keys, const uint8_t (&columnMap)[LineColumns + 1]) {
  bool descendingColumn[LineColumns + 1] = {};
  for (uint8_t k = 1; k <= keys.KeyCount; ++k) {
    const SortKey& key = keys.Key[k];
    if (key.Ascending) continue;
    for (uint32_t c = key.Start; c < static_cast<uint32_t>(key.Start) + key.Length; ++c)
      if (c >= 1 && c <= LineColumns) descendingColumn[c] = true;
  }
  Codec.SegmentCount = 0;
  for (int p = 1; p <= LineColumns; ++p) {
    uint8_t column = columnMap[p];
    bool descending = descendingColumn[column];
    if (Codec.SegmentCount > 0) {
      CodecSegment& last = Codec.Segments[Codec.SegmentCount - 1];
      if (last.Column + last.Length == column && last.Descending == descending) {
        ++last.Length;
        continue;
      }
    }
    Codec.Segments[Codec.SegmentCount++] = {static_cast<uint8_t>(p - 1), column, 1, descending};
  }
  Codec.Identity = Codec.SegmentCount == 1 && Codec.Segments[0].Column == 1 && !Codec.Segments[0].Descending;
  for (int p = 1; p <= LineColumns; ++p) Codec.BlankRecord[p - 1] = descendingColumn[columnMap[p]] ? 255 : 0;
  Codec.BlankRecord[LengthOffset] = 0;
  // The blank record has 255 in exactly the complemented bytes; every byte but the
  // length's holds a column.
  uint8_t folded[SortRecordSize];
  std::memset(folded, 0x80, SortRecordSize);
  folded[LengthOffset] = 0;
  Codec.AnyComplemented = false;
  for (uint16_t w = 0; w < RecordWords; ++w) {
    Codec.ComplementedLanes[w] = Word(Codec.BlankRecord + size_t{8} * w);
    Codec.FoldedLanes[w] = Word(folded + size_t{8} * w);
    Codec.AnyComplemented = Codec.AnyComplemented || Codec.ComplementedLanes[w] != 0;
  }
  DeclareOrderPrefix(LessExact, ExactPrefix);
  DeclareOrderPrefix(LessIgnoreCase, Codec.AnyComplemented ? IgnoreCasePrefix<true> : IgnoreCasePrefix<false>);
  // Records that compare equal byte for byte are the same bytes: their order cannot
  // show. Under /C it shows, and the quicksort's rule keeps it as it always was.
  DeclareEqualsIdentical(LessExact);
  DeclareRecordPacking(SortRecordSize, PackRecord, UnpackRecord);
  // Forms of other layouts are the columns in record order, whose places differ with
  // the line's length: those are merged as whole records.
  DeclareFormOrder(LessExact, Codec.Identity ? LessExactForm : nullptr, ExactFormPrefix);
  DeclareFormOrder(LessIgnoreCase, Codec.Identity ? LessIgnoreCaseForm : nullptr, IgnoreCaseFormPrefix);
}

void EncodeLine(const ShortString& line, uint8_t* record) {
  uint8_t n = line.Length;
  if (!Codec.Identity) {
    EncodeBySegments(line, record);
    return;
  }
  // The line's characters, then zeros: a copy and a mask of fixed length, which the
  // compiler turns into vector code, cost less than a copy and a fill whose lengths vary
  // from line to line.
  std::memcpy(record, line.Chars, LineColumns);
  for (unsigned i = 0; i < SortRecordSize; ++i) record[i] = static_cast<uint8_t>(i) < n ? record[i] : 0;
  record[LengthOffset] = n;
}

// Only the columns within the line are restored: the line is what the decoding gives.
void DecodeRecord(const uint8_t* record, ShortString& line) {
  uint8_t n = record[LengthOffset];
  line.Length = n;
  if (Codec.Identity) {
    std::memcpy(line.Chars, record, LineColumns);  // what lies past n is not read
    return;
  }
  uint8_t* columns = Codec.ColumnBuffer;
  for (const CodecSegment& g : LayoutSegments()) {
    if (g.Column > n) continue;
    uint8_t length =
        g.Column + g.Length - 1 <= n ? g.Length : static_cast<uint8_t>(n - g.Column + 1);
    if (g.Descending) CopyComplemented(columns + g.Column, record + g.Offset, length);
    else std::memcpy(columns + g.Column, record + g.Offset, length);
  }
  std::memcpy(line.Chars, columns + 1, n);
}

bool RecordsHoldLines() { return Codec.Identity; }

bool LessIgnoreCase(const uint8_t* first, const uint8_t* second) {
  return Codec.AnyComplemented ? LessFolded<true>(first, second) : LessFolded<false>(first, second);
}

