// The POSIX backend's files: how names are opened and made, transfers and their counts,
// looks at entries, links, renames, listings, and the fault hook asked by every step.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/hostfiles.h"
#include "host/hostnames.h"
#include "host/hostprocess.h"
#include "support/testsupport.h"

using testsupport::FileExists;
using testsupport::ListDir;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

bool Done(HostStatus s) { return !HostFailed(s); }

// ---- the fault hook's record ------------------------------------------------------------

struct Asked {
  HostOp Op;
  std::string Path;
};
std::vector<Asked> AskedSteps;
int HookAnswer = 0;  // what every step is answered

int RecordingHook(HostOp op, const char* path) {
  AskedSteps.push_back({op, path});
  return HookAnswer;
}

class HostFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    AskedSteps.clear();
    HookAnswer = 0;
  }
  void TearDown() override { SetHostFaultHook(nullptr); }
  static void Record(int answer = 0) {
    AskedSteps.clear();
    HookAnswer = answer;
    SetHostFaultHook(RecordingHook);
  }
  TempDir dir;
};

HostHandle OpenOrFail(const char* path, uint8_t how) {
  HostHandle h = HostNoHandle;
  HostStatus s = HostOpen(path, how, h);
  EXPECT_TRUE(Done(s)) << path << ": " << s.Code;
  return h;
}

// ---- opening ---------------------------------------------------------------------------------

TEST_F(HostFiles, OpensTakeRegularFilesOnlyUnlessTheRunMayWait) {
  WriteFile("file", "x");
  mkdir("dir", 0700);
  mkfifo("fifo", 0600);
  symlink("file", "link");
  struct Case {
    const char* Path;
    uint8_t How;
    uint16_t Code;  // 0: opens
  } cases[] = {
      {"file", HostReading, 0},
      {"link", HostReading, 0},
      {"link", HostReading | HostNoLink, DosPathNotFound},
      {"dir", HostReading, DosAccessDenied},
      {"dir", HostReading | HostMayWait, DosAccessDenied},
      {"fifo", HostReading, DosAccessDenied},  // and it does not wait for a writer
      {"fifo", HostReading | HostWriting | HostMayWait, 0},
      {"missing", HostReading, DosFileNotFound},
      {"nodir/file", HostWriting | HostCreating, DosFileNotFound},
      {"file/x", HostReading, DosPathNotFound},
  };
  for (const Case& c : cases) {
    HostHandle h = HostNoHandle;
    HostStatus s = HostOpen(c.Path, c.How, h);
    EXPECT_EQ(s.Code, c.Code) << c.Path << " how " << int(c.How);
    EXPECT_EQ(h >= 3, c.Code == 0) << c.Path;
    if (h >= 0) HostClose(h, "");
  }
}

TEST_F(HostFiles, CreatingEmptiesAFileAndKeepsOffTheStandardDescriptors) {
  WriteFile("out", "old contents");
  int saved = dup(0);
  close(0);
  HostHandle h = OpenOrFail("out", HostWriting | HostCreating);
  bool zeroOpen = fcntl(0, F_GETFD) != -1;
  dup2(saved, 0);
  close(saved);
  EXPECT_GE(h, 3);
  EXPECT_FALSE(zeroOpen);
  uint32_t put = 0;
  EXPECT_TRUE(Done(HostWrite(h, "out", reinterpret_cast<const uint8_t*>("new"), 3, put)));
  EXPECT_EQ(put, 3u);
  EXPECT_TRUE(Done(HostClose(h, "out")));
  EXPECT_EQ(ReadFile("out"), "new");
  EXPECT_FALSE(HostHandleIsOpen(h));
}

TEST_F(HostFiles, ANewFileIsPrivateAndNeverMadeThroughWhatStandsThere) {
  HostHandle h = HostNoHandle;
  ASSERT_TRUE(Done(HostCreateNew("new", HostWriting, h)));
  HostClose(h, "");
  struct stat st;
  ASSERT_EQ(stat("new", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  symlink("target", "dangling");
  EXPECT_EQ(HostCreateNew("dangling", HostWriting, h).Code, DosAccessDenied);
  EXPECT_EQ(HostCreateNew("new", HostWriting, h).Code, DosAccessDenied);
  EXPECT_FALSE(FileExists("target")) << "a link is never followed";
  EXPECT_EQ(h, HostNoHandle);
}

TEST_F(HostFiles, UniqueFilesGetTheirNameAndTheModeAsked) {
  WriteFile("like", "x");
  chmod("like", 0640);
  HostEntry like;
  ASSERT_TRUE(Done(HostExamine("like", true, like)));
  mode_t mask = umask(022);
  struct Case {
    HostNewMode Mode;
    mode_t Bits;
  } cases[] = {{HostNewMode::Private, 0600}, {HostNewMode::NewFile, 0644}, {HostNewMode::Like, 0640}};
  std::vector<std::string> names;
  for (const Case& c : cases) {
    char path[HostPathCapacity];
    std::snprintf(path, sizeof path, ".f.%s", HostUniqueMark);
    HostHandle h = HostNoHandle;
    ASSERT_TRUE(Done(HostCreateUnique(path, c.Mode, &like, h)));
    HostClose(h, "");
    EXPECT_EQ(std::strlen(path), 3 + HostUniqueLength);
    EXPECT_EQ(std::strstr(path, HostUniqueMark), nullptr) << path;
    struct stat st;
    ASSERT_EQ(stat(path, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.Bits) << path;
    names.push_back(path);
  }
  umask(mask);
  EXPECT_NE(names[0], names[1]);
  EXPECT_NE(names[1], names[2]);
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
  } cases[] = {{ENOSPC, 0}, {EFBIG, 0}, {EDQUOT, 0}, {EPIPE, RtDiskWriteError}, {EBADF, DosInvalidHandle}};
  for (const Case& c : cases) {
    Record(c.Errno);
    HostStatus s = HostWrite(h, "f", buffer, 8, put);
    EXPECT_EQ(s.Code, c.Code) << c.Errno;
    EXPECT_EQ(put, 0u) << c.Errno;
  }
  SetHostFaultHook(nullptr);
  HostClose(h, "f");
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
  int64_t size = 0;
  EXPECT_TRUE(Done(HostSizeOf(h, "f", size)));
  EXPECT_EQ(size, 10);
  EXPECT_TRUE(Done(HostTruncate(h, "f", 4)));
  EXPECT_TRUE(Done(HostSizeOf(h, "f", size)));
  EXPECT_EQ(size, 4);
  EXPECT_TRUE(Done(HostSync(h, "f")));
  HostClose(h, "f");
  EXPECT_EQ(ReadFile("f"), "0123");

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  at = -1;
  EXPECT_TRUE(Done(HostSeek(fds[0], "", 0, HostSeekFrom::End, at)));
  EXPECT_EQ(at, 0) << "a pipe is what DOS calls a character device";
  EXPECT_TRUE(Done(HostSync(fds[1], ""))) << "a pipe has nothing to force out";
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(HostSeek(fds[0], "", 0, HostSeekFrom::Start, at).Code, DosInvalidHandle);
}

// ---- entries ---------------------------------------------------------------------------------

TEST_F(HostFiles, ExaminingTellsKindsLinksAndIdentityWithoutOpening) {
  WriteFile("file", "12345");
  link("file", "second");
  mkdir("dir", 0700);
  mkfifo("fifo", 0600);
  symlink("file", "link");
  symlink("nowhere", "dangling");
  struct Case {
    const char* Path;
    bool Follow;
    HostKind Kind;
  } cases[] = {
      {"file", false, HostKind::Regular},    {"dir", false, HostKind::Directory},
      {"fifo", false, HostKind::Pipe},       {"/dev/null", true, HostKind::Device},
      {"link", false, HostKind::Link},       {"link", true, HostKind::Regular},
      {"dangling", false, HostKind::Link},   {"dangling", true, HostKind::Missing},
      {"missing", false, HostKind::Missing},
  };
  for (const Case& c : cases) {
    HostEntry e;
    EXPECT_TRUE(Done(HostExamine(c.Path, c.Follow, e))) << c.Path;
    EXPECT_EQ(e.Kind, c.Kind) << c.Path << (c.Follow ? " followed" : "");
  }
  HostEntry a, b, l;
  HostExamine("file", false, a);
  HostExamine("second", false, b);
  HostExamine("link", true, l);
  EXPECT_TRUE(a.Mine);
  EXPECT_EQ(a.Size, 5);
  EXPECT_EQ(a.Links, 2u);
  EXPECT_TRUE(a.Volume == b.Volume && a.Serial == b.Serial) << "two names, one file";
  EXPECT_TRUE(a.Volume == l.Volume && a.Serial == l.Serial);
  EXPECT_FALSE(HostFailed(a.WriteAccess));
  EXPECT_EQ(HostExamine("file/x", false, a).Code, DosPathNotFound);

  if (geteuid() != 0) {
    chmod("file", 0400);
    HostExamine("file", true, a);
    EXPECT_EQ(a.WriteAccess.Code, DosAccessDenied);
  }
  // The signal-safe look tells the same, and nothing it cannot look at.
  HostEntry safe;
  HostSafeExamine("second", false, safe);
  EXPECT_TRUE(safe.Kind == HostKind::Regular && safe.Serial == b.Serial);
  HostSafeExamine("file/x", false, safe);
  EXPECT_EQ(safe.Kind, HostKind::Missing);
}

TEST_F(HostFiles, LinksAreFollowedToWhatTheyFinallyName) {
  mkdir("real", 0700);
  WriteFile("real/target", "x");
  symlink("real/target", "one");
  symlink("one", "two");
  symlink((dir.Path() + "/two").c_str(), "absolute");
  symlink("real/new", "tonothing");
  symlink("loop1", "loop2");
  symlink("loop2", "loop1");
  struct Case {
    const char* Path;
    std::string Target;  // "": a loop
  } cases[] = {
      {"real/target", "real/target"}, {"two", "real/target"},   {"absolute", dir.Path() + "/real/target"},
      {"tonothing", "real/new"},      {"missing", "missing"},   {"loop1", ""},
  };
  for (const Case& c : cases) {
    char target[HostPathCapacity] = "";
    HostStatus s = HostFollowLinks(c.Path, target);
    if (c.Target.empty()) {
      EXPECT_EQ(s.Code, DosPathNotFound) << c.Path;
    } else {
      EXPECT_TRUE(Done(s)) << c.Path;
      EXPECT_EQ(std::string(target), c.Target) << c.Path;
    }
  }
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
  mkdir("dir", 0700);
  EXPECT_EQ(HostRemove("dir").Code, DosAccessDenied) << "never a directory";
  HostSafeRemove("dir");
  EXPECT_TRUE(FileExists("dir"));
}

TEST_F(HostFiles, AListingGivesEveryEntryButTheDots) {
  mkdir("sub", 0700);
  for (const char* f : {"sub/a", "sub/.hidden", "sub/b"}) WriteFile(f, "");
  HostListing listing;
  ASSERT_TRUE(Done(HostOpenListing("sub", listing)));
  std::vector<std::string> names;
  while (const char* name = HostNextEntry(listing)) names.push_back(name);
  HostCloseListing(listing);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "a", "b"}));
  EXPECT_EQ(HostNextEntry(listing), nullptr) << "a closed listing has nothing";
  EXPECT_EQ(HostOpenListing("missing", listing).Code, DosFileNotFound);
  EXPECT_EQ(HostDirectoryPartLength("sub/a"), 4u);
  EXPECT_EQ(HostDirectoryPartLength("/a"), 1u);
  EXPECT_EQ(HostDirectoryPartLength("a"), 0u);
}

// ---- the fault hook ----------------------------------------------------------------------------

// Every step that reads or changes the file system asks the hook first, with its kind
// and its path (or the name its caller gives for an open handle); refused, it fails
// with the host's answer for that failure and does nothing.
TEST_F(HostFiles, EveryStepAsksTheHookFirstAndARefusalDoesNothing) {
  WriteFile("file", "0123456789");
  mkdir("dir", 0700);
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
      {"follow", HostOp::Stat, "file", [&] { return HostFollowLinks("file", target); }},
      {"remove", HostOp::Erase, "file", [&] { return HostRemove("file"); }},
      {"rename", HostOp::Rename, "file", [&] { return HostRename("file", "other", false); }},
      {"listing", HostOp::Stat, "dir", [&] { return HostOpenListing("dir", listing); }},
      {"free space", HostOp::Stat, ".", [&] { return HostFreeSpaceHere(space); }},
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

  // The steps a signal handler may take never ask.
  Record(EACCES);
  HostSafeExamine("file", false, entry);
  HostSafeRemove("file");
  HostSyncDirectory("dir");  // asks, and a refusal leaves nothing to report
  SetHostFaultHook(nullptr);
  ASSERT_EQ(AskedSteps.size(), 1u);
  EXPECT_EQ(AskedSteps[0].Op, HostOp::Sync);
  EXPECT_EQ(AskedSteps[0].Path, "dir");
  EXPECT_FALSE(FileExists("file"));
}

}  // namespace
