// Work files: run-file names and paths, records through disk and EMS-resident runs with
// every buffer shape, when the output buffer is written, the end of an input, disk and
// EMS failures, where each new file goes, the byte layout in the handle's pages, and
// the deletion of a merged group's disk files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dosfiles.h"
#include "host/hostfaulttesting.h"
#include "platform/emm.h"
#include "platform/emmtesting.h"
#include "platform/heap.h"
#include "sortengine/emsaccess.h"
#include "sortengine/enginestate.h"
#include "sortengine/planning.h"
#include "sortengine/sortapi.h"
#include "sortengine/workfiles.h"
#include "support/testsupport.h"

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

// Record n of a run: bytes that differ from record to record and from byte to byte, so
// a record out of place, shifted or cut shows.
std::vector<uint8_t> Record(uint32_t n, uint16_t size) {
  std::vector<uint8_t> r(size);
  for (uint16_t i = 0; i < size; ++i) r[i] = static_cast<uint8_t>(n * 131 + i * 7 + (n >> 8));
  return r;
}

std::string Bytes(uint32_t first, uint32_t count, uint16_t size) {
  std::string s;
  for (uint32_t n = first; n < first + count; ++n) {
    std::vector<uint8_t> r = Record(n, size);
    s.append(r.begin(), r.end());
  }
  return s;
}

int64_t LengthOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// A round trip's shape: record size, buffers in records, records in the run.
struct TripCase {
  uint16_t RecordSize;
  uint16_t OutputRecords;  // 0: no output buffer
  uint16_t InputRecords;   // 0: no input buffers
  uint32_t Count;
};

class WorkFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitHeap(4 * 1024 * 1024));
    static_cast<void>(IoResult());
    ResetSortState();
    Engine.WorkFilePrefix = MakeShort("VEK$$");
    Sorter.RecordSize = 256;
  }
  void TearDown() override {
    SetHostFaultHook(nullptr);
    SetOutputBuffer(nullptr, 0);
    for (uint8_t s = 1; s <= MergeOrder; ++s) SetInputBuffer(s, nullptr, 0);
    for (uint8_t s = 1; s <= MergeOrder; ++s) CloseFile(Sorter.MergeInputFiles[s].Disk);
    CloseFile(Sorter.RunOutputFile.Disk);
    static_cast<void>(IoResult());
  }

  // Heap memory for a buffer of `records` records (none for 0).
  uint8_t* Buffer(uint32_t records) {
    if (records == 0) return nullptr;
    HeapPtr p = GetMem(records * Sorter.RecordSize);
    EXPECT_NE(p, NullPtr);
    return HeapBytes(p);
  }
  void UseOutputBuffer(uint16_t records) {
    SetOutputBuffer(Buffer(records), static_cast<uint16_t>(records * Sorter.RecordSize));
  }
  void UseInputBuffers(uint16_t records) {
    for (uint8_t s = 1; s <= MergeOrder; ++s)
      SetInputBuffer(s, Buffer(records), static_cast<uint16_t>(records * Sorter.RecordSize));
  }
  // The case's record size and buffers, and its run written as run 1.
  void WriteCase(const TripCase& c) {
    Sorter.RecordSize = c.RecordSize;
    UseOutputBuffer(c.OutputRecords);
    UseInputBuffers(c.InputRecords);
    WriteRun(1, 0, c.Count);
  }

  // Writes records first .. first + count - 1 as run `run` through Sorter.RunOutputFile, with
  // one caller buffer reused for every record.
  void WriteRun(uint16_t run, uint32_t first, uint32_t count, int64_t expected = -1) {
    if (expected < 0) expected = static_cast<int64_t>(count) * Sorter.RecordSize;
    CreateRunFile(Sorter.RunOutputFile, run, expected);
    std::vector<uint8_t> r;
    for (uint32_t n = first; n < first + count; ++n) {
      r = Record(n, Sorter.RecordSize);
      PutRunRecord(Sorter.RunOutputFile, r.data());
      std::fill(r.begin(), r.end(), 0xEE); // the caller may reuse its record at once
    }
    FinishRunFile(Sorter.RunOutputFile);
  }

  // Everything input `slot` still delivers, as bytes.
  std::string ReadAll(uint8_t slot) {
    std::string s;
    std::vector<uint8_t> r(Sorter.RecordSize);
    while (GetRunRecord(r.data(), Sorter.MergeInputFiles[slot], slot)) s.append(r.begin(), r.end());
    return s;
  }
};

// ---- names -------------------------------------------------------------------------

TEST_F(WorkFiles, NamesArePrefixAndRunNumberInTheWorkDirectory) {
  EXPECT_EQ(RunFileName(7), "VEK$$7");
  EXPECT_EQ(RunFileName(12), "VEK$$12");
  EXPECT_EQ(RunFileName(65535), "VEK$$65535");
  EXPECT_EQ(RunFilePath(RunFileName(7)), "VEK$$7");
  Sorter.WorkDirectory = MakeShort("C:\\TMP\\");
  EXPECT_EQ(RunFilePath(RunFileName(7)), "C:\\TMP\\VEK$$7");
  Engine.WorkFilePrefix = MakeShort("STEMP");
  EXPECT_EQ(RunFileName(1), "STEMP1");
}

TEST_F(WorkFiles, PathIsCutTo79Characters) {
  const std::string directory = std::string(75, 'D') + "\\";
  Sorter.WorkDirectory = MakeShort(directory);
  EXPECT_EQ(RunFilePath(RunFileName(123)), directory + "VEK");
}

// A directory whose path, with its separator, is `length` characters (made below the
// current one): nested directories named `letter`...`letter`.
std::string LongDirectory(size_t length, char letter) {
  std::string path;
  while (path.size() < length) {
    size_t part = length - path.size() - 1 < 40 ? length - path.size() - 1 : 40;
    path += std::string(part, letter) + "/";
    EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
  }
  return path;
}

TEST_F(WorkFiles, AWorkFileIsMadeOnlyUnderItsWholeName) {
  TempDir dir;
  // 73 characters and "VEK$$9" make 79: runs 1 to 9 fit, run 10 would be cut to the
  // name of run 1.
  std::string directory = LongDirectory(73, 'd');
  Sorter.WorkDirectory = MakeShort(directory);
  EXPECT_TRUE(WorkFilesFitIn(Sorter.WorkDirectory));
  WriteRun(9, 0, 2);
  EXPECT_EQ(Sorter.Status, SortOk);
  EXPECT_EQ(ReadFile(dir.File(directory + "VEK$$9")), Bytes(0, 2, 256));
  WriteRun(10, 0, 2);
  EXPECT_EQ(Sorter.Status, SortIoError);
  EXPECT_EQ(testsupport::ListDir(dir.File(directory)), std::vector<std::string>{"VEK$$9"});
  // One character more and not even run 1 fits: nothing is made, the cut name neither.
  ResetSortState();
  std::string longer = LongDirectory(74, 'e');
  Sorter.WorkDirectory = MakeShort(longer);
  EXPECT_FALSE(WorkFilesFitIn(Sorter.WorkDirectory));
  WriteRun(1, 0, 2);
  EXPECT_EQ(Sorter.Status, SortIoError);
  EXPECT_TRUE(testsupport::ListDir(dir.File(longer)).empty());
  // The end of the failed sort deletes no file of the cut name either: it is the user's.
  testsupport::WriteFile(dir.File(longer + "VEK$$"), "mine");
  Sorter.RunCount = 1;
  DeleteLeftoverRunFiles();
  EXPECT_EQ(ReadFile(dir.File(longer + "VEK$$")), "mine");
}

TEST_F(WorkFiles, WorkFilesFitInCountsTheSeparatorAndThePrefix) {
  EXPECT_TRUE(WorkFilesFitIn(ShortString{}));
  EXPECT_TRUE(WorkFilesFitIn(MakeShort(std::string(72, 'D') + "\\")));    // 73 + VEK$$1
  EXPECT_FALSE(WorkFilesFitIn(MakeShort(std::string(73, 'D') + "/")));
  EXPECT_TRUE(WorkFilesFitIn(MakeShort(std::string(72, 'D'))));           // and its '\'
  EXPECT_FALSE(WorkFilesFitIn(MakeShort(std::string(73, 'D'))));
  Engine.WorkFilePrefix = MakeShort("T");
  EXPECT_TRUE(WorkFilesFitIn(MakeShort(std::string(76, 'D') + "\\")));
  EXPECT_FALSE(WorkFilesFitIn(MakeShort(std::string(77, 'D') + "\\")));
  EXPECT_FALSE(WorkFilesFitIn(MakeShort(std::string(200, 'D') + "\\")));  // longer than a path
}

TEST_F(WorkFiles, RunFileLandsInTheCurrentDirectoryUnderItsName) {
  TempDir dir;
  WriteRun(7, 0, 3);
  EXPECT_EQ(Sorter.Status, SortOk);
  EXPECT_EQ(ReadFile(dir.File("VEK$$7")), Bytes(0, 3, 256));
  EXPECT_EQ(testsupport::ListDir(dir.Path()), std::vector<std::string>{"VEK$$7"});
}

TEST_F(WorkFiles, RunFileLandsInTheWorkDirectory) {
  TempDir dir;
  ASSERT_EQ(mkdir("WORK", 0700), 0);
  Sorter.WorkDirectory = MakeShort("WORK\\");
  WriteRun(3, 0, 2);
  EXPECT_EQ(Sorter.Status, SortOk);
  EXPECT_EQ(ReadFile(dir.File("WORK/VEK$$3")), Bytes(0, 2, 256));
}

// ---- round trips -------------------------------------------------------------------

std::string TripName(const ::testing::TestParamInfo<TripCase>& p) {
  const TripCase& c = p.param;
  return "Size" + std::to_string(c.RecordSize) + "Out" + std::to_string(c.OutputRecords) + "In" +
         std::to_string(c.InputRecords) + "Count" + std::to_string(c.Count);
}

class DiskRoundTrip : public WorkFiles, public ::testing::WithParamInterface<TripCase> {};

TEST_P(DiskRoundTrip, GivesBackTheRecordsWritten) {
  TempDir dir;
  const TripCase& c = GetParam();
  WriteCase(c);
  WriteRun(2, 1000, c.Count / 2 + 1);
  ASSERT_EQ(Sorter.Status, SortOk);
  EXPECT_EQ(ReadFile(dir.File("VEK$$1")), Bytes(0, c.Count, c.RecordSize));

  int64_t total = OpenRunGroup(Sorter.MergeInputFiles, 1, 2);
  EXPECT_EQ(total, int64_t{c.RecordSize} * (c.Count + c.Count / 2 + 1));
  // Interleaved reads: each slot keeps its own buffer and position.
  std::string one, two;
  std::vector<uint8_t> r(c.RecordSize);
  bool more1 = true, more2 = true;
  while (more1 || more2) {
    if (more1 && (more1 = GetRunRecord(r.data(), Sorter.MergeInputFiles[1], 1))) one.append(r.begin(), r.end());
    if (more2 && (more2 = GetRunRecord(r.data(), Sorter.MergeInputFiles[2], 2))) two.append(r.begin(), r.end());
  }
  EXPECT_EQ(one, Bytes(0, c.Count, c.RecordSize));
  EXPECT_EQ(two, Bytes(1000, c.Count / 2 + 1, c.RecordSize));
  EXPECT_EQ(Sorter.Status, SortOk);
  CloseRunGroup(Sorter.MergeInputFiles, 1, 2);
  EXPECT_TRUE(testsupport::ListDir(dir.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, DiskRoundTrip,
    ::testing::Values(
        TripCase{256, 0, 0, 5}, TripCase{256, 1, 0, 5}, TripCase{256, 2, 1, 5},
        TripCase{256, 2, 2, 4}, TripCase{256, 3, 4, 10}, TripCase{256, 7, 3, 50},
        TripCase{256, 0, 5, 23}, TripCase{256, 5, 0, 23}, TripCase{256, 1, 1, 1},
        TripCase{7, 3, 5, 101}, TripCase{7, 0, 0, 9}, TripCase{1, 13, 4, 200},
        // The largest buffers a heap block gives: 255 records of 256 bytes.
        TripCase{256, 255, 255, 700}),
    TripName);

// ---- when the output buffer is written ----------------------------------------------

TEST_F(WorkFiles, BufferIsWrittenOnlyWhenTheNextRecordDoesNotFit) {
  TempDir dir;
  UseOutputBuffer(2);
  CreateRunFile(Sorter.RunOutputFile, 1, 5 * 256);
  std::string path = dir.File("VEK$$1");
  EXPECT_EQ(LengthOf(path), 0);
  const int64_t after[] = {0, 0, 512, 512, 1024};
  for (uint32_t n = 0; n < 5; ++n) {
    PutRunRecord(Sorter.RunOutputFile, Record(n, 256).data());
    EXPECT_EQ(LengthOf(path), after[n]) << "after put " << n + 1;
  }
  FinishRunFile(Sorter.RunOutputFile);
  EXPECT_EQ(ReadFile(path), Bytes(0, 5, 256));
  EXPECT_EQ(Sorter.Status, SortOk);
}

TEST_F(WorkFiles, FinishWritesAnExactlyFullBuffer) {
  TempDir dir;
  UseOutputBuffer(2);
  CreateRunFile(Sorter.RunOutputFile, 1, 4 * 256);
  for (uint32_t n = 0; n < 4; ++n) PutRunRecord(Sorter.RunOutputFile, Record(n, 256).data());
  EXPECT_EQ(LengthOf(dir.File("VEK$$1")), 512);
  FinishRunFile(Sorter.RunOutputFile);
  EXPECT_EQ(ReadFile(dir.File("VEK$$1")), Bytes(0, 4, 256));
}

TEST_F(WorkFiles, BufferLeftFromAFailedRunIsNotCarriedIntoTheNext) {
  TempDir dir;
  UseOutputBuffer(4);
  CreateRunFile(Sorter.RunOutputFile, 1, 4 * 256);
  PutRunRecord(Sorter.RunOutputFile, Record(0, 256).data()); // never finished
  CreateRunFile(Sorter.RunOutputFile, 2, 256);
  PutRunRecord(Sorter.RunOutputFile, Record(9, 256).data());
  FinishRunFile(Sorter.RunOutputFile);
  EXPECT_EQ(ReadFile(dir.File("VEK$$2")), Bytes(9, 1, 256));
}

TEST_F(WorkFiles, BufferShorterThanARecordCountsAsNone) {
  TempDir dir;
  SetOutputBuffer(Buffer(1), 100);
  for (uint8_t s = 1; s <= MergeOrder; ++s) SetInputBuffer(s, Buffer(1), 255);
  WriteRun(1, 0, 3);
  EXPECT_EQ(ReadFile(dir.File("VEK$$1")), Bytes(0, 3, 256));
  OpenRunGroup(Sorter.MergeInputFiles, 1, 1);
  EXPECT_EQ(ReadAll(1), Bytes(0, 3, 256));
  EXPECT_EQ(Sorter.Status, SortOk);
}

// ---- the end of an input -------------------------------------------------------------

class EndOfInput : public WorkFiles, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(EndOfInput, StaysFalseAndLeavesTheRecordAlone) {
  TempDir dir;
  UseInputBuffers(GetParam());
  WriteRun(1, 0, 3);
  OpenRunGroup(Sorter.MergeInputFiles, 1, 1);
  EXPECT_EQ(ReadAll(1), Bytes(0, 3, 256));
  std::vector<uint8_t> r(256, 0x55);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(GetRunRecord(r.data(), Sorter.MergeInputFiles[1], 1));
  EXPECT_EQ(r, std::vector<uint8_t>(256, 0x55));
  EXPECT_EQ(Sorter.Status, SortOk);
}

INSTANTIATE_TEST_SUITE_P(InputRecords, EndOfInput, ::testing::Values(0, 1, 2, 3, 8));

TEST_F(WorkFiles, EmptyRunIsAtItsEndAtOnce) {
  TempDir dir;
  UseInputBuffers(2);
  WriteRun(1, 0, 0);
  EXPECT_EQ(LengthOf(dir.File("VEK$$1")), 0);
  EXPECT_EQ(OpenRunGroup(Sorter.MergeInputFiles, 1, 1), 0);
  std::vector<uint8_t> r(256);
  EXPECT_FALSE(GetRunRecord(r.data(), Sorter.MergeInputFiles[1], 1));
  EXPECT_EQ(Sorter.Status, SortOk);
}

// ---- disk failures -----------------------------------------------------------------

int FailWritesWith = 0;
int FailReadsWith = 0;
int Writes = 0;
int FailFrom = 1; // the first write (counted from 1) that fails

int InjectFault(HostOp op, const char*) {
  if (op == HostOp::Write && FailWritesWith != 0 && ++Writes >= FailFrom) return FailWritesWith;
  if (op == HostOp::Read && FailReadsWith != 0) return FailReadsWith;
  return 0;
}

class DiskFaults : public WorkFiles {
 protected:
  void SetUp() override {
    WorkFiles::SetUp();
    FailWritesWith = FailReadsWith = Writes = 0;
    FailFrom = 1;
    SetHostFaultHook(InjectFault);
  }
};

TEST_F(DiskFaults, FullDiskDropsTheRecordAndKeepsTheBuffer) {
  TempDir dir;
  UseOutputBuffer(2);
  CreateRunFile(Sorter.RunOutputFile, 1, 10 * 256);
  PutRunRecord(Sorter.RunOutputFile, Record(0, 256).data());
  PutRunRecord(Sorter.RunOutputFile, Record(1, 256).data());
  FailWritesWith = ENOSPC;
  PutRunRecord(Sorter.RunOutputFile, Record(2, 256).data()); // its flush fails
  EXPECT_EQ(Sorter.Status, SortIoError);
  EXPECT_EQ(LengthOf(dir.File("VEK$$1")), 0);
  // Room again: the kept buffer goes out with the next flush; record 2 is gone.
  FailWritesWith = 0;
  PutRunRecord(Sorter.RunOutputFile, Record(3, 256).data());
  FinishRunFile(Sorter.RunOutputFile);
  EXPECT_EQ(ReadFile(dir.File("VEK$$1")), Bytes(0, 2, 256) + Bytes(3, 1, 256));
  EXPECT_EQ(Sorter.Status, SortIoError); // never cleared
}

TEST_F(DiskFaults, FailedFinishSetsStatus) {
  TempDir dir;
  UseOutputBuffer(4);
  CreateRunFile(Sorter.RunOutputFile, 1, 4 * 256);
  PutRunRecord(Sorter.RunOutputFile, Record(0, 256).data());
  FailWritesWith = ENOSPC;
  FinishRunFile(Sorter.RunOutputFile);
  EXPECT_EQ(Sorter.Status, SortIoError);
  EXPECT_EQ(Sorter.RunOutputFile.Disk.Mode, FileMode::Closed); // closed all the same
}

TEST_F(DiskFaults, UnbufferedWriteErrorSetsStatus) {
  TempDir dir;
  CreateRunFile(Sorter.RunOutputFile, 1, 4 * 256);
  PutRunRecord(Sorter.RunOutputFile, Record(0, 256).data());
  FailWritesWith = EIO; // a write fault the critical-error handler fails
  PutRunRecord(Sorter.RunOutputFile, Record(1, 256).data());
  EXPECT_EQ(Sorter.Status, SortIoError);
  FailWritesWith = 0;
  FinishRunFile(Sorter.RunOutputFile);
  EXPECT_EQ(ReadFile(dir.File("VEK$$1")), Bytes(0, 1, 256));
}

#if !defined(_WIN32)  // symbolic links of the host cannot be made under wine
TEST_F(DiskFaults, ALinkLeftUnderTheNameIsReplacedNotFollowed) {
  TempDir dir;
  // Someone left a link under the run's name, to a file of their own.
  testsupport::WriteFile(dir.File("target"), "theirs");
  ASSERT_EQ(symlink("target", dir.File("VEK$$1").c_str()), 0);
  UseOutputBuffer(2);
  CreateRunFile(Sorter.RunOutputFile, 1, 3 * 256);
  ASSERT_EQ(Sorter.Status, SortOk);
  for (uint32_t n = 0; n < 3; ++n) PutRunRecord(Sorter.RunOutputFile, Record(n, 256).data());
  FinishRunFile(Sorter.RunOutputFile);
  EXPECT_EQ(Sorter.Status, SortOk);
  EXPECT_EQ(testsupport::ReadFile(dir.File("target")), "theirs");
  struct stat st;
  ASSERT_EQ(lstat(dir.File("VEK$$1").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 3 * 256);
}
#endif

TEST_F(DiskFaults, MissingDirectoryFailsTheCreate) {
  TempDir dir;
  Sorter.WorkDirectory = MakeShort("NOWHERE\\");
  UseOutputBuffer(2);
  WriteRun(1, 0, 5);
  EXPECT_EQ(Sorter.Status, SortIoError);
  EXPECT_TRUE(testsupport::ListDir(dir.Path()).empty());
}

TEST_F(DiskFaults, StaleResultDoesNotBlockCreateOrOpen) {
  TempDir dir;
  SetIoResult(DosAccessDenied); // left by someone else's step
  WriteRun(1, 0, 2);
  EXPECT_EQ(Sorter.Status, SortOk);
  SetIoResult(DosAccessDenied);
  EXPECT_EQ(OpenRunGroup(Sorter.MergeInputFiles, 1, 1), 512);
  EXPECT_EQ(Sorter.Status, SortOk);
  EXPECT_EQ(ReadAll(1), Bytes(0, 2, 256));
}

TEST_F(DiskFaults, MissingRunFailsTheOpenAndCountsTheOthers) {
  TempDir dir;
  WriteRun(1, 0, 2);
  WriteRun(3, 0, 3);
  EXPECT_EQ(OpenRunGroup(Sorter.MergeInputFiles, 1, 3), 5 * 256);
  EXPECT_EQ(Sorter.Status, SortIoError);
  std::vector<uint8_t> r(256);
  EXPECT_FALSE(GetRunRecord(r.data(), Sorter.MergeInputFiles[2], 2));
  CloseRunGroup(Sorter.MergeInputFiles, 1, 3);
  EXPECT_TRUE(testsupport::ListDir(dir.Path()).empty());
}

class ReadFaults : public DiskFaults, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(ReadFaults, ReadErrorEndsTheInputWithStatus) {
  TempDir dir;
  UseInputBuffers(GetParam());
  WriteRun(1, 0, 4);
  OpenRunGroup(Sorter.MergeInputFiles, 1, 1);
  std::vector<uint8_t> r(256);
  ASSERT_TRUE(GetRunRecord(r.data(), Sorter.MergeInputFiles[1], 1));
  FailReadsWith = EIO;
  bool more = true;
  for (int i = 0; i < 4 && more; ++i) more = GetRunRecord(r.data(), Sorter.MergeInputFiles[1], 1);
  EXPECT_FALSE(more);
  EXPECT_EQ(Sorter.Status, SortIoError);
}

INSTANTIATE_TEST_SUITE_P(InputRecords, ReadFaults, ::testing::Values(0, 1, 2));

TEST_F(WorkFiles, RunShorterThanItsLengthIsAReadFailure) {
  TempDir dir;
  for (uint16_t records : {uint16_t{0}, uint16_t{2}}) {
    Sorter.Status = SortOk;
    UseInputBuffers(records);
    WriteRun(1, 0, 4);
    OpenRunGroup(Sorter.MergeInputFiles, 1, 1);
    // Someone cuts the file inside its third record after it was opened.
    ASSERT_EQ(truncate(dir.File("VEK$$1").c_str(), 2 * 256 + 100), 0);
    std::vector<uint8_t> r(256);
    ASSERT_TRUE(GetRunRecord(r.data(), Sorter.MergeInputFiles[1], 1)) << records;
    ASSERT_TRUE(GetRunRecord(r.data(), Sorter.MergeInputFiles[1], 1)) << records;
    EXPECT_FALSE(GetRunRecord(r.data(), Sorter.MergeInputFiles[1], 1)) << records;
    EXPECT_EQ(Sorter.Status, SortIoError) << records;
    EXPECT_FALSE(GetRunRecord(r.data(), Sorter.MergeInputFiles[1], 1)) << records;
    CloseRunGroup(Sorter.MergeInputFiles, 1, 1);
  }
}

// A run cut short on a record's boundary gives back the records it still holds, and its
// end is a failure all the same: a merge never passes it on as a whole run.
TEST_F(WorkFiles, RunThatLostWholeRecordsFailsAtItsEnd) {
  TempDir dir;
  for (uint16_t records : {uint16_t{0}, uint16_t{2}}) {
    Sorter.Status = SortOk;
    UseInputBuffers(records);
    WriteRun(1, 0, 4);
    ASSERT_EQ(truncate(dir.File("VEK$$1").c_str(), 2 * 256), 0);
    OpenRunGroup(Sorter.MergeInputFiles, 1, 1);
    // No more than the records left, and a failure: at the open (the file is not as
    // long as it was written) or at its end at the latest.
    EXPECT_TRUE(Bytes(0, 2, 256).rfind(ReadAll(1), 0) == 0) << records;
    EXPECT_EQ(Sorter.Status, SortIoError) << records;
    CloseRunGroup(Sorter.MergeInputFiles, 1, 1);
  }
}

// A form of the first eight bytes of a record: entries of nine bytes, the length first.
uint16_t PackEight(const uint8_t* record, uint8_t* out) {
  std::memcpy(out, record, 8);
  return 8;
}

void UnpackEight(const uint8_t* packed, uint16_t length, uint8_t* record) {
  std::memset(record, 0, 256);
  std::memcpy(record, packed, length);
}

// A packed run written over in place, its length kept, with other entries in its bytes
// (two joined into one, or one split in two): its identity and size are those it was
// finished with, and only the count of the records read back tells. The run fails at
// its end, or at the record too many, with or without input buffers.
TEST_F(WorkFiles, APackedRunWithOtherEntriesInItsBytesFails) {
  TempDir dir;
  Sorter.Pack = PackEight;
  Sorter.Unpack = UnpackEight;
  Sorter.FormLengthBytes = 1;
  struct Change {
    const char* what;
    std::string (*edit)(std::string);
  };
  const Change changes[] = {
      {"two entries joined", [](std::string b) {
         b[0] = static_cast<char>(17);  // the first entry's form takes in the second entry
         return b;
       }},
      {"an entry split", [](std::string b) {
         b[0] = static_cast<char>(3);   // 3 bytes, then an entry of 4 in the rest of its 9
         b[4] = static_cast<char>(4);
         return b;
       }},
  };
  for (const Change& c : changes) {
    for (uint16_t records : {uint16_t{0}, uint16_t{2}}) {
      SCOPED_TRACE(std::string(c.what) + (records == 0 ? ", unbuffered" : ", buffered"));
      Sorter.Status = SortOk;
      UseInputBuffers(records);
      WriteRun(1, 0, 4);
      std::string bytes = ReadFile(dir.File("VEK$$1"));
      ASSERT_EQ(bytes.size(), 4u * 9);
      FILE* f = std::fopen(dir.File("VEK$$1").c_str(), "r+b");  // the same file, written over
      ASSERT_NE(f, nullptr);
      std::string changed = c.edit(bytes);
      std::fwrite(changed.data(), 1, changed.size(), f);
      std::fclose(f);
      OpenRunGroup(Sorter.MergeInputFiles, 1, 1);
      EXPECT_EQ(Sorter.Status, SortOk) << "the file is the one written, as long as it was";
      // No record past the four the run was finished with is handed on.
      EXPECT_LE(ReadAll(1).size(), 4u * 256);
      EXPECT_EQ(Sorter.Status, SortIoError);
      CloseRunGroup(Sorter.MergeInputFiles, 1, 1);
    }
  }
}

TEST_F(WorkFiles, OperationsNeverClearTheStatus) {
  TempDir dir;
  Sorter.Status = SortEmsError;
  UseOutputBuffer(2);
  UseInputBuffers(2);
  WriteRun(1, 0, 3);
  OpenRunGroup(Sorter.MergeInputFiles, 1, 1);
  EXPECT_EQ(ReadAll(1), Bytes(0, 3, 256));
  CloseRunGroup(Sorter.MergeInputFiles, 1, 1);
  EXPECT_EQ(Sorter.Status, SortEmsError);
}

// ---- closing a group ---------------------------------------------------------------

TEST_F(WorkFiles, ClosingAGroupDeletesItsFilesOnly) {
  TempDir dir;
  for (uint16_t run = 1; run <= 7; ++run) WriteRun(run, run * 10, 2);
  OpenRunGroup(Sorter.MergeInputFiles, 2, 6);
  EXPECT_EQ(ReadAll(5), Bytes(60, 2, 256));
  CloseRunGroup(Sorter.MergeInputFiles, 2, 6);
  EXPECT_EQ(testsupport::ListDir(dir.Path()), (std::vector<std::string>{"VEK$$1", "VEK$$7"}));
  EXPECT_EQ(Sorter.Status, SortOk);
}

TEST_F(WorkFiles, FailedDeletionIsIgnored) {
  TempDir dir;
  WriteRun(1, 0, 1);
  OpenRunGroup(Sorter.MergeInputFiles, 1, 1);
  ASSERT_EQ(unlink(dir.File("VEK$$1").c_str()), 0);
  CloseRunGroup(Sorter.MergeInputFiles, 1, 1);
  EXPECT_EQ(Sorter.Status, SortOk);
  EXPECT_EQ(IoResult(), 0);
}


// ---- EMS-resident files --------------------------------------------------------------

class EmsWorkFiles : public WorkFiles {
 protected:
  void SetUp() override {
    WorkFiles::SetUp();
    Start(256);
  }
  void TearDown() override {
    EmsReleaseAll();
    Sorter.Ems.Active = false;
    Sorter.EmsFileTable = NullPtr;
    InitEmm(0);
    WorkFiles::TearDown();
  }
  // A manager with `pages` pages and a sort that has EMS active.
  void Start(uint16_t pages) {
    ASSERT_TRUE(InitEmm(pages));
    Engine.UseEms = 1;
    Sorter.EmsFileTable = GetMem(1024);
    ASSERT_NE(Sorter.EmsFileTable, NullPtr);
    Sorter.Ems.Active = EmsStart();
    ASSERT_TRUE(Sorter.Ems.Active);
  }
  static uint16_t FreePages() {
    uint16_t free = 0, total = 0;
    EmmGetFreePages(free, total);
    return free;
  }
  // The first `bytes` bytes of the handle's pages, taken page by page through window
  // 0: byte k is at logical page k div 16384, offset k mod 16384.
  static std::string PagesOf(uint16_t handle, uint32_t bytes) {
    std::string s;
    for (uint16_t page = 0; s.size() < bytes; ++page) {
      EXPECT_EQ(EmmMapPage(handle, page, 0), EmmOk);
      uint32_t n = std::min<uint32_t>(EmsPageBytes, bytes - static_cast<uint32_t>(s.size()));
      s.append(reinterpret_cast<const char*>(EmmWindowAddress(0)), n);
    }
    return s;
  }
  static int32_t EntrySize(uint16_t run) {
    uint16_t r = 0, handle = 0;
    int32_t size = -1;
    EmsFileEntryAt(FindEmsFileEntry(run), r, handle, size);
    return size;
  }
};

TEST_F(EmsWorkFiles, PagesAreTheExpectedSizeRoundedUp) {
  TempDir dir;
  struct { int64_t Expected; uint16_t Pages; } cases[] = {{1, 1}, {16384, 1}, {16385, 2}, {65536, 4}, {65537, 5}};
  uint16_t run = 0;
  for (const auto& c : cases) {
    uint16_t before = FreePages();
    CreateRunFile(Sorter.RunOutputFile, ++run, c.Expected);
    FinishRunFile(Sorter.RunOutputFile);
    EXPECT_EQ(Sorter.RunOutputFile.Mode, RunFileInEms) << c.Expected;
    EXPECT_EQ(before - FreePages(), c.Pages) << c.Expected;
  }
  EXPECT_EQ(EmsFileCount(), run);
  EXPECT_TRUE(testsupport::ListDir(dir.Path()).empty());
  EXPECT_EQ(Sorter.Status, SortOk);
}

TEST_F(EmsWorkFiles, ExpectedSizeZeroGivesADiskFile) {
  TempDir dir;
  uint16_t before = FreePages();
  WriteRun(1, 0, 2, 0);
  EXPECT_NE(Sorter.RunOutputFile.Mode, RunFileInEms);
  EXPECT_EQ(FreePages(), before);
  EXPECT_EQ(EmsFileCount(), 0);
  EXPECT_EQ(ReadFile(dir.File("VEK$$1")), Bytes(0, 2, 256));
}

TEST_F(EmsWorkFiles, TooFewFreePagesGiveADiskFileAndArePaidAfresh) {
  TempDir dir;
  InitEmm(0);
  Start(5);
  WriteRun(1, 0, 3 * 64); // 3 pages: EMS
  WriteRun(2, 0, 3 * 64); // 3 pages, 2 free: disk, although pages are free
  WriteRun(3, 0, 2 * 64); // 2 pages, 2 free: EMS
  EXPECT_EQ(FreePages(), 0);
  EXPECT_EQ(EmsFileCount(), 2);
  EXPECT_EQ(testsupport::ListDir(dir.Path()), std::vector<std::string>{"VEK$$2"});
  OpenRunGroup(Sorter.MergeInputFiles, 1, 3);
  EXPECT_EQ(ReadAll(1), Bytes(0, 192, 256));
  EXPECT_EQ(ReadAll(2), Bytes(0, 192, 256));
  EXPECT_EQ(ReadAll(3), Bytes(0, 128, 256));
  EXPECT_EQ(Sorter.Status, SortOk);
}

TEST_F(EmsWorkFiles, The129thFileGoesToDiskAndThe128BeforeStayReadable) {
  TempDir dir;
  Sorter.RecordSize = 16;
  UseOutputBuffer(4);
  UseInputBuffers(2);
  for (uint16_t run = 1; run <= 129; ++run) WriteRun(run, run * 3, 3);
  EXPECT_EQ(EmsFileCount(), 128);
  EXPECT_EQ(testsupport::ListDir(dir.Path()), std::vector<std::string>{"VEK$$129"});
  for (uint16_t first = 1; first <= 129; first = static_cast<uint16_t>(first + 5)) {
    uint16_t last = std::min<uint16_t>(static_cast<uint16_t>(first + 4), 129);
    EXPECT_EQ(OpenRunGroup(Sorter.MergeInputFiles, first, last), (last - first + 1) * 48);
    for (uint8_t i = 1; i <= last - first + 1; ++i)
      EXPECT_EQ(ReadAll(i), Bytes((first + i - 1) * 3u, 3, 16)) << "run " << first + i - 1;
    CloseRunGroup(Sorter.MergeInputFiles, first, last);
  }
  EXPECT_EQ(Sorter.Status, SortOk);
  EXPECT_TRUE(testsupport::ListDir(dir.Path()).empty());
}

class EmsRoundTrip : public EmsWorkFiles, public ::testing::WithParamInterface<TripCase> {};

TEST_P(EmsRoundTrip, GivesBackTheRecordsWrittenAtTheirPlaces) {
  TempDir dir;
  const TripCase& c = GetParam();
  WriteCase(c);
  ASSERT_EQ(Sorter.RunOutputFile.Mode, RunFileInEms);
  uint32_t bytes = c.Count * c.RecordSize;
  EXPECT_EQ(PagesOf(Sorter.RunOutputFile.EmsHandle, bytes), Bytes(0, c.Count, c.RecordSize));
  EXPECT_EQ(EntrySize(1), static_cast<int32_t>(bytes));
  EXPECT_EQ(OpenRunGroup(Sorter.MergeInputFiles, 1, 1), bytes);
  EXPECT_EQ(ReadAll(1), Bytes(0, c.Count, c.RecordSize));
  std::vector<uint8_t> r(c.RecordSize);
  EXPECT_FALSE(GetRunRecord(r.data(), Sorter.MergeInputFiles[1], 1));
  EXPECT_EQ(Sorter.Status, SortOk);
  EXPECT_TRUE(testsupport::ListDir(dir.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, EmsRoundTrip,
    ::testing::Values(
        TripCase{256, 0, 0, 70}, TripCase{256, 1, 1, 70}, TripCase{256, 2, 3, 129},
        TripCase{256, 7, 5, 300}, TripCase{7, 3, 5, 5000}, TripCase{1, 0, 13, 20000},
        // Whole buffers that start near a page's end and reach past the frame's 64 KB.
        TripCase{256, 255, 255, 1000}, TripCase{4681, 13, 13, 100}),
    TripName);

TEST_F(EmsWorkFiles, RunCreatedLargerReadsBackOnlyTheBytesWritten) {
  TempDir dir;
  UseInputBuffers(8);
  WriteRun(1, 0, 3, 100 * 256);
  EXPECT_EQ(EntrySize(1), 3 * 256);
  EXPECT_EQ(OpenRunGroup(Sorter.MergeInputFiles, 1, 1), 3 * 256);
  EXPECT_EQ(ReadAll(1), Bytes(0, 3, 256));
  EXPECT_EQ(Sorter.Status, SortOk);
}

// A first record of `lead` bytes puts the next transfer at EMS position `lead`; that
// transfer is one record of `size` bytes, written and read unbuffered.
struct PlaceCase {
  uint16_t Lead;
  uint16_t Size;
};

class EmsPlaces : public EmsWorkFiles, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(EmsPlaces, TransferPutsEveryByteAtItsPageAndOffset) {
  TempDir dir;
  const PlaceCase& c = GetParam();
  uint32_t total = uint32_t{c.Lead} + c.Size;
  std::vector<uint8_t> first = Record(1, c.Lead), second = Record(2, c.Size);
  CreateRunFile(Sorter.RunOutputFile, 1, total);
  ASSERT_EQ(Sorter.RunOutputFile.Mode, RunFileInEms);
  Sorter.RecordSize = c.Lead;
  PutRunRecord(Sorter.RunOutputFile, first.data());
  Sorter.RecordSize = c.Size;
  PutRunRecord(Sorter.RunOutputFile, second.data());
  FinishRunFile(Sorter.RunOutputFile);
  ASSERT_EQ(Sorter.Status, SortOk);
  std::string expected(first.begin(), first.end());
  expected.append(second.begin(), second.end());
  EXPECT_EQ(PagesOf(Sorter.RunOutputFile.EmsHandle, total), expected);

  OpenRunGroup(Sorter.MergeInputFiles, 1, 1);
  std::vector<uint8_t> r(c.Lead);
  Sorter.RecordSize = c.Lead;
  ASSERT_TRUE(GetRunRecord(r.data(), Sorter.MergeInputFiles[1], 1));
  EXPECT_EQ(r, first);
  r.assign(c.Size, 0);
  Sorter.RecordSize = c.Size;
  ASSERT_TRUE(GetRunRecord(r.data(), Sorter.MergeInputFiles[1], 1));
  EXPECT_EQ(r, second);
  EXPECT_FALSE(GetRunRecord(r.data(), Sorter.MergeInputFiles[1], 1));
  EXPECT_EQ(Sorter.Status, SortOk);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, EmsPlaces,
    ::testing::Values(PlaceCase{16383, 256}, PlaceCase{16384, 256}, PlaceCase{16300, 256},
                      PlaceCase{16383, 1}, PlaceCase{16383, 32770}, PlaceCase{16384, 49152},
                      // Past the frame: 16383 + 65521 > 65536, so the transfer goes in two.
                      PlaceCase{16383, 65521}, PlaceCase{1, 65535}, PlaceCase{32768, 65535}),
    [](const auto& p) {
      return "At" + std::to_string(p.param.Lead) + "Bytes" + std::to_string(p.param.Size);
    });

TEST_F(EmsWorkFiles, BufferedTransferAtAnOddOffsetMapsFourPages) {
  TempDir dir;
  // 16383 bytes first, then one flush of 32770 bytes at offset 16383: pages 0 to 3.
  CreateRunFile(Sorter.RunOutputFile, 1, 16383 + 32770);
  std::vector<uint8_t> first = Record(1, 16383);
  Sorter.RecordSize = 16383;
  PutRunRecord(Sorter.RunOutputFile, first.data());
  Sorter.RecordSize = 16385;
  UseOutputBuffer(2);
  std::vector<uint8_t> a = Record(2, 16385), b = Record(3, 16385);
  PutRunRecord(Sorter.RunOutputFile, a.data());
  PutRunRecord(Sorter.RunOutputFile, b.data());
  uint32_t mapsBefore = EmmCallCount(EmmService::MapPage);
  FinishRunFile(Sorter.RunOutputFile);
  EXPECT_EQ(EmmCallCount(EmmService::MapPage) - mapsBefore, 4u);
  uint16_t handle = 0, logical = 0;
  ASSERT_TRUE(EmmWindowMapping(3, handle, logical));
  EXPECT_EQ(logical, 3);
  std::string expected(first.begin(), first.end());
  expected.append(a.begin(), a.end());
  expected.append(b.begin(), b.end());
  EXPECT_EQ(PagesOf(Sorter.RunOutputFile.EmsHandle, 16383 + 32770), expected);
  EXPECT_EQ(Sorter.Status, SortOk);
}

TEST_F(EmsWorkFiles, MixedGroupMergesAsOneAndClosingDeletesOnlyDiskRuns) {
  TempDir dir;
  UseOutputBuffer(3);
  UseInputBuffers(2);
  for (uint16_t run = 1; run <= 5; ++run) WriteRun(run, run * 100, run + 1, run % 2 == 0 ? 0 : -1);
  EXPECT_EQ(EmsFileCount(), 3);
  EXPECT_EQ(testsupport::ListDir(dir.Path()), (std::vector<std::string>{"VEK$$2", "VEK$$4"}));
  EXPECT_EQ(OpenRunGroup(Sorter.MergeInputFiles, 1, 5), (2 + 3 + 4 + 5 + 6) * 256);
  std::string got[6];
  std::vector<uint8_t> r(256);
  for (bool any = true; any;) {
    any = false;
    for (uint8_t i = 1; i <= 5; ++i)
      if (GetRunRecord(r.data(), Sorter.MergeInputFiles[i], i)) {
        got[i].append(r.begin(), r.end());
        any = true;
      }
  }
  for (uint8_t i = 1; i <= 5; ++i) EXPECT_EQ(got[i], Bytes(i * 100u, i + 1u, 256)) << "run " << int{i};
  CloseRunGroup(Sorter.MergeInputFiles, 1, 5);
  EXPECT_TRUE(testsupport::ListDir(dir.Path()).empty());
  EXPECT_EQ(EmsFileCount(), 3);
  // The EMS-resident runs are left as they were.
  OpenRunGroup(Sorter.MergeInputFiles, 3, 3);
  EXPECT_EQ(ReadAll(1), Bytes(300, 4, 256));
  EXPECT_EQ(Sorter.Status, SortOk);
}

TEST_F(EmsWorkFiles, FailedAllocationSetsStatusAndTheFileTakesNothing) {
  TempDir dir;
  UseOutputBuffer(2);
  uint16_t before = FreePages();
  SetEmmFaultForTest(EmmService::AllocatePages, 1);
  WriteRun(1, 0, 5);
  EXPECT_EQ(Sorter.Status, SortEmsError);
  EXPECT_EQ(EmsFileCount(), 0);
  EXPECT_EQ(FreePages(), before);
  EXPECT_EQ(EmmHandlesAllocated(), 0);
  EXPECT_TRUE(testsupport::ListDir(dir.Path()).empty());
}

TEST_F(EmsWorkFiles, FailedMappingSetsStatus) {
  TempDir dir;
  CreateRunFile(Sorter.RunOutputFile, 1, 4 * 256);
  PutRunRecord(Sorter.RunOutputFile, Record(0, 256).data());
  EXPECT_EQ(Sorter.Status, SortOk);
  SetEmmFaultForTest(EmmService::MapPage, 1);
  PutRunRecord(Sorter.RunOutputFile, Record(1, 256).data());
  EXPECT_EQ(Sorter.Status, SortEmsError);
}

TEST_F(EmsWorkFiles, WritingPastTheHandlesPagesIsAnEmsError) {
  TempDir dir;
  CreateRunFile(Sorter.RunOutputFile, 1, 64 * 256); // one page
  for (uint32_t n = 0; n < 65; ++n) PutRunRecord(Sorter.RunOutputFile, Record(n, 256).data());
  EXPECT_EQ(Sorter.Status, SortEmsError);
}

TEST_F(EmsWorkFiles, WithoutEmsActiveEveryFileIsOnDisk) {
  TempDir dir;
  Sorter.Ems.Active = false;
  WriteRun(1, 0, 2);
  EXPECT_EQ(EmsFileCount(), 0);
  EXPECT_EQ(ReadFile(dir.File("VEK$$1")), Bytes(0, 2, 256));
}

}  // namespace
