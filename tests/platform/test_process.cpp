// The process services: the exit chain on every way out, and the numeric settings of
// the environment.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/environment.h"
#include "platform/processtesting.h"
#include "support/testsupport.h"

namespace {

// A global outlives a single test, so SetUp empties it; the procedures append their numbers in the
// order they run.
std::vector<int> Ran;
ExitProcedure FirstLink = nullptr;
ExitProcedure SecondLink = nullptr;

// Puts back the link saved before this procedure was installed, so the chain can go on to the
// earlier one, and then records the run.
void First() {
  SetExitProc(FirstLink);
  Ran.push_back(1);
}
void Second() {
  SetExitProc(SecondLink);
  Ran.push_back(2);
}

using testsupport::Halted;
using testsupport::ThrowOnHalt;

class ExitChain : public ::testing::Test {
 protected:
  // Each link is read before the next procedure is installed: FirstLink becomes nullptr and
  // SecondLink becomes First. Swapping a read with its install would make a procedure link to
  // itself.
  void SetUp() override {
    Ran.clear();
    SetExitProc(nullptr);
    FirstLink = GetExitProc();
    SetExitProc(First);
    SecondLink = GetExitProc();
    SetExitProc(Second);
    SetHaltHook(ThrowOnHalt);
  }
  void TearDown() override {
    SetHaltHook(nullptr);
    SetExitProc(nullptr);
  }
};

TEST_F(ExitChain, HaltRunsTheProceduresLatestFirst) {
  try {
    Halt(16);
    FAIL() << "Halt returned";
  } catch (Halted h) {
    EXPECT_EQ(h.Code, 16);
  }
  EXPECT_EQ(Ran, (std::vector<int>{2, 1}));
  // First put back its nullptr link, which ended the chain and is what remains installed.
  EXPECT_EQ(GetExitProc(), nullptr);
}

TEST_F(ExitChain, RunErrorRunsTheChainToo) {
  try {
    RunError(216);
    FAIL() << "RunError returned";
  } catch (Halted h) {
    EXPECT_EQ(h.Code, 216);
  }
  EXPECT_EQ(Ran, (std::vector<int>{2, 1}));
}

struct NumberCase {
  const char* name;
  const char* value;  // nullptr: not set
  bool valid;
  // Compared only when valid is true; the 0 in the refused cases is a filler.
  uint32_t result;
  friend std::ostream& operator<<(std::ostream& os, const NumberCase& c) { return os << c.name; }
};

class EnvironmentSetting : public ::testing::TestWithParam<NumberCase> {};

TEST_P(EnvironmentSetting, IsAPlainDecimalNumberInRange) {
  const NumberCase& c = GetParam();
  if (c.value == nullptr) unsetenv("VEKTESTNUMBER");
  else setenv("VEKTESTNUMBER", c.value, 1);
  // A start value that no case expects, so a call that answers true without storing a number is
  // noticed.
  uint32_t value = 12345;
  // Both limits are allowed values, and 77 is the answer for an unset variable. The maximum lies
  // above 2147483647, so a signed 32-bit reading would fail AtMaximum.
  EXPECT_EQ(EnvironmentNumber("VEKTESTNUMBER", 10, 4000000000u, 77, value), c.valid);
  if (c.valid) {
    EXPECT_EQ(value, c.result);
  }
  unsetenv("VEKTESTNUMBER");
}

// The name generator passes the case name to gtest, which takes only letters and digits there, so
// names must be unique and hold no blanks.
INSTANTIATE_TEST_SUITE_P(
    Values, EnvironmentSetting,
    ::testing::Values(NumberCase{"Unset", nullptr, true, 77}, NumberCase{"Plain", "1024", true, 1024},
                      NumberCase{"LeadingZeros", "0010", true, 10}, NumberCase{"AtMaximum", "4000000000", true, 4000000000u},
                      NumberCase{"PastMaximum", "4000000001", false, 0}, NumberCase{"Huge", "99999999999999999999999", false, 0},
                      NumberCase{"BelowMinimum", "9", false, 0}, NumberCase{"Empty", "", false, 0},
                      NumberCase{"Sign", "+20", false, 0}, NumberCase{"Blank", "20 ", false, 0},
                      NumberCase{"Suffix", "20k", false, 0}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
