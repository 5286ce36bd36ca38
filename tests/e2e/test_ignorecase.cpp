// /C seen from outside: the sorted output is the input's lines in the order of the lines
// with every a-z made A-Z, under ascending keys, descending keys and /R alike, in
// memory and through work files; nothing but those letters is folded. Lines equal
// under that rule may come out in either order, so the output is checked line by line
// against the folded order, and its lines against the input's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/testsupport.h"

namespace {

using testsupport::Crlf;
using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::RunVek;
using testsupport::TempDir;
using testsupport::WriteFile;

struct Key {
  int Start, Length;
  bool Ascending;
};

// The record the order is the byte order of: key columns first (descending ones as
// 255 minus the character), then every other column, then the length; the line's a-z
// taken as A-Z first.
std::string FoldedRecord(const std::string& line, const std::vector<Key>& keys) {
  std::vector<int> order;
  std::vector<bool> used(256, false), descending(256, false);
  for (const Key& k : keys)
    for (int c = k.Start; c < k.Start + k.Length; ++c) {
      order.push_back(c);
      used[c] = true;
      descending[c] = !k.Ascending;
    }
  for (int c = 1; c <= 255; ++c)
    if (!used[c]) order.push_back(c);
  std::string r;
  for (int c : order) {
    unsigned char v = c <= static_cast<int>(line.size()) ? static_cast<unsigned char>(line[c - 1]) : 0;
    if (v >= 'a' && v <= 'z') v = static_cast<unsigned char>(v - 32);
    if (descending[c]) v = static_cast<unsigned char>(255 - v);
    r += static_cast<char>(v);
  }
  r += static_cast<char>(line.size());
  return r;
}

// The CR LF lines of a DOS text that ends in one Ctrl-Z; false when it is not one.
bool LinesOf(const std::string& text, std::vector<std::string>& lines) {
  if (text.empty() || text.back() != '\x1A') return false;
  for (size_t at = 0, end; at + 1 < text.size(); at = end + 2) {
    end = text.find("\r\n", at);
    if (end == std::string::npos) return false;
    lines.push_back(text.substr(at, end - at));
  }
  return true;
}

void ExpectFoldedOrder(const std::string& output, std::vector<std::string> input, const std::vector<Key>& keys) {
  std::vector<std::string> got;
  ASSERT_TRUE(LinesOf(output, got)) << "not CR LF lines with a Ctrl-Z";
  std::vector<std::string> have = got;
  std::sort(have.begin(), have.end());
  std::sort(input.begin(), input.end());
  ASSERT_EQ(have, input) << "the output lines are not the input lines";
  for (size_t i = 1; i < got.size(); ++i)
    EXPECT_LE(FoldedRecord(got[i - 1], keys), FoldedRecord(got[i], keys))
        << "lines " << i << " and " << i + 1 << ": " << ::testing::PrintToString(got[i - 1]) << ", "
        << ::testing::PrintToString(got[i]);
}

struct OrderCase {
  const char* name;
  std::vector<std::string> args;  // the switches and keys, /C among them
  std::vector<Key> keys;          // what they mean
  std::vector<std::string> lines;
  std::vector<std::string> sorted;  // the one order, where no two lines fold alike
  friend std::ostream& operator<<(std::ostream& os, const OrderCase& c) { return os << c.name; }
};

class IgnoreCase : public ::testing::TestWithParam<OrderCase> {
 protected:
  TempDir dir;
};

// /R takes no file names: standard input to standard output, which also takes the
// staging passes; the others file to file.
RunResult Sort(const TempDir& dir, const OrderCase& c, const std::vector<std::string>& env = {}) {
  bool reverse = std::find(c.args.begin(), c.args.end(), "/R") != c.args.end();
  if (reverse) return RunVek(c.args, dir.Path(), Crlf(c.lines), env);
  WriteFile(dir.File("IN"), Crlf(c.lines));
  std::vector<std::string> args = {"IN", "OUT"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  RunResult r = RunVek(args, dir.Path(), "", env);
  r.Stdout = ReadFile(dir.File("OUT"));
  return r;
}

TEST_P(IgnoreCase, SortsAsTheLinesWithLettersFolded) {
  const OrderCase& c = GetParam();
  RunResult r = Sort(dir, c);
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  if (!c.sorted.empty()) {
    EXPECT_EQ(r.Stdout, Crlf(c.sorted) + "\x1A");
  }
  ExpectFoldedOrder(r.Stdout, c.lines, c.keys);
}

const std::string X65(65, 'x');
const std::string Nul32(32, '\0');

INSTANTIATE_TEST_SUITE_P(
    Keys, IgnoreCase,
    ::testing::Values(
        OrderCase{"WholeLine", {"/C"}, {}, {"b", "B", "a", "C", "A", "[", "`"}, {}},
        OrderCase{"WholeLineOneOrder", {"/C"}, {}, {"cherry", "Banana", "apple", "[", "`"},
                  {"apple", "Banana", "cherry", "[", "`"}},
        // A descending key: later letters first, whatever their case; the rest of the
        // line ascending breaks the ties.
        OrderCase{"DescendingKey", {"-1:3", "/C"}, {{1, 3, false}}, {"abc1", "ABD2", "abd3", "ABC4", "Abe5"},
                  {"Abe5", "ABD2", "abd3", "abc1", "ABC4"}},
        OrderCase{"DescendingKeyFoldsTies", {"/C", "-2:2"}, {{2, 2, false}}, {"1ab", "2AB", "3Ab", "0aB", "9ac"}, {}},
        OrderCase{"Reverse", {"/R", "/C"}, {{1, 254, false}}, {"apple", "Banana", "cherry", "APPLE", "banana"}, {}},
        OrderCase{"ReverseOneOrder", {"/C", "/R"}, {{1, 254, false}}, {"apple", "Banana", "Cherry", "date"},
                  {"date", "Cherry", "Banana", "apple"}},
        OrderCase{"MixedKeys", {"+3:2", "-1:2", "/C"}, {{3, 2, true}, {1, 2, false}},
                  {"abXYq", "ACxy", "zzaa", "AAbb", "abxyQ", "acxyR"}, {}},
        // The characters whose complement is a letter stay apart from the letters'.
        OrderCase{"DescendingKeyOtherBytes", {"-1:1", "/C"}, {{1, 1, false}}, {"\x85", "\xA5", "\x9E", "\xBE", "\x82"},
                  {"\xBE", "\xA5", "\x9E", "\x85", "\x82"}},
        // The length is not folded: the line of 65 characters sorts before the one of 97
        // that holds only NULs past them (two lines that compare equal come out swapped).
        OrderCase{"LengthNotFolded", {"/C"}, {}, {X65, X65 + Nul32}, {X65, X65 + Nul32}},
        OrderCase{"LengthNotFoldedDescending", {"-1:10", "/C"}, {{1, 10, false}}, {X65, X65 + Nul32},
                  {X65, X65 + Nul32}},
        OrderCase{"LengthNotFoldedReverse", {"/R", "/C"}, {{1, 254, false}}, {X65, X65 + Nul32},
                  {X65, X65 + Nul32}}),
    [](const auto& p) { return std::string(p.param.name); });

// Many lines that differ in the case of their letters, through work files and merges
// (the merge compares the heads' prefixes, the first eight record bytes, before the
// records): under a descending key and /R the output keeps the folded order.
TEST(IgnoreCaseRuns, ThroughWorkFilesUnderDescendingKeys) {
  uint32_t x = 18;
  auto next = [&x] { return x = x * 1103515245u + 12345u, x >> 8; };
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i) {
    std::string line;
    uint32_t n = next() % 14;
    for (uint32_t k = 0; k < n; ++k) {
      char c = "abcxyzAB\x85\xA5"[next() % 10];
      if (c >= 'a' && c <= 'z' && next() % 2 == 0) c = static_cast<char>(c - 32);
      line += c;
    }
    lines.push_back(line);
  }
  for (const OrderCase& c :
       {OrderCase{"Key", {"/C", "-1:6", "+9:3"}, {{1, 6, false}, {9, 3, true}}, lines, {}},
        OrderCase{"Reverse", {"/R", "/C"}, {{1, 254, false}}, lines, {}}}) {
    for (const char* heap : {"60000", "120000"}) {
      TempDir dir;
      RunResult r = Sort(dir, c, {std::string("VEKHEAP=") + heap, "VEKEMS=0"});
      ASSERT_EQ(r.ExitCode, 0) << c.name << ", heap " << heap << ": " << r.Stderr;
      SCOPED_TRACE(std::string(c.name) + ", heap " + heap);
      ExpectFoldedOrder(r.Stdout, c.lines, c.keys);
    }
  }
}

}  // namespace
