// The host's process and memory services and its errno answers, held the same way
// against either backend: the fault hook's (and POSIX's) errno values as DOS answers
// them, arguments taken from the caller, the clock, free space, and the heap's region.
// What only one backend does is in host/<backend>/.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/hosterrno.h"
#include "host/hostfault.h"
#include "host/hostmemory.h"
#include "host/hostprocess.h"
#include "host/hoststatus.h"
#include "support/testsupport.h"

namespace {

// ---- errno as DOS answers it -------------------------------------------------------------

TEST(ErrnoMapping, EveryErrnoValueHasTheDosAnswer) {
  struct Case {
    HostOp Op;
    int Errno;
    uint16_t Code;     // HostCriticalError for a critical one
    uint8_t Critical;  // its code
  };
  std::vector<Case> cases = {
      {HostOp::Write, 0, 0, 0},
      {HostOp::Write, EROFS, HostCriticalError, CritWriteProtected},
      {HostOp::Open, EROFS, HostCriticalError, CritWriteProtected},
      {HostOp::Read, EIO, HostCriticalError, CritReadFault},
      {HostOp::Write, EIO, HostCriticalError, CritWriteFault},
      {HostOp::Stat, EIO, HostCriticalError, CritWriteFault},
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
  std::vector<int> diskFull = {ENOSPC, EFBIG};
#ifdef ENOMEDIUM
  cases.push_back({HostOp::Read, ENOMEDIUM, HostCriticalError, CritNotReady});  // where the run-time has it
#endif
#ifdef EDQUOT
  diskFull.push_back(EDQUOT);  // likewise
#endif
  for (const Case& c : cases) {
    HostStatus s = StatusOfErrno(c.Op, c.Errno);
    EXPECT_EQ(s.Code, c.Code) << "op " << int(c.Op) << " errno " << c.Errno;
    if (c.Code == HostCriticalError) {
      EXPECT_EQ(s.Critical, c.Critical) << "op " << int(c.Op) << " errno " << c.Errno;
    }
  }
  for (int err : diskFull) EXPECT_TRUE(IsDiskFullErrno(err)) << err;
  for (int err : {EIO, EPIPE, EACCES}) EXPECT_FALSE(IsDiskFullErrno(err)) << err;
}

// ---- the process --------------------------------------------------------------------------------

TEST(HostProcess, ArgumentsClockAndFreeSpace) {
  char a0[] = "vek", a1[] = "IN.TXT", a2[] = "/R";
  char* argv[] = {a0, a1, a2, nullptr};
  HostTakeArguments(3, argv);
  EXPECT_EQ(HostArgumentCount(), 3u);
  EXPECT_STREQ(HostArgument(1), "IN.TXT");
  EXPECT_STREQ(HostArgument(3), "") << "past the last";
  HostTakeArguments(0, nullptr);
  EXPECT_EQ(HostArgumentCount(), 0u);
  EXPECT_STREQ(HostArgument(0), "");

  uint8_t hour = 99, minute = 99, second = 99, hundredths = 99;
  HostTimeOfDay(hour, minute, second, hundredths);
  EXPECT_LT(hour, 24);
  EXPECT_LT(minute, 60);
  EXPECT_LT(second, 60);
  EXPECT_LT(hundredths, 100);

  testsupport::TempDir dir;
  HostFreeSpace space;
  ASSERT_FALSE(HostFailed(HostFreeSpaceOf("", space)));
  EXPECT_GT(space.BytesPerUnit, 0u);
  EXPECT_GT(space.TotalUnits, 0u);
  EXPECT_LE(space.FreeUnits, space.TotalUnits);
}

// The start time tells this process apart from a later one of its id: it is known,
// the same every time it is asked, and only another one makes the id's process gone.
TEST(HostProcess, ThisProcessIsGoneOnlyForAnotherStartTime) {
  int64_t started = HostProcessStartTime();
  EXPECT_GT(started, 0);
  EXPECT_EQ(HostProcessStartTime(), started);
  EXPECT_FALSE(HostProcessGone(HostProcessId(), 0));
  EXPECT_FALSE(HostProcessGone(HostProcessId(), started));
  EXPECT_TRUE(HostProcessGone(HostProcessId(), started - 1));
  EXPECT_TRUE(HostProcessGone(HostProcessId(), started + 1));
  EXPECT_TRUE(HostProcessGone(testsupport::EndedProcessId(), started));
}

// The machine's identity is known here, the same every time it is asked, and of the
// characters a marker's line can hold.
TEST(HostProcess, TheMachineHasOneIdentity) {
  char identity[HostMachineIdentityLength + 1];
  uint32_t length = HostMachineIdentity(identity);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(length, std::strlen(identity));
  for (uint32_t i = 0; i < length; ++i) EXPECT_TRUE(identity[i] > ' ' && identity[i] < 0x7F) << identity;
  char again[HostMachineIdentityLength + 1];
  EXPECT_EQ(HostMachineIdentity(again), length);
  EXPECT_STREQ(again, identity);
}

// ---- memory ---------------------------------------------------------------------------------------

TEST(HostMemory, TheRegionIsZeroedAlignedAndWritable) {
  constexpr uint32_t Bytes = 4u << 20;
  for (bool largePieces : {false, true}) {
    uint8_t* region = HostReserveRegion(Bytes, largePieces);
    ASSERT_NE(region, nullptr) << largePieces;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(region) % testsupport::PageSize(), 0u);
    EXPECT_EQ(region[0], 0);
    EXPECT_EQ(region[Bytes / 2], 0);
    EXPECT_EQ(region[Bytes - 1], 0);
    region[Bytes - 1] = 7;
    EXPECT_EQ(region[Bytes - 1], 7);
    HostReleaseRegion(region, Bytes);
  }
}

}  // namespace
