// What only a terminal is shown: the notes that end a run (an argument taken for the
// work-file switch, the pointer to --help after a bad argument), names in UTF-8 as
// they are, and the status line erased when an interruption ends the run. A
// redirected error stream gets none of it: its bytes stay as they were.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/testsupport.h"

namespace {

using testsupport::AfterBanner;
using testsupport::Crlf;
using testsupport::RunResult;
using testsupport::RunVek;
using testsupport::TempDir;
using testsupport::WriteFile;

#if !defined(_WIN32)
// (Windows: a console needs a terminal under wine; tests/e2e/windows-console.sh checks
// the notes there.)
using testsupport::RunVekOnTerminal;

// The lines after the statistics or the message: what follows the last line that is
// not a note.
std::string Notes(const std::string& err) {
  size_t at = err.find("\r\nVEK: ");
  return at == std::string::npos ? "" : err.substr(at + 2);
}

struct NoteCase {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  std::string notes;  // the lines after the statistics or the message, on a terminal
  friend std::ostream& operator<<(std::ostream& os, const NoteCase& c) { return os << c.name; }
};

class TerminalNotes : public ::testing::TestWithParam<NoteCase> {};

TEST_P(TerminalNotes, FollowTheRunOnATerminalOnly) {
  TempDir dir;
  WriteFile(dir.File("IN"), Crlf({"b", "a"}));
  WriteFile(dir.File("UNIX"), "b\na\n");
  const NoteCase& c = GetParam();
  RunResult shown = RunVekOnTerminal(c.args, dir.Path(), Crlf({"y", "x"}));
  EXPECT_EQ(shown.ExitCode, c.exitCode) << shown.Stderr;
  EXPECT_EQ(Notes(shown.Stderr), c.notes) << shown.Stderr;
  // Redirected, the error stream is what it was: no note, and the rest the same.
  RunResult redirected = RunVek(c.args, dir.Path(), Crlf({"y", "x"}));
  EXPECT_EQ(redirected.ExitCode, c.exitCode);
  EXPECT_EQ(redirected.Stderr.find("VEK: "), std::string::npos) << redirected.Stderr;
  std::string withoutNotes = shown.Stderr.substr(0, shown.Stderr.size() - c.notes.size());
  auto noTimes = [](std::string s) {  // the elapsed time may differ between the runs
    size_t t = s.find("Sort elapsed time");
    return t == std::string::npos ? s : s.substr(0, t);
  };
  EXPECT_EQ(noTimes(AfterBanner(withoutNotes)), noTimes(AfterBanner(redirected.Stderr)));
  EXPECT_EQ(shown.Stdout, redirected.Stdout);
}

const std::string TmpOut = "VEK: '/tmp/out' was taken as the work-file switch /T; write //tmp/out for a file\r\n";
const std::string HelpNote = "VEK: vek --help shows the usage\r\n";
const std::string UnixNote = "VEK: the input has no CR line ends; for Unix text set VEKEOL=LF\r\n";

INSTANTIATE_TEST_SUITE_P(
    Notes, TerminalNotes,
    ::testing::Values(
        // An output named from the root that begins with /t: a switch, the sorted lines
        // on standard output.
        NoteCase{"NameTakenForTheSwitch", {"IN", "/tmp/out"}, 0, TmpOut},
        NoteCase{"SwitchWithADirectory", {"IN", "/Tsub/x"}, 0,
                 "VEK: '/Tsub/x' was taken as the work-file switch /T; write //Tsub/x for a file\r\n"},
        NoteCase{"SwitchWithoutSeparator", {"IN", "/Tabc"}, 0, ""},
        NoteCase{"NoSwitch", {"IN"}, 0, ""},
        NoteCase{"BadArgument", {"+5"}, 16, HelpNote},
        NoteCase{"BothNotes", {"/tmp/out", "+5"}, 16, TmpOut + HelpNote},
        NoteCase{"TwoSwitchesNoted", {"/Tx", "/tmp/out", "/Tsub/y", "/Tsub/z"}, 0,
                 TmpOut + "VEK: '/Tsub/y' was taken as the work-file switch /T; write //Tsub/y for a file\r\n"},
        // A file that cannot be opened is no bad argument.
        NoteCase{"MissingInputIsNoArgumentError", {"NOSUCH"}, 16, ""},
        NoteCase{"UsageShown", {"/?"}, 8, ""},
        // Unix text read as DOS text: one line, and a note that says how to read it.
        NoteCase{"UnixTextReadAsDosText", {"UNIX"}, 0, UnixNote},
        NoteCase{"UnixTextToANamedOutput", {"UNIX", "OUT"}, 0, UnixNote},
        NoteCase{"UnixTextPlanned", {"UNIX", "/I"}, 0, UnixNote},
        NoteCase{"DosTextHasNoNote", {"IN", "OUT"}, 0, ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TerminalNotes, FollowTheStatistics) {
  TempDir dir;
  WriteFile(dir.File("IN"), Crlf({"b", "a"}));
  RunResult shown = RunVekOnTerminal({"IN", "/tmp/out"}, dir.Path());
  ASSERT_EQ(shown.ExitCode, 0) << shown.Stderr;
  size_t statistics = shown.Stderr.find("Sort elapsed time       : ");
  ASSERT_NE(statistics, std::string::npos);
  EXPECT_EQ(shown.Stderr.find("\r\n", statistics) + 2, shown.Stderr.size() - TmpOut.size());
  RunResult message = RunVekOnTerminal({"+5"}, dir.Path());
  EXPECT_EQ(AfterBanner(message.Stderr), "\aInvalid SORT-key !\r\n" + HelpNote);
}

// The note of Unix text follows a failure too (a line too long to sort in place), and
// standard input; it is not given for text that has a CR, or under VEKEOL=LF.
TEST(TerminalNotes, TellUnixTextReadAsDosText) {
  TempDir dir;
  WriteFile(dir.File("LONG"), "b\n" + std::string(300, 'x') + "\na\n");
  RunResult inPlace = RunVekOnTerminal({"LONG", "LONG"}, dir.Path());
  EXPECT_EQ(inPlace.ExitCode, 16);
  EXPECT_EQ(AfterBanner(inPlace.Stderr), "\aLine too long to sort in place\r\n" + UnixNote);
  RunResult piped = RunVekOnTerminal({}, dir.Path(), "b\na\n");
  EXPECT_EQ(piped.ExitCode, 0);
  EXPECT_EQ(Notes(piped.Stderr), UnixNote);
  RunResult oneCr = RunVekOnTerminal({}, dir.Path(), "b\na\r\n");
  EXPECT_EQ(Notes(oneCr.Stderr), "");
  RunResult unix = RunVekOnTerminal({"LONG", "OUT"}, dir.Path(), "", {"VEKEOL=LF"});
  EXPECT_EQ(unix.ExitCode, 0);
  EXPECT_EQ(unix.Stderr.find("VEK: "), std::string::npos) << unix.Stderr;
}

// ---- names in UTF-8 ------------------------------------------------------------------

struct NameCase {
  const char* name;
  std::string file;          // the name typed, which the input file has
  const char* locale;        // the terminal's
  std::string terminal;      // what the statistics show on it
  std::string redirected;    // ... and on a redirected error stream
  friend std::ostream& operator<<(std::ostream& os, const NameCase& c) { return os << c.name; }
};

class TerminalNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(TerminalNames, AreShownAsTheyAreWhenUtf8) {
  TempDir dir;
  const NameCase& c = GetParam();
  size_t slash = c.file.find('/');
  if (slash != std::string::npos) {
    ASSERT_TRUE(testsupport::MakeDir(dir.File(c.file.substr(0, slash))));
  }
  WriteFile(dir.File(c.file), Crlf({"b", "a"}));
  std::vector<std::string> env = {std::string("LC_ALL=") + c.locale};
  RunResult shown = RunVekOnTerminal({c.file, "/I"}, dir.Path(), "", env);
  ASSERT_EQ(shown.ExitCode, 0) << shown.Stderr;
  EXPECT_NE(shown.Stderr.find("Information on sort for file : " + c.terminal + "\r\n"), std::string::npos)
      << shown.Stderr;
  // The statistics show the part after the last '\\' (none here): the whole name.
  RunResult sorted = RunVekOnTerminal({c.file, "OUT"}, dir.Path(), "", env);
  ASSERT_EQ(sorted.ExitCode, 0) << sorted.Stderr;
  EXPECT_NE(sorted.Stderr.find("Input  filename         : " + c.terminal + "\r\n"), std::string::npos)
      << sorted.Stderr;
  RunResult redirected = RunVek({c.file, "/I"}, dir.Path(), "", env);
  EXPECT_NE(redirected.Stderr.find("Information on sort for file : " + c.redirected + "\r\n"), std::string::npos)
      << redirected.Stderr;
}

INSTANTIATE_TEST_SUITE_P(
    Names, TerminalNames,
    ::testing::Values(
        NameCase{"Utf8", "b\xC3\xA4r.txt", "C.UTF-8", "b\xC3\xA4r.txt", "B\xC3\xA4R.TXT"},
        NameCase{"Utf8InADirectory", "d\xC3\xA9j/b.txt", "C.UTF-8", "d\xC3\xA9j/b.txt", "D\xC3\xA9J/B.TXT"},
        // ASCII is shown upper-cased, as ever.
        NameCase{"Ascii", "in.txt", "C.UTF-8", "IN.TXT", "IN.TXT"},
        // Not UTF-8: the bytes are code page 437 characters, shown as such (84h is ä).
        NameCase{"NotUtf8", "b\x84r.txt", "C.UTF-8", "B\xC3\xA4R.TXT", "B\x84R.TXT"},
        // A terminal that shows no UTF-8 gets the bytes, as a file does.
        NameCase{"NoUtf8Terminal", "b\xC3\xA4r.txt", "C", "B\xC3\xA4R.TXT", "B\xC3\xA4R.TXT"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TerminalNames, TheStatisticsShowTheLastPartOfAUtf8NameWhole) {
  TempDir dir;
  ASSERT_TRUE(testsupport::MakeDir(dir.File("\xC3\xA4")));
  // The statistics cut the last part to 64 bytes: an a-umlaut (two bytes) in bytes 63
  // and 64 stays, one in bytes 64 and 65 is left out whole (the rest, ASCII, is then
  // upper-cased).
  std::string whole = std::string(62, 'x') + "\xC3\xA4z";
  std::string cut = std::string(63, 'x') + "\xC3\xA4z";
  WriteFile(dir.File(whole), Crlf({"b"}));
  WriteFile(dir.File(cut), Crlf({"b"}));
  std::vector<std::string> env = {"LC_ALL=C.UTF-8"};
  RunResult kept = RunVekOnTerminal({whole, "\xC3\xA4.txt"}, dir.Path(), "", env);
  ASSERT_EQ(kept.ExitCode, 0) << kept.Stderr;
  EXPECT_NE(kept.Stderr.find("Input  filename         : " + std::string(62, 'x') + "\xC3\xA4\r\n"), std::string::npos)
      << kept.Stderr;
  EXPECT_NE(kept.Stderr.find("Output filename         : \xC3\xA4.txt\r\n"), std::string::npos) << kept.Stderr;
  RunResult left = RunVekOnTerminal({cut, "OUT"}, dir.Path(), "", env);
  ASSERT_EQ(left.ExitCode, 0) << left.Stderr;
  EXPECT_NE(left.Stderr.find("Input  filename         : " + std::string(63, 'X') + "\r\n"), std::string::npos)
      << left.Stderr;
  // The last part of a UTF-8 name after its '\\' is ASCII: upper-cased, as ever.
  RunResult part = RunVekOnTerminal({whole, "\xC3\xA4\\out"}, dir.Path(), "", env);
  ASSERT_EQ(part.ExitCode, 0) << part.Stderr;
  EXPECT_NE(part.Stderr.find("Output filename         : OUT\r\n"), std::string::npos) << part.Stderr;
}

// ---- the status line when a run is interrupted ----------------------------------------

TEST(TerminalStatusLine, IsErasedWhenAnInterruptionEndsTheRun) {
  TempDir dir;
  std::string chunk;
  for (int i = 0; i < 3000; ++i) chunk += "line " + std::to_string(i) + "\r\n";
  RunResult r = RunVekOnTerminal({}, dir.Path(), chunk, {}, "\rvek: reading, ");
  EXPECT_EQ(r.ExitCode, 130);
  size_t last = r.Stderr.rfind("\rvek: ");
  ASSERT_NE(last, std::string::npos) << r.Stderr;
  // The run's last words: blanks over the line, and the cursor back at its start.
  size_t erased = r.Stderr.find('\r', last + 1);
  ASSERT_NE(erased, std::string::npos) << r.Stderr.substr(last);
  std::string blanks = r.Stderr.substr(erased + 1);
  ASSERT_GE(blanks.size(), 2u);
  EXPECT_EQ(blanks.back(), '\r');
  blanks.pop_back();
  EXPECT_EQ(blanks.find_first_not_of(' '), std::string::npos) << blanks;
  EXPECT_GE(blanks.size(), last + 1 < erased ? erased - last - 1 : 0) << "every character of the line is covered";
  EXPECT_TRUE(testsupport::ListDir(dir.Path()).empty());
}
#endif

}  // namespace
