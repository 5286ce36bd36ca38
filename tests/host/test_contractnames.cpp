// The host names interface's contract, held the same way against either backend: DOS
// names mapped onto existing entries whatever their case, the last part spelt as
// given, and the turns on files that runs sharing a file take turns by, tried
// from another process. Paths are written with '/' and compared in the host's own
// separators. What only one backend does is in host/<backend>/.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/hostnames.h"
#include "host/hostfaulttesting.h"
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

int RefuseLocks(HostOp op, const char*) { return op == HostOp::Lock ? EWOULDBLOCK : 0; }
int LocksUnknown(HostOp op, const char*) { return op == HostOp::Lock ? ENOLCK : 0; }

// ---- the turns on files ------------------------------------------------------------------

constexpr const char* TurnVariable = "VEK_TEST_TURN";  // the child's turn: "r|path" or "w|path"

// Whether another process takes the turn of `path` (absolute), as a reader or a writer,
// without waiting; it gives it back as it ends. The test that asks must begin with
// TakeTurnIfChild().
bool AnotherProcessTakesTurn(const std::string& path, bool writing) {
  std::string setting = std::string(TurnVariable) + "=" + (writing ? "w|" : "r|") + path;
  testsupport::RunResult r = testsupport::RunTestInChild("turn", {setting});
  EXPECT_TRUE(r.ExitCode == 0 || r.ExitCode == 3) << r.ExitCode << r.Stdout << r.Stderr;
  return r.ExitCode == 0;
}

// The child's part of AnotherProcessTakesTurn: ends the process, 0 when it got the turn.
void TakeTurnIfChild() {
  if (testsupport::ChildRole() != "turn") return;
  std::string setting = std::getenv(TurnVariable);
  HostTurnFile file{setting.c_str() + 2, setting[0] == 'w'};
  std::exit(HostTakeFileTurns(&file, 1, false) ? 0 : 3);
}

// The paths the hook was asked to lock, in order; the first ask runs `FirstLock` once.
std::vector<std::string> LockedPaths;
void (*FirstLock)() = nullptr;
int RecordLocks(HostOp op, const char* path) {
  if (op != HostOp::Lock) return 0;
  LockedPaths.push_back(path);
  if (void (*first)() = FirstLock) {
    FirstLock = nullptr;
    first();
  }
  return 0;
}

TEST_F(HostNames, AFilesTurnIsTheSameThroughEveryNameItHas) {
  TakeTurnIfChild();
  WriteFile("f", "text");
  ASSERT_TRUE(testsupport::HardLink("f", "g"));
  std::string g = HostSeparators(dir.Path() + "/g");
  HostTurnFile writer{"f", true};
  ASSERT_TRUE(HostTakeFileTurns(&writer, 1, true));
  EXPECT_TRUE(HostTakeFileTurns(&writer, 1, false)) << "a set held is kept";
  EXPECT_FALSE(AnotherProcessTakesTurn(g, false)) << "a writer has the file alone";
  EXPECT_FALSE(AnotherProcessTakesTurn(g, true));
  HostGiveFileTurns();
  EXPECT_TRUE(AnotherProcessTakesTurn(g, true)) << "given back";
  // A file named twice is one turn, the writer's when either name writes.
  HostTurnFile both[] = {{"f", false}, {"g", true}};
  ASSERT_TRUE(HostTakeFileTurns(both, 2, false));
  EXPECT_FALSE(AnotherProcessTakesTurn(g, false));
  HostGiveFileTurns();
}

TEST_F(HostNames, ReadersShareAFilesTurnWhereTheHostCanShareIt) {
  TakeTurnIfChild();
  WriteFile("f", "text");
  std::string f = HostSeparators(dir.Path() + "/f");
  HostTurnFile reader{"f", false};
  ASSERT_TRUE(HostTakeFileTurns(&reader, 1, true));
#if defined(_WIN32)
  EXPECT_FALSE(AnotherProcessTakesTurn(f, false)) << "a named mutex has one owner: readers take turns too";
#else
  EXPECT_TRUE(AnotherProcessTakesTurn(f, false)) << "readers share";
#endif
  EXPECT_FALSE(AnotherProcessTakesTurn(f, true)) << "a writer waits for the readers";
  HostGiveFileTurns();
}

TEST_F(HostNames, NothingAndWhatIsNoRegularFileHaveNoTurn) {
  TakeTurnIfChild();
  MakeDir("sub");
  WriteFile("f", "text");
  HostTurnFile files[] = {{"missing", true}, {"sub", false}};
  EXPECT_TRUE(HostTakeFileTurns(files, 2, false));
  HostGiveFileTurns();
  // Files past the most a set holds are left out.
  HostTurnFile many[HostMaxFileTurns + 1] = {{"missing", true}, {"sub", true}, {"f", true}};
  EXPECT_TRUE(HostTakeFileTurns(many, HostMaxFileTurns + 1, false));
  EXPECT_TRUE(AnotherProcessTakesTurn(HostSeparators(dir.Path() + "/f"), true));
  HostGiveFileTurns();
}

TEST_F(HostNames, TurnsAreTakenInTheOrderOfTheFilesIdentities) {
  TakeTurnIfChild();
  WriteFile("a", "1");
  WriteFile("b", "2");
  bool aFirst = testsupport::FileIdentity("a") < testsupport::FileIdentity("b");
  for (bool reversed : {false, true}) {
    HostTurnFile files[] = {{reversed ? "b" : "a", true}, {reversed ? "a" : "b", false}};
    LockedPaths.clear();
    SetHostFaultHook(RecordLocks);
    ASSERT_TRUE(HostTakeFileTurns(files, 2, false));
    SetHostFaultHook(nullptr);
    HostGiveFileTurns();
    EXPECT_EQ(LockedPaths, (std::vector<std::string>{aFirst ? "a" : "b", aFirst ? "b" : "a"}))
        << "named in the order " << files[0].Path << ", " << files[1].Path;
  }
}

// The run that held the turn put its output in the file's place while this one waited:
// the name now leads to another file, whose turn is the one to take.
TEST_F(HostNames, ANameMovedToAnotherFileMeanwhileIsTakenAnew) {
  TakeTurnIfChild();
  WriteFile("f", "old");
  std::string f = HostSeparators(dir.Path() + "/f");
  LockedPaths.clear();
  FirstLock = [] {
    WriteFile("f.new", "new");
    std::remove("f");
    std::rename("f.new", "f");
  };
  SetHostFaultHook(RecordLocks);
  HostTurnFile writer{"f", true};
  ASSERT_TRUE(HostTakeFileTurns(&writer, 1, true));
  SetHostFaultHook(nullptr);
  EXPECT_EQ(LockedPaths.size(), 2u) << "taken, found moved, taken anew";
  EXPECT_FALSE(AnotherProcessTakesTurn(f, true)) << "the turn held is the new file's";
  HostGiveFileTurns();
}

TEST_F(HostNames, TheHookIsAskedForEveryFilesTurn) {
  TakeTurnIfChild();
  WriteFile("f", "text");
  WriteFile("g", "text");
  HostTurnFile files[] = {{"f", true}, {"g", true}};
  SetHostFaultHook(RefuseLocks);
  EXPECT_FALSE(HostTakeFileTurns(files, 2, false)) << "as if another run held one";
  EXPECT_TRUE(AnotherProcessTakesTurn(HostSeparators(dir.Path() + "/f"), true)) << "none is left held";
  SetHostFaultHook(LocksUnknown);
  EXPECT_TRUE(HostTakeFileTurns(files, 2, false)) << "a file system without locks: the only run it knows of";
  SetHostFaultHook(nullptr);
  HostGiveFileTurns();
}

}  // namespace
