// End-to-end runs of the built program in a fresh directory: what reaches standard
// output and the error stream, the exit code, and the files left behind.
#include <gtest/gtest.h>

#include <ostream>

#include <stdlib.h>
#include <sys/stat.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <string>
#include <vector>

#include "support/testsupport.h"

using testsupport::AfterBanner;
using testsupport::Crlf;
using testsupport::FileExists;
using testsupport::ListDir;
using testsupport::ReadFile;
using testsupport::RunProgram;
using testsupport::RunResult;
using testsupport::RunVek;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// One byte, 1Ah, kept apart from the expected lines because it follows the last CR LF of DOS
// output. Under VEKEOL=LF the expected output has none.
const std::string Ctrl_Z = "\x1A";

// The four banner lines, built here from their description rather than copied.
std::string Banner() {
  // Ten bytes: a vertical edge, then three each of the light, medium and dark shades of code page
  // 437. The right side mirrors it.
  std::string left = "\xB3\xB0\xB0\xB0\xB1\xB1\xB1\xB2\xB2\xB2";
  std::string right = "\xB2\xB2\xB2\xB1\xB1\xB1\xB0\xB0\xB0\xB3";
  std::string top = "\xD5" + std::string(76, '\xCD') + "\xB8\r\n";
  // The title text is 14 characters and its padding 44, so with ten bytes on either side the line
  // is 78 wide, the same as the edge line (1 + 76 + 1). CR LF makes each 80 bytes, and a change to
  // the title has to be balanced in the padding.
  std::string title = " VEK  V 4.02  " + std::string(44, ' ');
  std::string bottom = "\xD4" + std::string(76, '\xCD') + "\xBE\r\n";
  // The result is the first two lines, 160 bytes, so callers compare it with a prefix of the error
  // stream and never with the whole.
  return top + left + title + right + "\r\n";  // the notice line and bottom follow
}


// BEL comes first, CR LF last. Tests compare this with everything after the banner, so statistics
// or a second message would fail them too.
std::string ErrorLine(const std::string& message) { return "\a" + message + "\r\n"; }


// A new fixture object is made for each test, so each starts in its own empty directory. Run makes
// that directory the current one, which lets arguments be bare names and lets Files show whatever
// a run left behind.
class VekRun : public ::testing::Test {
 protected:
  TempDir dir;
  RunResult Run(const std::vector<std::string>& args, const std::string& in = "",
                const std::vector<std::string>& env = {}) {
    return RunVek(args, dir.Path(), in, env);
  }
  std::vector<std::string> Files() { return ListDir(dir.Path()); }
};

// Order is by byte value: 'B' (42h) comes before 'a' (61h), so Banana leads. Both lines "apple"
// must come out, since equal lines are not merged into one.
TEST_F(VekRun, SortsNamedFileOnWholeLine) {
  WriteFile(dir.File("in.txt"), Crlf({"pear", "apple", "Banana", "fig", "apple"}));
  RunResult r = Run({"in.txt", "out.txt"});
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(r.Stdout, "");
  EXPECT_EQ(r.Stderr.substr(0, Banner().size()), Banner());
  EXPECT_EQ(ReadFile(dir.File("out.txt")), Crlf({"Banana", "apple", "apple", "fig", "pear"}) + Ctrl_Z);
  // The output is created under the name as it was typed.
  EXPECT_EQ(Files(), (std::vector<std::string>{"in.txt", "out.txt"}));
}

TEST_F(VekRun, BannerIsFourFramedLines) {
  WriteFile(dir.File("IN"), Crlf({"b", "a"}));
  RunResult r = Run({"IN", "OUT"});
  ASSERT_EQ(r.ExitCode, 0);
  // Four lines of 80 bytes, CR LF included. Line n starts at n * 80 and its CR LF is at n * 80 +
  // 78, for example 238 for the third line.
  std::string banner = r.Stderr.substr(0, 4 * 80);
  for (int line = 0; line < 4; ++line) {
    EXPECT_EQ(banner.substr(line * 80 + 78, 2), "\r\n") << "line " << line;
  }
  EXPECT_EQ(banner.substr(0, Banner().size()), Banner());
  // The third line starts at byte 160. Its right frame is ten bytes ending just before the CR LF
  // at 238, hence 228. The text between the frames is left unchecked.
  EXPECT_EQ(banner.substr(160, 10), "\xB3\xB0\xB0\xB0\xB1\xB1\xB1\xB2\xB2\xB2");
  EXPECT_EQ(banner.substr(228, 10), "\xB2\xB2\xB2\xB1\xB1\xB1\xB0\xB0\xB0\xB3");
  EXPECT_EQ(banner.substr(240, 80), "\xD4" + std::string(76, '\xCD') + "\xBE\r\n");
}

// The line model of the input: CR ends a line, a LF right after it belongs to it, a LF
// elsewhere is data, 255 characters are kept, Ctrl-Z ends the text, a last line
// without CR counts.
struct LineModelCase {
  // The output is given without the closing Ctrl-Z, which the test adds for every case.
  const char* name;
  std::string input;
  std::string output;
  friend std::ostream& operator<<(std::ostream& os, const LineModelCase& c) { return os << c.name; }
};

// VekRun already derives from testing::Test, so the parameter comes through WithParamInterface.
// TestWithParam would bring in a second Test base and make the class ambiguous.
class LineModel : public VekRun, public ::testing::WithParamInterface<LineModelCase> {};

TEST_P(LineModel, SortsLinesAsRead) {
  WriteFile(dir.File("IN"), GetParam().input);
  RunResult r = Run({"IN", "OUT"});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(ReadFile(dir.File("OUT")), GetParam().output + Ctrl_Z);
}

// In CtrlZEndsText the literal is split after \x1A because a hex escape takes every hex digit that
// follows, and the 'a' would become part of it. LfOnlyIsOneLine gets a CR LF after its data, as
// its LFs end nothing. In BytesCompareUnsigned 82h must follow 'z' (7Ah); compared as signed
// characters it would be -126 and come first.
INSTANTIATE_TEST_SUITE_P(
    Inputs, LineModel,
    ::testing::Values(
        LineModelCase{"LastLineWithoutCr", "b\r\na", Crlf({"a", "b"})},
        LineModelCase{"BareCrEnds", "b\ra\r", Crlf({"a", "b"})},
        LineModelCase{"LfOnlyIsOneLine", "b\na\n", "b\na\n\r\n"},
        LineModelCase{"CtrlZEndsText", "c\r\nb\x1A" "a\r\n", Crlf({"b", "c"})},
        LineModelCase{"EmptyLinesFirst", "b\r\n\r\na\r\n", Crlf({"", "a", "b"})},
        LineModelCase{"LongLineCutTo255", std::string(300, 'x') + "\r\nw\r\n",
                      Crlf({"w", std::string(255, 'x')})},
        LineModelCase{"ShorterPrefixFirst", "abc\r\nab\r\nabd\r\n", Crlf({"ab", "abc", "abd"})},
        LineModelCase{"BytesCompareUnsigned", "\x82\r\nz\r\n", Crlf({"z", "\x82"})}),
    [](const auto& p) { return std::string(p.param.name); });

// Both arguments are typed in lower case while the file is DATA. The listing shows that the output
// went to the existing file and no second one called "data" appeared beside it.
TEST_F(VekRun, SortsFileOntoItself) {
  WriteFile(dir.File("DATA"), Crlf({"3", "1", "2"}));
  RunResult r = Run({"data", "data"});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(ReadFile(dir.File("DATA")), Crlf({"1", "2", "3"}) + Ctrl_Z);
  EXPECT_EQ(Files(), std::vector<std::string>{"DATA"});
}

TEST_F(VekRun, FindsFilesWhateverTheirCase) {
  // The path typed for the input differs in case at both levels and uses a backslash, while the
  // output uses a slash. Both must end up in Sub, and the new file keeps the lower case it was
  // typed in.
  ASSERT_EQ(mkdir(dir.File("Sub").c_str(), 0700), 0);
  WriteFile(dir.File("Sub/Mixed.Txt"), Crlf({"b", "a"}));
  RunResult r = Run({"sub\\mixed.txt", "sub/result"});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(ReadFile(dir.File("Sub/result")), Crlf({"a", "b"}) + Ctrl_Z);
}

TEST_F(VekRun, SortsStandardInputToStandardOutput) {
  // The text after Ctrl-Z must not turn up as a fourth line. The empty directory afterwards shows
  // that files used during the run are gone.
  RunResult r = Run({}, Crlf({"delta", "alpha", "charlie"}) + Ctrl_Z + "junk");
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(r.Stdout, Crlf({"alpha", "charlie", "delta"}) + Ctrl_Z);
  EXPECT_TRUE(Files().empty());
}

TEST_F(VekRun, UsageTextExitsWithEight) {
  RunResult r = Run({"/?"});
  EXPECT_EQ(r.ExitCode, 8);
  EXPECT_EQ(r.Stdout, "");
  std::string usage = AfterBanner(r.Stderr);
  // The first usage line is 76 characters and CR LF, 78 bytes.
  EXPECT_EQ(usage.substr(0, 78),
            "Usage : VEK {<}[infile] {>}[outfile] {{+|-ccc:lll}..{+|-ccc:lll}} {switches}\r\n");
  int lines = 0;
  // Counts line ends: p moves two bytes past each CR LF found, so the next search cannot meet the
  // same one again.
  for (size_t p = 0; (p = usage.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
  EXPECT_EQ(lines, 13);
  EXPECT_NE(usage.find("\r\n\r\n+|- = order           to sort\r\n"), std::string::npos);
  EXPECT_NE(usage.find("/Tnnn First 5 characters for temporary work-file\r\n"), std::string::npos);
  EXPECT_TRUE(Files().empty());
}

// Failures end with BEL, the message and exit code 16, and leave no staging file.
struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  std::string message;
  friend std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << c.name; }
};

class Failure : public VekRun, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failure, EndsWithMessage) {
  // IN exists for every case, so a failure comes from the argument under test and not from an
  // absent input.
  WriteFile(dir.File("IN"), Crlf({"b", "a"}));
  RunResult r = Run(GetParam().args);
  EXPECT_EQ(r.ExitCode, 16);
  EXPECT_EQ(r.Stdout, "");
  EXPECT_EQ(AfterBanner(r.Stderr), ErrorLine(GetParam().message));
  EXPECT_FALSE(FileExists(dir.File("VEK$$$$$.INP")));
  EXPECT_FALSE(FileExists(dir.File("VEK$$$$$.OUT")));
}

// LaterArgumentNotSeen tells by its exit code which argument won: /? alone ends with 8, so 16 and
// the key message mean the run stopped at "+5". ThirdFileName shows that the message gives the
// name in upper case.
INSTANTIATE_TEST_SUITE_P(
    Runs, Failure,
    ::testing::Values(
        FailureCase{"MissingInput", {"nosuch", "OUT"}, "Unable to open input-file !"},
        FailureCase{"InputOnMissingDrive", {"Q:IN", "OUT"}, "Unable to open input-file !"},
        FailureCase{"InputIsDirectory", {".", "OUT"}, "Unable to open input-file !"},
        FailureCase{"OutputInMissingDirectory", {"IN", "nodir\\OUT"}, "Unable to open output-file"},
        FailureCase{"ThirdFileName", {"IN", "OUT", "c.txt"}, "Unknown parameter detected <C.TXT> !"},
        FailureCase{"KeyWithoutColon", {"+5", "IN", "OUT"}, "Invalid SORT-key !"},
        FailureCase{"LaterArgumentNotSeen", {"+5", "/?"}, "Invalid SORT-key !"}),
    [](const auto& p) { return std::string(p.param.name); });

// An input without lines, named or not, empty or holding nothing before its Ctrl-Z,
// sorts to an empty output: one Ctrl-Z (nothing under Unix text), which replaces a
// named output as any sorted output does.
struct EmptyCase {
  const char* name;
  std::string input;            // the named input EMPTY, or standard input with none named
  bool named;
  std::vector<std::string> env;
  std::string output;           // what the output holds afterwards
};

// Named inputs run twice and standard input once per case, eight runs in all, in one directory.
TEST_F(VekRun, AnInputWithoutLinesSortsToAnEmptyOutput) {
  const EmptyCase cases[] = {
      {"empty file", "", true, {}, Ctrl_Z},
      {"nothing before the Ctrl-Z", Ctrl_Z + "old lines\r\n", true, {}, Ctrl_Z},
      {"empty file, Unix text", "", true, {"VEKEOL=LF"}, ""},
      {"empty standard input", "", false, {}, Ctrl_Z},
      {"empty standard input, Unix text", "", false, {"VEKEOL=LF"}, ""},
  };
  for (const EmptyCase& c : cases) {
    // A named input goes to standard output or to the named output OUT.
    for (bool toFile : {false, true}) {
      // With no input named, OUT would be the first file name and so be taken as the input.
      if (toFile && !c.named) continue;
      SCOPED_TRACE(std::string(c.name) + (toFile ? ", to OUT" : ", to standard output"));
      // The fixture's directory is shared by all the rounds, so files of the previous one must go
      // before the listing is compared.
      for (const std::string& f : Files()) std::remove(dir.File(f).c_str());
      if (c.named) WriteFile(dir.File("EMPTY"), c.input);
      // Old content tells the two outcomes apart: a run to OUT must replace it even when the
      // result is empty, and a run to standard output must leave it as it is.
      WriteFile(dir.File("OUT"), "old\r\n");
      std::vector<std::string> args;
      if (c.named) args.push_back("EMPTY");
      if (toFile) args.push_back("OUT");
      RunResult r = RunVek(args, dir.Path(), c.named ? "" : c.input, c.env);
      ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
      EXPECT_NE(r.Stderr.find("Number of records sorted: 0"), std::string::npos) << r.Stderr;
      EXPECT_EQ(r.Stdout, toFile ? "" : c.output);
      EXPECT_EQ(ReadFile(dir.File("OUT")), toFile ? c.output : "old\r\n");
      // The names are in alphabetical order, with EMPTY ahead of OUT, because the comparison is of
      // whole vectors and order counts.
      std::vector<std::string> want = {"OUT"};
      if (c.named) want.insert(want.begin(), "EMPTY");
      EXPECT_EQ(Files(), want) << "no staging file is left";
    }
  }
}

TEST_F(VekRun, EmptyStandardInputGivesOneCtrlZ) {
  RunResult r = Run({}, "");
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(r.Stdout, Ctrl_Z);
  EXPECT_TRUE(Files().empty());
}

// Files under the plain staging and work-file names are no run's own: they stay.
TEST_F(VekRun, LeavesFilesUnderPlainStagingNamesAlone) {
  WriteFile(dir.File("IN"), Crlf({"b", "a"}));
  WriteFile(dir.File("VEK$$$$$.INP"), "old");
  WriteFile(dir.File("VEK$$$$$.OUT"), "old");
  WriteFile(dir.File("VEK$$1"), "old");
  RunResult r = Run({"IN", "OUT"});
  EXPECT_EQ(r.ExitCode, 0);
  // The whole listing is compared, so a leftover under any other name fails as well.
  EXPECT_EQ(Files(), (std::vector<std::string>{"IN", "OUT", "VEK$$$$$.INP", "VEK$$$$$.OUT", "VEK$$1"}));
  for (const char* f : {"VEK$$$$$.INP", "VEK$$$$$.OUT", "VEK$$1"}) EXPECT_EQ(ReadFile(dir.File(f)), "old") << f;
}

TEST_F(VekRun, FullMemoryLoadSortsInCore) {
  // 65,535 lines: the most one table holds, beyond the planner's in-core bound of
  // 65,520, so the sort turns in-core after its input.
  std::vector<std::string> lines;
  std::string expected;
  for (int i = 0; i < 65535; ++i) {
    char buf[16];
    // 7919 shares no factor with 65535 (3 * 5 * 17 * 257), so the remainders take each value from
    // 0 to 65534 once, in scattered order: 0, 7919, 15838 and so on. The largest product, 65534 *
    // 7919, is about 519 million and fits an int. Five digits with leading zeros make byte order
    // equal to numeric order.
    std::snprintf(buf, sizeof buf, "%05d", (i * 7919) % 65535);
    lines.push_back(buf);
  }
  for (int i = 0; i < 65535; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%05d\r\n", i);
    expected += buf;
  }
  WriteFile(dir.File("IN"), Crlf(lines));
  RunResult r = Run({"IN", "OUT"});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(ReadFile(dir.File("OUT")), expected + Ctrl_Z);
}

// Also the parameter of the VEKEMS tests; the value is the text after the equals sign.
struct HeapSettingCase {
  const char* name;
  std::string value;
  friend std::ostream& operator<<(std::ostream& os, const HeapSettingCase& c) { return os << c.name; }
};

class BadHeapSetting : public VekRun, public ::testing::WithParamInterface<HeapSettingCase> {};

TEST_P(BadHeapSetting, EndsBeforeBanner) {
  // IN is never written, yet the message is about the setting: it is refused before the input is
  // opened. Comparing the whole error stream shows that no banner came first.
  RunResult r = Run({"IN", "OUT"}, "", {"VEKHEAP=" + GetParam().value});
  EXPECT_EQ(r.ExitCode, 16);
  EXPECT_EQ(r.Stderr, "VEKHEAP must be a number of bytes from 1024 to 2147483647\r\n");
  EXPECT_TRUE(Files().empty());
}

// The first two values lie one outside each end of the range, 1024 - 1 and 2147483647 + 1. "32M"
// starts with a usable number, so the whole text has to be digits.
INSTANTIATE_TEST_SUITE_P(Values, BadHeapSetting,
                         ::testing::Values(HeapSettingCase{"TooSmall", "1023"},
                                           HeapSettingCase{"TooLarge", "2147483648"},
                                           HeapSettingCase{"NotANumber", "32M"},
                                           HeapSettingCase{"Negative", "-5"}),
                         [](const auto& p) { return std::string(p.param.name); });

class BadEmsSetting : public VekRun, public ::testing::WithParamInterface<HeapSettingCase> {};

TEST_P(BadEmsSetting, EndsBeforeBanner) {
  RunResult r = Run({"IN", "OUT"}, "", {"VEKEMS=" + GetParam().value});
  EXPECT_EQ(r.ExitCode, 16);
  EXPECT_EQ(r.Stderr, "VEKEMS must be a number of pages from 0 to 65535\r\n");
  EXPECT_TRUE(Files().empty());
}

// 65536 is one above the largest page count. "2k" and " 5" hold a digit in range, but a suffix or
// a leading blank is refused.
INSTANTIATE_TEST_SUITE_P(Values, BadEmsSetting,
                         ::testing::Values(HeapSettingCase{"TooLarge", "65536"},
                                           HeapSettingCase{"NotANumber", "2k"},
                                           HeapSettingCase{"Empty", ""},
                                           HeapSettingCase{"Blank", " 5"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(VekRun, ClosedErrorStreamIsReportedOnStandardOutput) {
  WriteFile(dir.File("IN"), Crlf({"b", "a"}));
#if defined(_WIN32)
  RunResult r = testsupport::RunProgramWith(VEK_BINARY, {"IN", "OUT"}, dir.Path(), {.NoErrorStream = true});
#else
  // The shell closes descriptor 2 and then execs the program, so the exit code is the program's
  // own. The argument after the script becomes $0, which spares quoting the path inside it.
  RunResult r = RunProgram("/bin/sh", {"-c", "exec \"$0\" IN OUT 2>&-", VEK_BINARY}, dir.Path());
#endif
  EXPECT_EQ(r.ExitCode, 16);
  EXPECT_EQ(r.Stdout, "Error opening StdErr !\r\n");
  // The run must end before it creates its output.
  EXPECT_FALSE(FileExists(dir.File("OUT")));
}

TEST_F(VekRun, FailedWriteToStandardOutputIsReported) {
  WriteFile(dir.File("IN"), Crlf({"b", "a"}));
#if defined(_WIN32)  // no device that is always full: a standard output that takes no write
  RunResult r = testsupport::RunProgramWith(VEK_BINARY, {"IN"}, dir.Path(), {.UnwritableOutput = true});
#else
  // Every write to /dev/full fails for want of space, while opening it succeeds, so the failure
  // comes at the time of writing.
  RunResult r = RunProgram("/bin/sh", {"-c", "exec \"$0\" IN >/dev/full", VEK_BINARY}, dir.Path());
#endif
  EXPECT_EQ(r.ExitCode, 16);
  EXPECT_EQ(AfterBanner(r.Stderr), ErrorLine("Unable to read temp file (stdout)"));
  // The failed run must clear away its staging files too.
  EXPECT_EQ(Files(), std::vector<std::string>{"IN"});
}

}  // namespace

#if !defined(_WIN32)  // a console needs a terminal under wine: tests/e2e/windows-console.sh shows it
namespace {

// Runs the program with its error stream on a new terminal and answers what the
// terminal received.
std::string RunOnTerminal(const std::vector<std::string>& args, const char* locale) {
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  // The other side can be opened once grantpt and unlockpt have succeeded. If a step fails, the
  // text returned matches neither test's expected beginning.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no terminal";
  // ptsname answers from a static buffer, so the name is copied, and before the fork, so that the
  // child has it ready.
  std::string slaveName = ptsname(master);
  pid_t pid = fork();
  if (pid == 0) {
    // A new session detaches the child from the terminal the tests were started on.
    setsid();
    int slave = open(slaveName.c_str(), O_RDWR);
    int null = open("/dev/null", O_RDWR);
    // Input and standard output go to /dev/null, so what the terminal receives is the error stream
    // alone.
    dup2(null, 0);
    dup2(null, 1);
    dup2(slave, 2);
    // LC_ALL overrides the other locale variables, and set in the child it leaves the test process
    // unchanged.
    setenv("LC_ALL", locale, 1);
    std::vector<char*> argv{const_cast<char*>(VEK_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    execv(VEK_BINARY, argv.data());
    // Reached when execv fails. _exit skips the exit handlers and stream buffers copied from the
    // test process, which would otherwise run or be written twice.
    _exit(127);
  }
  std::string got;
  char buf[4096];
  for (;;) {
    // Reading goes on before waitpid because a terminal holds a limited amount: a child with more
    // to write would block, and waiting for it first would never end. On Linux the read fails with
    // an error, not 0, once the last descriptor of the other side is closed, so both end the loop.
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // the terminal closes when the program ends
    got.append(buf, static_cast<size_t>(n));
  }
  int status = 0;
  // Collects the child so that no zombie stays; the exit code is not looked at here.
  waitpid(pid, &status, 0);
  close(master);
  return got;
}

TEST(ErrorStream, UtfEightTerminalShowsTheBannerAsUtfEight) {
  // The usage switch prints the banner without needing an input file.
  std::string shown = RunOnTerminal({"/?"}, "C.UTF-8");
  // The top edge: U+2552 then U+2550 (code page 437 D5h and CDh).
  EXPECT_EQ(shown.substr(0, 6), "\xE2\x95\x92\xE2\x95\x90");
  EXPECT_NE(shown.find("VEK  V 4.02"), std::string::npos);
  // A CDh byte left over would mean that part of the edge went out unconverted; the UTF-8 form of
  // the edge, E2 95 90, does not contain it.
  EXPECT_EQ(shown.find('\xCD'), std::string::npos);
}

TEST(ErrorStream, OtherTerminalsGetTheBytes) {
  std::string shown = RunOnTerminal({"/?"}, "C");
  // The same two edge characters as above, here one byte each instead of three.
  EXPECT_EQ(shown.substr(0, 2), "\xD5\xCD");
}

}  // namespace
#endif
