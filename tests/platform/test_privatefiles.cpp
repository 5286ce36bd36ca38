// What names stand for, the program's private files, the replacement of a named output
// (links, several names, a directory that takes no new file, a rewrite that fails) and
// the removal of what dead runs left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#if !defined(_WIN32)
#include <unistd.h>
#else
#include <windows.h>
#undef CreateFile  // the platform's own, not the Windows macro
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dosfiles.h"
#include "host/hostfaulttesting.h"
#include "host/hostprocess.h"
#include "platform/ownfiles.h"
#include "platform/ownfilestesting.h"
#include "platform/protectednames.h"
#include "platform/textstreams.h"
#include "support/testsupport.h"

using testsupport::FileExists;
using testsupport::ListDir;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

ShortString S(std::string_view text) { return MakeShort(text); }

// Fails the `nth` host step `op` whose path contains `part` with `err`.
HostOp FailOp;
std::string FailPart;
int FailNth = 0;
int FailErr = 0;

int FailNthStep(HostOp op, const char* path) {
  if (op != FailOp || std::strstr(path, FailPart.c_str()) == nullptr) return 0;
  return --FailNth == 0 ? FailErr : 0;
}

void FailStepAt(HostOp op, const std::string& part, int nth, int err) {
  FailOp = op;
  FailPart = part;
  FailNth = nth;
  FailErr = err;
  SetHostFaultHook(FailNthStep);
}

class PrivateFiles : public ::testing::Test {
 protected:
  void TearDown() override {
    SetHostFaultHook(nullptr);
    DiscardReplacement();
    EXPECT_EQ(IoResult(), 0) << "a test left a result pending";
  }
  // Writes `text` through a replacement of `name` and closes it; answers the way.
  ReplaceWay Write(const std::string& name, const std::string& text, bool mustReplace = false) {
    BindText(t, S(name));
    ReplaceWay way = CreateTextReplacement(t, mustReplace);
    WriteTextString(t, text);
    CloseText(t);
    return way;
  }
  // The private files in `dir`.
  static std::vector<std::string> Private(const std::string& dir) {
    std::vector<std::string> found;
    for (const std::string& f : ListDir(dir))
      if (IsPrivateName(f.c_str())) found.push_back(f);
    return found;
  }
  TempDir dir;
  TextStream t;
};

TEST_F(PrivateFiles, KindsOfNamesAreFoundWithoutOpeningThem) {
  WriteFile("file", "x");
  mkdir("dir", 0700);
  struct Case {
    const char* Name;
    NameKind Kind;
  };
#if !defined(_WIN32)
  mkfifo("fifo", 0600);
  symlink("nowhere", "dangling");
  Case cases[] = {{"file", NameKind::DiskFile},  {"FILE", NameKind::DiskFile},   {"dir", NameKind::Directory},
                  {"fifo", NameKind::Special},   {"/dev/null", NameKind::Special}, {"nul", NameKind::NulDevice},
                  {"missing", NameKind::Missing}, {"dangling", NameKind::Missing}, {"no\\such", NameKind::Invalid},
                  {"C:\\X", NameKind::Invalid}};
#else
  // The host's own devices are something else of the host's; a drive it lacks is invalid.
  Case cases[] = {{"file", NameKind::DiskFile},  {"FILE", NameKind::DiskFile},  {"dir", NameKind::Directory},
                  {"nul.txt", NameKind::Special}, {"COM1", NameKind::Special},   {"nul", NameKind::NulDevice},
                  {"missing", NameKind::Missing}, {"no\\such", NameKind::Invalid}, {"a:b", NameKind::Invalid}};
#endif
  for (const Case& c : cases) EXPECT_EQ(KindOfName(S(c.Name)), c.Kind) << c.Name;
}

TEST_F(PrivateFiles, AReplacementTakesThePlaceOnlyWhenCommitted) {
  WriteFile("out", "old\n");
#if !defined(_WIN32)
  chmod("out", 0640);
#else
  SetFileAttributesW(L"out", FILE_ATTRIBUTE_HIDDEN);
#endif
  EXPECT_EQ(Write("out", "new\n"), ReplaceWay::Replace);
  ASSERT_EQ(IoResult(), 0);
  EXPECT_EQ(ReadFile("out"), "old\n") << "untouched until the commit";
  std::vector<std::string> beside = Private(".");
  ASSERT_EQ(beside.size(), 1u);
  EXPECT_EQ(beside[0].rfind(".out.VEK$" + std::to_string(testsupport::ThisProcessId()) + ".", 0), 0u) << beside[0];
  ASSERT_TRUE(ReplacementPending());
  CommitReplacement();
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(ReadFile("out"), "new\n");
#if !defined(_WIN32)
  struct stat st;
  ASSERT_EQ(stat("out", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
#else
  EXPECT_NE(GetFileAttributesW(L"out") & FILE_ATTRIBUTE_HIDDEN, 0u) << "the file's attributes are kept";
#endif
  EXPECT_EQ(ListDir("."), std::vector<std::string>{"out"});
}

TEST_F(PrivateFiles, ADiscardedReplacementLeavesNothing) {
  Write("new", "text\n");
  DiscardReplacement();
  EXPECT_FALSE(ReplacementPending());
  EXPECT_TRUE(ListDir(".").empty());
}

#if !defined(_WIN32)  // symbolic links of the host cannot be made under wine
TEST_F(PrivateFiles, ALinkToNothingGetsItsTargetMade) {
  mkdir("real", 0700);
  symlink("real/target", "link");
  Write("link", "text\n");
  CommitReplacement();
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(ReadFile("real/target"), "text\n");
  struct stat st;
  ASSERT_EQ(lstat("link", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}
#endif

TEST_F(PrivateFiles, AFileOfSeveralNamesIsWrittenOver) {
  WriteFile("a", "old\n");
  ASSERT_TRUE(testsupport::HardLink("a", "b"));
  Write("a", "new text\n");
  CommitReplacement();
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(ReadFile("b"), "new text\n");
  EXPECT_EQ(ListDir("."), (std::vector<std::string>{"a", "b"}));
}

// The copies kept beside a file of several names whose rewrite did not finish.
std::vector<std::string> Kept() {
  std::vector<std::string> found;
  for (const std::string& f : ListDir("."))
    if (f.size() > 5 && f.compare(f.size() - 5, 5, ".KEPT") == 0) found.push_back(f);
  return found;
}

TEST_F(PrivateFiles, ARewriteThatStopsPartWayKeepsTheWholeCopy) {
  WriteFile("a", "old\n");
  ASSERT_TRUE(testsupport::HardLink("a", "b"));
  std::string text(200000, 'x');
  Write("a", text);
  ASSERT_EQ(IoResult(), 0);
  // The rewrite goes in pieces; the second piece fails.
  FailStepAt(HostOp::Write, "", 2, ENOSPC);
  CommitReplacement();
  EXPECT_NE(IoResult(), 0);
  std::vector<std::string> kept = Kept();
  ASSERT_EQ(kept.size(), 1u) << "the copy is kept";
  EXPECT_EQ(kept[0], ".a.VEK$" + std::to_string(testsupport::ThisProcessId()) + ".KEPT");
  EXPECT_EQ(ReadFile(kept[0]), text);
  EXPECT_TRUE(Private(".").empty()) << "under a name no clean-up takes";
  EXPECT_FALSE(ReplacementPending());
  // The run's end names it, once.
  std::string errName = testsupport::NewTempFile();
  int32_t savedErr = testsupport::ReplaceStandardHandle(2, testsupport::OpenForWriting(errName));
  DeleteOwnFiles();
  DeleteOwnFiles();
  testsupport::RestoreStandardHandle(2, savedErr);
  EXPECT_EQ(ReadFile(errName), "The sorted lines are kept in " + kept[0] + std::string(LineEndText()));
  std::remove(errName.c_str());
  RemoveStaleFilesBeside(S("a"));
  EXPECT_TRUE(FileExists(kept[0])) << "neither this run's end nor a later run removes it";
}

TEST_F(PrivateFiles, ARewriteThatNeverBeganOrWhollyDidKeepsNothing) {
  struct Case {
    const char* What;
    HostOp Op;
    int Nth;
    bool TargetNew;  // the target holds the new text afterwards
  } cases[] = {{"the target cannot be opened", HostOp::Open, 1, false},
               {"the finished file cannot be forced to the disk", HostOp::Sync, 1, true}};
  for (const Case& c : cases) {
    WriteFile("a", "old\n");
    std::remove("b");
    ASSERT_TRUE(testsupport::HardLink("a", "b"));
    Write("a", "new\n");
    ASSERT_EQ(IoResult(), 0);
    FailStepAt(c.Op, "", c.Nth, EIO);
    CommitReplacement();
    EXPECT_NE(IoResult(), 0) << c.What;
    EXPECT_EQ(ReadFile("b"), c.TargetNew ? "new\n" : "old\n") << c.What;
    EXPECT_TRUE(Kept().empty()) << c.What;
    EXPECT_EQ(ListDir("."), (std::vector<std::string>{"a", "b"})) << c.What;
    SetHostFaultHook(nullptr);
  }
}

TEST_F(PrivateFiles, ADirectoryThatTakesNoNewFileHasTheFileWrittenItself) {
  WriteFile("out", "old\n");
  FailStepAt(HostOp::Create, ".out.VEK$", 1, EACCES);
  EXPECT_EQ(Write("out", "new\n"), ReplaceWay::Direct);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(ReadFile("out"), "new\n");
  EXPECT_TRUE(ReplacementPending()) << "held until the commit";
  CommitReplacement();
  EXPECT_EQ(IoResult(), 0);
  EXPECT_FALSE(ReplacementPending());
  DeleteOwnFiles();
  EXPECT_EQ(ReadFile("out"), "new\n") << "a committed file is the run's output";
  // ... but never a file sorted onto itself.
  FailStepAt(HostOp::Create, ".out.VEK$", 1, EACCES);
  Write("out", "newer\n", true);
  EXPECT_EQ(IoResult(), DosAccessDenied);
  EXPECT_EQ(ReadFile("out"), "new\n");
}

#if !defined(_WIN32)  // the Windows backend gives a new file its attributes as it makes it
// The copy that takes a file's place must have its permission bits: where the file
// system refuses to give them, the file is written itself (its bits stay its own), and
// a file sorted onto itself is left as it was.
TEST_F(PrivateFiles, AFileWhoseBitsTheCopyCannotTakeIsWrittenItself) {
  WriteFile("out", "old\n");
  chmod("out", 0644);
  testsupport::RefuseFchmod(EPERM);
  EXPECT_EQ(Write("out", "new\n"), ReplaceWay::Direct);
  testsupport::RefuseFchmod(0);
  EXPECT_EQ(IoResult(), 0);
  CommitReplacement();
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(ReadFile("out"), "new\n");
  struct stat st;
  ASSERT_EQ(stat("out", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(ListDir("."), std::vector<std::string>{"out"});

  testsupport::RefuseFchmod(EPERM);
  Write("out", "newer\n", true);
  testsupport::RefuseFchmod(0);
  EXPECT_EQ(IoResult(), DosAccessDenied);
  EXPECT_EQ(ReadFile("out"), "new\n");
  EXPECT_EQ(ListDir("."), std::vector<std::string>{"out"});
}
#endif

// A file of the program's that the record of its own files has no room for would
// outlast every way out: none is made, and the make fails as a full table of files.
TEST_F(PrivateFiles, AFullRecordOfOwnFilesMakesNoFileOfTheProgramsOwn) {
  std::vector<std::string> held;
  for (int i = 0; i < MaxOwnFiles; ++i) {
    held.push_back("held" + std::to_string(i));
    ASSERT_TRUE(RecordOwnFile(held.back().c_str()));
  }
  ShortString name;
  BindText(t, S("in"));
  CreateTextPrivate(t, name);
  EXPECT_EQ(IoResult(), DosTooManyOpenFiles) << "a private file";
  EXPECT_TRUE(name.Empty());
  WriteFile("out", "old\n");
  Write("out", "new\n");
  EXPECT_EQ(IoResult(), DosTooManyOpenFiles) << "the copy that would replace a file";
  TextStream staged;
  BindText(staged, S("STAGED"));
  CreateTextWrite(staged, FileOwner::Program);
  EXPECT_EQ(IoResult(), DosTooManyOpenFiles) << "a file of the program's by its name";
  EXPECT_EQ(ListDir("."), std::vector<std::string>{"out"});
  EXPECT_EQ(ReadFile("out"), "old\n");
  for (const std::string& h : held) ForgetOwnFile(h.c_str());
}

// The new text is in the file's place when the directory's entries are forced to the
// disk: a directory that cannot be synced leaves it there, and the commit fails.
TEST_F(PrivateFiles, ADirectoryThatCannotBeSyncedFailsTheCommit) {
  WriteFile("out", "old\n");
  ASSERT_EQ(Write("out", "new\n"), ReplaceWay::Replace);
  ASSERT_EQ(IoResult(), 0);
  FailStepAt(HostOp::Sync, ".", 1, ENOSPC);
  CommitReplacement();
  SetHostFaultHook(nullptr);
  EXPECT_EQ(IoResult(), RtDiskWriteError);
  EXPECT_FALSE(ReplacementPending());
  EXPECT_EQ(ReadFile("out"), "new\n");
  EXPECT_EQ(ListDir("."), std::vector<std::string>{"out"});
}

// A file written itself that the run gives up before the commit (a failure, any way
// out, an interruption's too) is left empty: its first lines never pass for the output.
TEST_F(PrivateFiles, AFileWrittenItselfIsLeftEmptyWithoutTheCommit) {
  for (bool wayOut : {false, true}) {
    WriteFile("out", "old\n");
    FailStepAt(HostOp::Create, ".out.VEK$", 1, EACCES);
    BindText(t, S("out"));
    ASSERT_EQ(CreateTextReplacement(t, false), ReplaceWay::Direct);
    WriteTextString(t, "first lines\n");
    FlushText(t);
    ASSERT_EQ(ReadFile("out"), "first lines\n");
    if (wayOut) {
      // The stream still open, as a failed write leaves it.
      DeleteOwnFiles();
      EXPECT_EQ(ReadFile("out"), "") << "a way out";
      CloseText(t);
    } else {
      CloseText(t);
      DiscardReplacement();
      EXPECT_FALSE(ReplacementPending());
    }
    EXPECT_EQ(IoResult(), 0);
    EXPECT_EQ(ReadFile("out"), "") << (wayOut ? "a way out" : "discarded");
    SetHostFaultHook(nullptr);
    DiscardReplacement();
  }
}

// The steps of a rewrite, as the fault hook is told them.
struct AskedStep {
  HostOp Op;
  std::string Path;
};
std::vector<AskedStep> Asked;
int RecordStep(HostOp op, const char* path) {
  Asked.push_back({op, path});
  return 0;
}

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Each step of the rewrite names the file it is on: the copy's reads and close the
// copy, the writes, the cut, the sync and the close of the target the target. (A fault
// meant for the copy must never strike the file of several names.)
TEST_F(PrivateFiles, ARewriteTellsTheHookWhichFileEachStepIsOn) {
  WriteFile("a", "old\n");
  ASSERT_TRUE(testsupport::HardLink("a", "b"));
  Write("a", std::string(200000, 'x'));
  ASSERT_EQ(IoResult(), 0);
  Asked.clear();
  SetHostFaultHook(RecordStep);
  CommitReplacement();
  SetHostFaultHook(nullptr);
  EXPECT_EQ(IoResult(), 0);
  std::string kept = ".a.VEK$" + std::to_string(testsupport::ThisProcessId()) + ".KEPT";
  int reads = 0, writes = 0, closes = 0;
  for (const AskedStep& s : Asked) {
    bool copy = EndsWith(s.Path, kept);
    bool target = !copy && EndsWith(s.Path, "a");
    if (s.Op == HostOp::Read) {
      ++reads;
      EXPECT_TRUE(copy) << "a read of the copy under " << s.Path;
    }
    if (s.Op == HostOp::Write || s.Op == HostOp::Sync) {
      ++writes;
      EXPECT_TRUE(target) << "a write of the target under " << s.Path;
    }
    if (s.Op == HostOp::Close) closes += copy ? 1 : target ? 10 : 100;
  }
  EXPECT_GE(reads, 3) << "the copy is read in pieces";
  EXPECT_GE(writes, 3);
  EXPECT_EQ(closes, 11) << "each file closed once under its own name";
  EXPECT_EQ(ReadFile("b"), std::string(200000, 'x'));
}

// A way out (an interruption's, say) at a step of the rewrite: before the first byte
// goes over, the copy goes and the file is as it was; part-way, the copy stays and the
// way out names it; once the file is whole, the copy goes.
int WayOutAtStep = 0;  // the step (counted) at which the way out comes
HostOp WayOutOp;
std::string WayOutAt;  // ... of this kind, on a path ending so
std::vector<std::string> FilesAtTheWayOut;
int WayOutHook(HostOp op, const char* path) {
  if (op == WayOutOp && EndsWith(path, WayOutAt) && --WayOutAtStep == 0) {
    DeleteOwnFiles();
    FilesAtTheWayOut = ListDir(".");
  }
  return 0;
}

TEST_F(PrivateFiles, AWayOutDuringARewriteKeepsTheCopyOnlyWhileTheFileStandsPartWay) {
  std::string kept = ".a.VEK$" + std::to_string(testsupport::ThisProcessId()) + ".KEPT";
  std::string text(200000, 'x');
  struct Case {
    const char* When;
    HostOp Op;
    const char* On;  // the end of the step's path
    int Nth;
    bool CopyStays;
  } cases[] = {{"at the first read of the copy", HostOp::Read, ".KEPT", 1, false},
               {"between two writes", HostOp::Write, "a", 2, true},
               {"at the sync of the whole file", HostOp::Sync, "a", 1, false}};
  for (const Case& c : cases) {
    WriteFile("a", "old\n");
    std::remove("b");
    ASSERT_TRUE(testsupport::HardLink("a", "b"));
    Write("a", text);
    ASSERT_EQ(IoResult(), 0);
    WayOutOp = c.Op;
    WayOutAt = c.On;
    WayOutAtStep = c.Nth;
    FilesAtTheWayOut.clear();
    std::string errName = testsupport::NewTempFile();
    int32_t savedErr = testsupport::ReplaceStandardHandle(2, testsupport::OpenForWriting(errName));
    SetHostFaultHook(WayOutHook);
    CommitReplacement();
    SetHostFaultHook(nullptr);
    testsupport::RestoreStandardHandle(2, savedErr);
    std::string said = ReadFile(errName);
    std::remove(errName.c_str());
    EXPECT_EQ(IoResult(), 0) << c.When;
    std::vector<std::string> expected = {"a", "b"};
    if (c.CopyStays) expected = {kept, "a", "b"};
    bool seen = true;  // whether a copy the way out deleted is gone from the listing
#if defined(_WIN32)
    // (Windows takes a file deleted while it is open away only with its last handle,
    // which the process's end closes: only a copy that stays is told apart here.)
    seen = c.CopyStays;
#endif
    if (seen) {
      EXPECT_EQ(FilesAtTheWayOut, expected) << c.When;
    }
    if (c.CopyStays) {
      EXPECT_EQ(said, "The sorted lines are kept in " + kept + std::string(LineEndText())) << c.When;
    } else {
      EXPECT_EQ(said, "") << c.When;
    }
    // The rewrite went on here: it ends whole, and takes its copy with it.
    EXPECT_EQ(ReadFile("b"), text) << c.When;
    EXPECT_EQ(ListDir("."), (std::vector<std::string>{"a", "b"})) << c.When;
    DeleteOwnFiles();
  }
}

// A file under the copy's kept name that the run did not make (another user's link, say)
// is never replaced: the commit fails before the file of several names is touched.
TEST_F(PrivateFiles, AFileUnderTheKeptNameStopsTheRewriteBeforeItBegins) {
  std::string kept = ".a.VEK$" + std::to_string(testsupport::ThisProcessId()) + ".KEPT";
  WriteFile("a", "old\n");
  ASSERT_TRUE(testsupport::HardLink("a", "b"));
  WriteFile(kept, "theirs\n");
  Write("a", "new\n");
  ASSERT_EQ(IoResult(), 0);
  CommitReplacement();
  EXPECT_EQ(IoResult(), DosAccessDenied);
  EXPECT_FALSE(ReplacementPending());
  EXPECT_EQ(ReadFile("b"), "old\n");
  EXPECT_EQ(ReadFile(kept), "theirs\n");
  EXPECT_EQ(ListDir("."), (std::vector<std::string>{kept, "a", "b"})) << "the private copy went";
  DeleteOwnFiles();
  EXPECT_EQ(ReadFile(kept), "theirs\n") << "nor does the way out take it";
}

TEST_F(PrivateFiles, APrivateFileForReadingBackHasAShortName) {
  BindText(t, S("VEK$$$$$.INP"));
  ShortString name;
  CreateTextPrivate(t, name);
  ASSERT_EQ(IoResult(), 0);
  WriteTextString(t, "a\r\n");
  CloseText(t);
  EXPECT_TRUE(IsPrivateName(std::string(name.View()).c_str()));
  EXPECT_EQ(ReadFile(std::string(name.View())), "a\r\n");
  DeleteOwnFiles();
  EXPECT_TRUE(ListDir(".").empty()) << "the run's own file goes at its end";
}

// A sort's stem: the prefix, then "-<pid>-<token>-".
std::string Stem(const std::string& prefix, const std::string& pid, const std::string& token = "K3F9Q2") {
  return prefix + "-" + pid + "-" + token + "-";
}

TEST_F(PrivateFiles, WhatDeadRunsLeftIsRemoved) {
  std::string dead = std::to_string(testsupport::EndedProcessId());
  std::string alive = std::to_string(testsupport::ThisProcessId());
  WriteFile(".OUT.VEK$" + dead + ".abc123", "dead run's copy");
  WriteFile(".OUT.VEK$" + alive + ".abc123", "a live run's copy");
  std::string stem = Stem("T", dead);
  WriteFile("." + stem + ".VEK$" + dead + ".RUNS", "");
  for (const char* f : {"1", "2", "17", "01", "X"}) WriteFile(stem + f, "run");
  WriteFile(Stem("T", dead, "OTHER1") + "1", "another sort's run");
  // A marker of a plain prefix (an older build's) names files a user may have made
  // under a plain work-file name: they stay, the marker goes.
  WriteFile(".T.VEK$" + dead + ".RUNS", "");
  for (const char* f : {"T1", "T"}) WriteFile(f, "the user's");
  std::string empty = Stem("", dead);
  WriteFile("." + empty + ".VEK$" + dead + ".RUNS", "");  // the marker of an empty prefix (in a work directory)
  WriteFile(empty + "1", "run of the empty prefix");
  WriteFile("notes.VEK$" + dead + ".abc123", "not a private name");
  RemoveStaleFilesBeside(S("anything"));
  EXPECT_EQ(ListDir("."), (std::vector<std::string>{".OUT.VEK$" + alive + ".abc123", "T", "T-*-01", "T-*-1",
                                                    "T-" + dead + "-K3F9Q2-X", "T1",
                                                    "notes.VEK$" + dead + ".abc123"}));
  EXPECT_EQ(ReadFile(Stem("T", dead, "OTHER1") + "1"), "another sort's run");
}

// A marker holds the start time of its run's process: one of this process's id that
// started at another time is a dead run's, whose files go, and the marker after them.
// A marker without a whole start time (an older build's, or one cut short) tells the id
// alone, and this process still has it.
TEST_F(PrivateFiles, AMarkersStartTimeTellsItsRunFromALaterProcessOfTheId) {
  std::string self = std::to_string(testsupport::ThisProcessId());
  int64_t started = HostProcessStartTime();
  ASSERT_GT(started, 0);
  auto marker = [&](const char* prefix) { return "." + Stem(prefix, self) + ".VEK$" + self + ".RUNS"; };
  WriteFile(marker("A"), std::to_string(started + 1) + "\n");  // an earlier process of the id
  WriteFile(marker("B"), std::to_string(started) + "\n");      // this process's
  WriteFile(marker("C"), "");                                   // an older build's
  WriteFile(marker("D"), std::to_string(started + 1));          // cut short
  for (const char* f : {"A1", "A2", "A40000", "B1", "C1", "D1"})
    WriteFile(Stem(std::string(1, f[0]), self) + (f + 1), "run");
  RemoveStaleFilesBeside(S("anything"));
  EXPECT_EQ(ListDir("."), (std::vector<std::string>{".B-*-.VEK$" + self + ".RUNS", ".C-*-.VEK$" + self + ".RUNS",
                                                    ".D-*-.VEK$" + self + ".RUNS", "B-*-1", "C-*-1", "D-*-1"}));
}

// A marker's second line names the machine that made it. One of another machine (a
// directory shared over a network, or another Wine prefix) is left with its work files
// whatever its process id and start time: they are of that machine's process table,
// and a live run there would lose its files. One of this machine, or one that names no
// machine (an older build's, or a machine's without an identity), is judged as ever.
TEST_F(PrivateFiles, AMarkerOfAnotherMachineIsLeftWithItsFiles) {
  char identity[HostMachineIdentityLength + 1];
  ASSERT_GT(HostMachineIdentity(identity), 0u) << "the test machine has an identity";
  std::string machine = identity;
  std::string dead = std::to_string(testsupport::EndedProcessId());
  std::string self = std::to_string(testsupport::ThisProcessId());
  std::string later = std::to_string(HostProcessStartTime() + 1);  // another process of this id
  struct Case {
    const char* prefix;
    const std::string& pid;
    std::string text;
    bool stays;
  };
  const Case cases[] = {
      {"A", dead, "12345\nanother-machine\n", true},
      {"B", self, later + "\nanother-machine\n", true},
      {"C", dead, "\nanother-machine\n", true},                   // no start time
      {"D", dead, "12345\n" + machine + "x\n", true},             // a longer identity
      {"E", dead, "12345\n" + machine.substr(1) + "\n", true},    // a shorter one
      {"F", dead, "12345\n" + machine, true},                      // cut short: not known for ours
      {"G", dead, "12345\n" + machine + "\n", false},
      {"H", self, later + "\n" + machine + "\n", false},
      {"I", dead, "12345\n", false},                               // no machine said
      {"J", dead, "", false},                                       // an older build's
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    std::string stem = Stem(c.prefix, c.pid);
    WriteFile("." + stem + ".VEK$" + c.pid + ".RUNS", c.text);
    WriteFile(stem + "1", "run");
    if (c.stays) {
      expected.push_back("." + std::string(c.prefix) + "-*-.VEK$" + c.pid + ".RUNS");
      expected.push_back(std::string(c.prefix) + "-*-1");
    }
  }
  RemoveStaleFilesBeside(S("anything"));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListDir("."), expected);
  EXPECT_EQ(ReadFile(Stem("A", dead) + "1"), "run");
}

TEST_F(PrivateFiles, ADeadRunsMarkerStaysWhileAFileItNamesIsLeft) {
  std::string dead = std::to_string(testsupport::EndedProcessId());
  std::string stem = Stem("T", dead);
  WriteFile("." + stem + ".VEK$" + dead + ".RUNS", "");
  for (const char* f : {"1", "2", "3"}) WriteFile(stem + f, "run");
  FailStepAt(HostOp::Erase, (stem + "2").c_str(), 1, EIO);
  RemoveStaleFilesBeside(S("anything"));
  SetHostFaultHook(nullptr);
  EXPECT_EQ(ListDir("."), (std::vector<std::string>{".T-*-.VEK$" + dead + ".RUNS", "T-*-2"}));
  RemoveStaleFilesBeside(S("anything"));
  EXPECT_TRUE(ListDir(".").empty());
}

// A sort's marker says when its process started and reserves its stem: a marker name
// that is taken (a sort of the same id and token: another machine's, or a killed one's)
// is never touched, and another token is drawn.
TEST_F(PrivateFiles, AMarkerNameTakenDrawsAnotherStem) {
  std::string self = std::to_string(testsupport::ThisProcessId());
  std::string taken = "." + Stem("W", self, "AAAAAA") + ".VEK$" + self + ".RUNS";
  WriteFile(taken, "another sort's\n");
  WriteFile(Stem("W", self, "AAAAAA") + "1", "another sort's run");
  const char* tokens[] = {"AAAAAA", "BBBBBB"};
  UseRunTokensForTest(tokens, 2);
  RecordNumberedFiles("W");
  ASSERT_TRUE(MarkWorkFiles());
  UseRunTokensForTest(nullptr, 0);
  std::string marker = "." + Stem("W", self, "BBBBBB") + ".VEK$" + self + ".RUNS";
  char identity[HostMachineIdentityLength + 1];
  ASSERT_GT(HostMachineIdentity(identity), 0u);
  EXPECT_EQ(ReadFile(marker), std::to_string(HostProcessStartTime()) + "\n" + identity + "\n");
  EXPECT_EQ(ReadFile(taken), "another sort's\n");
  EXPECT_EQ(ReadFile(Stem("W", self, "AAAAAA") + "1"), "another sort's run");
  // A file under a number of the range that the sort did not make is not the sort's:
  // it keeps no marker, and stays.
  SetNumberedRange(1, 3);
  WriteFile(Stem("W", self, "BBBBBB") + "2", "run 2");
  ForgetNumberedFiles();
  EXPECT_FALSE(FileExists(marker));
  EXPECT_EQ(ReadFile(Stem("W", self, "BBBBBB") + "2"), "run 2");
}

// A file the command line names is never made, replaced or deleted as one of the
// program's own, by whatever spelling the program reaches it.
TEST_F(PrivateFiles, ANamedFileIsNeverTakenForAnOwnFile) {
  WriteFile("VEK$$$$$.OUT", "the user's");
  ProtectFile(S("VEK$$$$$.OUT"));
  DosFile f;
  BindFile(f, S("vek$$$$$.out"));
  EraseFile(f, FileOwner::Program);
  EXPECT_EQ(IoResult(), DosAccessDenied);
  BindFile(f, S("VEK$$$$$.OUT"));
  CreateFile(f, 1, FileOwner::Program);
  EXPECT_NE(IoResult(), 0);
  ForgetProtectedPaths();
  EXPECT_EQ(ReadFile("VEK$$$$$.OUT"), "the user's");
}

// A work file is made under its sort's stem, exclusively: a file that stands under that
// very name is not the sort's, and stays; the make fails.
TEST_F(PrivateFiles, AWorkFileIsNeverMadeOverAFileUnderItsName) {
  std::string self = std::to_string(testsupport::ThisProcessId());
  const char* tokens[] = {"CCCCCC"};
  UseRunTokensForTest(tokens, 1);
  RecordWorkFiles(S(""), S("W"));
  UseRunTokensForTest(nullptr, 0);
  WriteFile(Stem("W", self, "CCCCCC") + "1", "planted");
  WriteFile("W1", "the user's");
  DosFile f;
  BindFile(f, S("W1"));
  SetNumberedRange(1, 1);
  CreateFile(f, 1, FileOwner::WorkFile);
  EXPECT_NE(IoResult(), 0);
  EXPECT_EQ(ReadFile(Stem("W", self, "CCCCCC") + "1"), "planted");
  BindFile(f, S("W2"));
  SetNumberedRange(1, 2);
  CreateFile(f, 1, FileOwner::WorkFile);
  ASSERT_EQ(IoResult(), 0);
  CloseFile(f);
  EXPECT_EQ(ReadFile(Stem("W", self, "CCCCCC") + "2"), "");
  DeleteOwnFiles();
  EXPECT_EQ(ReadFile(Stem("W", self, "CCCCCC") + "1"), "planted") << "the way out leaves it too";
  EXPECT_EQ(ReadFile("W1"), "the user's");
  EXPECT_EQ(ListDir("."), (std::vector<std::string>{"W-*-1", "W1"}));
}

}  // namespace
