// The pending I/O result: the first failure kept, every transfer stopped until it is
// read, opens and closes acting all the same.
#include "platform/dosfiles.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dosfilesfixture.h"
#include "support/testsupport.h"

using testsupport::ReadFile;
using testsupport::WriteFile;
using dosfilestest::DosFilesTest;
using dosfilestest::S;
using dosfilestest::Str;

namespace {

// ---- the pending result --------------------------------------------------------------

TEST_F(DosFilesTest, APendingResultStopsReadsWritesAndEofUntilRead) {
  WriteFile("in.txt", "first\r\nsecond\r\n");
  TextStream in, out;
  BindText(in, S("IN.TXT"));
  OpenTextRead(in);
  BindText(out, S("OUT.TXT"));
  CreateTextWrite(out);
  WriteTextString(out, "before ");
  // Shows that the setup left no failure, so the next one is the first.
  ASSERT_EQ(IoResult(), 0);

  TextStream missing;
  BindText(missing, S("MISSING.TXT"));
  // Leaves the result 2 pending for all the steps up to the first IoResult.
  OpenTextRead(missing);

  // Text put in beforehand shows that a refused read empties the line instead of leaving it alone.
  ShortString line = S("stale");
  EXPECT_FALSE(TextEof(in));
  ReadTextLine(in, line);
  EXPECT_TRUE(line.Empty());
  WriteTextString(out, "lost ");
  uint8_t block[128];
  DosFile f;
  BindFile(f, S("IN.TXT"));
  OpenFile(f, 1); // opens still act
  EXPECT_EQ(f.Mode, FileMode::Input);
  // 99 shows that a refused BlockRead still stores a count of 0.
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

  ReadTextLine(in, line);
  EXPECT_EQ(Str(line), "first") << "the refused read consumed nothing";
  WriteTextString(out, "after");
  CloseText(out);
  CloseText(in);
  EXPECT_EQ(IoResult(), 0);
  // The text refused while the result was pending is dropped for good, not held back and written
  // later.
  EXPECT_EQ(ReadFile("OUT.TXT"), "before after");
}

TEST_F(DosFilesTest, CloseWritesOutHeldTextEvenWithAResultPending) {
  TextStream out;
  BindText(out, S("out.txt"));
  CreateTextWrite(out);
  // The text is written before the result is set, so the stream accepts it; only the close comes
  // while a failure is pending.
  WriteTextString(out, "held");
  SetIoResult(RtDiskReadError);
  CloseText(out);
  EXPECT_EQ(out.Mode, FileMode::Closed);
  // The close succeeds but must not clear the earlier failure, which the caller has yet to read.
  EXPECT_EQ(IoResult(), RtDiskReadError);
  EXPECT_EQ(ReadFile("out.txt"), "held");
}

}  // namespace
