// The POSIX backend's own names tests: DOS names against names that tell case apart,
// the listings the mapping reads (and the hook asked for them), and the turns on files,
// which are the host's own advisory lock on the file, met by a forked process. The
// contract both backends keep alike is held in host/test_contractnames.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/hostnames.h"
#include "host/hostfaulttesting.h"
#include "host/hostnamesfixture.h"
#include "support/testsupport.h"

using testsupport::TempDir;
using testsupport::WriteFile;

using hostnamestest::Map;
using hostnamestest::LookedPaths;
using hostnamestest::Mapped;
using hostnamestest::RefuseLooks;

namespace {

// The shared test holds the mapping's main paths; here, what a host whose names tell
// case apart adds (several entries one DOS name could mean), and drives it has none of.
TEST_F(HostNames, DosNamesPreferTheExactSpellingThenByteOrderAndKnowNoDrives) {
  WriteFile("ab.txt", "");
  WriteFile("AB.TXT", "");
  WriteFile("Ab.txt", "");
  struct Case {
    const char* Name;
    const char* Path;
    uint16_t Error;
    bool Exists;
  } cases[] = {
      {"Ab.txt", "Ab.txt", 0, true},  // the exact name first
      {"aB.TXT", "AB.TXT", 0, true},  // then the first in byte order
      {"C:\\X", "", DosInvalidDrive, false},
      {"z:x", "", DosInvalidDrive, false},
  };
  for (const Case& c : cases) {
    Mapped m = Map(c.Name);
    EXPECT_EQ(m.Error, c.Error) << c.Name;
    if (c.Error == 0) {
      EXPECT_EQ(m.Path, c.Path) << c.Name;
    }
    EXPECT_EQ(m.Exists, c.Exists) << c.Name;
  }
}

TEST_F(HostNames, OnlyAListingAsksTheHookAndARefusedOneFindsNothing) {
  mkdir("Data", 0700);
  WriteFile("Data/File", "");
  LookedPaths.clear();
  SetHostFaultHook(RefuseLooks);
  Mapped exact = Map("Data/File");
  EXPECT_TRUE(exact.Exists);
  EXPECT_TRUE(LookedPaths.empty()) << "names spelt as on the host need no listing";
  Mapped other = Map("DATA\\FILE");
  EXPECT_EQ(other.Error, DosPathNotFound) << "the directory could not be found";
  EXPECT_EQ(LookedPaths, std::vector<std::string>{"."});
  // A last part keeps its spelling, and the mapping says it could not look.
  HostName last;
  HostMapName("Data/FILE", last);
  SetHostFaultHook(nullptr);
  EXPECT_EQ(last.Error, 0);
  EXPECT_FALSE(last.Exists);
  EXPECT_EQ(std::string(last.Path), "Data/FILE");
  EXPECT_EQ(last.Listing.Code, DosAccessDenied);
  EXPECT_EQ(LookedPaths.back(), "Data/");
  HostMapName("Data/FILE", last);
  EXPECT_TRUE(last.Exists);
  EXPECT_FALSE(HostFailed(last.Listing));
}

// Whether a forked process gets the host's own advisory lock of `path` at once, shared
// or exclusive (it opens the file for writing, as a writer the user may not read does).
bool ForkedProcessLocks(const char* path, int how) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(path, O_WRONLY);
    _exit(fd >= 0 && flock(fd, how | LOCK_NB) == 0 ? 0 : 3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WEXITSTATUS(status) == 0;
}

// A file's turn is the host's advisory lock on the file, shared for a reader and
// exclusive for a writer, which any other program that locks the file meets.
TEST_F(HostNames, AFilesTurnIsTheHostsAdvisoryLockOnTheFile) {
  WriteFile("f", "text");
  HostTurnFile reader{"f", false};
  ASSERT_TRUE(HostTakeFileTurns(&reader, 1, true));
  EXPECT_TRUE(ForkedProcessLocks("f", LOCK_SH));
  EXPECT_FALSE(ForkedProcessLocks("f", LOCK_EX));
  HostGiveFileTurns();
  HostTurnFile writer{"f", true};
  ASSERT_TRUE(HostTakeFileTurns(&writer, 1, true));
  EXPECT_FALSE(ForkedProcessLocks("f", LOCK_SH));
  HostGiveFileTurns();
  EXPECT_TRUE(ForkedProcessLocks("f", LOCK_EX)) << "given back";
}

// A run may replace a file it may not read: its turn is taken through a descriptor open
// for writing. Tried in a forked process as a user who may not read the file (the
// superuser reads every file: there it becomes another user first).
TEST_F(HostNames, AWriterThatMayNotReadTheFileTakesItsTurnAllTheSame) {
  WriteFile("f", "text");
  ASSERT_EQ(chmod("f", 0222), 0);
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  int ready[2], tell[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(tell), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    close(tell[1]);
    constexpr uid_t Nobody = 65534;
    if (geteuid() == 0 && (setgid(Nobody) != 0 || setuid(Nobody) != 0)) _exit(1);
    if (open("f", O_RDONLY) >= 0) _exit(2);  // it could read the file: no case to try
    HostTurnFile writer{"f", true};
    char answer = HostTakeFileTurns(&writer, 1, false) ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1) _exit(1);
    char c;
    if (read(tell[0], &c, 1) < 0) _exit(1);
    _exit(0);
  }
  close(ready[1]);
  close(tell[0]);
  char answer = 0;
  EXPECT_EQ(read(ready[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'y');
  EXPECT_FALSE(ForkedProcessLocks("f", LOCK_SH)) << "the writer's turn is held";
  close(ready[0]);
  close(tell[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
