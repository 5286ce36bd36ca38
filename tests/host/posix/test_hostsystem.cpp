// The POSIX backend's own process services tests: ids, the environment, the error
// stream's terminal, held interruptions. The errno answers, arguments, clock, free space
// and the heap's region, alike on both backends, are held in host/test_contractsystem.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/hostprocess.h"
#include "host/hoststatus.h"
#include "host/posix/posixsteps.h"

namespace {

// ---- the process --------------------------------------------------------------------------------

// The machine's identity is the first line of /etc/machine-id when it has one, else
// the host's name.
TEST(HostProcess, TheMachinesIdentityIsItsMachineIdElseItsName) {
  std::string expected;
  if (FILE* id = std::fopen("/etc/machine-id", "r")) {
    char line[128] = "";
    if (std::fgets(line, sizeof line, id) != nullptr) expected = std::string(line, std::strcspn(line, "\r\n"));
    std::fclose(id);
  }
  if (expected.empty()) {
    char name[256] = "";
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    expected = name;
  }
  char identity[HostMachineIdentityLength + 1];
  HostMachineIdentity(identity);
  EXPECT_EQ(std::string(identity), expected.substr(0, HostMachineIdentityLength));
}

TEST(HostProcess, ProcessesAreGoneOnlyWhenNoneHasTheirIdOrItStartedAtAnotherTime) {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(HostProcessGone(child, 0));
  EXPECT_TRUE(HostProcessGone(child, HostProcessStartTime()));
  EXPECT_FALSE(HostProcessGone(HostProcessId(), 0)) << "never this process";
  EXPECT_EQ(HostProcessId(), static_cast<int64_t>(getpid()));
  EXPECT_FALSE(HostProcessGone(0, 0));
  EXPECT_FALSE(HostProcessGone(-5, 0));
  EXPECT_FALSE(HostProcessGone(1, 0)) << "another user's process exists";

  // A process that runs: gone only for a start time other than its own, which is
  // field 22 of its /proc/<pid>/stat.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t idle = fork();
  if (idle == 0) {
    close(ready[1]);
    char c;
    while (read(ready[0], &c, 1) < 0) {
    }
    _exit(0);
  }
  close(ready[0]);
  FILE* stat = std::fopen(("/proc/" + std::to_string(idle) + "/stat").c_str(), "r");
  ASSERT_NE(stat, nullptr);
  char text[1024] = "";
  ASSERT_NE(std::fgets(text, sizeof text, stat), nullptr);
  std::fclose(stat);
  const char* p = std::strrchr(text, ')') + 2;  // field 3
  for (int field = 3; field < 22; ++field) p = std::strchr(p, ' ') + 1;
  int64_t started = std::strtoll(p, nullptr, 10);
  EXPECT_GT(started, 0);
  EXPECT_FALSE(HostProcessGone(idle, 0));
  EXPECT_FALSE(HostProcessGone(idle, started));
  EXPECT_TRUE(HostProcessGone(idle, started + 1)) << "a later process of the id";
  close(ready[1]);
  waitpid(idle, nullptr, 0);
}

TEST(HostProcess, NoDriveHasFreeSpace) {
  // Names here have no drive: a drive letter names nothing, and nothing is asked.
  HostFreeSpace space;
  for (char letter : {'A', 'C', 'Z'}) EXPECT_EQ(HostFreeSpaceOfDrive(letter, space).Code, DosInvalidDrive) << letter;
  EXPECT_EQ(space.BytesPerUnit, 0u);
}

// The free space of a directory is its own file system's: /proc's, which has none,
// and the current directory's, which has some (the work files may go to either).
TEST(HostProcess, FreeSpaceIsTheDirectorysFileSystems) {
  HostFreeSpace proc;
  ASSERT_FALSE(HostFailed(HostFreeSpaceOf("/proc", proc)));
  EXPECT_EQ(proc.TotalUnits, 0u);
  HostFreeSpace here;
  ASSERT_FALSE(HostFailed(HostFreeSpaceOf("", here)));
  EXPECT_GT(here.TotalUnits, 0u);
  HostFreeSpace missing;
  EXPECT_TRUE(HostFailed(HostFreeSpaceOf("/no/such/directory", missing)));
}

TEST(HostProcess, TheEnvironmentIsTheProcesss) {
  setenv("VEKHOSTTEST", "value", 1);
  EXPECT_STREQ(HostEnvironment("VEKHOSTTEST"), "value");
  unsetenv("VEKHOSTTEST");
  EXPECT_EQ(HostEnvironment("VEKHOSTTEST"), nullptr);
}

// Puts `fd` on handle 2 while `look` runs; answers what it answered.
template <typename Look>
bool WithErrorStreamOn(int fd, Look look) {
  int saved = dup(2);
  dup2(fd, 2);
  bool answer = look();
  dup2(saved, 2);
  close(saved);
  return answer;
}

TEST(HostProcess, TheErrorStreamIsATerminalOnlyWhenItIsOne) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_FALSE(WithErrorStreamOn(fds[1], HostErrorStreamIsTerminal));
  close(fds[0]);
  close(fds[1]);
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal";
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  EXPECT_TRUE(WithErrorStreamOn(terminal, HostErrorStreamIsTerminal));
  const char* saved = std::getenv("LC_ALL");
  std::string kept = saved != nullptr ? saved : "";
  setenv("LC_ALL", "C", 1);
  EXPECT_FALSE(WithErrorStreamOn(terminal, HostErrorStreamIsUtf8Terminal)) << "a terminal, but not UTF-8";
  setenv("LC_ALL", "C.UTF-8", 1);
  bool utf8 = WithErrorStreamOn(terminal, HostErrorStreamIsUtf8Terminal);
  if (saved != nullptr) setenv("LC_ALL", kept.c_str(), 1);
  else unsetenv("LC_ALL");
  EXPECT_TRUE(utf8) << "the environment's locale is looked at";
  close(terminal);
  close(master);
}

volatile sig_atomic_t Interrupts = 0;
void CountInterrupt(int) { Interrupts = Interrupts + 1; }

TEST(HostProcess, HeldInterruptionsArriveWhenReleased) {
  struct sigaction action = {}, saved = {};
  action.sa_handler = CountInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR2, &action, &saved);
  Interrupts = 0;
  HostHoldInterrupts();
  raise(SIGUSR2);
  EXPECT_EQ(Interrupts, 0) << "held back";
  HostReleaseInterrupts();
  EXPECT_EQ(Interrupts, 1);
  sigaction(SIGUSR2, &saved, nullptr);
  bool listed = false;
  for (int i = 0; i < InterruptSignalCount; ++i) listed = listed || InterruptSignals[i] == SIGUSR2;
  EXPECT_TRUE(listed);
}

}  // namespace
