// Text streams: the text-file rules of reading (CR LF and Unix text, every buffer
// size), counting and copying lines, output buffering, standard and attached handles.
#include "platform/dosfiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/dosfilesfixture.h"
#include "support/testsupport.h"

using testsupport::ReadFile;
using testsupport::WriteFile;
using dosfilestest::DosFilesTest;
using dosfilestest::FaultCalls;
using dosfilestest::InjectFault;
using dosfilestest::S;
using dosfilestest::Str;

namespace {

// Reads every line of host file `path` as the program does: while not eof, read a line.
std::vector<std::string> ReadLines(const std::string& name, uint32_t bufSize) {
  // Declared before the stream, so it is destroyed after it: the stream keeps using the caller's
  // bytes until it is closed.
  std::vector<uint8_t> buffer(bufSize);
  TextStream t;
  BindText(t, S(name));
  SetTextBuffer(t, buffer.data(), bufSize);
  OpenTextRead(t);
  EXPECT_EQ(IoResult(), 0);
  std::vector<std::string> lines;
  // The limit stops a stream that never reports its end; the longest table here has 5000 lines,
  // well below it.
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
  // The lines a plain reading must give. TallyCases leaves this empty for the cases it adds,
  // because the tally check uses only Input.
  std::vector<std::string> Lines;
};

std::string Xs(size_t n) { return std::string(n, 'x'); }

// A CR ends a line and takes at most one following LF with it; an LF elsewhere is data, and Ctrl-Z
// (\x1a) ends the text. So "a\r\n\nb" is "a" and "\nb". An ending at the very end of the text
// starts no further line. Literals are split after \x1a because a hex escape would swallow
// following letters such as "abc" as more digits.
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
         // Ten lines of 7 bytes, ninety of 8 and four hundred of 9 make 4390 bytes, so even a
         // 4096-byte buffer has to be filled twice.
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
    // Written as in.txt but opened as IN.TXT, so the cases also depend on the stream finding the
    // file whatever the case of its name.
    WriteFile("in.txt", c.Input);
    // Size 1 always parts a CR from its LF, and 2, 3 and 5 move the split about; 128 and 4096
    // match the cases that put a CR on the last byte of a read.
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
      // The largest uint32_t stands for no limit: one call may pass all the remaining lines.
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
        // At the end a skip must answer 0 whatever limit it is given, and the IoResult check below
        // shows that this is no error.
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
  // Without a Ctrl-Z find gives npos, and substr then keeps the whole text. In Lf text a Ctrl-Z is
  // data and must stay.
  if (ends == LineEnds::CrLf) text = text.substr(0, text.find('\x1a'));
  const char end = ends == LineEnds::CrLf ? '\r' : '\n';
  size_t at = 0;
  while (at < text.size()) {
    size_t stop = text.find(end, at);
    // A last line without an ending runs to the end of the text and still counts.
    size_t length = (stop == std::string::npos ? text.size() : stop) - at;
    // A line of 300 characters adds 255, the most a line keeps. One of exactly 255 adds the same
    // but does not set Cut, which needs more than 255.
    want.Characters += static_cast<int64_t>(length < 255 ? length : 255);
    want.Cut = want.Cut || length > 255;
    if (stop == std::string::npos) break;
    at = stop + 1;
    // Only one LF goes with the CR. For "a\r\n\nb" the first line has length 1, at moves from 2 to
    // 3, and the rest, "\nb", has length 2: 3 characters in all.
    if (ends == LineEnds::CrLf && at < text.size() && text[at] == '\n') ++at;
  }
  // Looked for in the text already cut at Ctrl-Z, so line ends behind it do not count. For Lf text
  // both flags keep their starting values.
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
          // Opened even when lines are only skipped, so both ways share the same closing and error
          // check.
          CreateTextWrite(out);
          // One tally serves the whole loop: the calls add to it, and the totals are compared only
          // after the last one.
          LineTally tally;
          while (!TextEof(t)) {
            bool failedReading = false;
            uint32_t n = copying ? CopyTextLines(t, out, most, failedReading, tally) : SkipTextLines(t, most, tally);
            // The loop has no limit of its own, so a call that passes nothing has to end it here.
            // ASSERT returns from this function only, and the test that called it goes on.
            ASSERT_GE(n, 1u);
          }
          CloseText(t);
          CloseText(out);
          ASSERT_EQ(IoResult(), 0);
          EXPECT_EQ(tally.Characters, want.Characters);
          EXPECT_EQ(tally.Cut, want.Cut);
          // The flags are compared only through LooksUnix. Once SawCr is set the answer is false
          // whatever SawLf says, so a count need not agree on SawLf for text that has a CR.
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
  // Ends every part with CR LF, the last one too, so these inputs have no unfinished last line.
  auto lines = [](std::initializer_list<std::string> parts) {
    std::string s;
    for (const std::string& p : parts) s += p + "\r\n";
    return s;
  };
  // Tallies 1 + 2 + 255 + 1 + 254 = 513 characters with Cut set; the long line must not spoil the
  // measure of its neighbours.
  cases.push_back({"short lines about a long one", lines({"a", "bb", Xs(400), "c", Xs(254)}), {}});
  // Adds up to 1018 characters with Cut still clear, since 255 is the longest line kept whole.
  cases.push_back({"lines of 254 and 255", lines({Xs(254), Xs(255), Xs(254), Xs(255)}), {}});
  cases.push_back({"a line of 256 among them", lines({Xs(100), Xs(256), Xs(100)}), {}});
  cases.push_back({"lines of 127, 128 and 129", lines({Xs(127), Xs(128), Xs(129), Xs(130)}), {}});
  // With no CR the whole text is one line of 14 characters, LFs included, and LooksUnix must
  // answer true.
  cases.push_back({"Unix text read as DOS text", "one\ntwo\nthree\n", {}});
  // A single CR is enough to make LooksUnix false. The lines are "one\ntwo" and "three\n", 7 + 6 =
  // 13 characters.
  cases.push_back({"LFs and a lone CR", "one\ntwo\rthree\n", {}});
  // Longer than the largest buffer, 65536, so the line spans reads at every size. It tallies 255 +
  // 1 = 256 characters with Cut set.
  cases.push_back({"a long line across reads", Xs(70000) + "\r\nz\r\n", {}});
  return cases;
}

// Declared ahead because the test below needs the table, which is defined further down with the
// Unix text rules.
std::vector<LineCase> UnixLineCases();

TEST_F(DosFilesTest, ACountTalliesWhatReadingTheLinesGives) {
  ExpectTalliesByTheRules(TallyCases(), LineEnds::CrLf);
  SetLineEnds(LineEnds::Lf);
  ExpectTalliesByTheRules(UnixLineCases(), LineEnds::Lf);
  // The setting belongs to no single stream, so it is put back for whatever runs next. A failed
  // ASSERT in the helper returns only from the helper and cannot jump over this line.
  SetLineEnds(LineEnds::CrLf);
}

// The lines of IN.TXT copied to OUT.TXT, `most` at a time (0: line by line, read and
// written one at a time), through buffers of `size`; answers what OUT.TXT holds.
std::string CopiedLines(uint32_t size, uint32_t most, size_t& lines) {
  std::vector<uint8_t> buffer(size);
  TextStream in, out;
  BindText(in, S("IN.TXT"));
  SetTextBuffer(in, buffer.data(), size);
  OpenTextRead(in);
  BindText(out, S("OUT.TXT"));
  CreateTextWrite(out);
  lines = 0;
  while (!TextEof(in) && lines < 20000) {
    // The reference way: what the plain read and write calls produce is what CopyTextLines is
    // later compared with.
    if (most == 0) {
      ShortString line;
      ReadTextLine(in, line);
      WriteTextLine(out, line.Chars, line.Length);
      ++lines;
    } else {
      // Starts as true so that the check below proves the call itself cleared it.
      bool failedReading = true;
      LineTally tally;
      uint32_t copied = CopyTextLines(in, out, most, failedReading, tally);
      EXPECT_FALSE(failedReading);
      EXPECT_GE(copied, 1u);
      EXPECT_LE(copied, most);
      lines += copied;
    }
  }
  // Both streams are closed before the result is read, because output may wait in the stream's
  // buffer until then.
  CloseText(in);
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
    // The reference is a tidied copy, not the input: "abc" without a CR comes out as "abc\r\n",
    // and a line of 300 characters comes out with 255.
    std::string want = CopiedLines(4096, 0, lines);
    EXPECT_EQ(lines, c.Lines.size()) << c.What;
    // The copy becomes the input for a moment to show that no line changed on the way. The
    // original has to be written back before the loops, or they would copy the copy.
    WriteFile("in.txt", want);
    EXPECT_EQ(ReadLines("IN.TXT", 4096), c.Lines) << c.What << ": the copy reads back as the lines";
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
  // A CR counts towards the 255 characters like other data: after 254 characters it is kept, after
  // 255 it is dropped. "\n\n\r\n" gives two empty lines and a line holding just the CR. As above,
  // literals are split after \x1a where a hex digit follows.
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
  SetLineEnds(LineEnds::Lf);
  for (const LineCase& c : UnixLineCases()) {
    WriteFile("in.txt", c.Input);
    for (uint32_t size : {1u, 2u, 3u, 5u, 128u, 4096u})
      EXPECT_EQ(ReadLines("IN.TXT", size), c.Lines) << c.What << ", buffer " << size;
  }
  // Run while Lf is still set, since these helpers take the line ends from the current setting and
  // do not choose it themselves.
  ExpectSkipsMatchReading(UnixLineCases());
  ExpectCopiesMatchLineByLine(UnixLineCases());
  SetLineEnds(LineEnds::CrLf);
}

TEST_F(DosFilesTest, UnixTextIsWrittenWithLfAndNoCtrlZ) {
  for (LineEnds ends : {LineEnds::CrLf, LineEnds::Lf}) {
    // Set before the stream is opened, so the stream works under one setting from start to end.
    SetLineEnds(ends);
    TextStream t;
    BindText(t, S("OUT.TXT"));
    CreateTextWrite(t);
    WriteTextString(t, "a");
    WriteTextLineEnd(t);
    // Adds the Ctrl-Z end mark to CR LF text and nothing to Lf text: "a\r\n\x1a" against "a\n".
    WriteTextEnd(t);
    CloseText(t);
    EXPECT_EQ(IoResult(), 0);
    EXPECT_EQ(ReadFile(dir.File("OUT.TXT")), ends == LineEnds::Lf ? "a\n" : "a\r\n\x1a");
  }
  SetLineEnds(LineEnds::CrLf);
}

TEST_F(DosFilesTest, NothingAfterCtrlZIsRead) {
  // The file has 1005 bytes, which would take 252 reads of 4. The first gives "abcd", the second
  // begins with the Ctrl-Z, and nothing beyond that may be asked for.
  WriteFile("in.txt", "abcd\x1a" + Xs(1000));
  uint8_t buffer[4];
  TextStream t;
  BindText(t, S("in.txt"));
  SetTextBuffer(t, buffer, sizeof buffer);
  OpenTextRead(t);
  InjectFault(HostOp::Read, 0); // counts the reads
  ShortString line;
  ReadTextLine(t, line);
  EXPECT_EQ(Str(line), "abcd");
  EXPECT_TRUE(TextEof(t));
  // Reading at the end gives an empty line and must not go back to the host, which the count of 2
  // below confirms.
  ReadTextLine(t, line);
  EXPECT_TRUE(line.Empty());
  EXPECT_TRUE(TextEof(t));
  EXPECT_EQ(FaultCalls, 2) << "\"abcd\" and the read that met the Ctrl-Z, no more";
  CloseText(t);
}

TEST_F(DosFilesTest, EmptyNameReadsStandardInputAndLeavesItOpen) {
  testsupport::PipeEnds fds = testsupport::MakePipe();
  ASSERT_TRUE(testsupport::WriteToHandle(fds.Write, "b\r\na\r\n"));
  // A pipe reports its end only when no write end is open, so without this the loop below would
  // wait for ever. The six bytes fit into the pipe, so writing them before there is a reader does
  // not block.
  testsupport::CloseHostHandle(fds.Write);
  // Handle 0 belongs to the whole process, so the old one is saved and put back before the lines
  // are compared. The ASSERT above comes before the swap and so cannot leave it undone.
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
  EXPECT_TRUE(testsupport::HostHandleOpen(0)) << "closing the stream must not close handle 0";
  testsupport::RestoreStandardHandle(0, saved);
  EXPECT_EQ(lines, (std::vector<std::string>{"b", "a"}));
}

TEST_F(DosFilesTest, ReadingAnOutputStreamAndWritingAnInputStreamFail) {
  WriteFile("f.txt", "x\r\n");
  TextStream t;
  BindText(t, S("F.TXT"));
  ShortString line;
  // Bound to a name but not yet opened, which gives a different error from a stream opened the
  // wrong way round.
  ReadTextLine(t, line);
  EXPECT_EQ(IoResult(), RtFileNotOpen);
  OpenTextRead(t);
  WriteTextString(t, "no");
  EXPECT_EQ(IoResult(), RtFileNotOpenForOutput);
  CloseText(t);
  // The stream keeps its name after closing, so it can be opened again, now for output, without
  // another BindText.
  CreateTextWrite(t);
  // On failure the answer is false, not true, so a loop that waits for the end would not stop on
  // such a stream without a check of IoResult.
  EXPECT_FALSE(TextEof(t));
  EXPECT_EQ(IoResult(), RtFileNotOpenForInput);
  CloseText(t);
  // The second close finds the stream already closed and must say so.
  CloseText(t);
  EXPECT_EQ(IoResult(), RtFileNotOpen);
}

// ---- the stream itself ------------------------------------------------------------------

// A stream points into its own buffer: it cannot be copied, and one moved to another place
// reads on there from its own copy of the bytes, the old place left closed.
static_assert(!std::is_copy_constructible_v<TextStream> && !std::is_copy_assignable_v<TextStream>);

TEST_F(DosFilesTest, AMovedStreamReadsOnFromItsOwnBuffer) {
  WriteFile("in.txt", "first\r\nsecond\r\n");
  TextStream from;
  BindText(from, S("IN.TXT"));
  // No buffer was set, so the stream reads into OwnBuffer. The file is only 15 bytes long, so the
  // first read can take in the second line as well.
  OpenTextRead(from);
  ShortString line;
  ReadTextLine(from, line);
  ASSERT_EQ(Str(line), "first");
  TextStream to = std::move(from);
  EXPECT_EQ(to.Buffer, to.OwnBuffer);
  EXPECT_EQ(from.Mode, FileMode::Closed);
  // With the handle gone from the old place, closing or destroying it cannot close the file under
  // the new one.
  EXPECT_EQ(from.Handle, -1) << "the handle has one owner";
  // Overwrites the old bytes, so "second" can come only from the new stream's own copy; a Buffer
  // still pointing at the old place would give a line of x.
  std::memset(from.OwnBuffer, 'x', sizeof from.OwnBuffer);
  ReadTextLine(to, line);
  EXPECT_EQ(Str(line), "second");
  CloseText(to);
  EXPECT_EQ(IoResult(), 0);

  uint8_t given[16];
  TextStream own;
  BindText(own, S("IN.TXT"));
  SetTextBuffer(own, given, sizeof given);
  TextStream moved;
  // This is move assignment to an existing stream, where the case above was move construction.
  // Only the pointer passes on, so given must outlive moved.
  moved = std::move(own);
  EXPECT_EQ(moved.Buffer, given) << "a buffer of the caller's stays the stream's";
}

// ---- writing text --------------------------------------------------------------------

TEST_F(DosFilesTest, OutputIsTheSameForEveryBufferSize) {
  std::vector<std::string> pieces;
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    // Lengths go 0, 7, 14 up to 294 and start again at 0 when i is 43, as 7 * 43 = 301. That gives
    // empty pieces, pieces that exactly fill the 7-byte buffer and pieces longer than 128. The
    // changing letter shows a piece out of place.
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
      // Three different calls write into the same buffer, so their order has to hold even when a
      // CR and its LF fall into different writes.
      WriteTextString(t, p);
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
  CreateTextWrite(t);
  WriteTextString(t, "hello");
  EXPECT_EQ(ReadFile("out.txt"), "") << "held in the 128-character buffer";
  FlushText(t);
  EXPECT_EQ(ReadFile("out.txt"), "hello");
  WriteTextString(t, Xs(200));
  // The 5 bytes flushed before and all 200 new ones are in the file while the stream is still
  // open; no remainder of 72 (200 - 128) is held back.
  EXPECT_EQ(ReadFile("out.txt").size(), 205u) << "more than a buffer goes out at once";
  // Short enough to stay in the buffer, so the last check depends on CloseText writing it out.
  WriteTextString(t, "tail");
  WriteTextLineEnd(t);
  CloseText(t);
  EXPECT_EQ(ReadFile("out.txt"), "hello" + Xs(200) + "tail\r\n");
}

TEST_F(DosFilesTest, BufferSizeOneHoldsNothingBack) {
  TextStream t;
  BindText(t, S("err.txt"));
  CreateTextWrite(t);
  t.BufSize = 1; // as the error stream is set up
  std::string written;
  // The empty piece checks that writing nothing leaves both file and buffer as they were;
  // "defghij" is longer than the buffer.
  for (const char* piece : {"a", "bc", "", "defghij"}) {
    WriteTextString(t, piece);
    written += piece;
    EXPECT_EQ(ReadFile("err.txt"), written);
    // Nothing may be left waiting, even though the stream is neither flushed nor closed here.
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
  // An empty name opened for writing means standard output, as it means standard input for
  // reading.
  EXPECT_EQ(t.Handle, 1);
  testsupport::PipeEnds fds = testsupport::MakePipe();
  // Moves the already open stream to the pipe, so the text below goes there and not to standard
  // output.
  AttachTextHandle(t, fds.Write);
  EXPECT_EQ(IoResult(), 0);
  WriteTextString(t, "to the pipe");
  CloseText(t);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_TRUE(testsupport::HostHandleOpen(fds.Write)) << "an attached handle stays open";
  EXPECT_TRUE(testsupport::HostHandleOpen(1));
  // The test closes the write end itself, because the stream does not and ReadToEnd needs the pipe
  // to end.
  testsupport::CloseHostHandle(fds.Write);
  EXPECT_EQ(testsupport::ReadToEnd(fds.Read), "to the pipe");
  testsupport::CloseHostHandle(fds.Read);
}

TEST_F(DosFilesTest, AttachingAClosedDescriptorIsAnInvalidHandle) {
  TextStream t;
  BindText(t, S(""));
  CreateTextWrite(t);
  AttachTextHandle(t, testsupport::UnusedHandleNumber());
  EXPECT_EQ(IoResult(), DosInvalidHandle);
  // A refused handle must not replace the one in use, so the stream can still be written and
  // closed as before.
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
  // Checked before CloseText: the four characters were still in the buffer, so attaching must
  // write them out first, or they would end up in the pipe.
  EXPECT_EQ(ReadFile("own.txt"), "kept") << "what was held goes to the old file";
  CloseText(t);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_TRUE(testsupport::HostHandleOpen(fds.Write));
  testsupport::CloseHostHandle(fds.Read);
  testsupport::CloseHostHandle(fds.Write);
}

}  // namespace
