// The fixture of the file layer's tests (test_textstreams, test_ioresult, test_dosnames,
// test_untypedfiles, test_failedsteps): a fresh directory for each test, the fault hook
// and the critical-error handler they install, and the check that no test leaves a
// result pending.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/hostfaulttesting.h"
#include "platform/dosfiles.h"
#include "support/testsupport.h"

namespace dosfilestest {

inline ShortString S(std::string_view text) { return MakeShort(text); }
inline std::string Str(const ShortString& s) { return std::string(s.View()); }

// ---- the fault hook and the critical-error handler the tests install ----------------

inline HostOp FaultOp = HostOp::Open;
inline int FaultErrno = 0;
inline int FaultCalls = 0;  // how often the hook was asked about FaultOp
inline std::string FaultPath;

inline int TestFaultHook(HostOp op, const char* hostPath) {
  if (op != FaultOp) return 0;
  ++FaultCalls;
  FaultPath = hostPath;
  return FaultErrno;
}

inline void InjectFault(HostOp op, int err) {
  FaultOp = op;
  FaultErrno = err;
  FaultCalls = 0;
  FaultPath.clear();
  SetHostFaultHook(TestFaultHook);
}

struct CriticalCall {
  uint8_t Flags, Drive, Code;
};
inline std::vector<CriticalCall> CriticalCalls;
inline uint8_t CriticalAnswer = CritFail;

inline uint8_t TestCriticalHandler(uint8_t flags, uint8_t drive, uint8_t code) {
  CriticalCalls.push_back({flags, drive, code});
  return CriticalAnswer;
}

class DosFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { Clean(); }
  void TearDown() override {
    Clean();
    EXPECT_EQ(IoResult(), 0) << "a test left a result pending";
  }
  static void Clean() {
    SetHostFaultHook(nullptr);
    SetCriticalErrorVector(nullptr);
    CriticalCalls.clear();
    CriticalAnswer = CritFail;
  }
  testsupport::TempDir dir;
};


}  // namespace dosfilestest
