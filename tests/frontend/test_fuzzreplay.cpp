// The inputs the fuzz targets once failed on (fuzz/regressions/<target>/), replayed
// through the targets' own entry logic with the ordinary compiler, so that a fault
// that comes back shows in the normal test run and not only under the fuzzer. The
// targets' sources are compiled in here as they stand; a check that fails aborts the
// test with the target's message.
#define VEK_FUZZ_NO_ENTRY
#include "../../fuzz/fuzz_cmdline.cpp"
#include "../../fuzz/fuzz_codec.cpp"
#include "../../fuzz/fuzz_textread.cpp"
#include "../../fuzz/fuzz_wholerun.cpp"
#include "../../fuzz/fuzzsupport.cpp"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct FuzzTarget {
  const char* Name;
  void (*SetUp)();
  int (*OneInput)(const uint8_t* data, size_t size);
};

constexpr FuzzTarget Targets[] = {
    {"cmdline", CmdlineSetUp, CmdlineOneInput},
    {"codec", CodecSetUp, CodecOneInput},
    {"textread", nullptr, TextReadOneInput},
    {"wholerun", nullptr, WholeRunOneInput},
};

struct KeptInput {
  const FuzzTarget* Target;
  std::string File;
};

void PrintTo(const KeptInput& kept, std::ostream* os) { *os << kept.Target->Name << "/" << kept.File; }

std::vector<KeptInput> KeptInputs() {
  std::vector<KeptInput> inputs;
  for (const FuzzTarget& target : Targets) {
    std::string dir = std::string(VEK_SOURCE_DIR) + "/fuzz/regressions/" + target.Name;
    for (const std::string& name : testsupport::ListDir(dir)) inputs.push_back({&target, name});
  }
  return inputs;
}

// The variables the targets set, put back afterwards.
class SavedEnvironment {
 public:
  SavedEnvironment() {
    for (size_t i = 0; i < 3; ++i) {
      const char* v = std::getenv(Names[i]);
      if (v != nullptr) Values[i] = v;
    }
  }
  ~SavedEnvironment() {
    for (size_t i = 0; i < 3; ++i) {
      if (Values[i]) setenv(Names[i], Values[i]->c_str(), 1);
      else unsetenv(Names[i]);
    }
  }
 private:
  static constexpr const char* Names[3] = {"VEKHEAP", "VEKEMS", "VEKTMP"};
  std::optional<std::string> Values[3];
};

// One test a kept input. A whole run's input must come first in its process (the
// program keeps some settings for the life of its process), so the test runs itself
// again in a new process, whichever way the tests are run.
class FuzzRegression : public testing::TestWithParam<KeptInput> {};

constexpr const char* ReplayChild = "VEK_FUZZ_REPLAY_CHILD";

TEST_P(FuzzRegression, PassesItsTarget) {
  const KeptInput& kept = GetParam();
  if (std::getenv(ReplayChild) == nullptr) {
    std::string self = testsupport::SelfPath();
    ASSERT_FALSE(self.empty());
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    testsupport::RunResult r =
        testsupport::RunProgram(self, {filter}, testsupport::CurrentDir(), "", {std::string(ReplayChild) + "=1"});
    EXPECT_EQ(r.ExitCode, 0) << r.Stdout << r.Stderr;
    return;
  }
  SavedEnvironment saved;
  fuzz::InitFuzzProcess();
  std::string bytes =
      testsupport::ReadFile(std::string(VEK_SOURCE_DIR) + "/fuzz/regressions/" + kept.Target->Name + "/" + kept.File);
  ASSERT_FALSE(bytes.empty());
  if (kept.Target->SetUp != nullptr) kept.Target->SetUp();
  EXPECT_EQ(kept.Target->OneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
}

std::string KeptInputName(const testing::TestParamInfo<KeptInput>& info) {
  std::string name = std::string(info.param.Target->Name) + "_" + info.param.File;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Kept, FuzzRegression, testing::ValuesIn(KeptInputs()), KeptInputName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FuzzRegression);

}  // namespace
