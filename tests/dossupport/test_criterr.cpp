// The critical-error trap: the codes it records from failing host operations, the
// combined I/O result, the DOS-version rule for failing or ignoring, and the exit
// procedure that puts the previous vector and exit link back.
#include "dossupport/criterr.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "dossupport/criterrtesting.h"
#include "host/hostfaulttesting.h"
#include "platform/dosfiles.h"
#include "platform/process.h"
#include "platform/processtesting.h"
#include "support/testsupport.h"

namespace {

using testsupport::TempDir;

ShortString S(const std::string& text) { return MakeShort(text); }

// The host fault to inject: operations of kind FaultOp fail with FaultErrno.
HostOp FaultOp = HostOp::Write;
int FaultErrno = 0;

int InjectFault(HostOp op, const char*) { return op == FaultOp ? FaultErrno : 0; }

void InjectOnWrite(int error) {
  FaultOp = HostOp::Write;
  FaultErrno = error;
  SetHostFaultHook(InjectFault);
}

// What the vector held before the trap, and how often it was asked.
int OuterHandlerCalls = 0;
uint8_t OuterHandler(uint8_t, uint8_t, uint8_t) {
  ++OuterHandlerCalls;
  return CritFail;
}
// A handler that answers fail without recording anything: gives the plain result of a
// failed step to compare against.
uint8_t FailSilently(uint8_t, uint8_t, uint8_t) { return CritFail; }

int OuterExitCalls = 0;
void OuterExit() { ++OuterExitCalls; }

// Writes one record to a fresh file, the write failing on the host with `error`
// (0: no fault); answers what `readResult` gives right after the write.
uint16_t WriteOneRecord(int error, uint16_t (*readResult)()) {
  DosFile f;
  BindFile(f, S("OUT.DAT"));
  CreateFile(f, 16);
  EXPECT_EQ(readResult(), 0);
  char record[16] = "critical";
  if (error != 0) InjectOnWrite(error);
  BlockWrite(f, record, 1);
  uint16_t written = readResult();
  SetHostFaultHook(nullptr);
  CloseFile(f);
  static_cast<void>(IoResult());
  return written;
}

// The run-time result of a write that fails with `error`, with no trap in force.
uint16_t PlainResultOfFailedWrite(int error) {
  CriticalErrorVector trap = GetCriticalErrorVector();
  SetCriticalErrorVector(FailSilently);
  uint16_t r = WriteOneRecord(error, IoResult);
  SetCriticalErrorVector(trap);
  return r;
}

// Each test starts with a known previous vector and exit procedure and the trap
// installed over them, in a fresh directory.
class Trap : public ::testing::Test {
 protected:
  void SetUp() override {
    OriginalVersion = DosVersion();
    OriginalVector = GetCriticalErrorVector();
    OriginalExit = GetExitProc();
    OuterHandlerCalls = 0;
    OuterExitCalls = 0;
    SetCriticalErrorVector(OuterHandler);
    SetExitProc(OuterExit);
    InstallCriticalErrorTrap();
    static_cast<void>(IoResult());
  }
  void TearDown() override {
    SetHostFaultHook(nullptr);
    if (GetExitProc() == RestoreCriticalErrorVector) RestoreCriticalErrorVector();
    static_cast<void>(CombinedIoResult());
    SetDosVersionForTest(OriginalVersion);
    SetCriticalErrorVector(OriginalVector);
    SetExitProc(OriginalExit);
  }
  // Installs again under DOS version `version` (major in the low byte).
  void ReinstallUnder(uint16_t version) {
    RestoreCriticalErrorVector();
    SetDosVersionForTest(version);
    InstallCriticalErrorTrap();
  }

  TempDir Dir;
  uint16_t OriginalVersion = 0;
  CriticalErrorVector OriginalVector = nullptr;
  ExitProcedure OriginalExit = nullptr;
};

TEST_F(Trap, InstallationPutsTheHandlerAndExitProcedureInPlace) {
  EXPECT_EQ(GetCriticalErrorVector(), CriticalErrorHandler);
  EXPECT_EQ(GetExitProc(), RestoreCriticalErrorVector);
  CritErrorRecord r = CritErrorState();
  EXPECT_EQ(r.CritErrorPending, 0);
  EXPECT_EQ(r.CritErrorCode, 0);
  EXPECT_EQ(r.CritErrorCanFail, 1);
  EXPECT_EQ(CombinedIoResult(), 0);
}

TEST_F(Trap, SecondInstallationChangesNothing) {
  InstallCriticalErrorTrap();
  EXPECT_EQ(GetCriticalErrorVector(), CriticalErrorHandler);
  RestoreCriticalErrorVector();
  EXPECT_EQ(GetCriticalErrorVector(), OuterHandler);
  EXPECT_EQ(GetExitProc(), OuterExit);
}

TEST_F(Trap, WriteProtectedWriteFailsWithThirteenInTheHighByte) {
  uint16_t plain = PlainResultOfFailedWrite(EROFS);
  ASSERT_NE(plain, 0) << "the write must fail when the handler answers fail";

  // Read as the sort engine reads it: the step's own result, the record left pending.
  EXPECT_EQ(WriteOneRecord(EROFS, IoResult), plain);
  EXPECT_EQ(CritErrorState().CritErrorPending, 1);
  EXPECT_EQ(CritErrorState().CritErrorCode, CritWriteProtected);
  EXPECT_EQ(OuterHandlerCalls, 0);
  EXPECT_EQ(CombinedIoResult(), 13 * 256);
}

TEST_F(Trap, CombinedResultCarriesTheStepsResultInTheLowByte) {
  uint16_t plain = PlainResultOfFailedWrite(EROFS);
  EXPECT_EQ(WriteOneRecord(EROFS, CombinedIoResult), 13 * 256 + (plain & 0xFF));
  // Reading consumed both the run-time result and the record.
  EXPECT_EQ(CombinedIoResult(), 0);
  EXPECT_EQ(CritErrorState().CritErrorPending, 0);
  EXPECT_EQ(CritErrorState().CritErrorCode, 0);
}

TEST_F(Trap, DriveNotReadyGivesTwoInTheHighByte) {
  uint16_t plain = PlainResultOfFailedWrite(testsupport::NotReadyErrno());
  uint16_t r = WriteOneRecord(testsupport::NotReadyErrno(), CombinedIoResult);
  EXPECT_EQ(r >> 8, CritNotReady);
  EXPECT_EQ(r & 0xFF, plain & 0xFF);
  EXPECT_NE(r & 0xFF, 0);
}

TEST_F(Trap, LaterCriticalErrorOverwritesAnEarlierOne) {
  // A caller that reads only the plain result (as the sort engine does) leaves the
  // record pending; the next critical error replaces its code.
  WriteOneRecord(EROFS, IoResult);
  WriteOneRecord(testsupport::NotReadyErrno(), IoResult);
  EXPECT_EQ(CombinedIoResult(), CritNotReady * 256);
  EXPECT_EQ(CombinedIoResult(), 0);
}

TEST_F(Trap, NoFaultNoResult) {
  EXPECT_EQ(WriteOneRecord(0, CombinedIoResult), 0);
  EXPECT_EQ(CritErrorState().CritErrorPending, 0);
}

TEST_F(Trap, HigherCodesPassThroughAndFailIsAnswered) {
  EXPECT_EQ(CriticalErrorHandler(1, 0, 0x15), CritFail);
  EXPECT_EQ(CriticalErrorHandler(0, 2, CritGeneralFailure), CritFail);
  EXPECT_EQ(CombinedIoResult(), CritGeneralFailure * 256);
  EXPECT_EQ(CriticalErrorHandler(0, 0, 0x15), CritFail);
  EXPECT_EQ(CombinedIoResult(), 0x15 * 256);
  EXPECT_EQ(CombinedIoResult(), 0);
}

TEST_F(Trap, PendingRunTimeResultAloneIsPassedThrough) {
  SetIoResult(DosAccessDenied);
  EXPECT_EQ(CombinedIoResult(), DosAccessDenied);
  EXPECT_EQ(CombinedIoResult(), 0);
}

struct VersionCase {
  uint16_t Version;  // as DosVersion gives it: major in the low byte, minor in the high
  uint8_t CanFail;
};

TEST_F(Trap, CanFailFromTheDosVersion) {
  const VersionCase cases[] = {
      {0x0003, 1},  // 3.00
      {0x1E03, 1},  // 3.30
      {0x0004, 1},  // 4.00
      {0x0006, 1},  // 6.00
      {0x0002, 0},  // 2.00
      {0x0B02, 0},  // 2.11
      {0xFF02, 0},  // 2.255: the minor must not be taken as the major
      {0x0100, 0},  // 0.01
  };
  for (const VersionCase& c : cases) {
    ReinstallUnder(c.Version);
    EXPECT_EQ(CritErrorState().CritErrorCanFail, c.CanFail) << std::hex << c.Version;
    EXPECT_EQ(CriticalErrorHandler(0, 0, CritNotReady), c.CanFail ? CritFail : CritIgnore)
        << std::hex << c.Version;
    static_cast<void>(CombinedIoResult());
  }
}

TEST_F(Trap, BeforeDos3TheCallLooksSuccessfulButTheResultIsNot) {
  ReinstallUnder(0x1402);  // 2.20
  EXPECT_EQ(WriteOneRecord(EROFS, IoResult), 0);
  EXPECT_EQ(CombinedIoResult(), 13 * 256);
  EXPECT_EQ(WriteOneRecord(testsupport::NotReadyErrno(), CombinedIoResult), CritNotReady * 256);
  EXPECT_EQ(CombinedIoResult(), 0);
}

TEST_F(Trap, ExitProcedurePutsBackTheVectorAndTheExitLink) {
  CriticalErrorHandler(0, 0, CritNotReady);
  RestoreCriticalErrorVector();
  EXPECT_EQ(GetCriticalErrorVector(), OuterHandler);
  EXPECT_EQ(GetExitProc(), OuterExit);
  EXPECT_EQ(CritErrorState().CritErrorPending, 0);
  EXPECT_EQ(CombinedIoResult(), 0);
}

[[noreturn]] void StopInsteadOfExit(uint8_t code) { throw static_cast<int>(code); }

TEST_F(Trap, HaltRunsTheTrapsExitProcedureAndThenTheRestOfTheChain) {
  SetHaltHook(StopInsteadOfExit);
  int code = -1;
  try {
    Halt(16);
  } catch (int c) {
    code = c;
  }
  SetHaltHook(nullptr);
  EXPECT_EQ(code, 16);
  EXPECT_EQ(GetCriticalErrorVector(), OuterHandler);
  EXPECT_EQ(OuterExitCalls, 1);
  EXPECT_EQ(GetExitProc(), nullptr);
}

}  // namespace
