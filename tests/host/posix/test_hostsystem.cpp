// The POSIX backend's mapping of errno values to DOS's answers, its process services
// (ids, arguments, clock, held interruptions) and its memory: regions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/hostmemory.h"
#include "host/hostprocess.h"
#include "host/posix/posixsteps.h"

namespace {

// ---- errno as DOS answers it -------------------------------------------------------------

TEST(ErrnoMapping, EveryHostFailureHasTheDosAnswer) {
  struct Case {
    HostOp Op;
    int Errno;
    uint16_t Code;     // HostCriticalError for a critical one
    uint8_t Critical;  // its code
  } cases[] = {
      {HostOp::Write, 0, 0, 0},
      {HostOp::Write, EROFS, HostCriticalError, CritWriteProtected},
      {HostOp::Open, EROFS, HostCriticalError, CritWriteProtected},
      {HostOp::Read, EIO, HostCriticalError, CritReadFault},
      {HostOp::Write, EIO, HostCriticalError, CritWriteFault},
      {HostOp::Stat, EIO, HostCriticalError, CritWriteFault},
      {HostOp::Read, ENOMEDIUM, HostCriticalError, CritNotReady},
      {HostOp::Open, ENXIO, HostCriticalError, CritNotReady},
      {HostOp::Open, ENOENT, DosFileNotFound, 0},
      {HostOp::Open, ENOTDIR, DosPathNotFound, 0},
      {HostOp::Open, ENAMETOOLONG, DosPathNotFound, 0},
      {HostOp::Open, ELOOP, DosPathNotFound, 0},
      {HostOp::Open, EMFILE, DosTooManyOpenFiles, 0},
      {HostOp::Create, ENFILE, DosTooManyOpenFiles, 0},
      {HostOp::Erase, EACCES, DosAccessDenied, 0},
      {HostOp::Erase, EPERM, DosAccessDenied, 0},
      {HostOp::Open, EISDIR, DosAccessDenied, 0},
      {HostOp::Rename, EEXIST, DosAccessDenied, 0},
      {HostOp::Rename, ENOTEMPTY, DosAccessDenied, 0},
      {HostOp::Open, ETXTBSY, DosAccessDenied, 0},
      {HostOp::Erase, EBUSY, DosAccessDenied, 0},
      {HostOp::Read, EBADF, DosInvalidHandle, 0},
      {HostOp::Rename, EXDEV, DosNotSameDevice, 0},
      // A failure DOS has no number for is the step's own.
      {HostOp::Read, EINVAL, RtDiskReadError, 0},
      {HostOp::Write, ENOSPC, RtDiskWriteError, 0},
      {HostOp::Close, ENOSPC, RtDiskWriteError, 0},
      {HostOp::Sync, EINVAL, RtDiskWriteError, 0},
      {HostOp::Write, EPIPE, RtDiskWriteError, 0},
      {HostOp::Seek, EINVAL, DosSeekError, 0},
      {HostOp::Stat, EOVERFLOW, DosSeekError, 0},
      {HostOp::Open, EINVAL, DosAccessDenied, 0},
      {HostOp::Create, ENOSPC, DosAccessDenied, 0},
      {HostOp::Lock, ENOLCK, DosAccessDenied, 0},
  };
  for (const Case& c : cases) {
    HostStatus s = StatusOfErrno(c.Op, c.Errno);
    EXPECT_EQ(s.Code, c.Code) << "op " << int(c.Op) << " errno " << c.Errno;
    if (c.Code == HostCriticalError) {
      EXPECT_EQ(s.Critical, c.Critical) << "op " << int(c.Op) << " errno " << c.Errno;
    }
  }
  for (int err : {ENOSPC, EDQUOT, EFBIG}) EXPECT_TRUE(IsDiskFull(err)) << err;
  for (int err : {EIO, EPIPE, EACCES}) EXPECT_FALSE(IsDiskFull(err)) << err;
}

// ---- the process --------------------------------------------------------------------------------

TEST(HostProcess, ProcessesAreGoneOnlyWhenNoneHasTheirId) {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(HostProcessGone(child));
  EXPECT_FALSE(HostProcessGone(HostProcessId())) << "never this process";
  EXPECT_EQ(HostProcessId(), static_cast<int64_t>(getpid()));
  EXPECT_FALSE(HostProcessGone(0));
  EXPECT_FALSE(HostProcessGone(-5));
  EXPECT_FALSE(HostProcessGone(1)) << "another user's process exists";
}

TEST(HostProcess, ArgumentsEnvironmentAndClock) {
  char a0[] = "vek", a1[] = "IN.TXT", a2[] = "/R";
  char* argv[] = {a0, a1, a2, nullptr};
  HostTakeArguments(3, argv);
  EXPECT_EQ(HostArgumentCount(), 3u);
  EXPECT_STREQ(HostArgument(1), "IN.TXT");
  EXPECT_STREQ(HostArgument(3), "") << "past the last";
  HostTakeArguments(0, nullptr);
  EXPECT_EQ(HostArgumentCount(), 0u);
  EXPECT_STREQ(HostArgument(0), "");

  setenv("VEKHOSTTEST", "value", 1);
  EXPECT_STREQ(HostEnvironment("VEKHOSTTEST"), "value");
  unsetenv("VEKHOSTTEST");
  EXPECT_EQ(HostEnvironment("VEKHOSTTEST"), nullptr);

  uint8_t hour = 99, minute = 99, second = 99, hundredths = 99;
  HostTimeOfDay(hour, minute, second, hundredths);
  EXPECT_LT(hour, 24);
  EXPECT_LT(minute, 60);
  EXPECT_LT(second, 60);
  EXPECT_LT(hundredths, 100);

  HostFreeSpace space;
  ASSERT_FALSE(HostFailed(HostFreeSpaceHere(space)));
  EXPECT_GT(space.BytesPerUnit, 0u);
  EXPECT_LE(space.FreeUnits, space.TotalUnits);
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

// ---- memory ---------------------------------------------------------------------------------------

TEST(HostMemory, TheRegionIsZeroedAlignedAndWritable) {
  constexpr uint32_t Bytes = 4u << 20;
  for (bool largePieces : {false, true}) {
    uint8_t* region = HostReserveRegion(Bytes, largePieces);
    ASSERT_NE(region, nullptr) << largePieces;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(region) % static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)), 0u);
    EXPECT_EQ(region[0], 0);
    EXPECT_EQ(region[Bytes / 2], 0);
    EXPECT_EQ(region[Bytes - 1], 0);
    region[Bytes - 1] = 7;
    EXPECT_EQ(region[Bytes - 1], 7);
    HostReleaseRegion(region, Bytes);
  }
}

}  // namespace
