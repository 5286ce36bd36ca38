// Faults a run must survive, injected into a whole run of the program in this process:
// the input vanishes, grows, shrinks, is written over or replaced after it was counted
// or while it is read, cannot be read, or the output's directory refuses it. Each case checks the exit code, the message, the
// files left and that the input is still there.
#include <gtest/gtest.h>

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(_WIN32)
#include <sys/utime.h>
#else
#include <utime.h>
#endif

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "dossupport/criterr.h"
#include "frontend/driver.h"
#include "frontend/invocation.h"
#include "host/hostfault.h"
#include "platform/dosfiles.h"
#include "platform/ownfiles.h"
#include "platform/process.h"
#include "sortengine/emsaccess.h"
#include "frontend/inprocess.h"
#include "support/testsupport.h"

namespace {

using testsupport::AfterBanner;
using testsupport::Crlf;
using testsupport::ListDir;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

using testsupport::Halted;
using testsupport::ThrowOnHalt;

// The fault of the case running, how often the input has been opened, and whether the
// change made while it is read has been made.
int InputOpens = 0;
bool ChangedWhileRead = false;
enum class Fault {
  Vanish, Grow, Shrink,
  Overwritten,      // the same bytes' count, others in their place: only the time tells
  Replaced,         // another file of the same size and time moved under the name
  OverwrittenWhileRead, GrowsWhileRead,  // after the sort's open, before its first read
  LosesALineKeepingItsStamp,  // the same size and time, a line end overwritten: only the
                              // lines read tell
  Unreadable, ReadOnlyOutput, ReadFails,
};
Fault Injected;

// The time every input is given before the run: whole seconds, which every host keeps
// exactly, and long past, so that any change moves it.
constexpr time_t InputTime = 1000000000;

void SetInputTime(const char* path) {
  utimbuf times{InputTime, InputTime};
  utime(path, &times);
}

// Writes `bytes` over the start of the file at `path`, which keeps its identity.
void WriteOver(const char* path, const std::string& bytes) {
  FILE* f = std::fopen(path, "r+b");
  if (f == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The input as the faults that write over it leave it.
const std::string OtherInput = "x\r\ny\r\nz\r\n";

// The last part of host path `path` (either separator).
const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}

bool IsInput(const char* path) { return std::strcmp(BaseName(path), "IN") == 0; }

int Hook(HostOp op, const char* path) {
  if (op == HostOp::Open && IsInput(path)) {
    ++InputOpens;
    if (InputOpens == 2) {  // the sort's own read, after the count
      switch (Injected) {
        case Fault::Vanish: std::remove(path); break;
        case Fault::Grow: WriteFile(path, ReadFile(path) + "zz\r\nzy\r\n"); break;
        case Fault::Shrink: if (truncate(path, 3) != 0) return EIO; break;
        case Fault::Overwritten: WriteOver(path, OtherInput); break;
        case Fault::LosesALineKeepingItsStamp:
          WriteOver(path, "b\r\nc\x01\x01");  // "b", then "c\x01\x01a" for "c" and "a"
          SetInputTime(path);
          break;
        case Fault::Replaced: {
          std::string other = std::string(path) + ".new";
          WriteFile(other, OtherInput);
          SetInputTime(other.c_str());
          std::remove(path);
          std::rename(other.c_str(), path);
          break;
        }
        default: break;
      }
    }
    if (Injected == Fault::Unreadable) return EACCES;
  }
  if (op == HostOp::Read && IsInput(path) && InputOpens == 2 && !ChangedWhileRead) {
    ChangedWhileRead = true;
    if (Injected == Fault::OverwrittenWhileRead) WriteOver(path, OtherInput);
    if (Injected == Fault::GrowsWhileRead) WriteFile(path, ReadFile(path) + "zz\r\nzy\r\n");
  }
  if (op == HostOp::Read && Injected == Fault::ReadFails && InputOpens == 2) return EIO;
  if (op == HostOp::Create && Injected == Fault::ReadOnlyOutput && IsInput(path) == false &&
      std::strstr(path, "OUT") != nullptr)
    return EROFS;
  return 0;
}

struct FaultCase {
  const char* name;
  Fault fault;
  int exitCode;
  std::string message;   // after the banner; "" for a good run
  std::string output;    // what OUT holds afterwards ("-" for no file)
  std::string inputAfter;
  friend std::ostream& operator<<(std::ostream& os, const FaultCase& c) { return os << c.name; }
};

class InjectedFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(InjectedFault, IsSurvived) {
  TempDir dir;
  std::string input = Crlf({"b", "c", "a"});
  WriteFile(dir.File("IN"), input);
  SetInputTime(dir.File("IN").c_str());
  InputOpens = 0;
  ChangedWhileRead = false;
  Injected = GetParam().fault;
  Outcome r = RunInProcess({"IN", "OUT"}, Hook);
  EXPECT_EQ(r.ExitCode, GetParam().exitCode) << r.Stderr;
  std::string after = AfterBanner(r.Stderr);
  if (GetParam().message.empty()) {
    EXPECT_EQ(after.find('\a'), std::string::npos) << after;
  } else {
    EXPECT_EQ(after, "\a" + GetParam().message + "\r\n");
  }
  std::vector<std::string> files = ListDir(dir.Path());
  for (const std::string& f : files) EXPECT_TRUE(f == "IN" || f == "OUT") << "left behind: " << f;
  if (GetParam().output == "-") {
    EXPECT_FALSE(testsupport::FileExists(dir.File("OUT")));
  } else {
    EXPECT_EQ(ReadFile(dir.File("OUT")), GetParam().output);
  }
  if (GetParam().inputAfter != "-") {
    EXPECT_EQ(ReadFile(dir.File("IN")), GetParam().inputAfter);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, InjectedFault,
    ::testing::Values(
        FaultCase{"InputVanishesAfterCount", Fault::Vanish, 16, "Unable to open input-file !", "-", "-"},
        // A file other than the one counted, or changed since: the sort would not be the
        // input's; nothing is written. Its size, its time or its identity tells.
        FaultCase{"InputGrowsAfterCount", Fault::Grow, 16, "Read error on input-file", "-",
                  Crlf({"b", "c", "a", "zz", "zy"})},
        FaultCase{"InputShrinksAfterCount", Fault::Shrink, 16, "Read error on input-file", "-", "b\r\n"},
        FaultCase{"InputOverwrittenAfterCount", Fault::Overwritten, 16, "Read error on input-file", "-", OtherInput},
        FaultCase{"InputReplacedAfterCount", Fault::Replaced, 16, "Read error on input-file", "-", OtherInput},
        FaultCase{"InputLosesALineKeepingItsSizeAndTime", Fault::LosesALineKeepingItsStamp, 16,
                  "Read error on input-file", "-", "b\r\nc\x01\x01" "a\r\n"},
        // Changed once the sort has it open: the look after its last line tells, or the
        // records it would put past the count.
        FaultCase{"InputOverwrittenWhileRead", Fault::OverwrittenWhileRead, 16, "Read error on input-file", "-",
                  OtherInput},
        FaultCase{"InputGrowsWhileRead", Fault::GrowsWhileRead, 16, "Unable to stow records in sort-routine", "-",
                  Crlf({"b", "c", "a", "zz", "zy"})},
        FaultCase{"InputUnreadable", Fault::Unreadable, 16, "Unable to open input-file !", "-", Crlf({"b", "c", "a"})},
        FaultCase{"InputReadFails", Fault::ReadFails, 16, "Read error on input-file", "-", Crlf({"b", "c", "a"})},
        FaultCase{"OutputDirectoryReadOnly", Fault::ReadOnlyOutput, 16, "Unable to open output-file", "-",
                  Crlf({"b", "c", "a"})}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace

namespace {

// ---- a file written over or written itself that a failed write leaves -------------------

// The run's writes to the file named `OutputWrites` fail from the second on, the first
// moving only half its bytes; with `ItselfOnly` the run may make no file beside the
// output, which it then writes itself. A rewrite counts its writes from the rename that
// gives the finished copy its kept name (before that the stream wrote the copy).
const char* OutputWrites = "";
bool ItselfOnly = false;
bool Armed = false;
int WritesSeen = 0;

int FailOutputWrites(HostOp op, const char* path) {
  if (op == HostOp::Create && ItselfOnly && std::strstr(path, ".VEK$") != nullptr) return EACCES;
  if (op == HostOp::Rename) Armed = true;
  if (op != HostOp::Write || std::strcmp(BaseName(path), OutputWrites) != 0 || !Armed) return 0;
  return ++WritesSeen == 1 ? HostShortTransfer : ENOSPC;
}

// A file of several names whose rewrite stops part-way: the run says where the sorted
// lines are, in the copy it keeps beside the file.
TEST(FailedRewrite, NamesTheCopyThatHoldsTheSortedLines) {
  TempDir dir;
  WriteFile(dir.File("IN"), Crlf({"b", "c", "a"}));
  ASSERT_TRUE(testsupport::HardLink(dir.File("IN"), dir.File("LINK")));
  OutputWrites = "IN";
  ItselfOnly = false;
  Armed = false;
  WritesSeen = 0;
  Outcome r = RunInProcess({"IN", "IN"}, FailOutputWrites);
  EXPECT_EQ(r.ExitCode, 16);
  std::string kept = ".IN.VEK$" + std::to_string(testsupport::ThisProcessId()) + ".KEPT";
  EXPECT_EQ(AfterBanner(r.Stderr), "\aUnable to write output-file\r\nThe sorted lines are kept in " + kept + "\r\n");
  EXPECT_EQ(ReadFile(dir.File(kept)), Crlf({"a", "b", "c"}) + "\x1A");
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{kept, "IN", "LINK"}));
}

// A file written itself that a write fails is left empty, under either line end.
TEST(FailedWriteItself, LeavesTheFileEmpty) {
  for (const char* eol : {"CRLF", "LF"}) {
    TempDir dir;
    WriteFile(dir.File("IN"), Crlf({"b", "c", "a"}));
    WriteFile(dir.File("OUT"), "old\r\n");
    setenv("VEKEOL", eol, 1);
    OutputWrites = "OUT";
    ItselfOnly = true;
    Armed = true;
    WritesSeen = 0;
    Outcome r = RunInProcess({"IN", "OUT"}, FailOutputWrites);
    unsetenv("VEKEOL");
    EXPECT_EQ(r.ExitCode, 16) << eol;
    EXPECT_NE(r.Stderr.find("\aUnable to write output-file"), std::string::npos) << eol << r.Stderr;
    EXPECT_EQ(WritesSeen, 2) << eol << ": half the text went to the file, then a write failed";
    EXPECT_EQ(ReadFile(dir.File("OUT")), "") << eol;
    EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"IN", "OUT"})) << eol;
  }
  SetLineEnds(LineEnds::CrLf);
}

// A file written itself by a sort that fails while it delivers (a work file cannot be
// read in the last merge) never gets the Ctrl-Z that says the text is complete, not even
// for the moment before the way out empties it.
std::string OutputAtItsClose;

int FailMergeWhileWritingItself(HostOp op, const char* path) {
  if (op == HostOp::Create && std::strstr(path, ".OUT.VEK$") != nullptr) return EACCES;
  if ((op == HostOp::Create || op == HostOp::Open) && std::strcmp(BaseName(path), "OUT") == 0) Armed = true;
  if (op == HostOp::Read && Armed && std::strstr(path, "VEK$$") != nullptr) return EIO;
  if (op == HostOp::Close && std::strcmp(BaseName(path), "OUT") == 0) OutputAtItsClose = ReadFile(path);
  return 0;
}

TEST(FailedWriteItself, NeverEndsTheTextOfASortThatFailed) {
  TempDir dir;
  WriteFile(dir.File("IN"), Crlf(testsupport::Numbered(3000, 9)));
  WriteFile(dir.File("OUT"), "old\r\n");
  setenv("VEKHEAP", "200000", 1);
  Armed = false;
  OutputAtItsClose = "-";
  Outcome r = RunInProcess({"IN", "OUT", "/E"}, FailMergeWhileWritingItself);
  unsetenv("VEKHEAP");
  EXPECT_EQ(r.ExitCode, 16);
  EXPECT_EQ(AfterBanner(r.Stderr), "\aI/O error occurred\r\n");
  ASSERT_NE(OutputAtItsClose, "-") << "the output was closed";
  EXPECT_EQ(OutputAtItsClose.find('\x1A'), std::string::npos);
  EXPECT_EQ(ReadFile(dir.File("OUT")), "");
}

}  // namespace

namespace {
// ---- work files that fail ----------------------------------------------------------------
// A work file that cannot be made, written or closed while the input is read fails the
// sort as any failed work-file write does: "I/O error occurred", whether the host
// reported a failure of the disk (a critical error) or a plain one, and nothing is left.
// A consumed run that cannot be deleted costs nothing: it goes at the end of the sort.

struct WorkFault {
  HostOp Op;
  const char* Name;  // the work file's name, or the marker's start
  int Nth;           // the nth such step fails
  int Errno;
};
WorkFault Failing;

int FailWorkFileStep(HostOp op, const char* path) {
  const char* base = BaseName(path);
  if (op != Failing.Op) return 0;
  if (Failing.Name[0] == '.' && std::strncmp(base, Failing.Name, std::strlen(Failing.Name)) != 0) return 0;
  // A step by name sees the host's name; a step on an open file the name the sort gave
  // it (the prefix and the run number).
  std::string shown = testsupport::ShownRunName(base);
  std::string dosName = Failing.Name;
  if (size_t star = dosName.find("-*-"); star != std::string::npos) dosName.erase(star, 3);
  if (Failing.Name[0] != '.' && shown != Failing.Name && base != dosName) return 0;
  return --Failing.Nth == 0 ? Failing.Errno : 0;
}

struct WorkFaultCase {
  const char* name;
  WorkFault fault;
  int exitCode;
  const char* message;  // after the banner; "" for a good run
  friend std::ostream& operator<<(std::ostream& os, const WorkFaultCase& c) { return os << c.name; }
};

class WorkFileFault : public ::testing::TestWithParam<WorkFaultCase> {};

TEST_P(WorkFileFault, EndsAsAFailedWorkFileWriteAndLeavesNothing) {
  TempDir dir;
  std::vector<std::string> lines = testsupport::Numbered(3000, 7);  // six runs under the heap below
  WriteFile(dir.File("IN"), Crlf(lines));
  Failing = GetParam().fault;
  setenv("VEKHEAP", "200000", 1);
  Outcome r = RunInProcess({"IN", "OUT", "/E"}, FailWorkFileStep);
  unsetenv("VEKHEAP");
  EXPECT_LE(Failing.Nth, 0) << "the step never came";
  EXPECT_EQ(r.ExitCode, GetParam().exitCode) << r.Stderr;
  if (GetParam().exitCode == 0) {
    EXPECT_EQ(ReadFile(dir.File("OUT")), testsupport::SortedText(lines));
    EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"IN", "OUT"}));
  } else {
    EXPECT_EQ(AfterBanner(r.Stderr), "\a" + std::string(GetParam().message) + "\r\n");
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"IN"});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WorkFileFault,
    ::testing::Values(
        WorkFaultCase{"RunCannotBeMade", {HostOp::Create, "VEK$$-*-2", 1, EACCES}, 16, "I/O error occurred"},
        WorkFaultCase{"RunOnADiskThatFails", {HostOp::Create, "VEK$$-*-2", 1, EIO}, 16, "I/O error occurred"},
        WorkFaultCase{"RunOnAReadOnlyDisk", {HostOp::Create, "VEK$$-*-1", 1, EROFS}, 16, "I/O error occurred"},
        WorkFaultCase{"RunWriteFails", {HostOp::Write, "VEK$$-*-2", 1, EIO}, 16, "I/O error occurred"},
        WorkFaultCase{"RunWriteOnAFullDisk", {HostOp::Write, "VEK$$-*-1", 1, ENOSPC}, 16, "I/O error occurred"},
        WorkFaultCase{"RunCloseFails", {HostOp::Close, "VEK$$-*-1", 1, EIO}, 16, "I/O error occurred"},
        WorkFaultCase{"MarkerCannotBeWritten", {HostOp::Write, ".VEK$$-", 1, EIO}, 16, "I/O error occurred"},
        WorkFaultCase{"ConsumedRunCannotBeDeleted", {HostOp::Erase, "VEK$$-*-1", 1, EIO}, 0, ""}),
    [](const auto& p) { return std::string(p.param.name); });

// The work files a run makes, opens and deletes, in order: the schedule of runs and
// merges, which work on the speed of the work files must not change.
std::string WorkFileSteps;

int LogWorkFileSteps(HostOp op, const char* path) {
  // Logged as the run numbers they are, whatever the sort's own part of the names.
  std::string shown = testsupport::ShownRunName(BaseName(path));
  if (shown.rfind("VEK$$-*-", 0) != 0 || shown.size() == 8 || shown[8] < '1' || shown[8] > '9') return 0;
  const char* what = op == HostOp::Create ? "create " : op == HostOp::Open ? "open " : op == HostOp::Erase ? "delete " : nullptr;
  if (what != nullptr) WorkFileSteps += std::string(what) + "VEK$$" + shown.substr(8) + "\n";
  return 0;
}

struct ScheduleCase {
  const char* name;
  const char* ems;       // VEKEMS
  const char* recorded;  // the recorded steps, in tests/e2e/data
  friend std::ostream& operator<<(std::ostream& os, const ScheduleCase& c) { return os << c.name; }
};

class WorkFileSchedule : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(WorkFileSchedule, IsTheRecordedOne) {
  TempDir dir;
  std::string input = ReadFile(std::string(VEK_SOURCE_DIR) + "/tests/e2e/data/golden_cases.txt");
  WriteFile(dir.File("IN"), input);
  setenv("VEKHEAP", "150000", 1);
  setenv("VEKEMS", GetParam().ems, 1);
  WorkFileSteps.clear();
  Outcome r = RunInProcess({"IN", "OUT", "/C"}, LogWorkFileSteps);
  unsetenv("VEKHEAP");
  unsetenv("VEKEMS");
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  std::string recorded = std::string(VEK_SOURCE_DIR) + "/tests/e2e/data/" + GetParam().recorded;
  if (std::getenv("VEK_RECORD_SCHEDULE") != nullptr) WriteFile(recorded, WorkFileSteps);
  EXPECT_EQ(WorkFileSteps, ReadFile(recorded));
}

INSTANTIATE_TEST_SUITE_P(Runs, WorkFileSchedule,
                         ::testing::Values(ScheduleCase{"OnDisk", "0", "schedule_disk.txt"},
                                           ScheduleCase{"PartlyInEms", "12", "schedule_ems.txt"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
