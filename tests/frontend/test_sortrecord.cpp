// The command line's column layouts and the record codec: where each column lands in a
// record, that decoding gives the line back, and the order the comparisons give.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "frontend/cmdline.h"
#include "frontend/driver.h"
#include "frontend/invocation.h"
#include "frontend/sortrecord.h"
#include "platform/process.h"
#include "sortengine/sortapi.h"

namespace {

// Parses `args` as the program's command line.
void Parse(std::vector<std::string> args) {
  static std::vector<std::string> keep;
  static std::vector<char*> argv;
  keep = args;
  keep.insert(keep.begin(), "vek");
  argv.clear();
  for (std::string& a : keep) argv.push_back(a.data());
  argv.push_back(nullptr);
  InitPlatform(static_cast<int>(keep.size()), argv.data());
  ResetFrontEndState();
  ParseCommandLine();
  PrepareRecordCodec(CommandLine.Keys, CommandLine.ColumnMap);
}

std::vector<int> Map() { return std::vector<int>(CommandLine.ColumnMap + 1, CommandLine.ColumnMap + 256); }

std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int c = from; c <= to; ++c) v.push_back(c);
  return v;
}

std::vector<int> Join(std::vector<std::vector<int>> parts) {
  std::vector<int> v;
  for (auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

struct LayoutCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<int> map;
  friend std::ostream& operator<<(std::ostream& os, const LayoutCase& c) { return os << c.name; }
};

class Layout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, ColumnMapPutsKeyColumnsFirst) {
  Parse(GetParam().args);
  EXPECT_EQ(Map(), GetParam().map);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, Layout,
    ::testing::Values(
        LayoutCase{"NoKeys", {}, Range(1, 255)},
        LayoutCase{"TwoKeys", {"+10:5", "-1:3"}, Join({Range(10, 14), Range(1, 3), Range(4, 9), Range(15, 255)})},
        LayoutCase{"Reverse", {"/R"}, Range(1, 255)},
        LayoutCase{"StartColumn", {"/+10"}, Join({Range(10, 254), Range(1, 9), {255}})},
        LayoutCase{"ReverseAndStart", {"/R", "/+10"}, Join({Range(10, 254), Range(1, 9), {255}})},
        LayoutCase{"KeyForgottenByStart", {"+1:5", "/+3"}, Join({Range(3, 254), Range(1, 2), {255}})},
        LayoutCase{"ZeroLengthKey", {"+5:0"}, Range(1, 255)},
        LayoutCase{"LastColumn254", {"+200:55"}, Join({Range(200, 254), Range(1, 199), {255}})},
        LayoutCase{"StartColumn255", {"/+255"}, Range(1, 255)}),
    [](const auto& p) { return std::string(p.param.name); });

std::string Encoded(const std::string& line) {
  uint8_t record[SortRecordSize];
  EncodeLine(MakeShort(line), record);
  return std::string(reinterpret_cast<char*>(record), SortRecordSize);
}

std::string Decoded(const std::string& record) {
  ShortString line;
  DecodeRecord(reinterpret_cast<const uint8_t*>(record.data()), line);
  return std::string(line.View());
}

TEST(Codec, LaysOutKeysThenOtherColumnsThenLength) {
  Parse({"+10:5", "-1:3"});
  std::string line = "ABCDEFGHIJKLMNOP";  // 16 columns
  std::string r = Encoded(line);
  EXPECT_EQ(r.substr(0, 5), "JKLMN");
  EXPECT_EQ(r.substr(5, 3), std::string({char(255 - 'A'), char(255 - 'B'), char(255 - 'C')}));
  EXPECT_EQ(r.substr(8, 6), "DEFGHI");
  EXPECT_EQ(r.substr(14, 2), "OP");
  EXPECT_EQ(r.substr(16, 239), std::string(239, '\0'));
  EXPECT_EQ(static_cast<uint8_t>(r[255]), 16);
}

TEST(Codec, ShortLineHasZeroInAscendingAnd255InDescendingKeys) {
  Parse({"+3:2", "-5:2"});
  std::string r = Encoded("ab");
  EXPECT_EQ(r.substr(0, 4), std::string({0, 0, char(255), char(255)}));
  EXPECT_EQ(r.substr(4, 2), "ab");
}

TEST(Codec, DecodeGivesTheLineBack) {
  std::mt19937 gen(7);
  const std::vector<std::vector<std::string>> keySets = {
      {}, {"+10:5", "-1:3"}, {"/R"}, {"/+12"}, {"-1:254"}, {"+3:1", "-7:20", "+100:5", "-200:55"}};
  for (const auto& keys : keySets) {
    Parse(keys);
    for (int n : {0, 1, 2, 13, 100, 254, 255}) {
      std::string line;
      for (int i = 0; i < n; ++i) line += static_cast<char>(1 + gen() % 255);
      EXPECT_EQ(Decoded(Encoded(line)), line) << "length " << n;
    }
  }
}

// The order of a set of lines under a command line's keys and comparison.
std::vector<std::string> Sorted(const std::vector<std::string>& args, std::vector<std::string> lines) {
  Parse(args);
  std::vector<std::string> records;
  for (const std::string& l : lines) records.push_back(Encoded(l));
  std::stable_sort(records.begin(), records.end(), [](const std::string& a, const std::string& b) {
    return Invocation.SelectedLess(reinterpret_cast<const uint8_t*>(a.data()),
                                   reinterpret_cast<const uint8_t*>(b.data()));
  });
  std::vector<std::string> out;
  for (const std::string& r : records) out.push_back(Decoded(r));
  return out;
}

struct OrderCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> lines;
  std::vector<std::string> sorted;
  friend std::ostream& operator<<(std::ostream& os, const OrderCase& c) { return os << c.name; }
};

class Order : public ::testing::TestWithParam<OrderCase> {};

TEST_P(Order, LinesComeOutInKeyOrder) {
  EXPECT_EQ(Sorted(GetParam().args, GetParam().lines), GetParam().sorted);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Order,
    ::testing::Values(
        OrderCase{"AscendingPrefixFirst", {"+1:3"}, {"abc", "ab", "abd"}, {"ab", "abc", "abd"}},
        OrderCase{"DescendingPrefixLast", {"-1:3"}, {"abc", "ab", "abd"}, {"abd", "abc", "ab"}},
        OrderCase{"TiesByOtherColumnsAscending", {"-1:1"}, {"b2", "b1", "a9"}, {"b1", "b2", "a9"}},
        OrderCase{"SecondKeyBreaksTies", {"+2:1", "-1:1"}, {"a1", "b1", "a0"}, {"a0", "b1", "a1"}},
        OrderCase{"ExactUpperBeforeLower", {}, {"a", "B"}, {"B", "a"}},
        OrderCase{"IgnoreCaseFoldsAscending", {"/C"}, {"b", "B", "a", "C"}, {"a", "b", "B", "C"}},
        OrderCase{"ZeroByteLikeLineEnd", {}, {std::string("a\0", 2), "a"}, {"a", std::string("a\0", 2)}},
        OrderCase{"ReverseSwitch", {"/R"}, {"a", "c", "b"}, {"c", "b", "a"}},
        OrderCase{"StartColumnSwitch", {"/+2"}, {"xb", "ya", "zc"}, {"ya", "xb", "zc"}}),
    [](const auto& p) { return std::string(p.param.name); });

// How two lines compare under a command line: first before second, after it, or
// neither (equal under the comparison).
enum class Cmp { Before, After, Equal };

struct CompareCase {
  const char* name;
  std::vector<std::string> args;
  std::string first, second;
  Cmp want;
  friend std::ostream& operator<<(std::ostream& os, const CompareCase& c) { return os << c.name; }
};

class Compare : public ::testing::TestWithParam<CompareCase> {};

// Both directions are asked, and the order prefix (the first eight record bytes) too:
// it must never contradict the comparison.
TEST_P(Compare, IgnoreCaseFoldsLettersInEveryColumnAndNothingElse) {
  Parse(GetParam().args);
  ASSERT_EQ(Invocation.SelectedLess, LessIgnoreCase);
  std::string ra = Encoded(GetParam().first), rb = Encoded(GetParam().second);
  const uint8_t* a = reinterpret_cast<const uint8_t*>(ra.data());
  const uint8_t* b = reinterpret_cast<const uint8_t*>(rb.data());
  bool before = LessIgnoreCase(a, b), after = LessIgnoreCase(b, a);
  EXPECT_EQ(before, GetParam().want == Cmp::Before);
  EXPECT_EQ(after, GetParam().want == Cmp::After);
  PrefixFunc prefix = OrderPrefixOf(LessIgnoreCase);
  ASSERT_NE(prefix, nullptr);
  if (prefix(a) < prefix(b)) {
    EXPECT_TRUE(before) << "the prefix orders them otherwise";
  }
  if (prefix(a) > prefix(b)) {
    EXPECT_TRUE(after) << "the prefix orders them otherwise";
  }
  if (!before && !after) {
    EXPECT_EQ(prefix(a), prefix(b));
  }
}

const std::string Xs65(65, 'x');
const std::string Nuls32(32, '\0');

INSTANTIATE_TEST_SUITE_P(
    IgnoreCase, Compare,
    ::testing::Values(
        // Ascending: letters fold, and nothing beyond them.
        CompareCase{"AscendingSameLetters", {"/C"}, "abc", "ABC", Cmp::Equal},
        CompareCase{"AscendingLowerBeforeUpperNext", {"/C"}, "a", "B", Cmp::Before},
        CompareCase{"AscendingPastEightBytes", {"/C"}, "0123456789b", "0123456789A", Cmp::After},
        CompareCase{"AscendingZAndBracket", {"/C"}, "z", "[", Cmp::Before},  // Z (0x5A) < [ (0x5B)
        CompareCase{"AscendingBacktickNotFolded", {"/C"}, "`", "@", Cmp::After},
        CompareCase{"AscendingCp437AccentsNotFolded", {"/C"}, "\x82", "\x90", Cmp::Before},  // e-acute, E-acute
        CompareCase{"AscendingUtf8NotFolded", {"/C"}, "\xC3\xA4", "\xC3\x84", Cmp::After},
        // Descending key: the same letters fold, later letters first.
        CompareCase{"DescendingSameLetters", {"-1:3", "/C"}, "abc", "ABC", Cmp::Equal},
        CompareCase{"DescendingLaterLetterFirst", {"-1:1", "/C"}, "b", "A", Cmp::Before},
        CompareCase{"DescendingLowerAfterUpperNext", {"-1:1", "/C"}, "a", "B", Cmp::After},
        CompareCase{"DescendingPastEightBytes", {"-1:20", "/C"}, "0123456789a", "0123456789B", Cmp::After},
        // The bytes whose complement is a letter are not letters: 0x85 and 0xA5 differ.
        CompareCase{"Descending85NotA5", {"-1:1", "/C"}, "\x85", "\xA5", Cmp::After},
        CompareCase{"Descending9ENotBE", {"-1:1", "/C"}, "\x9E", "\xBE", Cmp::After},
        CompareCase{"DescendingCp437AccentsNotFolded", {"-1:1", "/C"}, "\x82", "\x90", Cmp::After},
        CompareCase{"DescendingUtf8NotFolded", {"-1:2", "/C"}, "\xC3\xA4", "\xC3\x84", Cmp::Before},
        // /R: the whole line descending.
        CompareCase{"ReverseSameLetters", {"/R", "/C"}, "Hello", "hELLO", Cmp::Equal},
        CompareCase{"ReverseLaterLetterFirst", {"/C", "/R"}, "apple", "Banana", Cmp::After},
        CompareCase{"ReverseSameLength", {"/R", "/C"}, "AB", "ab", Cmp::Equal},
        CompareCase{"ReverseLongerFirst", {"/R", "/C"}, "ab", "ABc", Cmp::After},
        CompareCase{"Reverse85NotA5", {"/R", "/C"}, "x\x85", "x\xA5", Cmp::After},
        // Mixed keys: an ascending key, then a descending one, then the other columns.
        CompareCase{"MixedFirstKeyDecides", {"+3:2", "-1:2", "/C"}, "zzaa", "AAbb", Cmp::Before},
        CompareCase{"MixedDescendingKeyFolds", {"+3:2", "-1:2", "/C"}, "abXY", "ABxy", Cmp::Equal},
        CompareCase{"MixedDescendingKeyOrders", {"+3:2", "-1:2", "/C"}, "abXY", "ACxy", Cmp::After},
        CompareCase{"MixedRestFolds", {"+3:2", "-1:2", "/C"}, "abxyQ", "ABXYq", Cmp::Equal},
        CompareCase{"MixedRestOrders", {"+3:2", "-1:2", "/C"}, "abxyq", "ABXYR", Cmp::Before},
        CompareCase{"StartColumnFolds", {"/+3", "/C"}, "zzAb", "yyaB", Cmp::After},  // then columns 1-2: z > y
        // The length is not folded: 97 is 'a' and 65 is 'A', yet a line of 65
        // characters sorts before a longer one that holds only NULs past them.
        CompareCase{"Length97Not65", {"/C"}, Xs65, Xs65 + Nuls32, Cmp::Before},
        CompareCase{"Length97Not65Descending", {"-1:10", "/C"}, Xs65 + Nuls32, Xs65, Cmp::After},
        CompareCase{"Length97Not65Reverse", {"/R", "/C"}, Xs65 + Nuls32, Xs65, Cmp::After}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Comparison, IgnoreCaseSortsAsTheFoldedLines) {
  // Random lines of letters and the bytes near them under mixed keys: the comparison
  // orders them as the exact comparison orders the lines with a-z made A-Z.
  std::mt19937 gen(18);
  const char chars[] = "aAbBzZ`@[{\x85\xA5\x9E\xBE\xE1\0 ";  // a NUL among them
  const std::string alphabet(chars, sizeof chars - 1);
  for (const auto& keys : std::vector<std::vector<std::string>>{
           {}, {"/R"}, {"-1:3", "+5:2"}, {"+2:4", "-8:30"}, {"/+4"}}) {
    std::vector<std::string> lines;
    for (int i = 0; i < 60; ++i) {
      std::string line;
      int n = static_cast<int>(gen() % 12);
      for (int k = 0; k < n; ++k) line += alphabet[gen() % alphabet.size()];
      lines.push_back(line);
    }
    auto folded = [](std::string line) {
      for (char& c : line)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      return line;
    };
    std::vector<std::string> exactArgs = keys, caseArgs = keys;
    caseArgs.push_back("/C");
    for (const std::string& a : lines)
      for (const std::string& b : lines) {
        Parse(exactArgs);
        std::string fa = Encoded(folded(a)), fb = Encoded(folded(b));
        bool want = LessExact(reinterpret_cast<const uint8_t*>(fa.data()), reinterpret_cast<const uint8_t*>(fb.data()));
        Parse(caseArgs);
        std::string ra = Encoded(a), rb = Encoded(b);
        EXPECT_EQ(LessIgnoreCase(reinterpret_cast<const uint8_t*>(ra.data()), reinterpret_cast<const uint8_t*>(rb.data())),
                  want)
            << ::testing::PrintToString(a) << " vs " << ::testing::PrintToString(b) << " under "
            << ::testing::PrintToString(caseArgs);
      }
  }
}

TEST(Comparison, ExactIsUnsignedAndStrict) {
  uint8_t a[SortRecordSize] = {}, b[SortRecordSize] = {};
  EXPECT_FALSE(LessExact(a, b));
  a[100] = 0x80;
  b[100] = 0x7F;
  EXPECT_TRUE(LessExact(b, a));
  EXPECT_FALSE(LessExact(a, b));
  b[255] = 1;
  a[255] = 0;
  EXPECT_FALSE(LessExact(a, b));  // the earlier difference decides
}

}  // namespace

namespace {

// The forms of the whole line (no keys) are the lines themselves, and the merge compares
// them as they stand: under either comparison two forms compare as their records do,
// and a form's prefix is its record's. The bytes past a form's length are not looked
// at (the buffer holds others there). Under keys the forms' places differ with the
// line's length: no order of forms is declared.
TEST(Comparison, FormsCompareAsTheirRecords) {
  std::mt19937 gen(20);
  const char chars[] = "aAbBzZ`@[{\x85\xA5\xE1\xFF\0 ";  // a NUL among them
  const std::string alphabet(chars, sizeof chars - 1);
  std::vector<std::string> lines = {"", "a", "A", std::string(1, '\0'), std::string(8, 'q'), std::string(9, 'q')};
  for (int i = 0; i < 80; ++i) {
    std::string line;
    int n = static_cast<int>(gen() % 20);
    for (int k = 0; k < n; ++k) line += alphabet[gen() % (i < 40 ? 4 : alphabet.size())];
    lines.push_back(line);
  }
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"/C"}}) {
    Parse(args);
    LessFunc less = ::Invocation.SelectedLess;
    const PrefixPairing* pairing = nullptr;
    for (const PrefixPairing& p : Engine.Pairings)
      if (p.Less == less) pairing = &p;
    ASSERT_NE(pairing, nullptr);
    ASSERT_NE(pairing->FormLess, nullptr);
    auto form = [](const std::string& record, uint16_t& length) {
      uint8_t out[SortRecordSize];
      length = Engine.Packing.Pack(reinterpret_cast<const uint8_t*>(record.data()), out);
      std::string f(SortRecordSize, '\xEE');
      std::copy(out, out + length, f.begin());
      return f;
    };
    for (const std::string& a : lines)
      for (const std::string& b : lines) {
        std::string ra = Encoded(a), rb = Encoded(b);
        uint16_t la = 0, lb = 0;
        std::string fa = form(ra, la), fb = form(rb, lb);
        const uint8_t* pa = reinterpret_cast<const uint8_t*>(fa.data());
        const uint8_t* pb = reinterpret_cast<const uint8_t*>(fb.data());
        EXPECT_EQ(pairing->FormLess(pa, la, pb, lb),
                  less(reinterpret_cast<const uint8_t*>(ra.data()), reinterpret_cast<const uint8_t*>(rb.data())))
            << ::testing::PrintToString(a) << " vs " << ::testing::PrintToString(b) << " under "
            << ::testing::PrintToString(args);
        EXPECT_EQ(pairing->FormPrefix(pa, la), pairing->Prefix(reinterpret_cast<const uint8_t*>(ra.data())))
            << ::testing::PrintToString(a);
      }
  }
  for (const auto& args : std::vector<std::vector<std::string>>{{"+2:3"}, {"/R"}, {"/+2", "/C"}}) {
    Parse(args);
    for (const PrefixPairing& p : Engine.Pairings)
      if (p.Less == ::Invocation.SelectedLess) {
        EXPECT_EQ(p.FormLess, nullptr) << ::testing::PrintToString(args);
      }
  }
  Parse({});
}

}  // namespace
