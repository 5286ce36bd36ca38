// The Windows backend's names and directories: DOS names mapped onto host paths (drives,
// either separator, the host's own case-blind lookup and its devices, code page 437
// names against UTF-16 ones), and the directory locks runs take turns by, held in other
// processes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/hostnames.h"
#include "host/windows/winsteps.h"
#include "host/windows/winchild.h"
#include "support/testsupport.h"

using testsupport::TempDir;
using testsupport::Wide;
using testsupport::WriteFile;

namespace {

struct Mapped {
  std::string Path;
  uint16_t Error;
  bool Exists;
};

Mapped Map(const std::string& name) {
  HostName out;
  HostMapName(name, out);
  return {out.Path, out.Error, out.Exists};
}

std::vector<std::string> AskedPaths;
int RefuseLooks(HostOp op, const char* path) {
  if (op != HostOp::Stat) return 0;
  AskedPaths.push_back(path);
  return EACCES;
}

class HostNames : public ::testing::Test {
 protected:
  void TearDown() override { SetHostFaultHook(nullptr); }
  TempDir dir;
};

// A drive letter this machine does not have.
std::string MissingDrive() {
  DWORD drives = GetLogicalDrives();
  for (int d = 25; d >= 0; --d)
    if ((drives & (1u << d)) == 0) return std::string(1, static_cast<char>('A' + d)) + ":";
  return "";
}

TEST_F(HostNames, DosNamesMapOntoExistingEntriesWhateverTheirCase) {
  CreateDirectoryW(L"Data", nullptr);
  CreateDirectoryW(L"Data\\sub", nullptr);
  WriteFile("Data/sub/File.Txt", "");
  WriteFile("plain", "");
  HANDLE h = CreateFileW(L"caf\u00e9.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  CloseHandle(h);
  std::string here = testsupport::CurrentDir();
  std::string drive = here.substr(0, 2);
  struct Case {
    std::string Name;
    std::string Path;
    uint16_t Error;
    bool Exists;
  } cases[] = {
      {"DATA\\SUB\\FILE.TXT", "Data\\sub\\File.Txt", 0, true},
      {"data/SUB\\\\file.txt", "Data\\sub\\File.Txt", 0, true},
      {"DATA\\NEW.TXT", "Data\\NEW.TXT", 0, false},  // a new name stays as given
      {"DATA\\SUB\\", "Data\\sub\\", 0, true},       // a directory, its path ending in a separator
      {"\\", "\\", 0, true},
      {drive + "\\", drive + "\\", 0, true},         // drives are the host's own
      {drive, drive, 0, true},
      {here + "\\DATA\\sub\\FILE.TXT", here + "\\Data\\sub\\File.Txt", 0, true},
      {"CAF\x90.TXT", "caf\x82.txt", 0, true},       // code page 437 against the host's Unicode
      {"NUL", "NUL", 0, true},                       // the host's devices stand everywhere
      {"data\\nul.txt", "Data\\nul.txt", 0, true},
      {"A?B", "A?B", 0, false},                      // a character no name holds: nothing there
      {"NODIR\\X", "", DosPathNotFound, false},
      {"PLAIN\\X", "", DosPathNotFound, false},      // a file is no directory
      {"CON\\X", "", DosPathNotFound, false},        // nor is a device
      {"plain:stream", "", DosPathNotFound, false},  // no DOS name names a stream of a file
      {MissingDrive() + "\\X", "", DosInvalidDrive, false},
      {"", "", DosFileNotFound, false},
  };
  for (const Case& c : cases) {
    Mapped m = Map(c.Name);
    EXPECT_EQ(m.Error, c.Error) << c.Name;
    if (c.Error == 0) {
      EXPECT_EQ(m.Path, c.Path) << c.Name;
    }
    EXPECT_EQ(m.Exists, c.Exists) << c.Name;
  }
}

TEST_F(HostNames, TheLastPartIsSpeltAsGivenWhenAsked) {
  WriteFile("vek$$$$$.out", "");
  CreateDirectoryW(L"sub", nullptr);
  HostName m;
  HostMapName("sub\\..\\VEK$$$$$.OUT", m);  // ".." is an entry like any other
  EXPECT_EQ(std::string(m.Path), "sub\\..\\vek$$$$$.out");
  HostMapName("VEK$$$$$.OUT", m);
  HostSpellLastPart("VEK$$$$$.OUT", m);
  EXPECT_EQ(std::string(m.Path), "VEK$$$$$.OUT");
  HostMapName("sub/new", m);
  HostSpellLastPart("C:NEW", m);
  EXPECT_EQ(std::string(m.Path), "sub\\NEW");
}

TEST_F(HostNames, TheMappingReadsNoListingAndAsksNothing) {
  CreateDirectoryW(L"Data", nullptr);
  WriteFile("Data/File", "");
  AskedPaths.clear();
  SetHostFaultHook(RefuseLooks);
  Mapped other = Map("DATA\\FILE");
  HostName last;
  HostMapName("Data/MISSING", last);
  SetHostFaultHook(nullptr);
  EXPECT_TRUE(other.Exists) << "the host finds a name spelt otherwise itself";
  EXPECT_EQ(other.Path, "Data\\File");
  EXPECT_FALSE(last.Exists);
  EXPECT_FALSE(HostFailed(last.Listing));
  EXPECT_TRUE(AskedPaths.empty());
}

// ---- the directory locks ---------------------------------------------------------------------

// The child's side: takes the locks of the directories its role names, says whether it
// got them, and holds them until told to end, or, with "leave", ends without giving
// them back; "wait" waits for them.
void LockHolderRole() {
  std::vector<std::string> dirs = winchild::Fields();
  dirs.erase(dirs.begin());
  std::vector<const char*> pointers;
  for (const std::string& d : dirs) pointers.push_back(d.c_str());
  bool wait = winchild::Role() == "wait";
  bool got = HostLockDirectories(pointers.data(), static_cast<int>(pointers.size()), wait);
  winchild::Say(got ? "y" : "n");
  if (winchild::Role() == "leave") ExitProcess(0);
  winchild::AwaitEnd();
  HostUnlockDirectories();
}

// Starts a child that tries the locks of `dirs`; answers it, and whether it got them.
winchild::Child TryInChild(const std::string& role, const std::vector<std::string>& dirs, std::string& answer) {
  std::string fields = role;
  for (const std::string& d : dirs) fields += "|" + d;
  winchild::Child c = winchild::Start(fields);
  answer = winchild::ReadLine(c);
  return c;
}

bool ChildTakes(const std::vector<std::string>& dirs) {
  std::string answer;
  winchild::Child c = TryInChild("try", dirs, answer);
  winchild::Finish(c);
  return answer == "y";
}

TEST_F(HostNames, ALockHeldElsewhereIsNotTakenWithoutWaiting) {
  if (!winchild::Role().empty()) return LockHolderRole();
  CreateDirectoryW(L"work", nullptr);
  std::string answer;
  winchild::Child holder = TryInChild("hold", {dir.Path() + "\\WORK"}, answer);
  ASSERT_EQ(answer, "y");
  const char* both[] = {"", "work"};
  EXPECT_FALSE(HostLockDirectories(both, 2, false)) << "held under another spelling of its name";
  // Holding none: the current directory is free for another.
  EXPECT_TRUE(ChildTakes({dir.Path()}));
  winchild::Finish(holder);
  EXPECT_TRUE(HostLockDirectories(both, 2, false));
  EXPECT_FALSE(ChildTakes({dir.Path() + "\\work"})) << "now this process holds it";
  HostUnlockDirectories();
}

TEST_F(HostNames, AHolderThatDiesLeavesTheLockToTheNext) {
  if (!winchild::Role().empty()) return LockHolderRole();
  std::string answer;
  winchild::Child waiter;
  winchild::Child holder = TryInChild("leave", {dir.Path()}, answer);
  ASSERT_EQ(answer, "y");
  winchild::Finish(holder);
  const char* current[] = {""};
  EXPECT_TRUE(HostLockDirectories(current, 1, false)) << "an abandoned lock is taken";
  // One that waits gets it the moment it is given back.
  waiter = winchild::Start("wait|" + dir.Path());
  Sleep(200);
  HostUnlockDirectories();
  EXPECT_EQ(winchild::ReadLine(waiter), "y");
  winchild::Finish(waiter);
}

TEST_F(HostNames, TheSameDirectoryTwiceCountsOnceAndMissingOnesAreNoObstacle) {
  if (!winchild::Role().empty()) return LockHolderRole();
  const char* twice[] = {"", ".\\"};
  ASSERT_TRUE(HostLockDirectories(twice, 2, true));
  EXPECT_TRUE(HostLockDirectories(twice, 2, false)) << "a set held is kept";
  EXPECT_FALSE(ChildTakes({dir.Path()}));
  HostUnlockDirectories();
  const char* missing[] = {"nowhere", ""};
  EXPECT_TRUE(HostLockDirectories(missing, 2, false));
  HostUnlockDirectories();
}

int RefuseLocks(HostOp op, const char*) { return op == HostOp::Lock ? EWOULDBLOCK : 0; }
int LocksUnknown(HostOp op, const char*) { return op == HostOp::Lock ? ENOLCK : 0; }

TEST_F(HostNames, TheHookIsAskedForEveryLock) {
  if (!winchild::Role().empty()) return LockHolderRole();
  CreateDirectoryW(L"work", nullptr);
  const char* both[] = {"", "work"};
  SetHostFaultHook(RefuseLocks);
  EXPECT_FALSE(HostLockDirectories(both, 2, false)) << "as if another run held it";
  SetHostFaultHook(LocksUnknown);
  EXPECT_TRUE(HostLockDirectories(both, 2, false)) << "a file system without locks: the only run it knows of";
  SetHostFaultHook(nullptr);
  HostUnlockDirectories();
  EXPECT_TRUE(ChildTakes({dir.Path(), dir.Path() + "\\work"})) << "nothing was left held";
}

}  // namespace
