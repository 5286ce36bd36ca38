// The examples of the README and the manual page do what their text says. Every
// example line of their example blocks must be in the table below, which runs it
// through the shell (with `vek` the built program) on small fixtures and checks the
// result against a model of the order the example describes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#if defined(_WIN32)
#include <cstdlib>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/testsupport.h"

namespace {

using testsupport::Crlf;
using testsupport::ReadFile;
using testsupport::RunProgram;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::WriteFile;

// ---- a model of the order --------------------------------------------------------------

struct Key {
  int Start, Length;
  bool Ascending;
};

// The record of a line under `keys`: key columns first, descending ones complemented,
// then every other column ascending, then the length; with `fold` each a-z of the
// line taken as A-Z first (the length is not folded).
std::string Record(const std::string& line, const std::vector<Key>& keys, bool fold) {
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
    if (fold && v >= 'a' && v <= 'z') v = static_cast<unsigned char>(v - 32);
    if (descending[c]) v = static_cast<unsigned char>(255 - v);
    r += static_cast<char>(v);
  }
  r += static_cast<char>(line.size());
  return r;
}

std::vector<std::string> Sorted(std::vector<std::string> lines, const std::vector<Key>& keys) {
  std::stable_sort(lines.begin(), lines.end(), [&](const std::string& a, const std::string& b) {
    return Record(a, keys, false) < Record(b, keys, false);
  });
  return lines;
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::string t = text;
  if (!t.empty() && t.back() == '\x1A') t.pop_back();
  std::istringstream in(t);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

// ---- the fixtures ------------------------------------------------------------------------

std::vector<std::string> Names() { return {"Zoe", "adam", "Bea", "carl", "Adam", "bea", "Zoe"}; }

// Lines of 30 characters or so, keyed columns 1-3, 10-14, 20-24 varied, some lines short.
std::vector<std::string> Data() {
  std::vector<std::string> lines;
  for (int i = 0; i < 60; ++i) {
    std::string l = std::string(1, char('a' + i * 7 % 26)) + std::string(1, char('A' + i % 5)) +
                     std::to_string(i % 9) + "------" + std::to_string(10000 + i * 37 % 1000) + "....." +
                     std::string(1, char('a' + i * 11 % 26)) + "xyz" + std::to_string(i);
    if (i % 13 == 0) l = l.substr(0, 12);
    lines.push_back(l);
  }
  return lines;
}

void MakeFixtures(const TempDir& dir) {
  WriteFile(dir.File("names.txt"), Crlf(Names()));
  WriteFile(dir.File("data.txt"), Crlf(Data()));
  WriteFile(dir.File("data"), Crlf(Data()));
  WriteFile(dir.File("big.txt"), Crlf(Data()));
  std::string unix;
  for (const std::string& l : Names()) unix += l + "\n";
  WriteFile(dir.File("in.txt"), unix);
  mkdir(dir.File("work").c_str(), 0700);
  // `vek` on the shell's PATH is the built program.
  mkdir(dir.File("bin").c_str(), 0700);
#if defined(_WIN32)
  WriteFile(dir.File("bin/vek.exe"), ReadFile(VEK_BINARY));
#else
  symlink(VEK_BINARY, dir.File("bin/vek").c_str());
#endif
}

std::string Vek(const std::vector<std::string>& lines) { return Crlf(lines) + "\x1A"; }

// What an example must leave: the file it writes (or its standard output) and a check.
struct Expect {
  std::string Output;  // the file to look at; "" for the example's standard output
  std::function<void(const std::string& got, const RunResult& r)> Check;
};

void Is(const std::string& got, const std::string& want) { EXPECT_EQ(got, want); }

std::map<std::string, Expect> Table() {
  std::vector<std::string> data = Data();
  auto sortedAs = [](std::vector<std::string> lines, std::vector<Key> keys) { return Vek(Sorted(lines, keys)); };
  std::vector<std::string> reversed = Sorted(data, {});
  std::reverse(reversed.begin(), reversed.end());
  std::vector<std::string> names = Names();
  return {
      {"vek names.txt sorted.txt", {"sorted.txt", [=](auto& g, auto&) { Is(g, sortedAs(names, {})); }}},
      {"vek names.txt sorted.txt +1:10",
       {"sorted.txt", [=](auto& g, auto&) { Is(g, sortedAs(names, {{1, 10, true}})); }}},
      {"vek < data.txt -20:5 > out.txt",
       {"out.txt", [=](auto& g, auto&) { Is(g, sortedAs(data, {{20, 5, false}})); }}},
      {"vek data.txt out.txt +10:5 -1:3",
       {"out.txt", [=](auto& g, auto&) { Is(g, sortedAs(data, {{10, 5, true}, {1, 3, false}})); }}},
      {"vek /R < data.txt > out.txt", {"out.txt", [=](auto& g, auto&) { Is(g, Vek(reversed)); }}},
      {"vek /+12 < data.txt > out.txt",
       {"out.txt", [=](auto& g, auto&) { Is(g, sortedAs(data, {{12, 243, true}})); }}},
      {"vek data.txt out.txt -1:254", {"out.txt", [=](auto& g, auto&) { Is(g, Vek(reversed)); }}},
      {"vek data.txt out.txt +12:243",
       {"out.txt", [=](auto& g, auto&) { Is(g, sortedAs(data, {{12, 243, true}})); }}},
      {"cat data.txt | vek +1:8 /C > out.txt",
       {"out.txt",
        [=](auto& g, auto&) {
          std::vector<std::string> got = LinesOf(g);
          std::vector<std::string> have = got, want = data;
          std::sort(have.begin(), have.end());
          std::sort(want.begin(), want.end());
          EXPECT_EQ(have, want) << "the lines, all of them";
          for (size_t i = 1; i < got.size(); ++i)
            EXPECT_LE(Record(got[i - 1], {{1, 8, true}}, true), Record(got[i], {{1, 8, true}}, true)) << i;
        }}},
      {"vek big.txt /I",
       {"", [=](auto& g, const RunResult& r) {
          EXPECT_EQ(g, "");
          EXPECT_NE(r.Stderr.find("Information on sort for file : BIG.TXT\r\n"), std::string::npos);
          EXPECT_NE(r.Stderr.find("Incore sort                     :        Yes\r\n"), std::string::npos);
        }}},
      {"VEKTMP=/var/tmp/ vek big.txt out.txt",
       {"out.txt", [=](auto& g, auto&) { Is(g, sortedAs(data, {})); }}},
      {"vek big.txt out.txt /Twork/big", {"out.txt", [=](auto& g, auto&) { Is(g, sortedAs(data, {})); }}},
      {"vek --help",
       {"", [=](auto& g, const RunResult& r) {
          EXPECT_EQ(g.rfind("Usage : VEK ", 0), 0u) << g;
          for (const char* setting : {"VEKHEAP", "VEKEMS", "VEKTMP", "VEKEOL", "VEKPROGRESS"})
            EXPECT_NE(g.find(std::string("\r\n") + setting + " "), std::string::npos) << setting;
          EXPECT_EQ(r.Stderr, "");
        }}},
      {"vek < in.txt | tr -d '\\r\\032' > out.txt",
       // Unix text back: no CR, no Ctrl-Z. (in.txt holds LF lines, which VEK reads as
       // one line, as the README says; it comes back with a LF after it.)
       {"out.txt", [=](auto& g, auto&) { Is(g, ReadFile("in.txt") + "\n"); }}},
      {"sed 's/$/\\r/' in.txt | vek", {"", [=](auto& g, auto&) { Is(g, sortedAs(names, {})); }}},
      {"VEKEOL=LF vek in.txt out.txt", {"out.txt", [=](auto& g, auto&) {
         std::string want;
         for (const std::string& l : Sorted(names, {})) want += l + "\n";
         Is(g, want);
       }}},
      {"export VEKEOL=LF", {"", [=](auto& g, auto&) { Is(g, ""); }}},
      {"vek < data -20:5 /C > out",
       {"out",
        [=](auto& g, auto&) {
          std::vector<std::string> got = LinesOf(g);
          ASSERT_EQ(got.size(), data.size());
          for (size_t i = 1; i < got.size(); ++i)
            EXPECT_LE(Record(got[i - 1], {{20, 5, false}}, true), Record(got[i], {{20, 5, false}}, true)) << i;
        }}},
  };
}

// The example lines of a code block that follows `marker` in `text`, comments cut.
std::vector<std::string> ExamplesAfter(const std::string& text, const std::string& marker) {
  std::vector<std::string> found;
  size_t at = text.find(marker);
  if (at == std::string::npos) return found;
  size_t open = text.find("```\n", at);
  size_t close = text.find("```", open + 4);
  std::istringstream block(text.substr(open + 4, close - open - 4));
  for (std::string line; std::getline(block, line);) {
    size_t hash = line.find("  #");
    if (hash != std::string::npos) line = line.substr(0, hash);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty()) found.push_back(line);
  }
  return found;
}

std::vector<std::string> DocumentedExamples() {
  std::string readme = ReadFile(std::string(VEK_SOURCE_DIR) + "/README.md");
  std::vector<std::string> all = ExamplesAfter(readme, "Examples:\n");
  for (const char* marker : {"Unix text back in a pipe:\n", "### Lines in, lines out", "### Unix text\n"})
    for (const std::string& e : ExamplesAfter(readme, marker))
      if (std::find(all.begin(), all.end(), e) == all.end()) all.push_back(e);
  size_t sed = readme.find("`sed 's/$/\\r/' in.txt | vek`");
  if (sed != std::string::npos) all.push_back("sed 's/$/\\r/' in.txt | vek");
  // The manual's examples: the line after each .TP in its EXAMPLES section.
  std::string manual = ReadFile(std::string(VEK_SOURCE_DIR) + "/doc/vek.1");
  std::istringstream in(manual.substr(manual.find(".SH EXAMPLES")));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(".B vek", 0) != 0) continue;
    std::string e = line.substr(3);
    for (size_t p; (p = e.find("\\-")) != std::string::npos;) e.replace(p, 2, "-");
    all.push_back(e);
  }
  return all;
}

TEST(Examples, EveryDocumentedExampleIsInTheTable) {
  std::map<std::string, Expect> table = Table();
  std::vector<std::string> documented = DocumentedExamples();
  EXPECT_GE(documented.size(), 12u);
  for (const std::string& e : documented) EXPECT_EQ(table.count(e), 1u) << "an example without a check: " << e;
}

#if defined(_WIN32)
// An example that needs one of the Unix tools (cat, tr, sed) or the Unix shell's settings
// (`export`, `NAME=value command`), which cmd.exe lacks.
bool NeedsUnixShell(const std::string& command) {
  for (const char* tool : {"cat ", "| tr ", "sed ", "export "})
    if (command.find(tool) != std::string::npos) return true;
  // A setting given in front of the command (`VEKEOL=LF vek ...`).
  size_t blank = command.find(' ');
  return command.find('=') < blank;
}
#endif

// Every example through the host's shell: /bin/sh, or cmd.exe on Windows (whose
// redirections and pipes the examples without Unix tools use the same way).
TEST(Examples, DoWhatTheySay) {
  for (auto& [command, expect] : Table()) {
#if defined(_WIN32)
    if (NeedsUnixShell(command)) continue;
    TempDir dir;
    MakeFixtures(dir);
    const char* path = std::getenv("PATH");
    const char* shell = std::getenv("COMSPEC");
    RunResult r = RunProgram(shell != nullptr ? shell : "C:\\windows\\system32\\cmd.exe", {"/d", "/s", "/c", command},
                             dir.Path(), "", {"PATH=" + dir.Path() + "\\bin;" + (path != nullptr ? path : "")});
#else
    TempDir dir;
    MakeFixtures(dir);
    RunResult r = RunProgram("/bin/sh", {"-c", "PATH=\"$PWD/bin:$PATH\"; " + command}, dir.Path());
#endif
    EXPECT_EQ(r.ExitCode, 0) << command << "\n" << r.Stderr;
    std::string got = expect.Output.empty() ? r.Stdout : ReadFile(dir.File(expect.Output));
    SCOPED_TRACE(command);
    expect.Check(got, r);
  }
}

}  // namespace
