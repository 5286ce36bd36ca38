// Code page 437: its upper-case table and its translation to UTF-8 (the code points are
// the host layer's table, host/hostcharset.h).
#include "platform/codepage.h"

#include "host/hostcharset.h"

namespace {

// Upper-case form of the codes 81h..A7h: letters with a capital in the code page get it,
// accented letters without one lose the accent, capitals and currency signs stay.
constexpr uint8_t UpperFirst = 0x81;
constexpr uint8_t UpperLast = 0xA7;
constexpr uint8_t UpperTable[UpperLast - UpperFirst + 1] = {
    0x9A, 0x90, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45,  // 81-88
    0x45, 0x45, 0x49, 0x49, 0x49, 0x8E, 0x8F, 0x90,  // 89-90
    0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59,  // 91-98
    0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0x41,  // 99-A0
    0x49, 0x4F, 0x55, 0xA5, 0xA5, 0x41, 0x4F,        // A1-A7
};

}  // namespace

uint8_t Cp437UpCase(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 32);
  if (c >= UpperFirst && c <= UpperLast) return UpperTable[c - UpperFirst];
  return c;
}

size_t Utf8PrefixLength(const uint8_t* bytes, size_t count) {
  size_t i = 0;
  while (i < count) {
    uint8_t lead = bytes[i];
    size_t length;
    uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // shorter forms of these are overlong
      if (lead == 0xED) high = 0x9F;  // the surrogates D800-DFFF are no characters
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
      return i;  // a continuation byte, or a lead that starts no character
    }
    if (count - i < length) return i;
    if (bytes[i + 1] < low || bytes[i + 1] > high) return i;
    for (size_t k = 2; k < length; ++k)
      if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) return i;
    i += length;
  }
  return count;
}

size_t Cp437ToUtf8(uint8_t c, char out[3]) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  uint16_t u = Cp437ToUnicode(c);
  if (u < 0x800) {
    out[0] = static_cast<char>(0xC0 | (u >> 6));
    out[1] = static_cast<char>(0x80 | (u & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (u >> 12));
  out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (u & 0x3F));
  return 3;
}
