// Text and number formatting: number reading and writing, padding, file-name parts,
// code page 437 upper-casing, the byte comparison and the time mask.
#include "dossupport/textfmt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

ShortString S(const std::string& text) { return MakeShort(text); }
std::string Str(const ShortString& s) { return std::string(s.View()); }

// ---- StrToWord -------------------------------------------------------------------

struct WordCase {
  const char* Text;
  bool Ok;
  uint16_t Out;  // the value, or the position where reading stopped
};

TEST(StrToWord, AcceptsAndRejectsByTheNumberRules) {
  const WordCase cases[] = {
      {"12", true, 12},
      {"12  ", true, 12},
      {"  12", true, 12},
      {"  12  ", true, 12},
      {"0", true, 0},
      {"$1F", true, 31},
      {"$ff", true, 255},
      {"$FFFFFFFF", true, 0xFFFF},
      {"$00000000012", true, 0x12},    // leading zeros are not bits
      {"70000", true, 4464},           // the low 16 bits
      {"65535", true, 65535},
      {"65536", true, 0},
      {"2147483647", true, 0xFFFF},
      {"+7", true, 7},
      {"-1", true, 0xFFFF},
      {"-5", true, 65531},
      {"-$10", true, 0xFFF0},
      {"1x", false, 2},
      {"", false, 1},
      {"   ", false, 1},
      {"x", false, 1},
      {"+", false, 2},
      {"  -", false, 4},
      {"$", false, 2},
      {"-$", false, 3},
      {"$G", false, 2},
      {"12 3", false, 3},              // an inner blank is not trailing
      {"1F", false, 2},                // hexadecimal digits need the '$'
      {"$-1", false, 2},               // the sign comes before the '$'
      {"--1", false, 2},
      {"2147483648", false, 10},       // above the largest signed 32-bit value
      {"99999999999", false, 10},
      {"$100000000", false, 10},       // 33 bits
      {"\t1", false, 1},               // only character 32 is a blank
  };
  for (const WordCase& c : cases) {
    uint16_t out = 0xABCD;
    EXPECT_EQ(StrToWord(S(c.Text), out), c.Ok) << '"' << c.Text << '"';
    EXPECT_EQ(out, c.Out) << '"' << c.Text << '"';
  }
}

TEST(StrToWord, ReadsAFullLengthText) {
  // 254 blanks and one digit: the scan must reach the last character of a full string.
  ShortString s = FillString(' ', 254);
  AppendShort(s, "7");
  uint16_t out = 0;
  EXPECT_TRUE(StrToWord(s, out));
  EXPECT_EQ(out, 7);
}

// ---- LongToStr, FillString, PadLeft ------------------------------------------------

TEST(LongToStr, WritesDigitsAndSignWithoutBlanks) {
  EXPECT_EQ(Str(LongToStr(0)), "0");
  EXPECT_EQ(Str(LongToStr(7)), "7");
  EXPECT_EQ(Str(LongToStr(-7)), "-7");
  EXPECT_EQ(Str(LongToStr(1000)), "1000");
  EXPECT_EQ(Str(LongToStr(2147483647)), "2147483647");
  EXPECT_EQ(Str(LongToStr(-2147483647 - 1)), "-2147483648");
  EXPECT_EQ(Str(LongToStr(5000000000LL)), "5000000000");
  EXPECT_EQ(Str(LongToStr(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(Str(LongToStr(INT64_MAX)), "9223372036854775807");
}

TEST(FillString, RepeatsTheCharacter) {
  EXPECT_EQ(Str(FillString('x', 0)), "");
  EXPECT_EQ(Str(FillString('\xCD', 3)), "\xCD\xCD\xCD");
  EXPECT_EQ(FillString('-', 255).Length, 255);
  EXPECT_EQ(FillString('-', 255).Chars[254], '-');
}

TEST(PadLeft, RightAlignsAndNeverCuts) {
  EXPECT_EQ(Str(PadLeft(S("42"), 5)), "   42");
  EXPECT_EQ(Str(PadLeft(S("12345"), 5)), "12345");
  EXPECT_EQ(Str(PadLeft(S("12345678901"), 10)), "12345678901");
  EXPECT_EQ(Str(PadLeft(S(""), 3)), "   ");
  EXPECT_EQ(Str(PadLeft(S("abc"), 0)), "abc");
  EXPECT_EQ(Str(PadLeftWith(S("7"), '0', 3)), "007");
  EXPECT_EQ(PadLeft(S("a"), 255).Length, 255);
  EXPECT_EQ(PadLeft(S("a"), 255).Chars[254], 'a');
}

// ---- FileNamePart --------------------------------------------------------------------

TEST(FileNamePart, TakesWhatFollowsTheLastDelimiter) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\DATA\\IN.TXT", "IN.TXT"},
      {"B:X.DAT", "X.DAT"},
      {"NAME", "NAME"},
      {"C:\\DATA\\", ""},
      {"", ""},
      {"C:/DATA/IN.TXT", "/DATA/IN.TXT"},   // '/' is not a delimiter
      {"data/in.txt", "data/in.txt"},
      {std::string("A\0B", 3), "B"},        // NUL ends a part too
      {"\\", ""},
  };
  for (const auto& [path, part] : cases)
    EXPECT_EQ(Str(FileNamePart(S(path))), part) << path;
}

TEST(FileNamePart, CutsTo64Characters) {
  std::string name(70, 'N');
  name[0] = 'F';
  ShortString part = FileNamePart(S("C:\\" + name));
  EXPECT_EQ(Str(part), name.substr(0, 64));
}

// ---- upper-casing ----------------------------------------------------------------------

TEST(UpCaseChar, MapsAsciiLettersOnly) {
  for (int c = 0; c < 0x80; ++c) {
    uint8_t expected = (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : static_cast<uint8_t>(c);
    EXPECT_EQ(UpCaseChar(static_cast<uint8_t>(c)), expected) << c;
  }
}

TEST(UpCaseChar, FollowsTheCodePageTable) {
  // Code 81h to A7h, in order.
  const uint8_t table[] = {
      0x9A, 0x90, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45, 0x45, 0x49, 0x49, 0x49,  // 81-8D
      0x8E, 0x8F, 0x90, 0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59, 0x99, 0x9A,  // 8E-9A
      0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5, 0x41, 0x4F,  // 9B-A7
  };
  for (int c = 0x81; c <= 0xA7; ++c)
    EXPECT_EQ(UpCaseChar(static_cast<uint8_t>(c)), table[c - 0x81]) << std::hex << c;
  EXPECT_EQ(UpCaseChar(0x80), 0x80);
  for (int c = 0xA8; c <= 0xFF; ++c)
    EXPECT_EQ(UpCaseChar(static_cast<uint8_t>(c)), c) << std::hex << c;
}

TEST(UpCaseString, MapsEveryCharacterAndKeepsTheLength) {
  // "ñandú" in code page 437 becomes "ÑANDU"; ß (E1h) has no capital and stays.
  EXPECT_EQ(Str(UpCaseString(S("\xA4" "and\xA3"))), "\xA5" "ANDU");
  EXPECT_EQ(Str(UpCaseString(S("stra\xE1" "e"))), "STRA\xE1" "E");
  EXPECT_EQ(Str(UpCaseString(S("/c +1:10 a-z{}"))), "/C +1:10 A-Z{}");
  EXPECT_EQ(Str(UpCaseString(S(""))), "");
  EXPECT_EQ(Str(UpCaseString(S(std::string("a\0b", 3)))), std::string("A\0B", 3));
}

// ---- CompareBytes ------------------------------------------------------------------------

TEST(CompareBytes, ThreeWayUnsigned) {
  uint8_t a[256], b[256];
  for (int i = 0; i < 256; ++i) a[i] = b[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(CompareBytes(a, b, 256), 1);
  EXPECT_EQ(CompareBytes(a, b, 0), 1);
  EXPECT_EQ(CompareBytes(nullptr, nullptr, 0), 1);

  // Bytes compare unsigned: 80h is above 7Fh.
  a[0] = 0x80;
  b[0] = 0x7F;
  EXPECT_EQ(CompareBytes(a, b, 256), 2);
  EXPECT_EQ(CompareBytes(b, a, 256), 0);
  EXPECT_EQ(CompareBytes(a, b, 0), 1);

  // Only the first `count` bytes count; the first difference decides.
  a[0] = b[0];
  a[255] = 0;
  EXPECT_EQ(CompareBytes(a, b, 255), 1);
  EXPECT_EQ(CompareBytes(a, b, 256), 0);
  a[10] = 0xFF;
  EXPECT_EQ(CompareBytes(a, b, 256), 2);
}

// ---- FormatTime ------------------------------------------------------------------------

struct TimeCase {
  const char* Mask;
  int32_t Seconds;
  const char* Text;
};

TEST(FormatTime, FillsTheMaskFields) {
  const TimeCase cases[] = {
      {"hh:mm:ss", 0, "00:00:00"},
      {"hh:mm:ss", 86399, "23:59:59"},
      {"hh:mm:ss", 3725, "01:02:05"},
      {"hh:mm:ss", -1, "  :  :  "},
      {"HH:MM:SS", 3725, " 1: 2: 5"},        // upper case: blank-filled
      {"HH:MM:SS", 0, " 0: 0: 0"},
      {"HH:mm:ss", 36000, "10:00:00"},
      {"h:mm", 12 * 3600, "2:00"},           // a short run keeps the low digits
      {"hh:mm:ss", 100 * 3600 + 61, "00:01:01"},
      {"hhh", 5 * 3600, "005"},
      {"Hh", 5 * 3600, " 5"},                // the lower-case run is found first, cases fill place by place
      {"mm", 3725, "02"},                    // absent fields are left out
      {"ss sec", 3725, "05 sec"},            // only the first run of a letter is filled
      {"[hh]", 3600, "[01]"},
      {"", 3725, ""},
      {"hh:mm:ss hh:mm:ss hh:mm:ss", 3725, "01:02:05 hh:mm:ss hh"},  // the first 20 characters
      {"HH:MM -1", -1, "  :   -1"},
  };
  for (const TimeCase& c : cases)
    EXPECT_EQ(Str(FormatTime(S(c.Mask), c.Seconds)), c.Text) << c.Mask << " " << c.Seconds;
}

TEST(FormatTime, AmPmMarkerMakesTheHoursTwelveHour) {
  const TimeCase cases[] = {
      {"hh:mm te", 13 * 3600 + 5 * 60, "01:05 pm"},
      {"hh:mm te", 0, "12:00 am"},
      {"hh:mm te", 11 * 3600 + 59 * 60, "11:59 am"},
      {"hh:mm te", 12 * 3600, "12:00 pm"},
      {"hh:mm te", 23 * 3600 + 59 * 60, "11:59 pm"},
      {"HH:MM te", 9 * 3600, " 9: 0 am"},
      {"hh:mm te", -1, "  :   am"},      // a blank time still carries the marker
      {"hh t", 15 * 3600, "03 p"},        // without an 'e' only the first letter appears
      {"hh", 15 * 3600, "15"},            // without a 't' the hours stay 24-hour
  };
  for (const TimeCase& c : cases)
    EXPECT_EQ(Str(FormatTime(S(c.Mask), c.Seconds)), c.Text) << c.Mask << " " << c.Seconds;
}

TEST(FormatTime, MinutesStayRightWhenTheHourWraps) {
  // The hour is held in 8 bits; 256 hours show as 00 but the minutes and seconds must
  // still be those of the value.
  EXPECT_EQ(Str(FormatTime(S("hh:mm:ss"), 256 * 3600 + 125)), "00:02:05");
}

}  // namespace
