// Untyped files: blocks read, written and sought in records, erasing and renaming by
// name, and the descriptors the program's own files get.
#include "platform/dosfiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dosfilesfixture.h"
#include "support/testsupport.h"

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::WriteFile;
using dosfilestest::DosFilesTest;
using dosfilestest::S;
using dosfilestest::Str;

namespace {

// Opens the file to learn whether it is there, then closes and erases it. IoResult hands over the
// pending result and clears it, so each call here judges the step just before it.
bool DeleteIfExists(const char* name) {
  DosFile f;
  // Drops a result left by earlier work, which would otherwise be taken for the outcome of the
  // open.
  static_cast<void>(IoResult());
  BindFile(f, S(name));
  OpenFile(f, 128);
  if (IoResult() != 0) return false;
  // The close has to come before the erase, since erasing an open file is refused with
  // DosAccessDenied.
  CloseFile(f);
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
  // The refused rename leaves f bound to A.TXT, and the next rename relies on that to move the
  // file holding "A".
  RenameFile(f, S("B.TXT"));
  EXPECT_EQ(IoResult(), DosAccessDenied) << "never over an existing file";
  EXPECT_EQ(ReadFile("b.txt"), "B");
  mkdir("sub", 0777);
  // A rename that succeeds also changes the name in f, so the later open and erase act on
  // sub/New.Txt without a new BindFile.
  RenameFile(f, S("SUB\\New.Txt"));
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(Str(f.Name), "SUB\\New.Txt");
  EXPECT_EQ(ReadFile("sub/New.Txt"), "A");
  EXPECT_FALSE(FileExists("a.txt"));
  // Failed renames keep the old name in f; otherwise the open below would look for NODIR\X or NUL.
  RenameFile(f, S("NODIR\\X"));
  EXPECT_EQ(IoResult(), DosPathNotFound);
  RenameFile(f, S("NUL"));
  EXPECT_EQ(IoResult(), DosAccessDenied);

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

TEST_F(DosFilesTest, OwnFilesStayOffTheStandardDescriptors) {
  WriteFile("in.txt", "x");
  // With descriptor 0 closed, a plain open on a POSIX host would return 0, the lowest free number,
  // and the file would pose as standard input.
  int32_t saved = testsupport::ReplaceStandardHandle(0, -1);
  DosFile f;
  BindFile(f, S("IN.TXT"));
  OpenFile(f, 1);
  // Both values are taken while the file is open and descriptor 0 is still closed, because the
  // close and the restore below change what they describe.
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
  // One factor is widened first: two uint16_t values multiply as int, and 65535 * 65535 does not
  // fit in 32 signed bits.
  std::vector<uint8_t> v(static_cast<size_t>(count) * size);
  // Each byte holds its record's number counted from 1. With size 128, bytes 0 to 127 are 1 and
  // bytes 128 to 255 are 2, so a read from the wrong record shows.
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
  // Records count from 0, so record 1 starts at byte 128, and three records end before byte 512,
  // leaving the position at 4.
  SeekFile(f, 1);
  std::vector<uint8_t> got(3 * 128);
  BlockRead(f, got.data(), 3);
  EXPECT_EQ(got, std::vector<uint8_t>(data.begin() + 128, data.begin() + 4 * 128));
  EXPECT_EQ(FilePosOf(f), 4);
  // The start value 99 can't be a count for three records, so the 1 must come from BlockRead:
  // position 4 of 5 leaves one record.
  uint16_t done = 99;
  BlockRead(f, got.data(), 3, &done);
  EXPECT_EQ(done, 1) << "a short read shows in the count";
  EXPECT_EQ(IoResult(), 0);
  // The short read moved past the last record, so the position is set back to repeat it without a
  // count.
  SeekFile(f, 4);
  BlockRead(f, got.data(), 3);
  EXPECT_EQ(IoResult(), RtDiskReadError) << "without a count a short read fails";
  CloseFile(f);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(ReadFile("WORK"), std::string(data.begin(), data.end()));

  BindFile(f, S("work"));
  // The size is counted in the record size given at open: 5 records of 128 bytes are 640 records
  // of one byte.
  OpenFile(f, 1);
  EXPECT_EQ(FileSizeOf(f), 640);
  BlockWrite(f, data.data(), 1);
  EXPECT_EQ(IoResult(), RtFileNotOpenForOutput) << "opened for reading only";
  CloseFile(f);
  // The third argument opens the file for writing too; without it the write above was refused.
  OpenFile(f, 1, true);
  // Position 640 is the end of the file, so three one-byte records extend it to 643.
  SeekFile(f, 640);
  BlockWrite(f, data.data(), 3);
  EXPECT_EQ(FileSizeOf(f), 643);
  CloseFile(f);
  EXPECT_EQ(IoResult(), 0);
}

TEST_F(DosFilesTest, LargeBlockCounts) {
  // The largest uint16_t count times 3 bytes is 196605 bytes, more than a 16-bit byte total could
  // hold.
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
  // A failed size query answers -1 and leaves a pending result as well.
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
  // The last argument is the origin: 0 the start, 1 the current position, 2 the end. The three
  // calls give 3, then 3 + 2 = 5, then 10 + 0 = 10; origin 7 is refused.
  EXPECT_EQ(SeekHandle(f.Handle, 3, 0), 3);
  EXPECT_EQ(SeekHandle(f.Handle, 2, 1), 5);
  EXPECT_EQ(SeekHandle(f.Handle, 0, 2), 10);
  EXPECT_EQ(SeekHandle(f.Handle, 0, 7), -1);
  CloseFile(f);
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
  // A move of 0 from the current position only reports it. It is kept because measuring the size,
  // 7 + 8 = 15 bytes, leaves the handle at the end.
  int64_t here = SeekHandle(t.Handle, 0, 1);
  EXPECT_EQ(SeekHandle(t.Handle, 0, 2), 15);
  SeekHandle(t.Handle, here, 0);
  ReadTextLine(t, line);
  EXPECT_EQ(Str(line), "second");
  CloseText(t);
  EXPECT_EQ(IoResult(), 0);
}

}  // namespace
