// The POSIX backend's own files tests: how names are opened and made (fifos, links,
// modes under the umask), looks at entries and links, rooted names. The contract both
// backends keep alike is held in host/test_contractfiles.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/hostfiles.h"
#include "host/hostnames.h"
#include "host/hostprocess.h"
#include "host/hostfilesfixture.h"
#include "support/testsupport.h"

using testsupport::FileExists;
using testsupport::ListDir;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

using hostfilestest::Done;
using hostfilestest::OpenOrFail;

namespace {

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
    if (h >= 0) {
      EXPECT_TRUE(Done(HostClose(h, "")));
    }
  }
}

TEST_F(HostFiles, ANewFileIsPrivateAndNeverMadeThroughWhatStandsThere) {
  HostHandle h = HostNoHandle;
  ASSERT_TRUE(Done(HostCreateNew("new", HostWriting, h)));
  EXPECT_TRUE(Done(HostClose(h, "")));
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
    EXPECT_TRUE(Done(HostClose(h, "")));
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

// A copy that is to take an old file's place must have its permission bits: where the
// file system refuses them, it is not made (nothing stays of it), unless the file
// already has them. A new file takes what the file system gives any new file.
TEST_F(HostFiles, AUniqueFileTheOldBitsCannotGoOnIsNotMade) {
  WriteFile("like", "x");
  struct Case {
    const char* Name;
    HostNewMode Mode;
    mode_t LikeBits;
    uint16_t Code;  // the make's answer
    mode_t Bits;    // the file's bits when it is made
  } cases[] = {
      {"the old file's bits", HostNewMode::Like, 0644, DosAccessDenied, 0},
      {"the bits the file has already", HostNewMode::Like, 0600, 0, 0600},
      {"a new file's bits", HostNewMode::NewFile, 0644, 0, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    chmod("like", c.LikeBits);
    HostEntry like;
    ASSERT_TRUE(Done(HostExamine("like", true, like)));
    char path[HostPathCapacity];
    std::snprintf(path, sizeof path, ".f.%s", HostUniqueMark);
    HostHandle h = HostNoHandle;
    testsupport::RefuseFchmod(EPERM);
    HostStatus made = HostCreateUnique(path, c.Mode, &like, h);
    testsupport::RefuseFchmod(0);
    EXPECT_EQ(made.Code, c.Code);
    if (c.Code != 0) {
      EXPECT_EQ(h, HostNoHandle);
      EXPECT_EQ(ListDir("."), std::vector<std::string>{"like"}) << "the refused copy is gone";
      continue;
    }
    EXPECT_TRUE(Done(HostClose(h, "")));
    struct stat st;
    ASSERT_EQ(stat(path, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.Bits);
    std::remove(path);
  }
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
  EXPECT_TRUE(Done(HostExamine("file", false, a)));
  EXPECT_TRUE(Done(HostExamine("second", false, b)));
  EXPECT_TRUE(Done(HostExamine("link", true, l)));
  EXPECT_TRUE(a.Mine);
  EXPECT_EQ(a.Size, 5);
  EXPECT_EQ(a.Links, 2u);
  EXPECT_TRUE(a.Volume == b.Volume && a.Serial == b.Serial) << "two names, one file";
  EXPECT_TRUE(a.Volume == l.Volume && a.Serial == l.Serial);
  EXPECT_FALSE(HostFailed(a.WriteAccess));
  EXPECT_EQ(HostExamine("file/x", false, a).Code, DosPathNotFound);

  if (geteuid() != 0) {
    chmod("file", 0400);
    EXPECT_TRUE(Done(HostExamine("file", true, a)));
    EXPECT_EQ(a.WriteAccess.Code, DosAccessDenied);
  }
  // The signal-safe look tells the same, and nothing it cannot look at.
  HostEntry safe;
  EXPECT_TRUE(HostSafeExamine("second", false, safe));
  EXPECT_TRUE(safe.Kind == HostKind::Regular && safe.Serial == b.Serial);
  EXPECT_FALSE(HostSafeExamine("file/x", false, safe));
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

// In a sticky directory that everyone may write, a link is followed only when it is this
// user's or the directory owner's; anywhere else every link is followed.
TEST_F(HostFiles, ALinkOfAnotherUserInAStickyDirectoryIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs links of another user";
  constexpr uid_t Nobody = 65534;
  WriteFile("real", "x");
  struct Case {
    const char* Dir;
    mode_t Mode;
    uid_t DirOwner;
    uid_t LinkOwner;
    bool Followed;
  } cases[] = {{"s1", 01777, 0, Nobody, false}, {"s2", 01777, 0, 0, true},     {"s3", 01777, Nobody, Nobody, true},
               {"s4", 01775, 0, Nobody, true},  {"s5", 00777, 0, Nobody, true}, {"s6", 01777, Nobody, 0, true}};
  for (const Case& c : cases) {
    mkdir(c.Dir, 0700);
    ASSERT_EQ(chown(c.Dir, c.DirOwner, 0), 0);
    ASSERT_EQ(chmod(c.Dir, c.Mode), 0);
    std::string link = std::string(c.Dir) + "/l";
    ASSERT_EQ(symlink("../real", link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.LinkOwner, c.LinkOwner), 0);
    char target[HostPathCapacity] = "";
    HostStatus s = HostFollowLinks(link.c_str(), target);
    if (c.Followed) {
      EXPECT_TRUE(Done(s)) << c.Dir;
      EXPECT_EQ(std::string(target), std::string(c.Dir) + "/../real") << c.Dir;
    } else {
      EXPECT_EQ(s.Code, DosAccessDenied) << c.Dir;
    }
  }
  // Relative to the current directory, when that is the sticky one.
  ASSERT_EQ(chdir("s1"), 0);
  char target[HostPathCapacity] = "";
  EXPECT_EQ(HostFollowLinks("l", target).Code, DosAccessDenied);
  ASSERT_EQ(chdir(".."), 0);
}

// A rename that may not replace leaves a link under the new name as it stands, and the
// file it names.
TEST_F(HostFiles, ARenameThatMayNotReplaceLeavesALinkThere) {
  WriteFile("a", "A");
  WriteFile("victim", "V");
  symlink("victim", "l");
  EXPECT_EQ(HostRename("a", "l", false).Code, DosAccessDenied);
  struct stat st;
  ASSERT_EQ(lstat("l", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile("victim"), "V");
  EXPECT_EQ(ReadFile("a"), "A");
}

// The shared listing test holds the relative names; a rooted one keeps its root.
TEST_F(HostFiles, TheDirectoryPartOfARootedNameIsTheRoot) {
  EXPECT_EQ(HostDirectoryPartLength("/a"), 1u);
  EXPECT_EQ(HostDirectoryPartLength("/sub/a"), 5u);
}

}  // namespace
