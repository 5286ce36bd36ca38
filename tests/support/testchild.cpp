// Runs of the current test again in a process of its own, for the tests whose part in
// a child must not touch the test's own process.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/testsupport.h"

namespace testsupport {

namespace {
constexpr const char* ChildRoleVariable = "VEK_TEST_CHILD_ROLE";
}

std::string ChildRole() {
  const char* role = std::getenv(ChildRoleVariable);
  return role != nullptr ? role : "";
}

RunResult RunTestInChild(const std::string& role, const std::vector<std::string>& env) {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  std::vector<std::string> childEnv = env;
  childEnv.push_back(std::string(ChildRoleVariable) + "=" + role);
  return RunProgram(SelfPath(), {filter}, CurrentDir(), "", childEnv);
}

}  // namespace testsupport
