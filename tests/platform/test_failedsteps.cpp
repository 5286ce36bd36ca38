// Failed host steps: critical errors through the handler on the critical-error vector
// (its answers, ignored or not), plain failures as DOS numbers, short writes.
#include "platform/dosfiles.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dosfilesfixture.h"
#include "support/testsupport.h"

using testsupport::FileExists;
using testsupport::ListDir;
using testsupport::WriteFile;
using dosfilestest::CriticalAnswer;
using dosfilestest::CriticalCalls;
using dosfilestest::DosFilesTest;
using dosfilestest::FaultCalls;
using dosfilestest::FaultPath;
using dosfilestest::InjectFault;
using dosfilestest::S;
using dosfilestest::TestCriticalHandler;

namespace {

// ---- host failures -----------------------------------------------------------------

TEST_F(DosFilesTest, CriticalErrorsGoThroughTheHandler) {
  // Flags is the expected lowest bit of the handler's flags, 1 for a failed write and 0 for a
  // failed read; Code is the expected critical error.
  struct Case {
    const char* What;
    HostOp Op;
    int Errno;
    uint8_t Flags, Code;
  } cases[] = {
      {"write-protected write", HostOp::Write, EROFS, 1, CritWriteProtected},
      {"write fault", HostOp::Write, EIO, 1, CritWriteFault},
      {"read fault", HostOp::Read, EIO, 0, CritReadFault},
      {"not ready", HostOp::Read, testsupport::NotReadyErrno(), 0, CritNotReady},
  };
  // 256 bytes are two records of 128, so a read of two blocks would be complete if no fault were
  // injected.
  WriteFile("f.bin", std::string(256, 'x'));
  SetCriticalErrorVector(TestCriticalHandler);
  for (const Case& c : cases) {
    for (uint8_t answer : {CritFail, CritIgnore}) {
      CriticalAnswer = answer;
      // Cleared for each pass, because the check below wants exactly one call of the handler per
      // failed transfer.
      CriticalCalls.clear();
      DosFile f;
      BindFile(f, S("F.BIN"));
      OpenFile(f, 128, true);
      // Armed only after the open, so that the file is open and the transfer is the step that
      // fails.
      InjectFault(c.Op, c.Errno);
      uint8_t block[256] = {};
      uint16_t done = 99;
      if (c.Op == HostOp::Write) BlockWrite(f, block, 2, &done);
      else BlockRead(f, block, 2, &done);
      SetHostFaultHook(nullptr);
      // Taken before CloseFile, so that it is the result of the transfer and cannot be mixed up
      // with that of the close.
      uint16_t result = IoResult();
      CloseFile(f);
      ASSERT_EQ(CriticalCalls.size(), 1u) << c.What;
      EXPECT_EQ(CriticalCalls[0].Flags & 1, c.Flags) << c.What;
      EXPECT_EQ(CriticalCalls[0].Drive, 0) << c.What;
      EXPECT_EQ(CriticalCalls[0].Code, c.Code) << c.What;
      if (answer == CritFail) {
        EXPECT_EQ(result, DosFailOnCriticalError) << c.What;
        EXPECT_EQ(done, 0) << c.What;
      } else {
        EXPECT_EQ(result, 0) << c.What << " ignored";
        EXPECT_EQ(done, c.Op == HostOp::Write ? 2 : 0) << c.What << ": a write as done, a read as empty";
      }
    }
  }
  // The result of the last CloseFile is still waiting here, since the loop asks for IoResult only
  // before closing.
  EXPECT_EQ(IoResult(), 0);
}

// Writes a little to new text file "out.txt" and closes it while the host fails every
// write with `err`; answers the result of the close.
uint16_t CloseWithFailingWrites(int err) {
  TextStream t;
  BindText(t, S("out.txt"));
  CreateTextWrite(t);
  WriteTextString(t, "text");
  // The four characters are still in the stream's buffer at this point, so the host write, and
  // with it the failure, happens inside CloseText. The file was created before the fault was
  // armed.
  InjectFault(HostOp::Write, err);
  CloseText(t);
  SetHostFaultHook(nullptr);
  // A stream must end up closed even when its last write fails.
  EXPECT_EQ(t.Mode, FileMode::Closed);
  return IoResult();
}

TEST_F(DosFilesTest, CriticalErrorWithoutHandlerFails) {
  // With no handler set, the outcome is the same as when a handler answers CritFail.
  EXPECT_EQ(CloseWithFailingWrites(EROFS), DosFailOnCriticalError);
}

TEST_F(DosFilesTest, IgnoringACriticalErrorOnOpenStillFails) {
  SetCriticalErrorVector(TestCriticalHandler);
  CriticalAnswer = CritIgnore;
  InjectFault(HostOp::Create, EROFS);
  DosFile f;
  BindFile(f, S("NEW.DAT"));
  CreateFile(f, 128);
  // An ignored error lets a block write pass as done, but a create that failed leaves no file to
  // go on with, so the answer is treated as a failure.
  EXPECT_EQ(IoResult(), DosFailOnCriticalError);
  EXPECT_EQ(f.Mode, FileMode::Closed);
  ASSERT_EQ(CriticalCalls.size(), 1u);
  EXPECT_EQ(CriticalCalls[0].Flags & 1, 1);
  EXPECT_EQ(CriticalCalls[0].Code, CritWriteProtected);
  EXPECT_EQ(FaultPath, "NEW.DAT");
  EXPECT_FALSE(FileExists("NEW.DAT"));
}

TEST_F(DosFilesTest, PlainHostFailuresGiveDosNumbers) {
  struct Case {
    HostOp Op;
    int Errno;
    uint16_t Result;
  } cases[] = {
      {HostOp::Open, EMFILE, DosTooManyOpenFiles}, {HostOp::Open, EACCES, DosAccessDenied},
      {HostOp::Erase, EPERM, DosAccessDenied},     {HostOp::Rename, EXDEV, 17},
      {HostOp::Read, EBADF, DosInvalidHandle},     {HostOp::Read, EINVAL, RtDiskReadError},
      {HostOp::Close, ENOSPC, RtDiskWriteError},   {HostOp::Seek, EINVAL, 25},
  };
  for (const Case& c : cases) {
    WriteFile("f.txt", "x");
    DosFile f;
    BindFile(f, S("F.TXT"));
    InjectFault(c.Op, c.Errno);
    // Erase and rename act on a file that is bound but not open. The other steps need OpenFile
    // first, which itself meets the fault when the step is Open.
    switch (c.Op) {
      case HostOp::Erase: EraseFile(f); break;
      case HostOp::Rename: RenameFile(f, S("G.TXT")); break;
      default: {
        OpenFile(f, 1);
        uint8_t b;
        if (c.Op == HostOp::Read) BlockRead(f, &b, 1);
        if (c.Op == HostOp::Seek) SeekFile(f, 0);
        // After a failed open there is nothing to close. For the Close case, this call is the one
        // that meets the fault.
        if (f.Mode != FileMode::Closed) CloseFile(f);
      }
    }
    SetHostFaultHook(nullptr);
    EXPECT_EQ(IoResult(), c.Result) << "errno " << c.Errno;
    // One call means that the failed step was tried once and not repeated.
    EXPECT_EQ(FaultCalls, 1) << "errno " << c.Errno;
    EXPECT_EQ(ListDir("."), std::vector<std::string>{"f.txt"}) << "errno " << c.Errno;
  }
}

TEST_F(DosFilesTest, ShortWritesAreWriteErrors) {
  // A full disk through the hook, for a text stream and for blocks.
  EXPECT_EQ(CloseWithFailingWrites(ENOSPC), RtDiskWriteError);
  EXPECT_EQ(FaultPath, "out.txt") << "a step on an open file passes the bound name";

  DosFile f;
  BindFile(f, S("BLOCKS"));
  CreateFile(f, 128);
  uint8_t block[256] = {};
  InjectFault(HostOp::Write, ENOSPC);
  // Without a count argument the caller has no other way to learn of the shortfall, so it becomes
  // an error; the same write with a count reports 0 blocks and no error.
  BlockWrite(f, block, 2);
  EXPECT_EQ(IoResult(), RtDiskWriteError);
  uint16_t done = 99;
  BlockWrite(f, block, 2, &done);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(IoResult(), 0) << "with a count, a full disk shows only there";
  InjectFault(HostOp::Write, EPIPE);
  BlockWrite(f, block, 2, &done);
  EXPECT_EQ(IoResult(), RtDiskWriteError) << "a closed pipe is a write error";
  SetHostFaultHook(nullptr);
  CloseFile(f);
  EXPECT_EQ(IoResult(), 0);
}

#if !defined(_WIN32)  // Windows has no device that is always full
TEST_F(DosFilesTest, RealFullDeviceGivesWriteErrors) {
  // Not every POSIX system has this device, so the test is skipped where it cannot be written to.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TextStream t;
  BindText(t, S("/dev/full"));
  CreateTextWrite(t);
  EXPECT_EQ(IoResult(), DosAccessDenied) << "a device is opened only by a run that may wait";
  CreateTextWrite(t, FileOwner::Caller, true);
  ASSERT_EQ(IoResult(), 0);
  // The error is expected from the write itself, not from the close, so the text must be long
  // enough to make the stream write to the host before CloseText; 300 characters are.
  WriteTextString(t, std::string(300, 'x'));
  EXPECT_EQ(IoResult(), RtDiskWriteError);
  CloseText(t);
  EXPECT_EQ(IoResult(), 0) << "what failed was dropped, not written again";

  DosFile f;
  BindFile(f, S("\\DEV\\FULL"));
  // The upper-case DOS spelling reaches the same device through the case-blind lookup. Passing
  // true here does not help, although it let the text stream open the device.
  OpenFile(f, 128, true);
  EXPECT_EQ(IoResult(), DosAccessDenied) << "an untyped file is only ever a regular file";
  EXPECT_EQ(f.Mode, FileMode::Closed);
}
#endif

}  // namespace
