// Code page 437: upper-casing and the translation to UTF-8.
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(Cp437UpCaseTest, AsciiLettersAndTheAccentedTable) {
  for (int c = 'a'; c <= 'z'; ++c) EXPECT_EQ(Cp437UpCase(static_cast<uint8_t>(c)), c - 32);
  struct Case {
    uint8_t In, Out;
    const char* What;
  } cases[] = {
      {0x81, 0x9A, "u-umlaut gets its capital"}, {0x82, 0x90, "e-acute"},
      {0x84, 0x8E, "a-umlaut"},                  {0x86, 0x8F, "a-ring"},
      {0x87, 0x80, "c-cedilla"},                 {0x91, 0x92, "ae"},
      {0x94, 0x99, "o-umlaut"},                  {0xA4, 0xA5, "n-tilde"},
      {0x83, 'A', "a-circumflex loses it"},      {0x85, 'A', "a-grave"},
      {0x88, 'E', "e-circumflex"},               {0x8D, 'I', "i-grave"},
      {0x93, 'O', "o-circumflex"},               {0x97, 'U', "u-grave"},
      {0x98, 'Y', "y-umlaut"},                   {0xA0, 'A', "a-acute"},
      {0xA3, 'U', "u-acute"},                    {0xA6, 'A', "feminine ordinal"},
      {0xA7, 'O', "masculine ordinal"},          {0x8E, 0x8E, "a capital stays"},
      {0x9A, 0x9A, "U-umlaut stays"},            {0x9B, 0x9B, "cent stays"},
      {0x9E, 0x9E, "peseta stays"},              {0x9F, 0x9F, "florin stays"},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437UpCase(c.In), c.Out) << c.What;
}

TEST(Cp437UpCaseTest, EverythingElseIsUnchanged) {
  for (int c = 0; c < 256; ++c) {
    bool mapped = (c >= 'a' && c <= 'z') || (c >= 0x81 && c <= 0xA7);
    if (!mapped) {
      EXPECT_EQ(Cp437UpCase(static_cast<uint8_t>(c)), c) << std::hex << c;
    }
  }
  EXPECT_EQ(Cp437UpCase(0xE1), 0xE1) << "sharp s has no capital";
}

TEST(Cp437UpCaseTest, UpperCaseIsAFixedPoint) {
  // Comparing names by their upper-case form needs every result to map to itself.
  for (int c = 0; c < 256; ++c) {
    uint8_t u = Cp437UpCase(static_cast<uint8_t>(c));
    EXPECT_EQ(Cp437UpCase(u), u) << std::hex << c;
  }
}

std::string Utf8(uint8_t c) {
  char out[3];
  size_t n = Cp437ToUtf8(c, out);
  return std::string(out, n);
}

// The code point of one UTF-8 sequence, or -1 when it is not exactly one valid one.
long DecodeOne(const std::string& s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.size() == 1 && b(0) < 0x80) return b(0);
  if (s.size() == 2 && (b(0) & 0xE0) == 0xC0 && (b(1) & 0xC0) == 0x80) {
    long u = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    return u >= 0x80 ? u : -1;
  }
  if (s.size() == 3 && (b(0) & 0xF0) == 0xE0 && (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80) {
    long u = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return u >= 0x800 ? u : -1;
  }
  return -1;
}

TEST(Cp437ToUtf8Test, LowHalfIncludingControlCodesIsUnchanged) {
  for (int c = 0; c < 0x80; ++c) EXPECT_EQ(Utf8(static_cast<uint8_t>(c)), std::string(1, static_cast<char>(c)));
}

TEST(Cp437ToUtf8Test, HighHalfGivesTheCodePagesCharacters) {
  struct Case {
    uint8_t In;
    const char* Out;
  } cases[] = {
      {0x80, "Ç"}, {0x81, "ü"}, {0x9A, "Ü"}, {0x9B, "¢"}, {0x9E, "₧"}, {0x9F, "ƒ"},
      {0xA8, "¿"}, {0xA9, "⌐"}, {0xAE, "«"}, {0xB0, "░"}, {0xB2, "▓"}, {0xB3, "│"},
      {0xBA, "║"}, {0xBB, "╗"}, {0xC4, "─"}, {0xC5, "┼"}, {0xC9, "╔"}, {0xCD, "═"},
      {0xD4, "╘"}, {0xD5, "╒"}, {0xB8, "╕"}, {0xBE, "╛"}, {0xDB, "█"}, {0xDF, "▀"},
      {0xE0, "α"}, {0xE1, "ß"}, {0xE3, "π"}, {0xE6, "µ"}, {0xEA, "Ω"}, {0xEC, "∞"},
      {0xF1, "±"}, {0xF8, "°"}, {0xFA, "·"}, {0xFB, "√"}, {0xFC, "ⁿ"}, {0xFD, "²"},
      {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8(c.In), c.Out) << std::hex << int(c.In);
}

TEST(Cp437ToUtf8Test, HighHalfIsValidAndDistinct) {
  std::set<long> seen;
  for (int c = 0x80; c < 0x100; ++c) {
    long u = DecodeOne(Utf8(static_cast<uint8_t>(c)));
    EXPECT_GE(u, 0xA0) << std::hex << c;
    EXPECT_TRUE(seen.insert(u).second) << "repeated for " << std::hex << c;
  }
}

// The well-formed start of a text: every sequence complete and in its shortest form,
// no surrogate, nothing past U+10FFFF; the first byte that breaks the rule ends it.
TEST(Utf8PrefixTest, StopsAtTheFirstByteThatIsNoWholeCharacter) {
  struct Case {
    const char* Text;
    size_t Whole;
  } cases[] = {
      {"", 0},
      {"plain.txt", 9},
      {"b\xC3\xA4r", 4},                 // U+00E4
      {"\xE2\x82\xAC", 3},               // U+20AC
      {"\xF0\x9F\x98\x80!", 5},          // U+1F600
      {"\xF4\x8F\xBF\xBF", 4},           // U+10FFFF, the last
      {"ab\xC3", 2},                     // cut in two
      {"ab\xE2\x82", 2},
      {"\x80", 0},                       // a continuation byte alone
      {"a\xC0\xAF", 1},                  // overlong forms
      {"a\xC1\xBF", 1},
      {"a\xE0\x9F\xBF", 1},
      {"a\xF0\x8F\xBF\xBF", 1},
      {"a\xED\xA0\x80", 1},              // a surrogate
      {"a\xED\x9F\xBF", 4},              // U+D7FF, just below them
      {"a\xF4\x90\x80\x80", 1},          // past U+10FFFF
      {"a\xF5\x80\x80\x80", 1},
      {"a\xFF", 1},
      {"\xC3\xA4\xC3(", 2},              // a lead followed by no continuation
      {"b\x84r", 1},                     // code page 437's a-umlaut
  };
  for (const Case& c : cases) {
    size_t n = std::string(c.Text).size();
    EXPECT_EQ(Utf8PrefixLength(reinterpret_cast<const uint8_t*>(c.Text), n), c.Whole) << c.Text;
  }
  // A character that would go on past the count is cut, whatever follows in memory.
  const uint8_t cut[] = {'a', 'b', 0xC3, 0xA4};
  EXPECT_EQ(Utf8PrefixLength(cut, 3), 2u);
  EXPECT_EQ(Utf8PrefixLength(cut, 4), 4u);
}

}  // namespace
