// Text and number formatting on ShortString values and byte blocks: numbers read from
// the command line, numbers and fields laid out for the banner and the reports,
// upper-casing in code page 437, the record comparison and the elapsed-time mask.
// Nothing here keeps state.
#pragma once
#include <cstdint>
#include <cstring>

#include "platform/shortstring.h"

// Settings of FormatTime; nothing in the system changes them.
constexpr char TimeSeparator = ':';              // stands for every ':' of a mask
constexpr uint8_t UpperAmPm = 0;                 // 1: am/pm marker in upper case
constexpr char AmPmLetters[2] = {'a', 'p'};      // first letter of the am and pm marker

// Reads a signed decimal or '$'-hexadecimal number (blanks around it allowed) and stores
// its low 16 bits; on failure stores the 1-based position where reading stopped.
bool StrToWord(const ShortString& text, uint16_t& out);

// The decimal digits of n, with a leading '-' when negative.
ShortString LongToStr(int64_t n);

// `count` copies of `c`.
ShortString FillString(char c, uint8_t count);

// `s` right-aligned in a field of `width` filled with `fill`; never cut.
ShortString PadLeftWith(const ShortString& s, char fill, uint8_t width);

// `s` right-aligned in a field of `width` blanks; never cut.
ShortString PadLeft(const ShortString& s, uint8_t width);

// What follows the last NUL, ':' or '\' of `path` (all of it when there is none), cut
// to 64 characters. '/' is not a delimiter.
ShortString FileNamePart(const ShortString& path);

// The code page 437 upper-case form of `c`.
uint8_t UpCaseChar(uint8_t c);

// `s` with every character mapped by UpCaseChar.
ShortString UpCaseString(const ShortString& s);

// Three-way unsigned comparison of two blocks of `count` bytes: 0 when `a` is smaller,
// 1 when equal (also for count 0), 2 when larger. Inline: it is the sort's hot compare.
inline uint8_t CompareBytes(const void* a, const void* b, uint16_t count) {
  if (count == 0) return 1;
  int d = std::memcmp(a, b, count);
  return d < 0 ? 0 : (d == 0 ? 1 : 2);
}

// `seconds` laid out by `mask` (at most 20 characters): runs of h/m/s are the hours,
// minutes and seconds (lower case zero-filled, upper case blank-filled), a 't' with a
// following 'e' is the am/pm marker and makes the hours 12-hour; -1 gives a blank time.
ShortString FormatTime(const ShortString& mask, int32_t seconds);
