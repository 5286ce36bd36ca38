// The file layer: text-file reading rules, output buffering, the pending I/O result,
// DOS names on the host, devices, untyped files, critical errors and short writes.
#include "platform/dosfiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/hostfaulttesting.h"
#include "platform/dosnamestesting.h"
#include "support/testsupport.h"

using testsupport::FileExists;
using testsupport::ListDir;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

ShortString S(std::string_view text) { return MakeShort(text); }
std::string Str(const ShortString& s) { return std::string(s.View()); }

// ---- the fault hook and the critical-error handler the tests install ----------------

HostOp FaultOp = HostOp::Open;
// With 0 the step goes ahead as usual and the hook merely counts, which is how
// NothingAfterCtrlZIsRead learns the number of reads.
int FaultErrno = 0;
int FaultCalls = 0; // how often the hook was asked about FaultOp
// The path that came with the latest call for FaultOp, kept so that a test can check which name a
// step passes to the host.
std::string FaultPath;

// A step other than FaultOp gets 0 and leaves the count alone, so a file can be created or opened
// as usual while its writes are set to fail.
int TestFaultHook(HostOp op, const char* hostPath) {
  if (op != FaultOp) return 0;
  ++FaultCalls;
  FaultPath = hostPath;
  return FaultErrno;
}

// The count and path start afresh, so FaultCalls covers just the steps after this call. The hook
// stays in place until a test takes it out or Clean does.
void InjectFault(HostOp op, int err) {
  FaultOp = op;
  FaultErrno = err;
  FaultCalls = 0;
  FaultPath.clear();
  SetHostFaultHook(TestFaultHook);
}

struct CriticalCall {
  // The tests look at bit 0 of Flags alone, which is 1 for a failed write and 0 for a failed read.
  uint8_t Flags, Drive, Code;
};
std::vector<CriticalCall> CriticalCalls;
// What the handler answers next. Clean puts it back to CritFail, so a test that wants CritIgnore
// sets it for itself.
uint8_t CriticalAnswer = CritFail;

uint8_t TestCriticalHandler(uint8_t flags, uint8_t drive, uint8_t code) {
  CriticalCalls.push_back({flags, drive, code});
  return CriticalAnswer;
}

// The hook, the critical-error vector and the two variables are shared by the whole process, so
// they are cleaned before and after each test. The line-end setting is not among them: a test that
// changes it has to put CrLf back itself.
class DosFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { Clean(); }
  void TearDown() override {
    Clean();
    // Reading the result also clears it, so a test that leaves one fails here without passing it
    // on to the next.
    EXPECT_EQ(IoResult(), 0) << "a test left a result pending";
  }
  static void Clean() {
    SetHostFaultHook(nullptr);
    SetCriticalErrorVector(nullptr);
    CriticalCalls.clear();
    CriticalAnswer = CritFail;
  }
  // Made anew for each test. The tests use names relative to it, and those that compare
  // ListDir(".") count on finding nothing but what they made.
  TempDir dir;
};

// Reads every line of host file `path` as the program does: while not eof, read a line.
std::vector<std::string> ReadLines(const std::string& name, uint32_t bufSize) {
  // The stream reads through this memory and not a copy of its own, so it has to live until
  // CloseText.
  std::vector<uint8_t> buffer(bufSize);
  TextStream t;
  BindText(t, S(name));
  SetTextBuffer(t, buffer.data(), bufSize);
  OpenTextRead(t);
  EXPECT_EQ(IoResult(), 0);
  std::vector<std::string> lines;
  // The limit stops the loop if eof is never reached. It lies well above the longest case, which
  // has 5000 lines.
  while (!TextEof(t) && lines.size() < 10000) {
    ShortString line;
    ReadTextLine(t, line);
    EXPECT_EQ(IoResult(), 0);
    lines.push_back(Str(line));
  }
  EXPECT_EQ(IoResult(), 0);
  EXPECT_TRUE(TextEof(t)) << "eof stays true";
  CloseText(t);
  EXPECT_EQ(IoResult(), 0);
  return lines;
}

// ---- reading text --------------------------------------------------------------------

struct LineCase {
  const char* What;
  std::string Input;
  // The lines as reading gives them, cut to 255 characters. The cases TallyCases adds leave this
  // empty, since their tally is worked out from Input.
  std::vector<std::string> Lines;
};

std::string Xs(size_t n) { return std::string(n, 'x'); }

// A CR ends a line and takes one LF after it along; Ctrl-Z ends the text. So in "a\r\n\nb" the
// first LF goes with the CR and the second begins the next line, giving "a" and "\nb". Some
// literals are split after \x1a because a hex escape would swallow letters such as the a, b and c
// that follow. The lines of 127 and 4095 characters put the CR last in a full buffer, with its LF
// in the next read.
std::vector<LineCase> LineCases() {
  return {
      {"empty file", "", {}},
      {"one line, no CR", "abc", {"abc"}},
      {"one line with CR LF", "abc\r\n", {"abc"}},
      {"CR LF CR LF", "a\r\n\r\n", {"a", ""}},
      {"an empty line only", "\r\n", {""}},
      {"LF alone is data", "a\nb\r\n", {"a\nb"}},
      {"LF only", "\n", {"\n"}},
      {"CR alone ends a line", "a\rb", {"a", "b"}},
      {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
      {"only one LF belongs to the CR", "a\r\n\nb", {"a", "\nb"}},
      {"300 characters cut to 255, rest skipped", Xs(300) + "\r\nnext\r\n", {Xs(255), "next"}},
      {"300 characters, no CR", Xs(300), {Xs(255)}},
      {"255 characters exactly", Xs(255) + "\r\n", {Xs(255)}},
      {"256 characters", Xs(256) + "\r\nz", {Xs(255), "z"}},
      {"Ctrl-Z first", "\x1a", {}},
      {"Ctrl-Z before text", "\x1a" "abc\r\n", {}},
      {"Ctrl-Z mid-line", "ab\x1a" "cd\r\nef\r\n", {"ab"}},
      {"Ctrl-Z mid-file", "ab\r\n\x1a\r\nmore\r\n", {"ab"}},
      {"Ctrl-Z between CR and LF", "ab\r\x1a\n", {"ab"}},
      {"CR ending a 128-byte read", Xs(127) + "\r\ny", {Xs(127), "y"}},
      {"CR ending a 4096-byte read", Xs(4095) + "\r\ny", {Xs(255), "y"}},
      {"5000 empty lines of CR alone", std::string(5000, '\r'), std::vector<std::string>(5000, "")},
      {"many lines across reads", [] {
         std::string s;
         // Ten lines of 7 bytes, ninety of 8 and four hundred of 9 make 4390 bytes, so even the
         // 4096-byte buffer needs more than one read.
         for (int i = 0; i < 500; ++i) s += "line" + std::to_string(i) + "\r\n";
         return s;
       }(),
       [] {
         std::vector<std::string> v;
         for (int i = 0; i < 500; ++i) v.push_back("line" + std::to_string(i));
         return v;
       }()},
  };
}

TEST_F(DosFilesTest, TextLinesFollowTheRulesForEveryBufferSize) {
  for (const LineCase& c : LineCases()) {
    WriteFile("in.txt", c.Input);
    // With a buffer of 1 every CR is parted from its LF by a read; 2, 3 and 5 move the boundary to
    // other places in the line.
    for (uint32_t size : {1u, 2u, 3u, 5u, 128u, 4096u}) {
      EXPECT_EQ(ReadLines("IN.TXT", size), c.Lines) << c.What << ", buffer " << size;
    }
  }
}

// Skips `most` lines at a time while not eof, and then reads one line, as a caller that
// counts lines and looks at some does: the count and the lines read must be those of
// the plain reading.
void ExpectSkipsMatchReading(const std::vector<LineCase>& cases) {
  for (const LineCase& c : cases) {
    WriteFile("in.txt", c.Input);
    for (uint32_t size : {1u, 2u, 3u, 128u, 4096u, 65536u}) {
      for (uint32_t most : {1u, 3u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(testing::Message() << c.What << ", buffer " << size << ", " << most << " at a time");
        std::vector<uint8_t> buffer(size);
        TextStream t;
        BindText(t, S("IN.TXT"));
        SetTextBuffer(t, buffer.data(), size);
        OpenTextRead(t);
        ASSERT_EQ(IoResult(), 0);
        size_t count = 0;
        while (!TextEof(t) && count < 10000) {
          // A new tally for each call, as just the count and the lines matter here.
          // ExpectTalliesByTheRules keeps one over all calls.
          LineTally tally;
          uint32_t passed = SkipTextLines(t, most, tally);
          EXPECT_GE(passed, 1u) << "not at the end, yet nothing passed";
          EXPECT_LE(passed, most);
          count += passed;
          if (count < c.Lines.size()) {
            ShortString line;
            ReadTextLine(t, line);
            EXPECT_EQ(Str(line), c.Lines[count]) << "line " << count;
            ++count;
          }
        }
        EXPECT_EQ(count, c.Lines.size());
        LineTally tally;
        // Skipping at the end passes nothing and is no error, as the result checked after the
        // close shows. It has to be tried while the stream is open.
        EXPECT_EQ(SkipTextLines(t, most, tally), 0u) << "past the end";
        CloseText(t);
        EXPECT_EQ(IoResult(), 0);
      }
    }
  }
}

TEST_F(DosFilesTest, SkippedLinesAreTheLinesReadingWouldGive) { ExpectSkipsMatchReading(LineCases()); }

// What a count of `input`'s lines must tally, by the text rules of `ends` themselves:
// the characters of the lines as read, whether one was longer than a line keeps, and
// whether DOS text that holds LFs holds no CR (Unix text read as DOS text).
LineTally TallyByTheRules(const std::string& input, LineEnds ends) {
  LineTally want;
  std::string text = input;
  // Without a Ctrl-Z, find gives npos and the whole text is kept. Cutting first also keeps a CR or
  // LF behind the Ctrl-Z out of the flags set below.
  if (ends == LineEnds::CrLf) text = text.substr(0, text.find('\x1a'));
  const char end = ends == LineEnds::CrLf ? '\r' : '\n';
  size_t at = 0;
  while (at < text.size()) {
    size_t stop = text.find(end, at);
    size_t length = (stop == std::string::npos ? text.size() : stop) - at;
    // A line counts for what reading keeps of it: 300 characters add 255 and set Cut, while
    // exactly 255 add 255 and do not.
    want.Characters += static_cast<int64_t>(length < 255 ? length : 255);
    want.Cut = want.Cut || length > 255;
    // The last line needs no line end to count. When the text does end in one, `at` equals the
    // size and the loop stops without an extra empty line.
    if (stop == std::string::npos) break;
    at = stop + 1;
    // One LF at most goes with the CR; a second one is left as the first character of the next
    // line.
    if (ends == LineEnds::CrLf && at < text.size() && text[at] == '\n') ++at;
  }
  // For text that ends its lines with LF the two flags say nothing, so they stay as a new
  // LineTally has them.
  if (ends == LineEnds::CrLf) {
    want.SawCr = text.find('\r') != std::string::npos;
    want.SawLf = text.find('\n') != std::string::npos;
  }
  return want;
}

// Whether a tally says the text is Unix text read as DOS text: LFs, and no CR at all.
bool LooksUnix(const LineTally& t) { return t.SawLf && !t.SawCr; }

// A count of the lines, skipped or copied `most` at a time through buffers of every
// size, tallies what the rules say.
void ExpectTalliesByTheRules(const std::vector<LineCase>& cases, LineEnds ends) {
  for (const LineCase& c : cases) {
    WriteFile("in.txt", c.Input);
    LineTally want = TallyByTheRules(c.Input, ends);
    for (uint32_t size : {1u, 2u, 3u, 128u, 4096u, 65536u}) {
      for (uint32_t most : {1u, 3u, 0xFFFFFFFFu}) {
        for (bool copying : {false, true}) {
          SCOPED_TRACE(testing::Message() << c.What << ", buffer " << size << ", " << most << " at a time"
                                          << (copying ? ", copied" : ", skipped"));
          std::vector<uint8_t> buffer(size);
          TextStream t, out;
          BindText(t, S("IN.TXT"));
          SetTextBuffer(t, buffer.data(), size);
          OpenTextRead(t);
          BindText(out, S("OUT.TXT"));
          CreateTextWrite(out);
          // Declared outside the loop because the tally adds up over calls: whatever `most` is,
          // the sum must be that of the whole text.
          LineTally tally;
          while (!TextEof(t)) {
            bool failedReading = false;
            uint32_t n = copying ? CopyTextLines(t, out, most, failedReading, tally) : SkipTextLines(t, most, tally);
            // Stops the case at the first call that makes no progress; the loop has no other limit
            // and would go round for ever.
            ASSERT_GE(n, 1u);
          }
          CloseText(t);
          CloseText(out);
          ASSERT_EQ(IoResult(), 0);
          EXPECT_EQ(tally.Characters, want.Characters);
          EXPECT_EQ(tally.Cut, want.Cut);
          // The two flags are compared through what they mean together, not one by one, so the
          // stream is free to set either differently as long as the verdict on Unix text is the
          // same.
          EXPECT_EQ(LooksUnix(tally), LooksUnix(want));
        }
      }
    }
  }
}

// Cases where a buffer's lines are tallied together and where each must be measured:
// long lines among short ones, a long line across reads, lines just short of the cut.
std::vector<LineCase> TallyCases() {
  std::vector<LineCase> cases = LineCases();
  auto lines = [](std::initializer_list<std::string> parts) {
    std::string s;
    for (const std::string& p : parts) s += p + "\r\n";
    return s;
  };
  // The lines add 1, 2, 255, 1 and 254 characters, 513 in all, and the line of 400 sets Cut. No
  // lines are listed, since the tally test does not look at them.
  cases.push_back({"short lines about a long one", lines({"a", "bb", Xs(400), "c", Xs(254)}), {}});
  // Just up to the limit: 254 and 255 twice make 1018 characters, and nothing is cut.
  cases.push_back({"lines of 254 and 255", lines({Xs(254), Xs(255), Xs(254), Xs(255)}), {}});
  // One past the limit: 100, 255 and 100 make 455 characters, with Cut set.
  cases.push_back({"a line of 256 among them", lines({Xs(100), Xs(256), Xs(100)}), {}});
  cases.push_back({"lines of 127, 128 and 129", lines({Xs(127), Xs(128), Xs(129), Xs(130)}), {}});
  // Read as DOS text this is a single line of 14 characters, the three LFs among them, and the
  // tally must look like Unix text.
  cases.push_back({"Unix text read as DOS text", "one\ntwo\nthree\n", {}});
  // The one CR makes two lines of 7 and 6 characters, and is enough for the text not to look like
  // Unix text.
  cases.push_back({"LFs and a lone CR", "one\ntwo\rthree\n", {}});
  // Longer than the largest buffer tried, 65536, so this line runs across reads with every size.
  cases.push_back({"a long line across reads", Xs(70000) + "\r\nz\r\n", {}});
  return cases;
}

// Declared ahead because the test below uses the cases before their definition.
std::vector<LineCase> UnixLineCases();

TEST_F(DosFilesTest, ACountTalliesWhatReadingTheLinesGives) {
  ExpectTalliesByTheRules(TallyCases(), LineEnds::CrLf);
  SetLineEnds(LineEnds::Lf);
  ExpectTalliesByTheRules(UnixLineCases(), LineEnds::Lf);
  // The fixture does not reset the line ends. This line is reached even after a failed ASSERT in
  // the helper, which leaves just the helper.
  SetLineEnds(LineEnds::CrLf);
}

// The lines of IN.TXT copied to OUT.TXT, `most` at a time (0: line by line, read and
// written one at a time), through buffers of `size`; answers what OUT.TXT holds.
std::string CopiedLines(uint32_t size, uint32_t most, size_t& lines) {
  std::vector<uint8_t> buffer(size);
  // `size` is for the input alone; the output stream keeps its own buffer, so the two fill at
  // different points.
  TextStream in, out;
  BindText(in, S("IN.TXT"));
  SetTextBuffer(in, buffer.data(), size);
  OpenTextRead(in);
  BindText(out, S("OUT.TXT"));
  CreateTextWrite(out);
  lines = 0;
  while (!TextEof(in) && lines < 20000) {
    // The plain way, which the copies made several lines at a time are held against.
    if (most == 0) {
      ShortString line;
      ReadTextLine(in, line);
      WriteTextLine(out, line.Chars, line.Length);
      ++lines;
    } else {
      // Starts true so that the check below proves CopyTextLines itself sets it to false when
      // reading went well.
      bool failedReading = true;
      LineTally tally;
      uint32_t copied = CopyTextLines(in, out, most, failedReading, tally);
      EXPECT_FALSE(failedReading);
      EXPECT_GE(copied, 1u);
      EXPECT_LE(copied, most);
      lines += copied;
    }
  }
  CloseText(in);
  // Text may still be held in the output's buffer, so the file is read back after the close.
  CloseText(out);
  EXPECT_EQ(IoResult(), 0);
  return ReadFile("OUT.TXT");
}

// Copying lines together writes what copying them one by one writes, and that reads
// back as the same lines.
void ExpectCopiesMatchLineByLine(const std::vector<LineCase>& cases) {
  for (const LineCase& c : cases) {
    WriteFile("in.txt", c.Input);
    size_t lines = 0;
    // The yardstick is a line-by-line copy and not the input, because the two can differ: a line
    // of 300 characters is copied as 255.
    std::string want = CopiedLines(4096, 0, lines);
    EXPECT_EQ(lines, c.Lines.size()) << c.What;
    WriteFile("in.txt", want);
    EXPECT_EQ(ReadLines("IN.TXT", 4096), c.Lines) << c.What << ": the copy reads back as the lines";
    // The copy was put in place of IN.TXT to be read back, so the case's own text has to be
    // restored before the copies below.
    WriteFile("in.txt", c.Input);
    for (uint32_t size : {1u, 2u, 3u, 128u, 4096u, 65536u})
      for (uint32_t most : {1u, 3u, 0xFFFFFFFFu}) {
        EXPECT_EQ(CopiedLines(size, most, lines), want) << c.What << ", buffer " << size << ", " << most << " at a time";
        EXPECT_EQ(lines, c.Lines.size()) << c.What << ", buffer " << size << ", " << most << " at a time";
      }
  }
}

TEST_F(DosFilesTest, LinesCopiedTogetherAreTheLinesCopiedOneByOne) { ExpectCopiesMatchLineByLine(LineCases()); }

// Unix text: a line ends at LF, and every other byte is data: a CR anywhere, right
// before the LF too, and a Ctrl-Z.
std::vector<LineCase> UnixLineCases() {
  return {
      {"empty file", "", {}},
      {"one line, no LF", "abc", {"abc"}},
      {"LF ends a line", "a\nb\n", {"a", "b"}},
      {"CR before the LF is data", "a\r\nb\r\n", {"a\r", "b\r"}},
      {"CR alone is data", "a\rb\n", {"a\rb"}},
      {"every CR before the LF stays", "a\r\r\n", {"a\r\r"}},
      {"a last line keeps its CR", "a\nb\r", {"a", "b\r"}},
      {"empty lines", "\n\n\r\n", {"", "", "\r"}},
      {"Ctrl-Z is data", "a\x1a" "b\n\x1a\n", {"a\x1a" "b", "\x1a"}},
      {"300 characters cut to 255, rest skipped", Xs(300) + "\nnext\n", {Xs(255), "next"}},
      {"255 characters, then CR LF: the CR is the 256th", Xs(255) + "\r\nz\n", {Xs(255), "z"}},
      {"254 characters, then CR LF", Xs(254) + "\r\nz\n", {Xs(254) + "\r", "z"}},
      {"255 characters and a CR, no LF", Xs(255) + "\r", {Xs(255)}},
      {"CR ending a 128-byte read, LF the next", Xs(127) + "\r\ny", {Xs(127) + "\r", "y"}},
      {"5000 LFs", std::string(5000, '\n'), std::vector<std::string>(5000, "")},
  };
}

TEST_F(DosFilesTest, UnixTextLinesFollowTheirRulesForEveryBufferSize) {
  // Set before any stream is opened and held for all three checks: reading, skipping and copying
  // follow the same rules.
  SetLineEnds(LineEnds::Lf);
  for (const LineCase& c : UnixLineCases()) {
    WriteFile("in.txt", c.Input);
    for (uint32_t size : {1u, 2u, 3u, 5u, 128u, 4096u})
      EXPECT_EQ(ReadLines("IN.TXT", size), c.Lines) << c.What << ", buffer " << size;
  }
  ExpectSkipsMatchReading(UnixLineCases());
  ExpectCopiesMatchLineByLine(UnixLineCases());
  SetLineEnds(LineEnds::CrLf);
}

TEST_F(DosFilesTest, UnixTextIsWrittenWithLfAndNoCtrlZ) {
  for (LineEnds ends : {LineEnds::CrLf, LineEnds::Lf}) {
    SetLineEnds(ends);
    TextStream t;
    BindText(t, S("OUT.TXT"));
    CreateTextWrite(t);
    WriteTextString(t, "a");
    WriteTextLineEnd(t);
    WriteTextEnd(t);
    CloseText(t);
    EXPECT_EQ(IoResult(), 0);
    // WriteTextEnd adds the 1A for CrLf text and nothing for Lf text, so a caller can use it
    // without asking which is in force.
    EXPECT_EQ(ReadFile(dir.File("OUT.TXT")), ends == LineEnds::Lf ? "a\n" : "a\r\n\x1a");
  }
  SetLineEnds(LineEnds::CrLf);
}

TEST_F(DosFilesTest, NothingAfterCtrlZIsRead) {
  // The four letters fill the buffer below exactly, so the Ctrl-Z is the first byte of the second
  // read. Reading the rest as well would take some 250 further reads.
  WriteFile("in.txt", "abcd\x1a" + Xs(1000));
  uint8_t buffer[4];
  TextStream t;
  BindText(t, S("in.txt"));
  SetTextBuffer(t, buffer, sizeof buffer);
  OpenTextRead(t);
  // With error 0 nothing fails.
  InjectFault(HostOp::Read, 0); // counts the reads
  ShortString line;
  ReadTextLine(t, line);
  EXPECT_EQ(Str(line), "abcd");
  EXPECT_TRUE(TextEof(t));
  // Reading a line at the end gives an empty one and leaves no result pending; otherwise the check
  // in TearDown would fail.
  ReadTextLine(t, line);
  EXPECT_TRUE(line.Empty());
  EXPECT_TRUE(TextEof(t));
  EXPECT_EQ(FaultCalls, 2) << "\"abcd\" and the read that met the Ctrl-Z, no more";
  CloseText(t);
}

TEST_F(DosFilesTest, EmptyNameReadsStandardInputAndLeavesItOpen) {
  testsupport::PipeEnds fds = testsupport::MakePipe();
  ASSERT_TRUE(testsupport::WriteToHandle(fds.Write, "b\r\na\r\n"));
  // The pipe comes to its end when no write end is open. Left open, it would keep the last TextEof
  // waiting.
  testsupport::CloseHostHandle(fds.Write);
  int32_t saved = testsupport::ReplaceStandardHandle(0, fds.Read);

  TextStream t;
  BindText(t, S(""));
  OpenTextRead(t);
  ShortString line;
  std::vector<std::string> lines;
  while (!TextEof(t)) {
    ReadTextLine(t, line);
    lines.push_back(Str(line));
  }
  CloseText(t);
  EXPECT_EQ(IoResult(), 0);
  // Asked before the old handle is put back, while handle 0 is still the one the stream used.
  EXPECT_TRUE(testsupport::HostHandleOpen(0)) << "closing the stream must not close handle 0";
  testsupport::RestoreStandardHandle(0, saved);
  EXPECT_EQ(lines, (std::vector<std::string>{"b", "a"}));
}

TEST_F(DosFilesTest, ReadingAnOutputStreamAndWritingAnInputStreamFail) {
  WriteFile("f.txt", "x\r\n");
  TextStream t;
  BindText(t, S("F.TXT"));
  ShortString line;
  ReadTextLine(t, line);
  // Each result is read at once, because a pending one would make the next step do nothing and
  // hide its own answer.
  EXPECT_EQ(IoResult(), RtFileNotOpen);
  OpenTextRead(t);
  WriteTextString(t, "no");
  EXPECT_EQ(IoResult(), RtFileNotOpenForOutput);
  CloseText(t);
  // A closed stream keeps its name, so it can be opened again, in the other direction too, without
  // another BindText.
  CreateTextWrite(t);
  // Eof of an output stream is false as well as a failure, so a loop that runs until eof must also
  // look at the result.
  EXPECT_FALSE(TextEof(t));
  EXPECT_EQ(IoResult(), RtFileNotOpenForInput);
  CloseText(t);
  CloseText(t);
  EXPECT_EQ(IoResult(), RtFileNotOpen);
}

// ---- writing text --------------------------------------------------------------------

TEST_F(DosFilesTest, OutputIsTheSameForEveryBufferSize) {
  std::vector<std::string> pieces;
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    // The lengths go from 0 to 294 in steps of 7 and start again after 43 pieces. So they fall
    // below, around and above the buffer sizes, and empty pieces are among them.
    pieces.push_back(std::string(static_cast<size_t>(i * 7 % 301), static_cast<char>('a' + i % 26)));
    expected += pieces.back() + "\r\n";
  }
  for (uint32_t size : {1u, 2u, 7u, 128u, 300u, 4096u}) {
    std::vector<uint8_t> buffer(size);
    TextStream t;
    BindText(t, S("OUT.TXT"));
    SetTextBuffer(t, buffer.data(), size);
    CreateTextWrite(t);
    for (const std::string& p : pieces) {
      WriteTextString(t, p);
      // The string, the single character and the counted text go through three calls but share one
      // buffer, so their order must hold whichever of them fills it.
      WriteTextChar(t, '\r');
      WriteText(t, "\n", 1);
    }
    CloseText(t);
    EXPECT_EQ(IoResult(), 0);
    EXPECT_EQ(ReadFile("OUT.TXT"), expected) << "buffer " << size;
  }
}

TEST_F(DosFilesTest, OwnBufferHoldsTextUntilFullOrClosed) {
  TextStream t;
  BindText(t, S("out.txt"));
  // No SetTextBuffer here, so the stream uses its own buffer. The host file is read while the
  // stream is open to see what has left that buffer.
  CreateTextWrite(t);
  WriteTextString(t, "hello");
  EXPECT_EQ(ReadFile("out.txt"), "") << "held in the 128-character buffer";
  FlushText(t);
  EXPECT_EQ(ReadFile("out.txt"), "hello");
  WriteTextString(t, Xs(200));
  EXPECT_EQ(ReadFile("out.txt").size(), 205u) << "more than a buffer goes out at once";
  WriteTextString(t, "tail");
  WriteTextLineEnd(t);
  CloseText(t);
  EXPECT_EQ(ReadFile("out.txt"), "hello" + Xs(200) + "tail\r\n");
}

TEST_F(DosFilesTest, BufferSizeOneHoldsNothingBack) {
  TextStream t;
  BindText(t, S("err.txt"));
  CreateTextWrite(t);
  // Changed directly after the open, while nothing is held in the buffer yet.
  t.BufSize = 1; // as the error stream is set up
  std::string written;
  for (const char* piece : {"a", "bc", "", "defghij"}) {
    WriteTextString(t, piece);
    written += piece;
    EXPECT_EQ(ReadFile("err.txt"), written);
    // After each write, the empty one included, nothing waits in the buffer; so text already
    // written cannot be lost if the run ends without a close.
    EXPECT_EQ(t.BufPos, 0u);
  }
  WriteTextChar(t, 'k');
  WriteTextLineEnd(t);
  EXPECT_EQ(ReadFile("err.txt"), written + "k\r\n");
  CloseText(t);
  EXPECT_EQ(IoResult(), 0);
}

TEST_F(DosFilesTest, StandardOutputAndAttachedHandlesAreNeverClosed) {
  TextStream t;
  BindText(t, S(""));
  CreateTextWrite(t);
  // An empty name opened for writing is the standard output, handle 1.
  EXPECT_EQ(t.Handle, 1);
  testsupport::PipeEnds fds = testsupport::MakePipe();
  AttachTextHandle(t, fds.Write);
  EXPECT_EQ(IoResult(), 0);
  WriteTextString(t, "to the pipe");
  CloseText(t);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_TRUE(testsupport::HostHandleOpen(fds.Write)) << "an attached handle stays open";
  EXPECT_TRUE(testsupport::HostHandleOpen(1));
  // The write end is still open because the stream left it so. It has to be closed before
  // ReadToEnd, which would otherwise wait for more.
  testsupport::CloseHostHandle(fds.Write);
  EXPECT_EQ(testsupport::ReadToEnd(fds.Read), "to the pipe");
  testsupport::CloseHostHandle(fds.Read);
}

TEST_F(DosFilesTest, AttachingAClosedDescriptorIsAnInvalidHandle) {
  TextStream t;
  BindText(t, S(""));
  CreateTextWrite(t);
  // The new handle is tried before the present one is given up, so a failed attach leaves a stream
  // that can still be used and closed.
  AttachTextHandle(t, testsupport::UnusedHandleNumber());
  EXPECT_EQ(IoResult(), DosInvalidHandle);
  EXPECT_EQ(t.Handle, 1) << "the stream stays as it was";
  CloseText(t);
}

TEST_F(DosFilesTest, AttachingReplacesANamedStreamsOwnFile) {
  TextStream t;
  BindText(t, S("own.txt"));
  CreateTextWrite(t);
  WriteTextString(t, "kept");
  testsupport::PipeEnds fds = testsupport::MakePipe();
  AttachTextHandle(t, fds.Write);
  // Looked at before CloseText, which shows that attaching itself writes out the held text. Held
  // any longer, it would go to the pipe.
  EXPECT_EQ(ReadFile("own.txt"), "kept") << "what was held goes to the old file";
  CloseText(t);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_TRUE(testsupport::HostHandleOpen(fds.Write));
  testsupport::CloseHostHandle(fds.Read);
  testsupport::CloseHostHandle(fds.Write);
}

// ---- the pending result --------------------------------------------------------------

TEST_F(DosFilesTest, APendingResultStopsReadsWritesAndEofUntilRead) {
  WriteFile("in.txt", "first\r\nsecond\r\n");
  TextStream in, out;
  BindText(in, S("IN.TXT"));
  OpenTextRead(in);
  BindText(out, S("OUT.TXT"));
  CreateTextWrite(out);
  WriteTextString(out, "before ");
  ASSERT_EQ(IoResult(), 0);

  TextStream missing;
  BindText(missing, S("MISSING.TXT"));
  // Leaves DosFileNotFound pending on purpose; all steps up to the first IoResult below run under
  // it.
  OpenTextRead(missing);

  // Text that a refused read must clear, so that a caller who does not look at the result cannot
  // take an old line for a new one.
  ShortString line = S("stale");
  // False although nothing can be read, so a loop that runs until eof does not end by itself while
  // a result is pending.
  EXPECT_FALSE(TextEof(in));
  ReadTextLine(in, line);
  EXPECT_TRUE(line.Empty());
  WriteTextString(out, "lost ");
  uint8_t block[128];
  DosFile f;
  BindFile(f, S("IN.TXT"));
  OpenFile(f, 1); // opens still act
  EXPECT_EQ(f.Mode, FileMode::Input);
  // A value the step would not give, to show that a refused BlockRead still sets the count to 0.
  uint16_t done = 99;
  BlockRead(f, block, 4, &done);
  EXPECT_EQ(done, 0);
  DosFile absent;
  BindFile(absent, S("NOWHERE\\X"));
  OpenFile(absent, 1); // fails with 3, which must not replace the 2
  CloseFile(f);        // closes still act
  EXPECT_EQ(f.Mode, FileMode::Closed);

  EXPECT_EQ(IoResult(), DosFileNotFound) << "the first failure is kept";
  EXPECT_EQ(IoResult(), 0) << "reading the result clears it";

  // The same stream, once the result has been cleared: work goes on where it stopped, with no need
  // to open it again.
  ReadTextLine(in, line);
  EXPECT_EQ(Str(line), "first") << "the refused read consumed nothing";
  WriteTextString(out, "after");
  CloseText(out);
  CloseText(in);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(ReadFile("OUT.TXT"), "before after");
}

TEST_F(DosFilesTest, CloseWritesOutHeldTextEvenWithAResultPending) {
  TextStream out;
  BindText(out, S("out.txt"));
  CreateTextWrite(out);
  WriteTextString(out, "held");
  // Puts the result there by hand, so the pending failure has nothing to do with this stream. The
  // close must write out the text and still keep the older result.
  SetIoResult(RtDiskReadError);
  CloseText(out);
  EXPECT_EQ(out.Mode, FileMode::Closed);
  EXPECT_EQ(IoResult(), RtDiskReadError);
  EXPECT_EQ(ReadFile("out.txt"), "held");
}

// ---- names -------------------------------------------------------------------------

// A relative host path as this host writes it ('/' between its components on POSIX, '\\' on
// Windows).
std::string HostPath(std::string path) {
#if defined(_WIN32)
  for (char& c : path)
    if (c == '/') c = '\\';
#endif
  return path;
}

TEST_F(DosFilesTest, NamesAreFoundWhateverTheirCase) {
  mkdir("Data", 0777);
  mkdir("Data/sub", 0777);
  WriteFile("in.txt", "a");
  WriteFile("Data/sub/File.Txt", "b");
  EXPECT_EQ(Str(ResolveDosName(S("IN.TXT"))), "in.txt");
  // Each part of the path is looked up in the directory found so far: DATA gives Data, SUB gives
  // sub and FILE.TXT gives File.Txt. The answer has the spelling on disk, which a host that tells
  // case apart needs.
  EXPECT_EQ(Str(ResolveDosName(S("DATA\\SUB\\FILE.TXT"))), HostPath("Data/sub/File.Txt"));
  EXPECT_EQ(Str(ResolveDosName(S("data/SUB\\file.txt"))), HostPath("Data/sub/File.Txt"));
  EXPECT_EQ(Str(ResolveDosName(S("DATA\\\\SUB\\FILE.TXT"))), HostPath("Data/sub/File.Txt"));
#if !defined(_WIN32)
  // Host names are UTF-8: only ASCII letters fold, other bytes must match as they are.
  WriteFile("Data/\xC3\xBC" "ber.txt", "c"); // u-umlaut in UTF-8
  // The literals are split because B and E are hex digits, which the escape before them would take
  // in.
  EXPECT_EQ(Str(ResolveDosName(S("DATA\\\xC3\xBC" "BER.TXT"))), "Data/\xC3\xBC" "ber.txt");
  EXPECT_EQ(Str(ResolveDosName(S("DATA\\\xC3\x9C" "BER.TXT"))), "Data/\xC3\x9C" "BER.TXT")
      << "U-umlaut is another character, not found";
#else
  // Names are code page 437 here, and the host folds every letter it knows a case of.
  WriteFile("Data/\x81" "ber.txt", "c"); // u-umlaut in code page 437
  EXPECT_EQ(Str(ResolveDosName(S("DATA\\\x9A" "BER.TXT"))), "Data\\\x81" "ber.txt") << "U-umlaut finds it";
#endif
  // The test directory's own part must come through unchanged, with just the names below it looked
  // up.
  EXPECT_EQ(Str(ResolveDosName(S(dir.Path() + "\\DATA\\SUB\\FILE.TXT"))),
            dir.Path() + HostPath("/Data/sub/File.Txt"));
  EXPECT_EQ(Str(ResolveDosName(S("DATA\\NEW.TXT"))), HostPath("Data/NEW.TXT")) << "a new name stays as given";

  DosFile f;
  BindFile(f, S("DATA\\SUB\\FILE.TXT"));
  // Opening goes through the same lookup; the 'b' read below shows that the right file was found.
  OpenFile(f, 1);
  EXPECT_EQ(IoResult(), 0);
  char c = 0;
  BlockRead(f, &c, 1);
  EXPECT_EQ(c, 'b');
  CloseFile(f);
  EXPECT_EQ(IoResult(), 0);
}

#if !defined(_WIN32)  // a Windows directory never holds two names that differ in case alone
TEST_F(DosFilesTest, SeveralMatchesPreferTheExactNameThenByteOrder) {
  WriteFile("ab.txt", "1");
  WriteFile("AB.TXT", "2");
  WriteFile("Ab.txt", "3");
  EXPECT_EQ(Str(ResolveDosName(S("Ab.txt"))), "Ab.txt");
  EXPECT_EQ(Str(ResolveDosName(S("ab.txt"))), "ab.txt");
  // No file has exactly this name, so the smallest in byte order wins. AB.TXT comes first because
  // capital B (0x42) is less than small b (0x62).
  EXPECT_EQ(Str(ResolveDosName(S("aB.TXT"))), "AB.TXT") << "first of AB.TXT, Ab.txt, ab.txt";
}
#endif

TEST_F(DosFilesTest, CreatingUsesAnExistingFileOrTheNameAsGiven) {
  mkdir("out", 0777);
  WriteFile("out/old.txt", "old contents");
  TextStream t;
  BindText(t, S("OUT\\OLD.TXT"));
  CreateTextWrite(t);
  // Shorter than the 12 characters of the old contents, so any rest of them would show if creating
  // did not empty the file.
  WriteTextString(t, "new");
  CloseText(t);
  BindText(t, S("OUT\\Fresh.Txt"));
  CreateTextWrite(t);
  CloseText(t);
  EXPECT_EQ(IoResult(), 0);
  // Two names and no OLD.TXT: creating wrote to the file that was there and made no second one in
  // the other case.
  EXPECT_EQ(ListDir("out"), (std::vector<std::string>{"Fresh.Txt", "old.txt"}));
  EXPECT_EQ(ReadFile("out/old.txt"), "new");
}

TEST_F(DosFilesTest, NameFailuresGiveDosNumbers) {
  mkdir("dir", 0777);
  WriteFile("file.txt", "x");
  struct Case {
    const char* Name;
    // The results of opening and of creating the same name, where 0 is success. A missing file
    // fails to open but can be created, so MISSING.TXT has DosFileNotFound and 0.
    uint16_t Open, Create;
  } cases[] = {
#if !defined(_WIN32)
      {"C:\\FILE.TXT", DosInvalidDrive, DosInvalidDrive},
#endif
      {"a:file.txt", DosInvalidDrive, DosInvalidDrive},  // no host has drive A: here
      {"NODIR\\X.TXT", DosPathNotFound, DosPathNotFound},
      {"FILE.TXT\\X.TXT", DosPathNotFound, DosPathNotFound},
      {"MISSING.TXT", DosFileNotFound, 0},
      {"", DosFileNotFound, DosFileNotFound},
      {"DIR", DosAccessDenied, DosAccessDenied},
      {"DIR\\", DosAccessDenied, DosAccessDenied},
#if !defined(_WIN32)
      // DOS's other device names are ordinary files on this host.
      {"CON", DosFileNotFound, 0},
      {"prn.txt", DosFileNotFound, 0},
      {"DIR\\LPT1", DosFileNotFound, 0},
#else
      // They are the host's own devices on Windows, which no untyped file opens.
      {"CON", DosAccessDenied, DosAccessDenied},
      {"prn.txt", DosAccessDenied, DosAccessDenied},
      {"DIR\\LPT1", DosAccessDenied, DosAccessDenied},
#endif
  };
  for (const Case& c : cases) {
    DosFile f;
    BindFile(f, S(c.Name));
    // The open has to come first, since a successful CreateFile makes the file and the open would
    // then find it.
    OpenFile(f, 128);
    EXPECT_EQ(IoResult(), c.Open) << "open " << c.Name;
    EXPECT_EQ(f.Mode, c.Open == 0 ? FileMode::Input : FileMode::Closed) << c.Name;
    // Closing a closed file would leave RtFileNotOpen pending and spoil the result read after
    // CreateFile.
    if (f.Mode != FileMode::Closed) CloseFile(f);
    CreateFile(f, 128);
    EXPECT_EQ(IoResult(), c.Create) << "create " << c.Name;
    if (f.Mode != FileMode::Closed) CloseFile(f);
  }
#if !defined(_WIN32)
  // The files that rows with 0 under Create have made are there along with the first two. No row
  // that failed has left anything, neither NODIR nor a file of another name.
  EXPECT_EQ(ListDir("."), (std::vector<std::string>{"CON", "MISSING.TXT", "dir", "file.txt", "prn.txt"}));
  EXPECT_EQ(ListDir("dir"), (std::vector<std::string>{"LPT1"}));
#else
  EXPECT_EQ(ListDir("."), (std::vector<std::string>{"MISSING.TXT", "dir", "file.txt"}));
  EXPECT_TRUE(ListDir("dir").empty());
#endif
}

TEST_F(DosFilesTest, NulDeviceDiscardsWritesAndReadsEmpty) {
  mkdir("dir", 0777);
  for (const char* name : {"NUL", "nul", "Nul", "DIR\\NUL", "dir/nul"}) {
    TextStream t;
    BindText(t, S(name));
    CreateTextWrite(t);
    EXPECT_NE(t.Device, 0) << name;
    WriteTextString(t, "gone");
    CloseText(t);
    OpenTextRead(t);
    EXPECT_TRUE(TextEof(t)) << name;
    CloseText(t);
    EXPECT_EQ(IoResult(), 0) << name;

    DosFile f;
    BindFile(f, S(name));
    // The last argument opens the file for writing as well as reading, which the BlockWrite below
    // needs.
    OpenFile(f, 128, true);
    uint8_t block[256] = {};
    uint16_t done = 99;
    // The count says both records were written although nothing is kept: the size stays 0 and the
    // read gives none.
    BlockWrite(f, block, 2, &done);
    EXPECT_EQ(done, 2);
    BlockRead(f, block, 2, &done);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(FileSizeOf(f), 0);
    EXPECT_EQ(SeekHandle(f.Handle, 0, 2), 0);
    CloseFile(f);
    EXPECT_EQ(IoResult(), 0) << name;
    EXPECT_EQ(ResolveDosName(S(name)).Length, 0) << "a device has no host path";
  }
  EXPECT_EQ(ListDir("."), (std::vector<std::string>{"dir"}));
  EXPECT_TRUE(ListDir("dir").empty());
  // With an extension it is an ordinary file; on Windows, the host's own device, which
  // only a run that may wait opens.
  TextStream t;
  BindText(t, S("nul.txt"));
  CreateTextWrite(t);
  EXPECT_EQ(t.Device, 0);
  WriteTextString(t, "kept");
  // Where the create failed, the write and the close find a stream that is not open. Their own
  // failures do not replace the first, which is the one checked below.
  CloseText(t);
#if !defined(_WIN32)
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(ReadFile("nul.txt"), "kept");
#else
  EXPECT_EQ(IoResult(), DosAccessDenied);
  EXPECT_EQ(ListDir("."), (std::vector<std::string>{"dir"}));
#endif

  DosFile f;
  BindFile(f, S("NODIR\\NUL"));
  OpenFile(f, 128);
  EXPECT_EQ(IoResult(), DosPathNotFound) << "the directory must exist";
}

// What the program does to delete a file that may not exist.
bool DeleteIfExists(const char* name) {
  DosFile f;
  // Clears what an earlier step may have left, since the check after the open would take it for a
  // failed open.
  static_cast<void>(IoResult());
  BindFile(f, S(name));
  // Opening serves as the question whether the file exists. A directory fails here and so is left
  // alone; NUL opens, and it is the erase that refuses it.
  OpenFile(f, 128);
  if (IoResult() != 0) return false;
  CloseFile(f);
  // The file has to be closed before the erase, which refuses an open one. The result of the close
  // is dropped so that the answer is that of the erase alone.
  static_cast<void>(IoResult());
  EraseFile(f);
  return IoResult() == 0;
}

TEST_F(DosFilesTest, DeleteIfExistsSequence) {
  WriteFile("vek$$$$$.inp", "x");
  EXPECT_TRUE(DeleteIfExists("VEK$$$$$.INP"));
  EXPECT_FALSE(FileExists("vek$$$$$.inp"));
  EXPECT_FALSE(DeleteIfExists("VEK$$$$$.INP"));
  EXPECT_FALSE(DeleteIfExists("NUL")) << "a device is not erased, harmlessly";
  mkdir("dir", 0777);
  EXPECT_FALSE(DeleteIfExists("DIR"));
  EXPECT_TRUE(FileExists("dir"));
}

TEST_F(DosFilesTest, EraseAndRenameActOnClosedFilesByName) {
  WriteFile("a.txt", "A");
  WriteFile("b.txt", "B");
  DosFile f;
  BindFile(f, S("A.TXT"));
  RenameFile(f, S("B.TXT"));
  EXPECT_EQ(IoResult(), DosAccessDenied) << "never over an existing file";
  EXPECT_EQ(ReadFile("b.txt"), "B");
  mkdir("sub", 0777);
  // The failed rename left the name bound to `f` as it was, so this one still starts from A.TXT.
  RenameFile(f, S("SUB\\New.Txt"));
  EXPECT_EQ(IoResult(), 0);
  // A successful rename binds the new name. The steps below therefore act on sub/New.Txt without
  // another BindFile.
  EXPECT_EQ(Str(f.Name), "SUB\\New.Txt");
  EXPECT_EQ(ReadFile("sub/New.Txt"), "A");
  EXPECT_FALSE(FileExists("a.txt"));
  RenameFile(f, S("NODIR\\X"));
  EXPECT_EQ(IoResult(), DosPathNotFound);
  RenameFile(f, S("NUL"));
  EXPECT_EQ(IoResult(), DosAccessDenied);

  // The two failed renames changed neither the file nor the bound name, or this open would not
  // find it.
  OpenFile(f, 1);
  EraseFile(f);
  EXPECT_EQ(IoResult(), DosAccessDenied) << "an open file is not erased";
  CloseFile(f);
  EraseFile(f);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_FALSE(FileExists("sub/New.Txt"));
  EraseFile(f);
  EXPECT_EQ(IoResult(), DosFileNotFound);
  BindFile(f, S("GONE.TXT"));
  RenameFile(f, S("OTHER.TXT"));
  EXPECT_EQ(IoResult(), DosFileNotFound);
}

TEST_F(DosFilesTest, RegisteredDeviceOpensExactlyWhenItsHookSays) {
  // Static so that the lambda can read it without capturing it, and because the registration
  // outlives the test.
  static bool installed = false;
  RegisterDevice("EMMXXXX0", DeviceHooks{[] { return installed; }});
  WriteFile("emmxxxx0", "a stray file must not pass for the driver");
  DosFile f;
  BindFile(f, S("EMMXXXX0"));
  installed = false;
  // The name belongs to the device even while its hook says no. The open fails as for a missing
  // file and does not fall back on the file of that name.
  OpenFile(f, 128, true);
  EXPECT_EQ(IoResult(), DosFileNotFound);
  EXPECT_EQ(f.Mode, FileMode::Closed);
  installed = true;
  OpenFile(f, 128, true);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_NE(f.Device, 0);
  CloseFile(f);
  EXPECT_EQ(IoResult(), 0);
  EraseFile(f);
  EXPECT_EQ(IoResult(), DosAccessDenied);
  EXPECT_EQ(ReadFile("emmxxxx0"), "a stray file must not pass for the driver");
  // The device stays registered, so it is left saying that it is not there.
  installed = false;
}

TEST_F(DosFilesTest, OwnFilesStayOffTheStandardDescriptors) {
  WriteFile("in.txt", "x");
  // Closes handle 0, leaving free a number that a POSIX host would give to the next file it opens.
  int32_t saved = testsupport::ReplaceStandardHandle(0, -1);
  DosFile f;
  BindFile(f, S("IN.TXT"));
  OpenFile(f, 1);
  // The number and the state of handle 0 are noted now and judged later, once the standard input
  // is back in place and a failure can do no harm.
  int handle = f.Handle;
  bool zeroOpen = testsupport::HostHandleOpen(0);
  CloseFile(f);
  testsupport::RestoreStandardHandle(0, saved);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_GE(handle, 3);
  EXPECT_FALSE(zeroOpen);
}

// ---- untyped files -------------------------------------------------------------------

std::vector<uint8_t> Records(uint16_t count, uint16_t size) {
  std::vector<uint8_t> v(static_cast<size_t>(count) * size);
  // Every byte of a record holds its number, counted from 1. With records of 128 bytes, byte 300
  // is in the third one and holds 3, so a read that is out of place shows.
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i / size + 1);
  return v;
}

TEST_F(DosFilesTest, BlocksAreReadWrittenAndSoughtInRecords) {
  DosFile f;
  BindFile(f, S("WORK"));
  CreateFile(f, 128);
  std::vector<uint8_t> data = Records(5, 128);
  BlockWrite(f, data.data(), 5);
  EXPECT_EQ(FileSizeOf(f), 5);
  EXPECT_EQ(FilePosOf(f), 5);
  SeekFile(f, 1);
  std::vector<uint8_t> got(3 * 128);
  BlockRead(f, got.data(), 3);
  // Record 1 begins at byte 128 and three records end before byte 512; the position is then 1 + 3
  // = 4.
  EXPECT_EQ(got, std::vector<uint8_t>(data.begin() + 128, data.begin() + 4 * 128));
  EXPECT_EQ(FilePosOf(f), 4);
  uint16_t done = 99;
  // Three records are asked for at record 4 of 5, so one is left. With a count given that is no
  // failure.
  BlockRead(f, got.data(), 3, &done);
  EXPECT_EQ(done, 1) << "a short read shows in the count";
  EXPECT_EQ(IoResult(), 0);
  SeekFile(f, 4);
  BlockRead(f, got.data(), 3);
  EXPECT_EQ(IoResult(), RtDiskReadError) << "without a count a short read fails";
  CloseFile(f);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(ReadFile("WORK"), std::string(data.begin(), data.end()));

  BindFile(f, S("work"));
  OpenFile(f, 1);
  // Sizes and positions are in the records of the current open: 5 of 128 bytes are 640 of one
  // byte.
  EXPECT_EQ(FileSizeOf(f), 640);
  BlockWrite(f, data.data(), 1);
  EXPECT_EQ(IoResult(), RtFileNotOpenForOutput) << "opened for reading only";
  CloseFile(f);
  OpenFile(f, 1, true);
  // Seeking to the very end is allowed, and the 3 bytes written there make the file 643 long.
  SeekFile(f, 640);
  BlockWrite(f, data.data(), 3);
  EXPECT_EQ(FileSizeOf(f), 643);
  CloseFile(f);
  EXPECT_EQ(IoResult(), 0);
}

TEST_F(DosFilesTest, LargeBlockCounts) {
  // The largest count a 16-bit number holds, in records of 3 bytes, makes 196605 bytes. The byte
  // length therefore needs more than 16 bits although the count fits.
  std::vector<uint8_t> data(65535u * 3);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31);
  DosFile f;
  BindFile(f, S("BIG"));
  CreateFile(f, 3);
  BlockWrite(f, data.data(), 65535);
  SeekFile(f, 0);
  std::vector<uint8_t> got(data.size());
  uint16_t done = 0;
  BlockRead(f, got.data(), 65535, &done);
  CloseFile(f);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(done, 65535);
  EXPECT_EQ(got, data);
}

TEST_F(DosFilesTest, ClosedFilesRefuseEveryStep) {
  DosFile f;
  BindFile(f, S("X"));
  uint8_t b[128];
  BlockRead(f, b, 1);
  EXPECT_EQ(IoResult(), RtFileNotOpen);
  BlockWrite(f, b, 1);
  EXPECT_EQ(IoResult(), RtFileNotOpen);
  SeekFile(f, 0);
  EXPECT_EQ(IoResult(), RtFileNotOpen);
  // A closed file has no size, and -1 cannot be taken for that of an empty one. The result is set
  // as well.
  EXPECT_EQ(FileSizeOf(f), -1);
  EXPECT_EQ(IoResult(), RtFileNotOpen);
  CloseFile(f);
  EXPECT_EQ(IoResult(), RtFileNotOpen);
}

TEST_F(DosFilesTest, SeekHandleMovesAndReportsLikeDos) {
  WriteFile("f.txt", "0123456789");
  WriteFile("in.txt", "first\r\nsecond\r\n");
  DosFile f;
  BindFile(f, S("F.TXT"));
  OpenFile(f, 1);
  // The last argument names where the move starts: 0 the beginning, 1 the present position, 2 the
  // end. So 3 is followed by 3 + 2 = 5 and then by the size, 10. Other values give -1.
  EXPECT_EQ(SeekHandle(f.Handle, 3, 0), 3);
  EXPECT_EQ(SeekHandle(f.Handle, 2, 1), 5);
  EXPECT_EQ(SeekHandle(f.Handle, 0, 2), 10);
  EXPECT_EQ(SeekHandle(f.Handle, 0, 7), -1);
  CloseFile(f);
  // Failures of SeekHandle show just in its answer. They leave no result pending, or the open and
  // reads further down would be refused.
  EXPECT_EQ(SeekHandle(-1, 0, 1), -1);
  testsupport::PipeEnds fds = testsupport::MakePipe();
  EXPECT_EQ(SeekHandle(fds.Read, 0, 2), 0) << "a pipe has no position, like a DOS device";
  testsupport::CloseHostHandle(fds.Read);
  testsupport::CloseHostHandle(fds.Write);

  // Size taken half-way through a stream: reading goes on where it was.
  TextStream t;
  BindText(t, S("IN.TXT"));
  OpenTextRead(t);
  ShortString line;
  ReadTextLine(t, line);
  // The handle may already stand behind the line just read, as the stream reads ahead into its
  // buffer. The number is kept to be restored, not to tell where the line ended.
  int64_t here = SeekHandle(t.Handle, 0, 1);
  EXPECT_EQ(SeekHandle(t.Handle, 0, 2), 15);
  // Without this the handle would stay at the end and later reads would miss whatever is not yet
  // in the buffer.
  SeekHandle(t.Handle, here, 0);
  ReadTextLine(t, line);
  EXPECT_EQ(Str(line), "second");
  CloseText(t);
  EXPECT_EQ(IoResult(), 0);
}

// ---- host failures -----------------------------------------------------------------

TEST_F(DosFilesTest, CriticalErrorsGoThroughTheHandler) {
  struct Case {
    const char* What;
    HostOp Op;
    int Errno;
    uint8_t Flags, Code;
  } cases[] = {
      {"write-protected write", HostOp::Write, EROFS, 1, CritWriteProtected},
      {"write fault", HostOp::Write, EIO, 1, CritWriteFault},
      {"read fault", HostOp::Read, EIO, 0, CritReadFault},
      {"not ready", HostOp::Read, testsupport::NotReadyErrno(), 0, CritNotReady},
  };
  WriteFile("f.bin", std::string(256, 'x'));
  SetCriticalErrorVector(TestCriticalHandler);
  for (const Case& c : cases) {
    for (uint8_t answer : {CritFail, CritIgnore}) {
      CriticalAnswer = answer;
      CriticalCalls.clear();
      DosFile f;
      BindFile(f, S("F.BIN"));
      OpenFile(f, 128, true);
      // After the open, so that the block step is the first to fail.
      InjectFault(c.Op, c.Errno);
      uint8_t block[256] = {};
      uint16_t done = 99;
      if (c.Op == HostOp::Write) BlockWrite(f, block, 2, &done);
      else BlockRead(f, block, 2, &done);
      SetHostFaultHook(nullptr);
      // Read before CloseFile, so it belongs to the block step and not to the close.
      uint16_t result = IoResult();
      CloseFile(f);
      // The handler is asked once for a failure, whatever it answers; neither answer makes the
      // step try again.
      ASSERT_EQ(CriticalCalls.size(), 1u) << c.What;
      EXPECT_EQ(CriticalCalls[0].Flags & 1, c.Flags) << c.What;
      EXPECT_EQ(CriticalCalls[0].Drive, 0) << c.What;
      EXPECT_EQ(CriticalCalls[0].Code, c.Code) << c.What;
      if (answer == CritFail) {
        EXPECT_EQ(result, DosFailOnCriticalError) << c.What;
        EXPECT_EQ(done, 0) << c.What;
      } else {
        EXPECT_EQ(result, 0) << c.What << " ignored";
        EXPECT_EQ(done, c.Op == HostOp::Write ? 2 : 0) << c.What << ": a write as done, a read as empty";
      }
    }
  }
  EXPECT_EQ(IoResult(), 0);
}

// Writes a little to new text file "out.txt" and closes it while the host fails every
// write with `err`; answers the result of the close.
uint16_t CloseWithFailingWrites(int err) {
  TextStream t;
  BindText(t, S("out.txt"));
  CreateTextWrite(t);
  // Four characters stay in the buffer, so the first write to the host is the one CloseText makes,
  // and the failure is the close's own.
  WriteTextString(t, "text");
  InjectFault(HostOp::Write, err);
  CloseText(t);
  SetHostFaultHook(nullptr);
  // A failed close still closes: the stream can be bound or opened anew, and there is nothing to
  // close a second time.
  EXPECT_EQ(t.Mode, FileMode::Closed);
  return IoResult();
}

TEST_F(DosFilesTest, CriticalErrorWithoutHandlerFails) {
  // Clean has left no handler installed, and the failure then ends as if one had answered
  // CritFail.
  EXPECT_EQ(CloseWithFailingWrites(EROFS), DosFailOnCriticalError);
}

TEST_F(DosFilesTest, IgnoringACriticalErrorOnOpenStillFails) {
  SetCriticalErrorVector(TestCriticalHandler);
  CriticalAnswer = CritIgnore;
  InjectFault(HostOp::Create, EROFS);
  DosFile f;
  BindFile(f, S("NEW.DAT"));
  CreateFile(f, 128);
  // A write can be passed off as done when its error is ignored, but an open would have no handle
  // to give, so CritIgnore counts as a failure here.
  EXPECT_EQ(IoResult(), DosFailOnCriticalError);
  EXPECT_EQ(f.Mode, FileMode::Closed);
  ASSERT_EQ(CriticalCalls.size(), 1u);
  EXPECT_EQ(CriticalCalls[0].Flags & 1, 1);
  EXPECT_EQ(CriticalCalls[0].Code, CritWriteProtected);
  EXPECT_EQ(FaultPath, "NEW.DAT");
  EXPECT_FALSE(FileExists("NEW.DAT"));
}

TEST_F(DosFilesTest, PlainHostFailuresGiveDosNumbers) {
  struct Case {
    HostOp Op;
    int Errno;
    uint16_t Result;
  } cases[] = {
      {HostOp::Open, EMFILE, DosTooManyOpenFiles}, {HostOp::Open, EACCES, DosAccessDenied},
      {HostOp::Erase, EPERM, DosAccessDenied},     {HostOp::Rename, EXDEV, 17},
      {HostOp::Read, EBADF, DosInvalidHandle},     {HostOp::Read, EINVAL, RtDiskReadError},
      {HostOp::Close, ENOSPC, RtDiskWriteError},   {HostOp::Seek, EINVAL, 25},
  };
  for (const Case& c : cases) {
    WriteFile("f.txt", "x");
    DosFile f;
    BindFile(f, S("F.TXT"));
    // Set before the open, because in some rows the open is the step that fails. In the others it
    // passes, since the hook fails just the one step named.
    InjectFault(c.Op, c.Errno);
    switch (c.Op) {
      case HostOp::Erase: EraseFile(f); break;
      case HostOp::Rename: RenameFile(f, S("G.TXT")); break;
      default: {
        OpenFile(f, 1);
        uint8_t b;
        if (c.Op == HostOp::Read) BlockRead(f, &b, 1);
        if (c.Op == HostOp::Seek) SeekFile(f, 0);
        // The close comes after a failed read or seek too, and runs although their result is
        // pending; it does not replace that result. In the ENOSPC row it is itself the failing
        // step.
        if (f.Mode != FileMode::Closed) CloseFile(f);
      }
    }
    SetHostFaultHook(nullptr);
    EXPECT_EQ(IoResult(), c.Result) << "errno " << c.Errno;
    // A failed step is not tried again. The listing below shows in addition that a refused erase
    // or rename left the file under its old name.
    EXPECT_EQ(FaultCalls, 1) << "errno " << c.Errno;
    EXPECT_EQ(ListDir("."), std::vector<std::string>{"f.txt"}) << "errno " << c.Errno;
  }
}

TEST_F(DosFilesTest, ShortWritesAreWriteErrors) {
  // A full disk through the hook, for a text stream and for blocks.
  EXPECT_EQ(CloseWithFailingWrites(ENOSPC), RtDiskWriteError);
  EXPECT_EQ(FaultPath, "out.txt") << "a step on an open file passes the bound name";

  DosFile f;
  BindFile(f, S("BLOCKS"));
  CreateFile(f, 128);
  uint8_t block[256] = {};
  InjectFault(HostOp::Write, ENOSPC);
  // No count is passed, so the result is the one place where the full disk can show.
  BlockWrite(f, block, 2);
  EXPECT_EQ(IoResult(), RtDiskWriteError);
  uint16_t done = 99;
  BlockWrite(f, block, 2, &done);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(IoResult(), 0) << "with a count, a full disk shows only there";
  // A count hides a full disk but not other failures: with EPIPE the same call sets the result.
  InjectFault(HostOp::Write, EPIPE);
  BlockWrite(f, block, 2, &done);
  EXPECT_EQ(IoResult(), RtDiskWriteError) << "a closed pipe is a write error";
  SetHostFaultHook(nullptr);
  CloseFile(f);
  EXPECT_EQ(IoResult(), 0);
}

#if !defined(_WIN32)  // Windows has no device that is always full
TEST_F(DosFilesTest, RealFullDeviceGivesWriteErrors) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TextStream t;
  BindText(t, S("/dev/full"));
  CreateTextWrite(t);
  EXPECT_EQ(IoResult(), DosAccessDenied) << "a device is opened only by a run that may wait";
  // The last argument is what lets a run wait, and so lets it open the device.
  CreateTextWrite(t, FileOwner::Caller, true);
  ASSERT_EQ(IoResult(), 0);
  // More than the stream's own buffer of 128 holds, so the write reaches the device now and not at
  // the close.
  WriteTextString(t, Xs(300));
  EXPECT_EQ(IoResult(), RtDiskWriteError);
  CloseText(t);
  EXPECT_EQ(IoResult(), 0) << "what failed was dropped, not written again";

  DosFile f;
  // Found as /dev/full whatever the case, so it is the kind of file that is refused and not the
  // name.
  BindFile(f, S("\\DEV\\FULL"));
  OpenFile(f, 128, true);
  EXPECT_EQ(IoResult(), DosAccessDenied) << "an untyped file is only ever a regular file";
  EXPECT_EQ(f.Mode, FileMode::Closed);
}
#endif

}  // namespace
