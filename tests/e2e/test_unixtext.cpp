// Unix text (VEKEOL=LF) seen from outside: the sorted file is byte for byte what the
// system's sort gives in the C locale, in memory and through work files, on named
// files and on standard input and output; a line ends at LF and every other byte, a
// CR anywhere, is kept on every path; every line written ends with LF, and a bad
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

// `n` LF lines of 0 to 255 characters (a CR right before the LF counted among them):
// any byte but LF, CR anywhere (last too: some lines are CR LF lines), Ctrl-Z, NUL,
// and many lines that share a beginning or repeat.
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
      if (kind == 4 && line.size() < 255) line += '\r';  // a CR LF line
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
  // DOS text read as Unix text keeps its CRs, the data before each LF; the
  // statistics' lines end with LF.
  RunResult dos = RunVek({}, dir.Path(), "b\r\r\na\r\n", lf);
  EXPECT_EQ(dos.ExitCode, 0);
  EXPECT_EQ(dos.Stdout, "a\r\nb\r\r\n");
  EXPECT_EQ(dos.Stderr.find('\r'), std::string::npos) << dos.Stderr;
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

// Every byte but LF is data: CRs before the LF, alone mid-line, a line that is only a
// CR, and a last line without LF that ends in one.
const std::string CrInput = "b\r\r\na\r\nc\rd\n\r\n\ne\r";
const std::string CrSorted = "\n\r\na\r\nb\r\r\nc\rd\ne\r\n";

TEST(UnixTextRuns, EveryCrIsKeptOnEveryPath) {
  TempDir dir;
  const std::vector<std::string> lf = {"VEKEOL=LF"};
  WriteFile(dir.File("in.txt"), CrInput);
  // Standard input (staged) to standard output (copied from the staged output).
  RunResult filter = RunVek({}, dir.Path(), CrInput, lf);
  EXPECT_EQ(filter.ExitCode, 0) << filter.Stderr;
  EXPECT_TRUE(filter.Stdout == CrSorted) << ::testing::PrintToString(filter.Stdout);
  // A named file to a named file: read and written by the sort itself.
  RunResult named = RunVek({"in.txt", "out.txt"}, dir.Path(), "", lf);
  EXPECT_EQ(named.ExitCode, 0) << named.Stderr;
  EXPECT_TRUE(ReadFile(dir.File("out.txt")) == CrSorted) << ::testing::PrintToString(ReadFile(dir.File("out.txt")));
  // A named file to standard output.
  RunResult toStdout = RunVek({"in.txt"}, dir.Path(), "", lf);
  EXPECT_EQ(toStdout.ExitCode, 0) << toStdout.Stderr;
  EXPECT_TRUE(toStdout.Stdout == CrSorted) << ::testing::PrintToString(toStdout.Stdout);
  // Many such lines, sorted in runs and merged.
  std::string many, manySorted;
  for (int i = 0; i < 2000; ++i) many += CrInput + "\n";
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < many.size(); at = end + 1) {
    end = many.find('\n', at);
    lines.push_back(many.substr(at, end - at + 1));
  }
  std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return a.substr(0, a.size() - 1) < b.substr(0, b.size() - 1);
  });
  for (const std::string& l : lines) manySorted += l;
  RunResult runs = RunVek({}, dir.Path(), many, {"VEKEOL=LF", "VEKHEAP=100000"});
  EXPECT_EQ(runs.ExitCode, 0) << runs.Stderr;
  EXPECT_TRUE(runs.Stdout == manySorted) << "sorted in runs and merged";
#if !defined(_WIN32)
  // The reproducer, and a named input that is a pipe (staged) and a named
  // output that is one (the staged output copied to it).
  RunResult printed = Shell("printf 'b\\r\\r\\na\\r\\n' | \"$0\"", dir.Path(), lf);
  EXPECT_EQ(printed.ExitCode, 0) << printed.Stderr;
  EXPECT_EQ(printed.Stdout, "a\r\nb\r\r\n");
  RunResult pipedIn = Shell("cat in.txt | \"$0\" /dev/stdin piped.txt", dir.Path(), lf);
  EXPECT_EQ(pipedIn.ExitCode, 0) << pipedIn.Stderr;
  EXPECT_TRUE(ReadFile(dir.File("piped.txt")) == CrSorted) << ::testing::PrintToString(ReadFile(dir.File("piped.txt")));
  RunResult pipedOut = Shell("\"$0\" in.txt /dev/stdout | cat", dir.Path(), lf);
  EXPECT_EQ(pipedOut.ExitCode, 0) << pipedOut.Stderr;
  EXPECT_TRUE(pipedOut.Stdout == CrSorted) << ::testing::PrintToString(pipedOut.Stdout);
  // The system's sort agrees.
  RunResult system = Shell("LC_ALL=C sort in.txt", dir.Path());
  EXPECT_TRUE(system.Stdout == CrSorted) << "the system's sort orders these lines otherwise";
#endif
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
