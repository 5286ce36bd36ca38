// The Windows backend's own names tests: DOS names mapped onto host paths (drives, the
// host's own case-blind lookup and its devices, code page 437 names against UTF-16
// ones), and the turns on files: held in other processes, abandoned and waited for,
// and holding no handle of the file.
// The contract both backends keep alike is held in host/test_contractnames.cpp.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/hostnames.h"
#include "host/hostfaulttesting.h"
#include "host/windows/winsteps.h"
#include "host/windows/winchild.h"
#include "host/hostnamesfixture.h"
#include "support/testsupport.h"

using testsupport::TempDir;
using testsupport::Wide;
using testsupport::WriteFile;

using hostnamestest::Map;
using hostnamestest::LookedPaths;
using hostnamestest::Mapped;
using hostnamestest::RefuseLooks;

namespace {

// A drive letter this machine does not have.
std::string MissingDrive() {
  DWORD drives = GetLogicalDrives();
  for (int d = 25; d >= 0; --d)
    if ((drives & (1u << d)) == 0) return std::string(1, static_cast<char>('A' + d)) + ":";
  return "";
}

// The shared test holds the mapping's main paths; here, what Windows adds: drives,
// the code page against the host's Unicode, devices, streams.
TEST_F(HostNames, DosNamesMeetDrivesTheCodePageAndDevices) {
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
      {drive + "\\", drive + "\\", 0, true},         // drives are the host's own
      {drive, drive, 0, true},
      {here + "\\DATA\\sub\\FILE.TXT", here + "\\Data\\sub\\File.Txt", 0, true},
      {"CAF\x90.TXT", "caf\x82.txt", 0, true},       // code page 437 against the host's Unicode
      {"NUL", "NUL", 0, true},                       // the host's devices stand everywhere
      {"data\\nul.txt", "Data\\nul.txt", 0, true},
      {"A?B", "A?B", 0, false},                      // a character no name holds: nothing there
      {"CON\\X", "", DosPathNotFound, false},        // nor is a device
      {"plain:stream", "", DosPathNotFound, false},  // no DOS name names a stream of a file
      {MissingDrive() + "\\X", "", DosInvalidDrive, false},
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

// The shared test holds the last part's spelling; the spelling given loses its drive.
TEST_F(HostNames, TheLastPartIsSpeltAsGivenWithoutItsDrive) {
  CreateDirectoryW(L"sub", nullptr);
  HostName m;
  HostMapName("sub/new", m);
  HostSpellLastPart("C:NEW", m);
  EXPECT_EQ(std::string(m.Path), "sub\\NEW");
}

TEST_F(HostNames, TheMappingReadsNoListingAndAsksNothing) {
  CreateDirectoryW(L"Data", nullptr);
  WriteFile("Data/File", "");
  LookedPaths.clear();
  SetHostFaultHook(RefuseLooks);
  Mapped other = Map("DATA\\FILE");
  HostName last;
  HostMapName("Data/MISSING", last);
  SetHostFaultHook(nullptr);
  EXPECT_TRUE(other.Exists) << "the host finds a name spelt otherwise itself";
  EXPECT_EQ(other.Path, "Data\\File");
  EXPECT_FALSE(last.Exists);
  EXPECT_FALSE(HostFailed(last.Listing));
  EXPECT_TRUE(LookedPaths.empty());
}

// ---- the turns on files held in other processes -------------------------------------------

// The child's side: takes the turn (a writer's) of the file its role names, says whether
// it got it, and holds it until told to end, or, with "leave", ends without giving it
// back; "wait" waits for it.
void TurnHolderRole() {
  std::vector<std::string> fields = winchild::Fields();
  HostTurnFile file{fields.size() > 1 ? fields[1].c_str() : "", true};
  bool wait = winchild::Role() == "wait";
  bool got = HostTakeFileTurns(&file, 1, wait);
  winchild::Say(got ? "y" : "n");
  if (winchild::Role() == "leave") ExitProcess(0);
  winchild::AwaitEnd();
  HostGiveFileTurns();
}

// Starts a child that tries the turn of `path`; answers it, and whether it got it.
winchild::Child TryInChild(const std::string& role, const std::string& path, std::string& answer) {
  winchild::Child c = winchild::Start(role + "|" + path);
  answer = winchild::ReadLine(c);
  return c;
}

bool ChildTakes(const std::string& path) {
  std::string answer;
  winchild::Child c = TryInChild("try", path, answer);
  winchild::Finish(c);
  return answer == "y";
}

TEST_F(HostNames, ATurnHeldElsewhereIsNotTakenWithoutWaiting) {
  if (!winchild::Role().empty()) return TurnHolderRole();
  WriteFile("f", "text");
  std::string answer;
  winchild::Child holder = TryInChild("hold", dir.Path() + "\\F", answer);
  ASSERT_EQ(answer, "y");
  HostTurnFile file{"f", true};
  EXPECT_FALSE(HostTakeFileTurns(&file, 1, false)) << "held under another spelling of its name";
  winchild::Finish(holder);
  EXPECT_TRUE(HostTakeFileTurns(&file, 1, false));
  EXPECT_FALSE(ChildTakes(dir.Path() + "\\f")) << "now this process holds it";
  HostGiveFileTurns();
}

TEST_F(HostNames, AHolderThatDiesLeavesTheTurnToTheNext) {
  if (!winchild::Role().empty()) return TurnHolderRole();
  WriteFile("f", "text");
  std::string answer;
  winchild::Child holder = TryInChild("leave", dir.Path() + "\\f", answer);
  ASSERT_EQ(answer, "y");
  winchild::Finish(holder);
  HostTurnFile file{"f", true};
  EXPECT_TRUE(HostTakeFileTurns(&file, 1, false)) << "an abandoned turn is taken";
  // One that waits gets it the moment it is given back.
  winchild::Child waiter = winchild::Start("wait|" + dir.Path() + "\\f");
  Sleep(200);
  HostGiveFileTurns();
  EXPECT_EQ(winchild::ReadLine(waiter), "y");
  winchild::Finish(waiter);
}

// The run that holds a file's turn is the one that renames its sorted output over the
// file, which Windows refuses while any handle of the file is open: the turn keeps none.
TEST_F(HostNames, AFilesTurnKeepsNoHandleOfTheFileOpen) {
  WriteFile("f", "old");
  WriteFile("new", "new");
  HostTurnFile writer{"f", true};
  ASSERT_TRUE(HostTakeFileTurns(&writer, 1, true));
  EXPECT_TRUE(MoveFileExW(L"new", L"f", MOVEFILE_REPLACE_EXISTING)) << GetLastError();
  EXPECT_TRUE(DeleteFileW(L"f")) << GetLastError();
  HostGiveFileTurns();
}

}  // namespace
