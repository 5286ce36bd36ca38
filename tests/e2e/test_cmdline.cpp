// The command line seen from outside: every argument error ends the run with its
// message, in the order the arguments are tested; switches and keys change the order
// of the output; the trial report and the statistics show their figures.
#include <gtest/gtest.h>

#include <algorithm>

#include <ostream>

#include <sys/stat.h>

#include <string>
#include <thread>
#include <chrono>
#include <cstdio>
#include <vector>

#include "support/testsupport.h"

namespace {

using testsupport::AfterBanner;
using testsupport::Crlf;
using testsupport::ListDir;
using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::RunVek;
using testsupport::TempDir;
using testsupport::WriteFile;



struct ArgErrorCase {
  const char* name;
  std::vector<std::string> args;
  std::string message;
  friend std::ostream& operator<<(std::ostream& os, const ArgErrorCase& c) { return os << c.name; }
};

class ArgumentError : public ::testing::TestWithParam<ArgErrorCase> {
 protected:
  TempDir dir;
};

TEST_P(ArgumentError, EndsWithItsMessage) {
  WriteFile(dir.File("IN"), Crlf({"b", "a"}));
  RunResult r = RunVek(GetParam().args, dir.Path(), Crlf({"x"}));
  EXPECT_EQ(r.ExitCode, 16);
  EXPECT_EQ(r.Stdout, "");
  EXPECT_EQ(AfterBanner(r.Stderr), "\a" + GetParam().message + "\r\n");
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"IN"});
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ArgumentError,
    ::testing::Values(
        ArgErrorCase{"OverlappingKeys", {"+1:3", "+3:2"}, "Overlapping SORT-keys !"},
        ArgErrorCase{"KeyPast254", {"+1:255"}, "SORT-key out of bounds !"},
        ArgErrorCase{"KeyPast254Late", {"+200:56"}, "SORT-key out of bounds !"},
        ArgErrorCase{"StartZero", {"+0:5"}, "SORT-key out of bounds !"},
        ArgErrorCase{"RangeWraps", {"+65535:2"}, "SORT-key out of bounds !"},
        ArgErrorCase{"NoColon", {"-5"}, "Invalid SORT-key !"},
        ArgErrorCase{"ColonFirst", {"+:5"}, "Invalid SORT-key !"},
        ArgErrorCase{"NothingAfterColon", {"+5:"}, "Invalid SORT-key !"},
        ArgErrorCase{"StartNotNumber", {"+A:5"}, "SORT-key not num. !"},
        ArgErrorCase{"LengthNotNumber", {"+5:X"}, "SORT-key not num. !"},
        ArgErrorCase{"KeyAfterReverse", {"/R", "+1:5"}, "Invalid combination /R, /+ and sortkey !"},
        ArgErrorCase{"ReverseAfterKey", {"+1:5", "/R"}, "Overlapping SORT-keys !"},
        ArgErrorCase{"ReverseTwice", {"/R", "/R"}, "Overlapping SORT-keys !"},
        ArgErrorCase{"ReverseAfterName", {"in", "/R"}, "Invalid combination filenames and /R !"},
        ArgErrorCase{"NameAfterReverse", {"/R", "in"}, "Invalid combination /R, /+ and filename(s) !"},
        ArgErrorCase{"StartAfterName", {"in", "/+5"}, "Invalid combination filenames and /+ !"},
        ArgErrorCase{"NameAfterStart", {"/+5", "in"}, "Invalid combination /R, /+ and filename(s) !"},
        ArgErrorCase{"StartNotNumber2", {"/+X"}, "/+ not numeric !"},
        ArgErrorCase{"StartColumnZero", {"/+0"}, "SORT-key out of bounds !"},
        ArgErrorCase{"StartColumnPast255", {"/+256"}, "SORT-key out of bounds !"},
        ArgErrorCase{"ThirdName", {"a.txt", "b.txt", "c.txt"}, "Unknown parameter detected <C.TXT> !"},
        ArgErrorCase{"FirstErrorWins", {"+5", "/R", "+1:3", "+3:2"}, "Invalid SORT-key !"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Arguments, FiftyKeysAreAcceptedAndTheFiftyFirstIsNot) {
  TempDir dir;
  WriteFile(dir.File("IN"), Crlf({"b", "a"}));
  std::vector<std::string> args = {"IN", "OUT"};
  for (int k = 1; k <= 50; ++k) args.push_back("+" + std::to_string(k) + ":1");
  RunResult ok = RunVek(args, dir.Path());
  EXPECT_EQ(ok.ExitCode, 0) << ok.Stderr;
  args.push_back("+51:1");
  RunResult r = RunVek(args, dir.Path());
  EXPECT_EQ(r.ExitCode, 16);
  EXPECT_EQ(AfterBanner(r.Stderr), "\aToo many SORT-keys !\r\n");
}

struct OrderCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> input;
  std::vector<std::string> output;
  friend std::ostream& operator<<(std::ostream& os, const OrderCase& c) { return os << c.name; }
};

class SwitchOrder : public ::testing::TestWithParam<OrderCase> {
 protected:
  TempDir dir;
};

TEST_P(SwitchOrder, SortsAsTheArgumentsSay) {
  RunResult r = RunVek(GetParam().args, dir.Path(), Crlf(GetParam().input));
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(r.Stdout, Crlf(GetParam().output) + "\x1A");
  EXPECT_TRUE(ListDir(dir.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Switches, SwitchOrder,
    ::testing::Values(
        OrderCase{"WholeLine", {}, {"b", "B", "a"}, {"B", "a", "b"}},
        OrderCase{"IgnoreCase", {"/c"}, {"b", "C", "a"}, {"a", "b", "C"}},
        OrderCase{"Reverse", {"/r"}, {"a", "c", "b"}, {"c", "b", "a"}},
        OrderCase{"StartColumn", {"/+3"}, {"xxb", "yya", "zzc"}, {"yya", "xxb", "zzc"}},
        OrderCase{"ReverseFromColumn", {"/+3", "/R"}, {"xxb", "yya", "zzc"}, {"zzc", "xxb", "yya"}},
        OrderCase{"TwoKeys", {"+10:5", "-1:3"},
                  {"aaa......zzzzz", "bbb......zzzzz", "ccc......aaaaa"},
                  {"ccc......aaaaa", "bbb......zzzzz", "aaa......zzzzz"}},
        OrderCase{"DescendingTiesAscending", {"-1:1"}, {"b2", "b1", "a9"}, {"b1", "b2", "a9"}},
        OrderCase{"EmptyArgumentIgnored", {""}, {"b", "a"}, {"a", "b"}},
        OrderCase{"NoEms", {"/E"}, {"b", "a"}, {"a", "b"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Arguments, NamesAreFoundWhateverTheirCaseAndMadeAsTyped) {
  TempDir dir;
  WriteFile(dir.File("IN.TXT"), Crlf({"b", "a"}));
  RunResult r = RunVek({"in.txt", "out.txt"}, dir.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(ReadFile(dir.File("out.txt")), Crlf({"a", "b"}) + "\x1A");
  // The reports show the names upper-cased, as the command line takes them.
  EXPECT_NE(r.Stderr.find("Input  filename         : IN.TXT\r\n"), std::string::npos);
  EXPECT_NE(r.Stderr.find("Output filename         : OUT.TXT\r\n"), std::string::npos);
}

TEST(Arguments, FileNameWithBlanksIsOneArgument) {
  TempDir dir;
  WriteFile(dir.File("MY DATA"), Crlf({"b", "a"}));
  RunResult r = RunVek({"my data", "sorted file"}, dir.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(ReadFile(dir.File("sorted file")), Crlf({"a", "b"}) + "\x1A");
}

// ---- where the work files go -----------------------------------------------------------

// VEKTMP or /T, and the first work file a run that needs work files makes: the run,
// held as its merge opens that file, shows where it puts them (the directory and the
// prefix, then the run's own part, shown as "*", and the run number).
struct WorkPlaceCase {
  const char* name;
  std::string vektmp;             // "" unset; a leading '@' stands for the run's directory
  std::vector<std::string> args;  // after "IN", "OUT" and "/E"
  std::string firstWorkFile;      // inside the run's directory, as ListDir shows it
  friend std::ostream& operator<<(std::ostream& os, const WorkPlaceCase& c) { return os << c.name; }
};

class WorkPlace : public ::testing::TestWithParam<WorkPlaceCase> {
 protected:
  TempDir dir;
  std::vector<std::string> lines = testsupport::Numbered(3000, 4);  // several runs below
  RunResult Run() {
    const WorkPlaceCase& c = GetParam();
    std::vector<std::string> env = {"VEKHEAP=200000"};
    if (!c.vektmp.empty()) env.push_back("VEKTMP=" + (c.vektmp[0] == '@' ? dir.Path() + c.vektmp.substr(1) : c.vektmp));
    std::vector<std::string> args = {"IN", "OUT", "/E"};
    for (const std::string& a : c.args) args.push_back(a.rfind("/T@", 0) == 0 ? "/T" + dir.Path() + a.substr(3) : a);
    return RunVek(args, dir.Path(), "", env);
  }
  // The same run by the sweep runner, held at the first open of a work file (a step whose
  // path holds `part`) until `flag` exists; it makes `flag`.held when it gets there.
  testsupport::Background StartHeld(const std::string& part, const std::string& flag) {
    const WorkPlaceCase& c = GetParam();
    std::vector<std::string> env = {"VEKHEAP=200000", "VEK_SWEEP_HOLD=Open " + part + " " + flag};
    if (!c.vektmp.empty()) env.push_back("VEKTMP=" + (c.vektmp[0] == '@' ? dir.Path() + c.vektmp.substr(1) : c.vektmp));
    std::vector<std::string> argv = {VEK_SWEEP_RUNNER, "IN", "OUT", "/E"};
    for (const std::string& a : c.args) argv.push_back(a.rfind("/T@", 0) == 0 ? "/T" + dir.Path() + a.substr(3) : a);
    return testsupport::StartInBackground(argv, dir.Path(), env, -1, -1, -1);
  }
};

TEST_P(WorkPlace, WorkFilesGoWhereTheSettingSays) {
  ASSERT_TRUE(testsupport::MakeDir(dir.File("w")));
  WriteFile(dir.File("IN"), Crlf(lines));
  WriteFile(dir.File("OUT"), "old\r\n");
  const std::string& first = GetParam().firstWorkFile;
  size_t slash = first.rfind('/');
  std::string where = slash == std::string::npos ? "" : first.substr(0, slash);
  std::string shown = first.substr(slash == std::string::npos ? 0 : slash + 1);
  // What the step's path holds: the prefix and the mark after it (with the directory's
  // last part and the host's separator before an empty prefix).
  std::string part = shown.substr(0, shown.find("-*-")) + "-";
#if defined(_WIN32)
  if (part == "-") part = where + "\\-";
#else
  if (part == "-") part = where + "/-";
#endif
  std::string flag = testsupport::NewTempFile();
  std::remove(flag.c_str());
  testsupport::Background run = StartHeld(part, flag);
  bool held = false;
  for (int i = 0; i < 4000 && !(held = testsupport::FileExists(flag + ".held")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::vector<std::string> seen = ListDir(where.empty() ? dir.Path() : dir.File(where));
  WriteFile(flag, "");
  EXPECT_TRUE(held) << "the run never opened a work file by " << part;
  EXPECT_NE(std::find(seen.begin(), seen.end(), shown), seen.end()) << "not in " << where << ": " << shown;
  EXPECT_EQ(testsupport::WaitForExit(run), 0);
  std::remove(flag.c_str());
  std::remove((flag + ".held").c_str());
  // The run sorts, and leaves nothing behind, there or here.
  EXPECT_EQ(ReadFile(dir.File("OUT")), testsupport::SortedText(lines));
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"IN", "OUT", "w"}));
  EXPECT_TRUE(ListDir(dir.File("w")).empty());
  RunResult r = Run();
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(ReadFile(dir.File("OUT")), testsupport::SortedText(lines));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, WorkPlace,
    ::testing::Values(
        // More than five characters with a separator: the directory whole, and the
        // prefix VEK$$ where nothing follows its last separator.
        WorkPlaceCase{"DirectoryKeptWhole", "@/w/", {}, "w/VEK$$-*-1"},
        WorkPlaceCase{"DirectoryAndPrefixCutToFive", "w/abcdefgh", {}, "w/abcde-*-1"},
        WorkPlaceCase{"BackslashSeparates", "w\\abcdefgh", {}, "w/abcde-*-1"},
        WorkPlaceCase{"SwitchNamesADirectory", "", {"/T@/w/x"}, "w/X-*-1"},
        WorkPlaceCase{"SwitchDirectoryAndPrefix", "", {"/Tw/sortrun"}, "w/SORTR-*-1"},
        WorkPlaceCase{"SwitchWinsOverTheSetting", "w/abcdefgh", {"/Tw/xyzxyz"}, "w/XYZXY-*-1"},
        // Five characters or less, or no separator: the prefix, as it always was.
        WorkPlaceCase{"ShortWithASeparator", "w/T", {}, "w/T-*-1"},
        WorkPlaceCase{"ShortSwitchWithASeparator", "", {"/Tw/x"}, "w/X-*-1"},
        WorkPlaceCase{"ShortEndingInASeparator", "w/", {}, "w/-*-1"},
        WorkPlaceCase{"NoSeparator", "abcdefg", {}, "abcde-*-1"}),
    [](const auto& p) { return std::string(p.param.name); });

// A directory that is not there, or whose work files' names would not fit a name of 79
// characters (cut, they would be other files): the run ends as for any work file that
// cannot be made, and neither output is touched.
TEST(WorkPlace, AMissingOrTooLongDirectoryFailsTheRunAndTouchesNothing) {
  TempDir dir;
  std::string longDir;
  while (longDir.size() < 78) {  // with "x1", past 79
    longDir += std::string(35, 'd') + "/";
    ASSERT_TRUE(testsupport::MakeDir(dir.File(longDir)));
  }
  std::vector<std::string> lines = testsupport::Numbered(3000, 5);
  WriteFile(dir.File("IN"), Crlf(lines));
  for (const std::string& vektmp : {dir.Path() + "/nonexist/dir/", std::string("nonexist/abcdefg"), longDir + "x"}) {
    SCOPED_TRACE(vektmp);
    WriteFile(dir.File("OUT"), "old\r\n");
    std::vector<std::string> env = {"VEKHEAP=200000", "VEKTMP=" + vektmp};
    RunResult named = RunVek({"IN", "OUT", "/E"}, dir.Path(), "", env);
    EXPECT_EQ(named.ExitCode, 16);
    EXPECT_EQ(AfterBanner(named.Stderr), "\aI/O error occurred\r\n");
    EXPECT_EQ(ReadFile(dir.File("OUT")), "old\r\n");
    RunResult filter = RunVek({"/E"}, dir.Path(), Crlf(lines), env);
    EXPECT_EQ(filter.ExitCode, 16);
    EXPECT_EQ(filter.Stdout, "");
    EXPECT_EQ(AfterBanner(filter.Stderr), "\aI/O error occurred\r\n");
    EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"IN", "OUT", longDir.substr(0, 35)}));
    EXPECT_TRUE(ListDir(dir.File(longDir)).empty());
    // A sort that needs no work file does not look for the directory.
    RunResult small = RunVek({"/E"}, dir.Path(), Crlf({"b", "a"}), env);
    EXPECT_EQ(small.ExitCode, 0) << small.Stderr;
    EXPECT_EQ(small.Stdout, Crlf({"a", "b"}) + "\x1A");
  }
}

TEST(Reports, TrialReportForStandardInput) {
  TempDir dir;
  RunResult r = RunVek({"/I", "/E"}, dir.Path(), Crlf({"b", "a", "c"}));
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(r.Stdout, "");
  std::string expected =
      "\r\n"
      "Information on sort for file : <Redirected\r\n"
      "\r\n"
      "EMS         needed in 16K-pages :          0\r\n"
      "Diskspace   needed in bytes     :          0\r\n"
      "Filehandles needed (max)        :          2\r\n"
      "Max num. of records in mem.     :          3\r\n"
      "Bytes used for input  buffers   :          0\r\n"
      "Bytes used for output buffers   :      65521\r\n"
      "Incore sort                     :        Yes\r\n"
      "Sort result                     :    Success\r\n";
  EXPECT_EQ(AfterBanner(r.Stderr), expected);
  EXPECT_TRUE(ListDir(dir.Path()).empty());
}

TEST(Reports, TrialReportShowsNamedInputInFull) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.File("SUB").c_str(), 0700), 0);
  WriteFile(dir.File("SUB/IN"), Crlf({"b"}));
  RunResult r = RunVek({"sub\\in", "/I", "/E"}, dir.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_NE(r.Stderr.find("Information on sort for file : SUB\\IN\r\n"), std::string::npos);
}

// The trial plans with the memory the sort itself would have: the heap less what the
// front end keeps. 3,000 records of 256 bytes fit in the default heap, not in 400,000.
TEST(Reports, TrialReportPlansWithTheSortsOwnMemory) {
  TempDir dir;
  std::string in;
  for (int i = 0; i < 3000; ++i) in += "line\r\n";
  WriteFile(dir.File("IN"), in);
  RunResult small = RunVek({"IN", "/I", "/E"}, dir.Path(), "", {"VEKHEAP=400000"});
  ASSERT_EQ(small.ExitCode, 0) << small.Stderr;
  EXPECT_NE(small.Stderr.find("Incore sort                     :         No\r\n"), std::string::npos);
  EXPECT_NE(small.Stderr.find("Sort result                     :    Success\r\n"), std::string::npos);
  RunResult large = RunVek({"IN", "/I", "/E"}, dir.Path());
  ASSERT_EQ(large.ExitCode, 0) << large.Stderr;
  EXPECT_NE(large.Stderr.find("Incore sort                     :        Yes\r\n"), std::string::npos);
}

TEST(Reports, TrialReportOfEmptyInput) {
  TempDir dir;
  RunResult r = RunVek({"/I"}, dir.Path(), "");
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_NE(r.Stderr.find("Max num. of records in mem.     :          0\r\n"), std::string::npos);
  EXPECT_NE(r.Stderr.find("Diskspace   needed in bytes     :          0\r\n"), std::string::npos);
  EXPECT_NE(r.Stderr.find("Incore sort                     :        Yes\r\n"), std::string::npos);
  EXPECT_NE(r.Stderr.find("Sort result                     :    Success\r\n"), std::string::npos);
}

TEST(Reports, StatisticsOfAFilterRun) {
  TempDir dir;
  RunResult r = RunVek({}, dir.Path(), Crlf({"b", "a"}));
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  std::string stats = AfterBanner(r.Stderr);
  EXPECT_EQ(stats.substr(0, 2), "\r\n");
  EXPECT_NE(stats.find("\r\nInput  filename         : <Redirected\r\n"), std::string::npos);
  EXPECT_NE(stats.find("\r\nInput  filesize         : 6\r\n\r\n"), std::string::npos);
  EXPECT_NE(stats.find("\r\nMemory available to sort: "), std::string::npos);
  EXPECT_NE(stats.find("\r\nNumber of records sorted: 2\r\n\r\n"), std::string::npos);
  EXPECT_NE(stats.find("\r\nOutput filename         : >Redirected\r\n"), std::string::npos);
  EXPECT_NE(stats.find("\r\nSort elapsed time       : 00:00:0"), std::string::npos);
}

TEST(Reports, StatisticsShowTheFileNamePartOnly) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.File("D").c_str(), 0700), 0);
  WriteFile(dir.File("D/IN.TXT"), Crlf({"b", "a"}));
  RunResult r = RunVek({"d\\in.txt", "d\\out.txt"}, dir.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_NE(r.Stderr.find("Input  filename         : IN.TXT\r\n"), std::string::npos);
  EXPECT_NE(r.Stderr.find("Output filename         : OUT.TXT\r\n"), std::string::npos);
}

TEST(Reports, StatisticsWhenNothingWasSorted) {
  TempDir dir;
  WriteFile(dir.File("EMPTY"), "");
  RunResult r = RunVek({"EMPTY", "OUT"}, dir.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_NE(r.Stderr.find("Input  filesize         : 0\r\n"), std::string::npos);
  EXPECT_NE(r.Stderr.find("Number of records sorted: 0\r\n"), std::string::npos);
  EXPECT_NE(r.Stderr.find("Sort elapsed time       : 00:00:00\r\n"), std::string::npos);
}

}  // namespace

namespace {

// --help and --version as a first argument: on standard output, exit code 0, nothing
// on the error stream (no banner) and no file made; anywhere else they are arguments.
TEST(LinuxAnswers, HelpIsTheUsageTextTheSettingsAndThePointerToTheManual) {
  TempDir dir;
  RunResult r = RunVek({"--help", "in.txt", "/R"}, dir.Path());
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Stderr, "");
  RunResult usage = RunVek({"/?"}, dir.Path());
  std::string usageText = AfterBanner(usage.Stderr);
  EXPECT_EQ(r.Stdout,
            usageText +
                "\r\n"
                "Environment:\r\n"
                "VEKHEAP      bytes of memory for the sort, 1024 to 2147483647 (default 33554432)\r\n"
                "VEKEMS       16 KB pages of expanded memory, 0 to 65535 (default 2048; 0: none)\r\n"
                "VEKTMP       the work files: [directory/]prefix of up to 5 (default VEK$$)\r\n"
                "VEKEOL       CRLF (the default) or LF: the line ends read and written\r\n"
                "VEKPROGRESS  0: no progress line on a terminal\r\n"
                "\r\n"
                "More in the manual: man vek\r\n");
  EXPECT_TRUE(testsupport::ListDir(dir.Path()).empty());
}

TEST(LinuxAnswers, VersionIsOneLineWithTheLicence) {
  TempDir dir;
  RunResult r = RunVek({"--version"}, dir.Path());
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Stderr, "");
  EXPECT_EQ(r.Stdout.rfind("vek 4.02 (MIT licence", 0), 0u) << r.Stdout;
  EXPECT_EQ(std::count(r.Stdout.begin(), r.Stdout.end(), '\n'), 1);
}

TEST(LinuxAnswers, NotFirstTheyAreArgumentsAsBefore) {
  TempDir dir;
  RunResult r = RunVek({"/?", "--help"}, dir.Path());
  EXPECT_EQ(r.ExitCode, 8);
  RunResult key = RunVek({"in.txt", "--version"}, dir.Path());
  EXPECT_EQ(key.ExitCode, 16);
  EXPECT_EQ(AfterBanner(key.Stderr), "\aInvalid SORT-key !\r\n");
}

}  // namespace
