// Runs of the current test again in a process of its own, for the tests whose part in
// a child must not touch the test's own process; and the directory of its own that
// every test program works in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "support/testsupport.h"

namespace testsupport {

namespace {
constexpr const char* ChildRoleVariable = "VEK_TEST_CHILD_ROLE";
}

std::string ChildRole() {
  const char* role = std::getenv(ChildRoleVariable);
  return role != nullptr ? role : "";
}

namespace {
// Every test program works in a directory of its own, made when its tests start and
// removed when they end: tests make work files and staging files under their fixed
// names in the current directory, and ctest runs test programs side by side (two in one
// directory would take each other's files). A test's own run in a child stays where
// the test put it.
class OwnDirectory : public ::testing::Environment {
 public:
  void SetUp() override {
    if (ChildRole().empty()) dir_ = std::make_unique<TempDir>();
  }
  void TearDown() override { dir_.reset(); }

 private:
  std::unique_ptr<TempDir> dir_;
};
[[maybe_unused]] ::testing::Environment* const OwnDirectoryOfThisProgram =
    ::testing::AddGlobalTestEnvironment(new OwnDirectory);
}  // namespace

RunResult RunTestInChild(const std::string& role, const std::vector<std::string>& env) {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  std::vector<std::string> childEnv = env;
  childEnv.push_back(std::string(ChildRoleVariable) + "=" + role);
  return RunProgram(SelfPath(), {filter}, CurrentDir(), "", childEnv);
}

}  // namespace testsupport
