// The host files interface's contract, held the same way against either backend:
// creation that empties and keeps off the standard handles, transfers and their counts
// on files and pipes, seeks and sizes, looks at open files, renames and removals,
// listings, and the fault hook asked by every step. What only one backend does is in
// host/<backend>/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/hostfiles.h"
#include "host/hostfaulttesting.h"
#include "host/hostnames.h"
#include "host/hostprocess.h"
#include "host/hostfilesfixture.h"
#include "support/testsupport.h"

using hostfilestest::AskedSteps;
using hostfilestest::Done;
using hostfilestest::OpenOrFail;
using testsupport::FileExists;
using testsupport::ListDir;
using testsupport::MakeDir;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// ---- opening ---------------------------------------------------------------------------------

TEST_F(HostFiles, CreatingEmptiesAFileAndKeepsOffTheStandardHandles) {
  WriteFile("out", "old contents");
  int32_t saved = testsupport::ReplaceStandardHandle(0, -1);
  HostHandle h = OpenOrFail("out", HostWriting | HostCreating);
  bool zeroOpen = HostHandleIsOpen(HostStdIn);
  testsupport::RestoreStandardHandle(0, saved);
  EXPECT_GE(h, 3);
  EXPECT_FALSE(zeroOpen);
  uint32_t put = 0;
  EXPECT_TRUE(Done(HostWrite(h, "out", reinterpret_cast<const uint8_t*>("new\n"), 4, put)));
  EXPECT_EQ(put, 4u);
  EXPECT_TRUE(Done(HostClose(h, "out")));
  EXPECT_EQ(ReadFile("out"), "new\n") << "bytes as they are: no text translation";
  EXPECT_FALSE(HostHandleIsOpen(h));
  EXPECT_TRUE(HostHandleIsOpen(HostStdIn));
}

// ---- transfers ----------------------------------------------------------------------------

TEST_F(HostFiles, ShortReadsAndWritesShowInTheCount) {
  WriteFile("f", std::string(100, 'a'));
  HostHandle h = OpenOrFail("f", HostReading | HostWriting);
  uint8_t buffer[200];
  uint32_t got = 0;
  Record(HostShortTransfer);
  EXPECT_TRUE(Done(HostRead(h, "f", buffer, 80, got)));
  EXPECT_EQ(got, 40u) << "the hook's short read moves half";
  SetHostFaultHook(nullptr);
  EXPECT_TRUE(Done(HostRead(h, "f", buffer, 200, got)));
  EXPECT_EQ(got, 60u) << "the rest, then the end";
  EXPECT_TRUE(Done(HostRead(h, "f", buffer, 200, got)));
  EXPECT_EQ(got, 0u);

  // A write goes on after short pieces: everything is taken, a piece a step.
  Record(HostShortTransfer);
  uint32_t put = 0;
  EXPECT_TRUE(Done(HostWrite(h, "f", buffer, 8, put)));
  EXPECT_EQ(put, 8u);
  EXPECT_EQ(AskedSteps.size(), 4u) << "pieces of 4, 2, 1 and 1";

  // A full disk and a size limit show only in the count; other failures say why.
  struct Case {
    int Errno;
    uint16_t Code;
  };
  std::vector<Case> cases = {{ENOSPC, 0}, {EFBIG, 0}, {EPIPE, RtDiskWriteError}, {EBADF, DosInvalidHandle}};
#ifdef EDQUOT
  cases.push_back({EDQUOT, 0});  // a quota: only where the run-time has the value
#endif
  for (const Case& c : cases) {
    Record(c.Errno);
    HostStatus s = HostWrite(h, "f", buffer, 8, put);
    EXPECT_EQ(s.Code, c.Code) << c.Errno;
    EXPECT_EQ(put, 0u) << c.Errno;
  }
  SetHostFaultHook(nullptr);
  EXPECT_TRUE(Done(HostClose(h, "f")));
}

TEST_F(HostFiles, SeeksSizesAndPipesWithoutAPosition) {
  WriteFile("f", "0123456789");
  HostHandle h = OpenOrFail("f", HostReading | HostWriting);
  int64_t at = -1;
  EXPECT_TRUE(Done(HostSeek(h, "f", 3, HostSeekFrom::Start, at)));
  EXPECT_EQ(at, 3);
  EXPECT_TRUE(Done(HostSeek(h, "f", 2, HostSeekFrom::Current, at)));
  EXPECT_EQ(at, 5);
  EXPECT_TRUE(Done(HostSeek(h, "f", -1, HostSeekFrom::End, at)));
  EXPECT_EQ(at, 9);
  EXPECT_EQ(HostSeek(h, "f", -20, HostSeekFrom::Start, at).Code, DosSeekError);
  int64_t size = 0;
  EXPECT_TRUE(Done(HostSizeOf(h, "f", size)));
  EXPECT_EQ(size, 10);
  EXPECT_TRUE(Done(HostSeek(h, "f", 8, HostSeekFrom::Start, at)));
  EXPECT_TRUE(Done(HostTruncate(h, "f", 4)));
  EXPECT_TRUE(Done(HostSeek(h, "f", 0, HostSeekFrom::Current, at)));
  EXPECT_EQ(at, 8) << "cutting the file leaves the position alone";
  EXPECT_TRUE(Done(HostSizeOf(h, "f", size)));
  EXPECT_EQ(size, 4);
  EXPECT_TRUE(Done(HostSync(h, "f")));
  EXPECT_TRUE(Done(HostClose(h, "f")));
  EXPECT_EQ(ReadFile("f"), "0123");

  testsupport::PipeEnds pipe = testsupport::MakePipe();
  at = -1;
  EXPECT_TRUE(Done(HostSeek(pipe.Read, "", 0, HostSeekFrom::End, at)));
  EXPECT_EQ(at, 0) << "a pipe is what DOS calls a character device";
  EXPECT_TRUE(Done(HostSizeOf(pipe.Read, "", size)));
  EXPECT_EQ(size, 0);
  EXPECT_TRUE(Done(HostSync(pipe.Write, ""))) << "a pipe has nothing to force out";
  uint32_t moved = 0;
  EXPECT_TRUE(Done(HostWrite(pipe.Write, "", reinterpret_cast<const uint8_t*>("xy"), 2, moved)));
  EXPECT_TRUE(Done(HostClose(pipe.Write, "")));
  uint8_t buffer[8];
  EXPECT_TRUE(Done(HostRead(pipe.Read, "", buffer, 8, moved)));
  EXPECT_EQ(moved, 2u);
  EXPECT_TRUE(Done(HostRead(pipe.Read, "", buffer, 8, moved))) << "the writer gone is the end";
  EXPECT_EQ(moved, 0u);
  EXPECT_TRUE(Done(HostClose(pipe.Read, "")));
  EXPECT_EQ(HostSeek(pipe.Read, "", 0, HostSeekFrom::Start, at).Code, DosInvalidHandle);
}

// A second handle is on the same file: it stays open when the first is closed, and a
// file emptied through it is empty for both (the quiet step asks no hook).
TEST_F(HostFiles, ASecondHandleEmptiesTheOneFile) {
  HostHandle h = OpenOrFail("out", HostWriting | HostCreating);
  HostHandle second = HostNoHandle;
  ASSERT_TRUE(Done(HostDuplicate(h, second)));
  EXPECT_GE(second, 3);
  EXPECT_NE(second, h);
  uint32_t put = 0;
  EXPECT_TRUE(Done(HostWrite(h, "out", reinterpret_cast<const uint8_t*>("text\n"), 5, put)));
  EXPECT_TRUE(Done(HostClose(h, "out")));
  EXPECT_TRUE(HostHandleIsOpen(second));
  EXPECT_EQ(ReadFile("out"), "text\n");
  Record(EACCES);
  HostSafeEmpty(second);
  SetHostFaultHook(nullptr);
  EXPECT_TRUE(AskedSteps.empty());
  EXPECT_EQ(ReadFile("out"), "");
  EXPECT_TRUE(Done(HostClose(second, "out")));
  EXPECT_FALSE(HostHandleIsOpen(second));
}

// ---- entries ---------------------------------------------------------------------------------

// A look at an open file tells the file it holds whatever has become of its name, and
// every change of its bytes; one at a pipe tells only that it is one.
TEST_F(HostFiles, ALookAtAnOpenFileTellsItsIdentitySizeAndTime) {
  WriteFile("f", "0123456789");
  HostHandle h = OpenOrFail("f", HostReading | HostWriting);
  HostEntry byName, byHandle;
  ASSERT_TRUE(Done(HostExamine("f", true, byName)));
  ASSERT_TRUE(Done(HostExamineHandle(h, "f", byHandle)));
  EXPECT_EQ(byHandle.Kind, HostKind::Regular);
  EXPECT_EQ(byHandle.Volume, byName.Volume);
  EXPECT_EQ(byHandle.Serial, byName.Serial);
  EXPECT_EQ(byHandle.Size, 10);
  EXPECT_EQ(byHandle.Modified, byName.Modified);
  EXPECT_NE(byHandle.Modified, 0);
  // Moved aside and replaced: the handle still holds the first file.
  WriteFile("g", "other bytes");
  EXPECT_TRUE(Done(HostRename("f", "old", false)));
  EXPECT_TRUE(Done(HostRename("g", "f", false)));
  HostEntry moved, other;
  ASSERT_TRUE(Done(HostExamineHandle(h, "f", moved)));
  ASSERT_TRUE(Done(HostExamine("f", true, other)));
  EXPECT_EQ(moved.Serial, byName.Serial);
  EXPECT_NE(other.Serial, byName.Serial);
  // Its bytes written: the time moves, even when the size stays.
  int64_t at = 0;
  uint32_t put = 0;
  bool changed = false;
  for (int tries = 0; tries < 200 && !changed; ++tries) {  // a clock's tick apart at most
    EXPECT_TRUE(Done(HostSeek(h, "f", 0, HostSeekFrom::Start, at)));
    EXPECT_TRUE(Done(HostWrite(h, "f", reinterpret_cast<const uint8_t*>("x"), 1, put)));
    ASSERT_TRUE(Done(HostExamineHandle(h, "f", moved)));
    changed = moved.Modified != byHandle.Modified;
    if (!changed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(changed);
  EXPECT_EQ(moved.Size, 10);
  EXPECT_TRUE(Done(HostClose(h, "f")));

  testsupport::PipeEnds pipe = testsupport::MakePipe();
  ASSERT_TRUE(Done(HostExamineHandle(pipe.Read, "", byHandle)));
  EXPECT_EQ(byHandle.Kind, HostKind::Pipe);
  EXPECT_EQ(byHandle.Serial, 0u);
  EXPECT_TRUE(Done(HostClose(pipe.Read, "")));
  EXPECT_TRUE(Done(HostClose(pipe.Write, "")));
}

TEST_F(HostFiles, RenamesReplaceOnlyWhenAsked) {
  WriteFile("a", "A");
  WriteFile("b", "B");
  EXPECT_EQ(HostRename("a", "b", false).Code, DosAccessDenied);
  EXPECT_EQ(ReadFile("b"), "B");
  EXPECT_TRUE(Done(HostRename("a", "c", false)));
  EXPECT_TRUE(Done(HostRename("c", "b", true)));
  EXPECT_EQ(ReadFile("b"), "A");
  EXPECT_EQ(ListDir("."), std::vector<std::string>{"b"});
  EXPECT_EQ(HostRename("a", "d", false).Code, DosFileNotFound);
  EXPECT_TRUE(Done(HostRemove("b")));
  EXPECT_EQ(HostRemove("b").Code, DosFileNotFound);
  MakeDir("dir");
  EXPECT_EQ(HostRemove("dir").Code, DosAccessDenied) << "never a directory";
  EXPECT_FALSE(HostSafeRemove("dir"));
  EXPECT_TRUE(FileExists("dir"));
  WriteFile("e", "");
  EXPECT_TRUE(HostSafeRemove("e"));
  EXPECT_TRUE(HostSafeRemove("e")) << "missing already: gone";
}

TEST_F(HostFiles, AListingGivesEveryEntryButTheDots) {
  MakeDir("sub");
  for (const char* f : {"sub/a", "sub/.hidden", "sub/b"}) WriteFile(f, "");
  EXPECT_EQ(hostfilestest::ListingOf("sub"), (std::vector<std::string>{".hidden", "a", "b"}));
  HostListing listing;
  EXPECT_EQ(HostOpenListing("missing", listing).Code, DosFileNotFound);
  EXPECT_EQ(HostDirectoryPartLength("sub/a"), 4u);
  EXPECT_EQ(HostDirectoryPartLength("a"), 0u);
}

// ---- the fault hook ----------------------------------------------------------------------------

// Every step that reads or changes the file system asks the hook first, with its kind
// and its path (or the name its caller gives for an open handle); refused, it fails
// with the host's answer for that failure and does nothing.
TEST_F(HostFiles, EveryStepAsksTheHookFirstAndARefusalDoesNothing) {
  WriteFile("file", "0123456789");
  MakeDir("dir");
  HostHandle open = OpenOrFail("file", HostReading | HostWriting);
  struct Case {
    const char* What;
    HostOp Op;
    std::string Path;
    std::function<HostStatus()> Step;
  };
  uint8_t buffer[16];
  uint32_t n = 0;
  int64_t at = 0;
  HostEntry entry;
  HostListing listing;
  HostFreeSpace space;
  char target[HostPathCapacity];
  char unique[HostPathCapacity];
  std::vector<Case> cases = {
      {"open", HostOp::Open, "file", [&] { HostHandle h; return HostOpen("file", HostReading, h); }},
      {"create", HostOp::Create, "made", [&] { HostHandle h; return HostOpen("made", HostWriting | HostCreating, h); }},
      {"create new", HostOp::Create, "new", [&] { HostHandle h; return HostCreateNew("new", HostWriting, h); }},
      {"create unique", HostOp::Create, ".u.XXXXXX",
       [&] {
         HostHandle h;
         std::strcpy(unique, ".u.XXXXXX");
         return HostCreateUnique(unique, HostNewMode::Private, nullptr, h);
       }},
      {"read", HostOp::Read, "bound", [&] { return HostRead(open, "bound", buffer, 4, n); }},
      {"write", HostOp::Write, "bound", [&] { return HostWrite(open, "bound", buffer, 4, n); }},
      {"seek", HostOp::Seek, "bound", [&] { return HostSeek(open, "bound", 0, HostSeekFrom::End, at); }},
      {"size", HostOp::Seek, "bound", [&] { return HostSizeOf(open, "bound", at); }},
      {"truncate", HostOp::Write, "bound", [&] { return HostTruncate(open, "bound", 0); }},
      {"sync", HostOp::Sync, "bound", [&] { return HostSync(open, "bound"); }},
      {"examine", HostOp::Stat, "file", [&] { return HostExamine("file", false, entry); }},
      {"examine handle", HostOp::Stat, "bound", [&] { return HostExamineHandle(open, "bound", entry); }},
      {"follow", HostOp::Stat, "file", [&] { return HostFollowLinks("file", target); }},
      {"remove", HostOp::Erase, "file", [&] { return HostRemove("file"); }},
      {"rename", HostOp::Rename, "file", [&] { return HostRename("file", "other", false); }},
      {"listing", HostOp::Stat, "dir", [&] { return HostOpenListing("dir", listing); }},
      {"free space", HostOp::Stat, ".", [&] { return HostFreeSpaceOf("", space); }},
  };
  for (const Case& c : cases) {
    Record(EACCES);
    HostStatus s = c.Step();
    SetHostFaultHook(nullptr);
    ASSERT_EQ(AskedSteps.size(), 1u) << c.What;
    EXPECT_EQ(AskedSteps[0].Op, c.Op) << c.What;
    EXPECT_EQ(AskedSteps[0].Path, c.Path) << c.What;
    EXPECT_EQ(s.Code, DosAccessDenied) << c.What;
  }
  EXPECT_EQ(ListDir("."), (std::vector<std::string>{"dir", "file"})) << "no refused step made or removed a file";
  EXPECT_EQ(ReadFile("file"), "0123456789") << "nor wrote or cut one";

  // A critical failure the hook asks for is the host's own critical error.
  Record(EIO);
  HostStatus s = HostRead(open, "bound", buffer, 4, n);
  EXPECT_TRUE(HostIsCritical(s));
  EXPECT_EQ(s.Critical, CritReadFault);
  // Closing asks too, and the handle is gone all the same.
  Record(EIO);
  s = HostClose(open, "bound");
  SetHostFaultHook(nullptr);
  EXPECT_EQ(AskedSteps.size(), 1u);
  EXPECT_TRUE(HostIsCritical(s));
  EXPECT_FALSE(HostHandleIsOpen(open));

  // The quiet steps, those a signal handler may take, never ask.
  Record(EACCES);
  EXPECT_TRUE(HostSafeExamine("file", false, entry));
  EXPECT_TRUE(HostSafeRemove("file"));
  // A directory's sync asks, and answers the refusal as the host's own.
  EXPECT_EQ(HostSyncDirectory("dir").Code, DosAccessDenied);
  SetHostFaultHook(nullptr);
  ASSERT_EQ(AskedSteps.size(), 1u);
  EXPECT_EQ(AskedSteps[0].Op, HostOp::Sync);
  EXPECT_EQ(AskedSteps[0].Path, "dir");
  EXPECT_FALSE(FileExists("file"));
}

}  // namespace
