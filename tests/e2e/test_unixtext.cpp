// Unix text (VEKEOL=LF) seen from outside: the sorted file is byte for byte what the
// system's sort gives in the C locale, in memory and through work files, on named
// files and on standard input and output; every line written ends with LF, and a bad
// setting ends the run before it starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/testsupport.h"

namespace {

using testsupport::ListDir;
using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::RunVek;
#if !defined(_WIN32)
using testsupport::Shell;
#endif
using testsupport::TempDir;
using testsupport::WriteFile;

// `n` LF lines of 0 to 255 characters: any byte but LF, CR inside lines (never last),
// Ctrl-Z, NUL, and many lines that share a beginning or repeat.
std::string UnixLines(int n, uint32_t seed) {
  std::string text;
  uint32_t x = seed;
  auto next = [&x] { return x = x * 1103515245u + 12345u, x >> 8; };
  std::string previous;
  for (int i = 0; i < n; ++i) {
    std::string line;
    uint32_t kind = next() % 8;
    if (kind == 0) {
      line = previous;  // a repeat
    } else {
      uint32_t length = kind == 1 ? 255 : next() % (kind == 2 ? 256 : 40);
      if (kind == 3 && previous.size() > 4) line = previous.substr(0, previous.size() / 2);
      while (line.size() < length) {
        uint32_t b = next() % 256;
        if (b == '\n') b = 'n';
        line += static_cast<char>(kind >= 5 ? 'a' + b % 4 : b);  // few letters: many ties
      }
      if (!line.empty() && line.back() == '\r') line.back() = 'r';
    }
    text += line + "\n";
    previous = line;
  }
  return text;
}

struct UnixCase {
  const char* Name;
  int Lines;
  const char* Heap;  // VEKHEAP: small enough for work files, or the default
};

class UnixText : public ::testing::TestWithParam<UnixCase> {};

TEST_P(UnixText, MatchesTheSystemSortByteForByte) {
  TempDir dir;
  WriteFile(dir.File("in.txt"), UnixLines(GetParam().Lines, 11));
  // The lines in byte order, each with its LF: what sort gives in the C locale.
  std::vector<std::string> lines;
  const std::string text = ReadFile(dir.File("in.txt"));
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at + 1));
  }
  std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return a.substr(0, a.size() - 1) < b.substr(0, b.size() - 1);
  });
  std::string want;
  for (const std::string& line : lines) want += line;
  WriteFile(dir.File("want.txt"), want);
#if !defined(_WIN32)
  // The system's sort agrees (it is not there on Windows).
  RunResult sorted = Shell("LC_ALL=C sort in.txt | cmp -s - want.txt", dir.Path());
  ASSERT_EQ(sorted.ExitCode, 0) << "the system's sort orders these lines otherwise";
#endif
  std::vector<std::string> env = {"VEKEOL=LF"};
  if (GetParam().Heap != nullptr) env.push_back(std::string("VEKHEAP=") + GetParam().Heap);

  RunResult named = RunVek({"in.txt", "out.txt"}, dir.Path(), "", env);
  ASSERT_EQ(named.ExitCode, 0) << named.Stderr;
  EXPECT_TRUE(ReadFile(dir.File("out.txt")) == want) << "named output differs";

  RunResult filter = RunVek({}, dir.Path(), ReadFile(dir.File("in.txt")), env);
  ASSERT_EQ(filter.ExitCode, 0) << filter.Stderr;
  EXPECT_TRUE(filter.Stdout == want) << "standard output differs";
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"in.txt", "out.txt", "want.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Sizes, UnixText,
                         ::testing::Values(UnixCase{"InMemory", 2000, nullptr},
                                           UnixCase{"ThroughWorkFiles", 20000, "200000"}),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST(UnixTextRuns, EveryLineWrittenEndsWithLf) {
  TempDir dir;
  const std::vector<std::string> lf = {"VEKEOL=LF"};
  // Empty input gives empty output: no Ctrl-Z.
  RunResult empty = RunVek({}, dir.Path(), "", lf);
  EXPECT_EQ(empty.ExitCode, 0);
  EXPECT_EQ(empty.Stdout, "");
  // DOS text read as Unix text loses its CRs; the statistics' lines end with LF.
  RunResult dos = RunVek({}, dir.Path(), "b\r\na\r\n", lf);
  EXPECT_EQ(dos.ExitCode, 0);
  EXPECT_EQ(dos.Stdout, "a\nb\n");
  EXPECT_EQ(dos.Stderr.find('\r'), std::string::npos) << dos.Stderr;
  // A line that ends in a CR of its own keeps it, through standard output as in a file.
  WriteFile(dir.File("cr.txt"), "b\r\r\na\n");
  RunResult piped = RunVek({}, dir.Path(), ReadFile(dir.File("cr.txt")), lf);
  RunResult filed = RunVek({"cr.txt", "cr.out"}, dir.Path(), "", lf);
  EXPECT_EQ(piped.Stdout, "a\nb\r\n");
  EXPECT_EQ(ReadFile(dir.File("cr.out")), "a\nb\r\n");
  // An error message too.
  RunResult bad = RunVek({"+0:1"}, dir.Path(), "", lf);
  EXPECT_EQ(bad.ExitCode, 16);
  const std::string message = "\aSORT-key out of bounds !\n";
  ASSERT_GE(bad.Stderr.size(), message.size());
  EXPECT_EQ(bad.Stderr.substr(bad.Stderr.size() - message.size()), message);
  EXPECT_EQ(bad.Stderr.find('\r'), std::string::npos) << "the banner's lines too";
  // Unset, CRLF and crlf keep DOS text.
  for (const char* setting : {"VEKEOL=CRLF", "VEKEOL=crlf"}) {
    RunResult kept = RunVek({}, dir.Path(), "b\na\n", {setting});
    EXPECT_EQ(kept.Stdout, "b\na\n\r\n\x1a") << setting << ": one line, its LFs data";
  }
}

TEST(UnixTextRuns, AnyOtherSettingEndsTheRunBeforeItStarts) {
  TempDir dir;
  WriteFile(dir.File("in.txt"), "b\na\n");
  for (const char* setting : {"VEKEOL=", "VEKEOL=CR", "VEKEOL=LF ", "VEKEOL=unix"}) {
    RunResult r = RunVek({"in.txt", "out.txt"}, dir.Path(), "", {setting});
    EXPECT_EQ(r.ExitCode, 16) << setting;
    EXPECT_EQ(r.Stderr, "VEKEOL must be CRLF or LF\r\n") << setting;
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"in.txt"}) << setting;
  }
}

}  // namespace
