// The command line's column layouts and the record codec: where each column lands in a
// record, that decoding gives the line back, and the order the comparisons give.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "frontend/cmdline.h"
#include "frontend/runstate.h"
#include "frontend/sortrecord.h"
#include "platform/process.h"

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
  Run.InputNamed = Run.OutputNamed = Run.ReverseGiven = Run.StartColumnGiven = Run.TrialOnly = false;
  Run.SelectedLess = LessExact;
  ResetColumnMap();
  ParseCommandLine();
  PrepareRecordCodec();
}

std::vector<int> Map() { return std::vector<int>(ColumnMap + 1, ColumnMap + 256); }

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
    return Run.SelectedLess(reinterpret_cast<const uint8_t*>(a.data()), reinterpret_cast<const uint8_t*>(b.data()));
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

TEST(Comparison, IgnoreCaseFoldsOnlyAsciiLetters) {
  Parse({"/C"});
  auto less = [](const std::string& a, const std::string& b) {
    std::string ra = Encoded(a), rb = Encoded(b);
    return LessIgnoreCase(reinterpret_cast<const uint8_t*>(ra.data()),
                          reinterpret_cast<const uint8_t*>(rb.data()));
  };
  EXPECT_FALSE(less("abc", "ABC"));
  EXPECT_FALSE(less("ABC", "abc"));
  EXPECT_TRUE(less("a", "B"));
  // 0x82 and 0x84 are folded nowhere: they stay above every letter.
  EXPECT_TRUE(less("Z", "\x82"));
  EXPECT_TRUE(less("\x82", "\x84"));
  EXPECT_FALSE(less("\x84", "\x82"));
}

TEST(Comparison, IgnoreCaseOnDescendingKeyFoldsTheComplement) {
  // In a descending column the fold sees 255 - c: letters keep their case, and the
  // characters 0x85..0x9E compare as if 0x20 higher.
  Parse({"-1:1", "/C"});
  auto less = [](const std::string& a, const std::string& b) {
    std::string ra = Encoded(a), rb = Encoded(b);
    return LessIgnoreCase(reinterpret_cast<const uint8_t*>(ra.data()),
                          reinterpret_cast<const uint8_t*>(rb.data()));
  };
  EXPECT_TRUE(less("a", "A"));  // descending: 'a' (0x61) before 'A' (0x41)
  EXPECT_FALSE(less("\x85", "\xA5"));
  EXPECT_FALSE(less("\xA5", "\x85"));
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
