// ShortString: the length-prefixed text in which the system holds file names, lines,
// messages and arguments. A value longer than its destination's capacity is cut to it.
#pragma once
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/limits.h"

struct ShortString {
  uint8_t Length = 0;             // characters in use, 0..255
  char Chars[MaxShortLength] = {}; // Chars[0] is the first character

  std::string_view View() const { return std::string_view(Chars, Length); }
  bool Empty() const { return Length == 0; }
  bool operator==(std::string_view s) const { return View() == s; }
  bool operator==(const ShortString& o) const { return View() == o.View(); }
};

// Text cut to `capacity` characters.
inline ShortString MakeShort(std::string_view text, uint8_t capacity = MaxShortLength) {
  ShortString s;
  size_t n = text.size() < capacity ? text.size() : capacity;
  if (n != 0) std::memcpy(s.Chars, text.data(), n);
  s.Length = static_cast<uint8_t>(n);
  return s;
}

// The string cut to `capacity` characters, in place.
inline void CutShort(ShortString& s, uint8_t capacity) {
  if (s.Length > capacity) s.Length = capacity;
}

// Appends as much of `text` as fits in `capacity`.
inline void AppendShort(ShortString& s, std::string_view text, uint8_t capacity = MaxShortLength) {
  size_t room = s.Length < capacity ? capacity - s.Length : 0;
  size_t n = text.size() < room ? text.size() : room;
  if (n != 0) std::memcpy(s.Chars + s.Length, text.data(), n);
  s.Length = static_cast<uint8_t>(s.Length + n);
}
