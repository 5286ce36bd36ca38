// Runs side by side on one file: runs that read and rewrite one file through two names
// (a hard link) from different directories take turns with it, whatever they call it,
// so every run that ends with exit 0 wrote the whole sorted text of one whole version
// of the file. Some runs are held at a chosen step by the sweep runner (the program
// with a host fault hook that can wait; VEK_SWEEP_HOLD in runner/sweeprunner.cpp), so
// that what must wait is seen to wait; one run is the many at once. A work file or a
// staged input replaced while a run is held fails that run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/testsupport.h"

namespace {

using testsupport::AfterBanner;
using testsupport::Background;
using testsupport::FileExists;
using testsupport::ListDir;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// How long a test waits for a held run to reach its step, and how long a run that waits
// for a turn is given to show that it goes on waiting.
constexpr auto ReachTimeout = std::chrono::seconds(20);
constexpr auto WaitingShown = std::chrono::milliseconds(400);
// A heap that leaves the sort room for a handful of records: a couple of hundred lines
// make dozens of runs on disk (/E), merged five at a time.
constexpr const char* SmallHeap = "VEKHEAP=53000";

// Lines of two fields, "AAAAAAAA BBBBBB", in no order: sorted on the whole line, or on
// the key +10:6 (the second field first, then the rest of the line).
std::vector<std::string> TwoFieldLines(int n) {
  std::vector<std::string> lines;
  uint64_t x = 20261226;
  for (int i = 0; i < n; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    char line[32];
    std::snprintf(line, sizeof line, "%08u %06u", static_cast<unsigned>((x >> 33) % 100000000),
                  static_cast<unsigned>((x >> 13) % 1000000));
    lines.push_back(line);
  }
  return lines;
}

std::string Text(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// What a run writes for `lines` on the whole line, and on +10:6.
std::string SortedWhole(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return Text(lines) + "\x1A";
}

std::string SortedOnSecondField(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end(),
            [](const std::string& a, const std::string& b) { return a.substr(9) + a.substr(0, 9) < b.substr(9) + b.substr(0, 9); });
  return Text(lines) + "\x1A";
}

// Waits until `path` exists; false when it did not within ReachTimeout.
bool AppearsInTime(const std::string& path) {
  auto deadline = std::chrono::steady_clock::now() + ReachTimeout;
  while (!FileExists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A hold of the sweep runner: at the first step `step` ("<op> <part of the path>") the
// run makes the file `flag`.held and waits until the file `flag` exists (made
// beforehand: the run only says that it got there).
std::string HoldAt(const std::string& step, const std::string& flag) { return step + " " + flag; }

// The sweep runner in `cwd` with `args` and the holds `holds` (';' between them);
// standard input from the file given, standard output and error into the files given
// ("": none).
Background StartHeld(const std::string& cwd, const std::vector<std::string>& args, const std::string& holds,
                     const std::vector<std::string>& env = {}, const std::string& stdinFile = "",
                     const std::string& stdoutFile = "", const std::string& stderrFile = "") {
  std::vector<std::string> argv = {VEK_SWEEP_RUNNER};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> fullEnv = env;
  fullEnv.push_back("VEK_SWEEP_HOLD=" + holds);
  int32_t in = stdinFile.empty() ? -1 : testsupport::OpenForReading(stdinFile);
  int32_t out = stdoutFile.empty() ? -1 : testsupport::OpenForWriting(stdoutFile);
  int32_t err = stderrFile.empty() ? -1 : testsupport::OpenForWriting(stderrFile);
  Background run = testsupport::StartInBackground(argv, cwd, fullEnv, in, out, err);
  for (int32_t h : {in, out, err})
    if (h >= 0) testsupport::CloseHostHandle(h);
  return run;
}

// The file of several names, "x/f.txt" and "x/h.txt", and a directory of its own for
// each kind of run beside it.
struct SharedFile {
  TempDir dir;
  std::vector<std::string> Lines;
  std::string Original;
  explicit SharedFile(int lines) : Lines(TwoFieldLines(lines)), Original(Text(Lines)) {
    for (const char* sub : {"x", "a", "b", "c", "d", "flags"}) EXPECT_TRUE(testsupport::MakeDir(dir.File(sub)));
    WriteFile(dir.File("x/f.txt"), Original);
    EXPECT_TRUE(testsupport::HardLink(dir.File("x/f.txt"), dir.File("x/h.txt")));
  }
  std::string File(const std::string& name) const { return dir.File(name); }
  // The file is a sorted permutation of what it held, under both names, which are
  // still one file, and nothing else was left beside it.
  void ExpectSortedWhole() const {
    std::string text = ReadFile(File("x/f.txt"));
    EXPECT_TRUE(text == SortedWhole(Lines) || text == SortedOnSecondField(Lines))
        << "the file holds " << text.size() << " bytes of " << Original.size() + 1 << ", not a sorted whole";
    EXPECT_EQ(ReadFile(File("x/h.txt")), text);
    EXPECT_EQ(testsupport::FileIdentity(File("x/f.txt")), testsupport::FileIdentity(File("x/h.txt")));
    EXPECT_EQ(ListDir(File("x")), (std::vector<std::string>{"f.txt", "h.txt"}));
  }
};

// A run held between its count and its commit (in place, through f.txt) has the file
// alone: a run in place through the other name and a run reading it into another
// output, both from other directories, read nothing until it has its output in place.
TEST(SideBySide, ARunRewritingTheFileHasItAloneUntilItsOutputIsInPlace) {
  SharedFile shared(5000);
  std::string flags = shared.File("flags/");
  // The first private file beside the file is the new copy: by then the run has counted
  // and read the input and sorted it.
  Background writer = StartHeld(shared.File("a"), {"../x/f.txt", "../x/f.txt", "+10:6"},
                                HoldAt("Create .f.txt.VEK$", flags + "writer"));
  ASSERT_TRUE(AppearsInTime(flags + "writer.held")) << "the writer never reached its new copy";
  // The others only say when they ask for the file's turn and when they first read it.
  for (const char* flag : {"other.turn", "other", "reader.turn", "reader"}) WriteFile(flags + flag, "");
  Background other = StartHeld(shared.File("b"), {"../x/h.txt", "../x/h.txt"},
                               HoldAt("Lock h.txt", flags + "other.turn") + ";" + HoldAt("Read h.txt", flags + "other"));
  Background reader = StartHeld(shared.File("c"), {"../x/h.txt", "out.txt"},
                                HoldAt("Lock h.txt", flags + "reader.turn") + ";" +
                                    HoldAt("Read h.txt", flags + "reader"));
  EXPECT_TRUE(AppearsInTime(flags + "other.turn.held")) << "the run in place never asked for the file's turn";
  EXPECT_TRUE(AppearsInTime(flags + "reader.turn.held")) << "the reader never asked for the file's turn";
  std::this_thread::sleep_for(WaitingShown);
  EXPECT_FALSE(FileExists(flags + "other.held")) << "a run in place read the file while another rewrote it";
  EXPECT_FALSE(FileExists(flags + "reader.held")) << "a run read the file while another rewrote it";
  WriteFile(flags + "writer", "");
  EXPECT_EQ(testsupport::WaitForExit(writer), 0);
  EXPECT_EQ(testsupport::WaitForExit(other), 0);
  EXPECT_EQ(testsupport::WaitForExit(reader), 0);
  EXPECT_TRUE(FileExists(flags + "other.held"));
  EXPECT_TRUE(FileExists(flags + "reader.held"));
  // The writer went first; the other rewrite sorted the writer's text on the whole line.
  EXPECT_EQ(ReadFile(shared.File("x/f.txt")), SortedWhole(shared.Lines));
  EXPECT_EQ(ReadFile(shared.File("c/out.txt")), SortedWhole(shared.Lines));
  shared.ExpectSortedWhole();
}

// Runs that share a directory but no file run side by side: each names its staging and
// work files by its own, so none waits for another. One run, held once it has made its
// work files and before its output is in place, keeps two others in the same
// directory from nothing: a sort in place with work files of the same prefix there,
// and a sort of standard input to standard output, both finish while it is held.
TEST(SideBySide, RunsOnOtherFilesInOneDirectoryDoNotWaitForEachOther) {
  constexpr const char* FewRuns = "VEKHEAP=200000";  // 3000 lines make six runs on disk (/E)
  TempDir dir;
  ASSERT_TRUE(testsupport::MakeDir(dir.File("flags")));
  std::string flags = dir.File("flags/");
  std::vector<std::string> a = TwoFieldLines(3000), b = testsupport::VariedLines(3000), c = TwoFieldLines(500);
  WriteFile(dir.File("a.txt"), Text(a));
  WriteFile(dir.File("b.txt"), Text(b));
  WriteFile(dir.File("c.txt"), Text(c));
  // Held as its merge opens its first work file: every run of it is on the disk here.
  Background held = StartHeld(dir.Path(), {"a.txt", "a.txt", "/E"}, HoldAt("Open VEK$$-", flags + "a"), {FewRuns});
  ASSERT_TRUE(AppearsInTime(flags + "a.held")) << "the first run never reached its merge";
  std::vector<std::string> during = ListDir(dir.Path());
  EXPECT_NE(std::find(during.begin(), during.end(), "VEK$$-*-1"), during.end()) << "the held run has work files here";
  // The others only say that they got past the point where a run once waited.
  WriteFile(flags + "b", "");
  WriteFile(flags + "c", "");
  Background inPlace = StartHeld(dir.Path(), {"b.txt", "b.txt", "/E"}, HoldAt("Open VEK$$-", flags + "b"), {FewRuns});
  WriteFile(dir.File("c.out"), "");
  Background filter = StartHeld(dir.Path(), {}, HoldAt("Create .VEK$$$$$.OUT.VEK$", flags + "c"), {},
                                dir.File("c.txt"), dir.File("c.out"));
  bool inPlaceWent = AppearsInTime(flags + "b.held");
  bool filterWent = AppearsInTime(flags + "c.held");
  if (!inPlaceWent || !filterWent) WriteFile(flags + "a", "");  // no test waits for ever
  ASSERT_TRUE(inPlaceWent) << "a sort in place waited for a run on another file";
  ASSERT_TRUE(filterWent) << "a sort of standard input waited for a run on another file";
  EXPECT_EQ(testsupport::WaitForExit(inPlace), 0);
  EXPECT_EQ(testsupport::WaitForExit(filter), 0);
  EXPECT_EQ(ReadFile(dir.File("b.txt")), SortedWhole(b));
  EXPECT_EQ(ReadFile(dir.File("c.out")), SortedWhole(c));
  EXPECT_EQ(ReadFile(dir.File("a.txt")), Text(a)) << "the held run's file is as it was";
  WriteFile(flags + "a", "");
  EXPECT_EQ(testsupport::WaitForExit(held), 0);
  EXPECT_EQ(ReadFile(dir.File("a.txt")), SortedWhole(a));
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"a.txt", "b.txt", "c.out", "c.txt", "flags"}));
}

// A run that reads the file to standard output gives its turn back before it writes
// there: a reader at the other end of the pipe may be one that waits for another run
// of the file (here: the test reads the pipe only once the rewrite is through).
TEST(SideBySide, ARunGivesItsTurnBackBeforeItWritesToAPipe) {
  SharedFile shared(20000);  // more than a pipe holds: the run stops in the middle
  std::string flags = shared.File("flags/");
  testsupport::PipeEnds pipe = testsupport::MakePipe();
  WriteFile(flags + "reader", "");
  Background reader = testsupport::StartInBackground(
      {VEK_SWEEP_RUNNER, "../x/f.txt"}, shared.File("d"),
      {"VEK_SWEEP_HOLD=" + HoldAt("Read f.txt", flags + "reader")}, -1, pipe.Write);
  testsupport::CloseHostHandle(pipe.Write);
  ASSERT_TRUE(AppearsInTime(flags + "reader.held")) << "the reader never read the file";
  WriteFile(flags + "rewrite", "");
  Background rewrite = StartHeld(shared.File("b"), {"../x/h.txt", "../x/h.txt"},
                                 HoldAt("Create .h.txt.VEK$", flags + "rewrite"));
  bool through = AppearsInTime(flags + "rewrite.held");
  EXPECT_TRUE(through) << "the rewrite waited for the run stopped on its pipe";
  std::string text = testsupport::ReadToEnd(pipe.Read);
  testsupport::CloseHostHandle(pipe.Read);
  EXPECT_EQ(testsupport::WaitForExit(reader), 0);
  EXPECT_EQ(testsupport::WaitForExit(rewrite), 0);
  EXPECT_EQ(text, SortedWhole(shared.Lines));
  shared.ExpectSortedWhole();
}

// Many runs at once on the file through both names: rewrites in place from two
// directories on two keys, and readers into other files and standard output. Each
// ends with exit 0 (none has a reason to fail) and the whole sorted text of the file.
TEST(SideBySide, ManyRunsAtOnceOnOneFileThroughTwoNames) {
  SharedFile shared(20000);
  struct Started {
    Background Run;
    std::string Output;    // the file it writes ("": the shared file itself)
    std::string Expected;  // what that file must hold
  };
  std::string whole = SortedWhole(shared.Lines), second = SortedOnSecondField(shared.Lines);
  std::vector<Started> runs;
  auto start = [&](const std::string& cwd, const std::vector<std::string>& args, const std::string& output,
                   const std::string& expected, bool toStdout = false) {
    std::vector<std::string> argv = {VEK_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    int32_t out = toStdout ? testsupport::OpenForWriting(shared.File(output)) : -1;
    runs.push_back({testsupport::StartInBackground(argv, shared.File(cwd), {}, -1, out), output, expected});
    if (out >= 0) testsupport::CloseHostHandle(out);
  };
  for (int i = 0; i < 4; ++i) {
    std::string n = std::to_string(i);
    start("a", {"../x/f.txt", "../x/f.txt", "+10:6"}, "", "");
    start("b", {"../x/h.txt", "../x/h.txt"}, "", "");
    if (i < 2) {
      start("c", {"../x/h.txt", "whole" + n + ".txt"}, "c/whole" + n + ".txt", whole);
      start("c", {"../x/f.txt", "second" + n + ".txt", "+10:6"}, "c/second" + n + ".txt", second);
      start("d", {"../x/h.txt"}, "d/stdout" + n + ".txt", whole, true);
    }
  }
  for (Started& s : runs) EXPECT_EQ(testsupport::WaitForExit(s.Run), 0);
  for (const Started& s : runs) {
    if (s.Output.empty()) continue;
    EXPECT_EQ(ReadFile(shared.File(s.Output)), s.Expected) << s.Output;
  }
  shared.ExpectSortedWhole();
  EXPECT_EQ(ListDir(shared.File("a")), std::vector<std::string>{});
  EXPECT_EQ(ListDir(shared.File("b")), std::vector<std::string>{});
  EXPECT_EQ(ListDir(shared.File("c")).size(), 4u);
  EXPECT_EQ(ListDir(shared.File("d")).size(), 2u);
}

// ---- files replaced behind a held run's back ----------------------------------------------

constexpr const char* OldOutput = "old line\r\n\x1A";

struct WorkFileCase {
  const char* Name;
  bool SameLength;  // every line as long as every other: the runs' files are alike in size
  bool Moved;       // a copy of run 1 moved under run 2's name (else written over it in place)
  friend std::ostream& operator<<(std::ostream& os, const WorkFileCase& c) { return os << c.Name; }
};

class WorkFileReplaced : public ::testing::TestWithParam<WorkFileCase> {};

// Held as it opens its first run file to merge it, the run finds run 2's file replaced
// by run 1's records: another file of the same size, or the same file written over
// with as many records of another size. It must not merge them.
TEST_P(WorkFileReplaced, WhileTheRunIsHeldFailsTheSort) {
  const WorkFileCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> lines = c.SameLength ? TwoFieldLines(240) : testsupport::VariedLines(240);
  WriteFile(dir.File("IN"), Text(lines));
  WriteFile(dir.File("OUT"), OldOutput);
  std::string flag = testsupport::NewTempFile();
  std::remove(flag.c_str());
  // The merge opens run 1 first: the first work file opened by name.
  Background run = StartHeld(dir.Path(), {"IN", "OUT", "/E"}, HoldAt("Open VEK$$-", flag), {SmallHeap}, "", "",
                             dir.File("stderr"));
  ASSERT_TRUE(AppearsInTime(flag + ".held")) << "the run never opened its first run file";
  std::string runTwo = testsupport::RunFile(dir.Path(), "VEK$$", 2);
  std::string first = ReadFile(testsupport::RunFile(dir.Path(), "VEK$$", 1)), second = ReadFile(runTwo);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.size() == second.size(), c.SameLength) << "the runs' files are not as the case needs";
  if (c.Moved) {
    WriteFile(dir.File("copy"), first);
    std::remove(runTwo.c_str());
    std::rename(dir.File("copy").c_str(), runTwo.c_str());
  } else {
    uint64_t identity = testsupport::FileIdentity(runTwo);
    WriteFile(runTwo, first);
    EXPECT_EQ(testsupport::FileIdentity(runTwo), identity) << "not written over in place";
  }
  WriteFile(flag, "");
  EXPECT_EQ(testsupport::WaitForExit(run), 16);
  EXPECT_EQ(AfterBanner(ReadFile(dir.File("stderr"))), "\aI/O error occurred\r\n");
  EXPECT_EQ(ReadFile(dir.File("OUT")), OldOutput);
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"IN", "OUT", "stderr"}));
  std::remove(flag.c_str());
  std::remove((flag + ".held").c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkFileReplaced,
                         ::testing::Values(WorkFileCase{"ByACopyOfTheSameSize", true, true},
                                           WorkFileCase{"InPlaceWithRecordsOfAnotherSize", false, false}),
                         [](const auto& p) { return std::string(p.param.Name); });

// Standard input is staged, counted, into a private file beside VEK$$$$$.INP; a file of
// the same size put under that name before the sort reads it is not the input.
TEST(SideBySide, AStagedInputReplacedBeforeTheSortFailsIt) {
  TempDir dir;
  std::vector<std::string> lines = TwoFieldLines(100);
  WriteFile(dir.File("in"), Text(lines));
  std::string flag = testsupport::NewTempFile();
  std::remove(flag.c_str());
  WriteFile(dir.File("stdout"), "");
  Background run = StartHeld(dir.Path(), {}, HoldAt("Open .VEK$$$$$.INP.VEK$", flag), {}, dir.File("in"),
                             dir.File("stdout"), dir.File("stderr"));
  ASSERT_TRUE(AppearsInTime(flag + ".held")) << "the run never opened its staged input";
  std::string stagedName;
  for (const std::string& name : testsupport::ListDirAsIs(dir.Path()))
    if (name.rfind(".VEK$$$$$.INP.VEK$", 0) == 0) stagedName = dir.File(name);
  ASSERT_FALSE(stagedName.empty());
  std::string staged = ReadFile(stagedName);
  ASSERT_EQ(staged, Text(lines));
  std::string other = staged;  // as many lines of the same size, others
  for (char& ch : other)
    if (ch >= '0' && ch <= '8') ++ch;
  WriteFile(dir.File("copy"), other);
  std::remove(stagedName.c_str());
  std::rename(dir.File("copy").c_str(), stagedName.c_str());
  WriteFile(flag, "");
  EXPECT_EQ(testsupport::WaitForExit(run), 16);
  EXPECT_EQ(AfterBanner(ReadFile(dir.File("stderr"))), "\aRead error on input-file\r\n");
  EXPECT_EQ(ReadFile(dir.File("stdout")), "");
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"in", "stderr", "stdout"}));
  std::remove(flag.c_str());
  std::remove((flag + ".held").c_str());
}

}  // namespace
