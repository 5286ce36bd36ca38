// The host names interface's contract, held the same way against either backend: DOS
// names mapped onto existing entries whatever their case, the last part spelt as
// given, and the directory locks runs take turns by, tried from another process. Paths
// are written with '/' and compared in the host's own separators. What only one backend
// does is in host/<backend>/.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/hostnames.h"
#include "host/hostnamesfixture.h"
#include "support/testsupport.h"

using hostnamestest::Map;
using hostnamestest::Mapped;
using testsupport::HostSeparators;
using testsupport::MakeDir;
using testsupport::WriteFile;

namespace {

// ---- the mapping --------------------------------------------------------------------------------

TEST_F(HostNames, DosNamesMapOntoExistingEntriesWhateverTheirCase) {
  MakeDir("Data");
  MakeDir("Data/sub");
  WriteFile("Data/sub/File.Txt", "");
  WriteFile("plain", "");
  struct Case {
    const char* Name;
    const char* Path;  // with '/'
    uint16_t Error;
    bool Exists;
  } cases[] = {
      {"DATA\\SUB\\FILE.TXT", "Data/sub/File.Txt", 0, true},
      {"data/SUB\\\\file.txt", "Data/sub/File.Txt", 0, true},
      {"DATA\\NEW.TXT", "Data/NEW.TXT", 0, false},  // a new name stays as given
      {"DATA\\SUB\\", "Data/sub/", 0, true},      // a directory, its path ending in a separator
      {"\\", "/", 0, true},
      {"NODIR\\X", "", DosPathNotFound, false},
      {"PLAIN\\X", "", DosPathNotFound, false},  // a file is no directory
      {"", "", DosFileNotFound, false},
  };
  for (const Case& c : cases) {
    Mapped m = Map(c.Name);
    EXPECT_EQ(m.Error, c.Error) << c.Name;
    if (c.Error == 0) {
      EXPECT_EQ(m.Path, HostSeparators(c.Path)) << c.Name;
    }
    EXPECT_EQ(m.Exists, c.Exists) << c.Name;
  }
}

TEST_F(HostNames, TheLastPartIsSpeltAsGivenWhenAsked) {
  WriteFile("vek$$$$$.out", "");
  MakeDir("sub");
  HostName m;
  HostMapName("sub\\..\\VEK$$$$$.OUT", m);  // ".." is an entry like any other
  EXPECT_EQ(std::string(m.Path), HostSeparators("sub/../vek$$$$$.out"));
  HostMapName("VEK$$$$$.OUT", m);
  HostSpellLastPart("VEK$$$$$.OUT", m);
  EXPECT_EQ(std::string(m.Path), "VEK$$$$$.OUT");
}

// ---- the directory locks ---------------------------------------------------------------------

constexpr const char* LockDirsVariable = "VEK_TEST_LOCK_DIRS";  // the child's directories, '|' between

// Whether another process takes the locks of `dirs` (absolute paths) without waiting;
// it gives them back as it ends. The test that asks must begin with TakeLocksIfChild().
bool AnotherProcessTakes(const std::vector<std::string>& dirs) {
  std::string joined;
  for (const std::string& d : dirs) joined += (joined.empty() ? "" : "|") + d;
  testsupport::RunResult r = testsupport::RunTestInChild("take", {std::string(LockDirsVariable) + "=" + joined});
  EXPECT_TRUE(r.ExitCode == 0 || r.ExitCode == 3) << r.ExitCode << r.Stdout << r.Stderr;
  return r.ExitCode == 0;
}

// The child's part of AnotherProcessTakes: ends the process, 0 when it got the locks.
void TakeLocksIfChild() {
  if (testsupport::ChildRole() != "take") return;
  std::vector<std::string> dirs;
  std::string all = std::getenv(LockDirsVariable);
  for (size_t at = 0; at <= all.size();) {
    size_t bar = all.find('|', at);
    if (bar == std::string::npos) bar = all.size();
    dirs.push_back(all.substr(at, bar - at));
    at = bar + 1;
  }
  std::vector<const char*> pointers;
  for (const std::string& d : dirs) pointers.push_back(d.c_str());
  bool got = HostLockDirectories(pointers.data(), static_cast<int>(pointers.size()), false);
  std::exit(got ? 0 : 3);
}

TEST_F(HostNames, TheSameDirectoryTwiceCountsOnceAndMissingOnesAreNoObstacle) {
  TakeLocksIfChild();
  std::string current = HostSeparators("./");  // the current directory, spelt in the host's separator
  const char* twice[] = {"", current.c_str()};
  ASSERT_TRUE(HostLockDirectories(twice, 2, true));
  EXPECT_TRUE(HostLockDirectories(twice, 2, false)) << "a set held is kept";
  EXPECT_FALSE(AnotherProcessTakes({dir.Path()})) << "another process finds it held";
  HostUnlockDirectories();
  const char* missing[] = {"nowhere", ""};
  EXPECT_TRUE(HostLockDirectories(missing, 2, false));
  HostUnlockDirectories();
}

int RefuseLocks(HostOp op, const char*) { return op == HostOp::Lock ? EWOULDBLOCK : 0; }
int LocksUnknown(HostOp op, const char*) { return op == HostOp::Lock ? ENOLCK : 0; }

TEST_F(HostNames, TheHookIsAskedForEveryLock) {
  TakeLocksIfChild();
  MakeDir("work");
  const char* both[] = {"", "work"};
  SetHostFaultHook(RefuseLocks);
  EXPECT_FALSE(HostLockDirectories(both, 2, false)) << "as if another run held it";
  SetHostFaultHook(LocksUnknown);
  EXPECT_TRUE(HostLockDirectories(both, 2, false)) << "a file system without locks: the only run it knows of";
  SetHostFaultHook(nullptr);
  HostUnlockDirectories();
  EXPECT_TRUE(AnotherProcessTakes({dir.Path(), HostSeparators(dir.Path() + "/work")})) << "nothing was left held";
}

}  // namespace
