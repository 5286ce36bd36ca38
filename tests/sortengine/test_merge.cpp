// The external sort: full tables become runs on work files, the runs are merged five at
// a time in queue order, the last group straight into GetRecord, and every disk run
// file is gone when the sort has delivered its last record.
#include <gtest/gtest.h>
#include <errno.h>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <cstring>
#include <string>
#include <vector>

#include "platform/heap.h"
#include "host/hostfaulttesting.h"
#include "platform/heaptesting.h"
#include "platform/dosfiles.h"
#include "platform/ownfiles.h"
#include "host/hostprocess.h"
#include "sortengine/enginestate.h"
#include "sortengine/enginetesting.h"
#include "sortengine/largeblocks.h"
#include "sortengine/merge.h"
#include "sortengine/planning.h"
#include "sortengine/sortapi.h"
#include "sortengine/workfiles.h"
#include "support/testsupport.h"

namespace {

using testsupport::ListDir;
using testsupport::TempDir;

// Records of 16 bytes: a 4-byte big-endian key, then the record's input position, so
// that records equal in the key stay distinguishable.
constexpr uint16_t Size = 16;

std::vector<uint32_t> Keys;
std::vector<std::pair<uint32_t, uint32_t>> Delivered;  // (key, input position)
std::vector<std::string> FilesAtFirstRecord;
std::string Directory;

bool LessOnKey(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 4) < 0; }

void PutKeys() {
  uint8_t r[Size] = {};
  for (uint32_t i = 0; i < Keys.size(); ++i) {
    uint32_t k = Keys[i];
    r[0] = uint8_t(k >> 24); r[1] = uint8_t(k >> 16); r[2] = uint8_t(k >> 8); r[3] = uint8_t(k);
    std::memcpy(r + 4, &i, 4);
    if (!PutRecord(r)) break;
  }
}

void TakeRecords() {
  uint8_t r[Size];
  bool first = true;
  while (GetRecord(r)) {
    if (first) FilesAtFirstRecord = ListDir(Directory);
    first = false;
    uint32_t k = (uint32_t(r[0]) << 24) | (uint32_t(r[1]) << 16) | (uint32_t(r[2]) << 8) | r[3];
    uint32_t pos;
    std::memcpy(&pos, r + 4, 4);
    Delivered.emplace_back(k, pos);
  }
}

// The memory cap that makes the planner give a table of `records` slots, with or
// without run buffers. It plans for records enough never to be sorted in core, and few
// enough that tables of ten records have the run numbers for them.
int32_t CapFor(uint16_t records, bool buffered) {
  for (int32_t cap = 600; cap < 100000; ++cap) {
    SortPlan plan;
    Engine.SortMemoryCap = cap;
    if (PlanSort(InCoreRecordBound, Size, plan) != SortOk) continue;
    if (plan.MaxRecordsInMemory == records && (plan.OutputBufferBytes > 0) == buffered) return cap;
  }
  return -1;
}

class ExternalSort : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    ASSERT_TRUE(InitHeap(DefaultHeapBytes));
    Engine.UseEms = 0;
    Engine.WorkFilePrefix = MakeShort("T");
    Directory = dir.Path();
    Keys.clear();
    Delivered.clear();
    FilesAtFirstRecord.clear();
  }
  uint8_t Run(uint16_t tableSlots, bool buffered) {
    int32_t cap = CapFor(tableSlots, buffered);
    EXPECT_GT(cap, 0);
    Engine.SortMemoryCap = cap;
    return RunSort(static_cast<int32_t>(Keys.size()), Size, ShortString{}, PutKeys, LessOnKey, TakeRecords);
  }
  void ExpectSortedPermutation() {
    ASSERT_EQ(Delivered.size(), Keys.size());
    std::vector<uint32_t> got;
    std::vector<bool> seen(Keys.size(), false);
    for (auto [k, pos] : Delivered) {
      ASSERT_LT(pos, Keys.size());
      EXPECT_FALSE(seen[pos]) << "record " << pos << " delivered twice";
      seen[pos] = true;
      EXPECT_EQ(Keys[pos], k);
      got.push_back(k);
    }
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
  }
};

// The work files of runs `runs`, and the marker that names them for the sort's own
// while they exist, as a listing shows them.
std::vector<std::string> Names(std::vector<int> runs) {
  std::vector<std::string> v;
  v.push_back(".T-*-.VEK$" + std::to_string(getpid()) + ".RUNS");
  for (int r : runs) v.push_back("T-*-" + std::to_string(r));
  std::sort(v.begin(), v.end());
  return v;
}

struct ScheduleCase {
  int runs;
  std::vector<int> finalGroup;
  friend std::ostream& operator<<(std::ostream& os, const ScheduleCase& c) { return os << c.runs << " runs"; }
};

class Schedule : public ExternalSort, public ::testing::WithParamInterface<ScheduleCase> {};

TEST_P(Schedule, MergesInQueueOrderAndDeletesConsumedRuns) {
  const uint16_t slots = 10;
  int n = slots * (GetParam().runs - 1) + 3;
  for (int i = 0; i < n; ++i) Keys.push_back(uint32_t(i) * 2654435761u % 1000u);
  ASSERT_EQ(Run(slots, true), SortOk);
  ExpectSortedPermutation();
  // When the first record reaches the caller every intermediate merge is done: the
  // files left are those of the final group.
  EXPECT_EQ(FilesAtFirstRecord, Names(GetParam().finalGroup));
  EXPECT_TRUE(ListDir(dir.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Runs, Schedule,
                         ::testing::Values(ScheduleCase{2, {1, 2}}, ScheduleCase{5, {1, 2, 3, 4, 5}},
                                           ScheduleCase{6, {6, 7}}, ScheduleCase{7, {6, 7, 8}},
                                           ScheduleCase{13, {11, 12, 13, 14, 15}},
                                           ScheduleCase{21, {21, 22, 23, 24, 25}}),
                         [](const auto& p) { return "R" + std::to_string(p.param.runs); });

TEST_F(ExternalSort, ManyRunsSortCorrectly) {
  for (int i = 0; i < 1297; ++i) Keys.push_back(uint32_t(i) * 40503u % 65536u);
  ASSERT_EQ(Run(10, true), SortOk);  // 130 runs
  ExpectSortedPermutation();
  EXPECT_TRUE(ListDir(dir.Path()).empty());
}

TEST_F(ExternalSort, UnbufferedRunsSortCorrectly) {
  for (int i = 0; i < 137; ++i) Keys.push_back(uint32_t(i) * 7919u % 101u);
  ASSERT_EQ(Run(10, false), SortOk);
  ASSERT_EQ(Sorter.InputBufferSize, 0);
  ExpectSortedPermutation();
  EXPECT_TRUE(ListDir(dir.Path()).empty());
}

TEST_F(ExternalSort, EqualRecordsSpreadOverRunsAllComeOut) {
  for (int i = 0; i < 95; ++i) Keys.push_back(uint32_t(i % 3));
  ASSERT_EQ(Run(10, true), SortOk);
  ExpectSortedPermutation();
}

TEST_F(ExternalSort, OneMoreThanATableMakesTwoRuns) {
  // The last record sorts among the first table's: the two runs are merged.
  for (int i = 0; i < 11; ++i) Keys.push_back(uint32_t(i * 7 % 11));
  ASSERT_EQ(Run(10, true), SortOk);
  ExpectSortedPermutation();
  EXPECT_EQ(FilesAtFirstRecord, Names({1, 2}));
}

TEST_F(ExternalSort, ExactlyATableSortsInCore) {
  for (int i = 0; i < 10; ++i) Keys.push_back(uint32_t(10 - i));
  ASSERT_EQ(Run(10, true), SortOk);
  ExpectSortedPermutation();
  EXPECT_TRUE(FilesAtFirstRecord.empty());
}

TEST_F(ExternalSort, FullTablesOf65535Records) {
  // The largest table the 16-bit slot numbers allow, written out whole as a run.
  for (int i = 0; i < 140000; ++i) Keys.push_back(uint32_t(i) * 2654435761u);
  Engine.SortMemoryCap = 30000000;
  ASSERT_EQ(RunSort(static_cast<int32_t>(Keys.size()), Size, ShortString{}, PutKeys, LessOnKey, TakeRecords), SortOk);
  ASSERT_EQ(Sorter.MaxRecords, 65535);
  EXPECT_EQ(FilesAtFirstRecord, Names({1, 2, 3}));
  ExpectSortedPermutation();
}

TEST_F(ExternalSort, GivesTheHeapBack) {
  HeapPtr top = HeapTop();
  for (int i = 0; i < 200; ++i) Keys.push_back(uint32_t(i) * 31u % 97u);
  ASSERT_EQ(Run(10, true), SortOk);
  EXPECT_EQ(HeapTop(), top);
  EXPECT_EQ(FreeListCount(), 0);
}

// A run file that holds other records than it was finished with when the merge reads it
// back (cut short by whole records, or grown): the sort fails, and no more records come
// out than the runs truly gave.
struct ChangedRunCase {
  const char* name;
  long keepBytes;     // the run's length after the change; -1: grown by two records
  int runs;           // runs of 10 records: with 7, run 2 goes into an intermediate merge
  friend std::ostream& operator<<(std::ostream& os, const ChangedRunCase& c) { return os << c.name; }
};

long KeepBytes = 0;

int ChangeRunTwo(HostOp op, const char* path) {
  const char* base = std::strrchr(path, '/');
  if (op != HostOp::Open || testsupport::ShownRunName(base ? base + 1 : path) != "T-*-2") return 0;
  if (KeepBytes >= 0) {
    if (truncate(path, KeepBytes) != 0) return EIO;
  } else {
    std::string more(2 * Size, 'x');
    FILE* f = std::fopen(path, "ab");
    if (f == nullptr) return EIO;
    std::fwrite(more.data(), 1, more.size(), f);
    std::fclose(f);
  }
  return 0;
}

class ChangedRun : public ExternalSort, public ::testing::WithParamInterface<ChangedRunCase> {};

TEST_P(ChangedRun, FailsTheSort) {
  for (int i = 0; i < 10 * GetParam().runs; ++i) Keys.push_back(uint32_t(i) * 2654435761u % 1000u);
  KeepBytes = GetParam().keepBytes;
  SetHostFaultHook(ChangeRunTwo);
  uint8_t status = Run(10, true);
  SetHostFaultHook(nullptr);
  EXPECT_EQ(status, SortIoError);
  EXPECT_LT(Delivered.size(), Keys.size());
  EXPECT_TRUE(ListDir(dir.Path()).empty()) << "a failed sort leaves no work file";
}

INSTANTIATE_TEST_SUITE_P(Runs, ChangedRun,
                         ::testing::Values(ChangedRunCase{"CutInFinalMerge", 3 * Size, 3},
                                           ChangedRunCase{"EmptiedInFinalMerge", 0, 3},
                                           ChangedRunCase{"GrownInFinalMerge", -1, 3},
                                           ChangedRunCase{"CutInIntermediateMerge", 5 * Size, 7}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- a run file that could not be deleted ------------------------------------------------
// A consumed run whose file could not be deleted stays among the live ones however many
// groups are merged after it: it is tried again at the end of the sort, and the marker
// that names the sort's files goes only once it is gone. A marker of this process's id
// that stays is taken over by the next sort only after the files it names are gone.

int RunOneErasesToFail = 0;

int FailErasingRunOne(HostOp op, const char* path) {
  const char* base = std::strrchr(path, '/');
  if (op != HostOp::Erase || testsupport::ShownRunName(base ? base + 1 : path) != "T-*-1" || RunOneErasesToFail == 0)
    return 0;
  --RunOneErasesToFail;
  return EIO;
}

class UndeletedRun : public ExternalSort {
 protected:
  // 13 runs: runs 1-5 merge into run 14, 6-10 into 15, then the final group.
  uint8_t RunFailingErases(int failures) {
    Keys.clear();
    Delivered.clear();
    for (int i = 0; i < 10 * 13; ++i) Keys.push_back(uint32_t(i) * 2654435761u % 1000u);
    RunOneErasesToFail = failures;
    SetHostFaultHook(FailErasingRunOne);
    uint8_t status = Run(10, true);
    SetHostFaultHook(nullptr);
    return status;
  }
};

TEST_F(UndeletedRun, GoesAtTheEndOfTheSort) {
  ASSERT_EQ(RunFailingErases(1), SortOk);
  ExpectSortedPermutation();
  EXPECT_EQ(RunOneErasesToFail, 0);
  EXPECT_TRUE(ListDir(dir.Path()).empty());
}

// The marker stays with the file, and says whose they are (the process's start time and
// this machine): once its process is gone (here: a marker of this machine and id whose
// process started at another time), a later run's sweep of the directory removes both.
TEST_F(UndeletedRun, KeepsItsMarkerForALaterRunToReclaimIt) {
  ASSERT_EQ(RunFailingErases(2), SortOk);
  ExpectSortedPermutation();
  EXPECT_EQ(ListDir(dir.Path()), Names({1}));
  std::vector<std::string> names = testsupport::ListDirAsIs(dir.Path());
  ASSERT_EQ(names.size(), 2u);
  std::string marker = dir.File(names[0]);
  char identity[HostMachineIdentityLength + 1];
  ASSERT_GT(HostMachineIdentity(identity), 0u);
  std::string machine = std::string(identity) + "\n";
  EXPECT_EQ(testsupport::ReadFile(marker), std::to_string(HostProcessStartTime()) + "\n" + machine);
  testsupport::WriteFile(marker, std::to_string(HostProcessStartTime() + 1) + "\n" + machine);
  RemoveStaleFiles((dir.Path() + "/").c_str());
  EXPECT_TRUE(ListDir(dir.Path()).empty());
}

// What a sort left does not hold up the next: its stem is its own.
TEST_F(UndeletedRun, DoesNotHoldUpTheNextSort) {
  ASSERT_EQ(RunFailingErases(2), SortOk);
  ASSERT_EQ(RunFailingErases(0), SortOk);
  ExpectSortedPermutation();
  EXPECT_EQ(ListDir(dir.Path()), Names({1})) << "the first sort's file, with its marker";
}

// ---- run numbers never wrap --------------------------------------------------------------
// The plan refuses a sort whose runs and merges would need more run numbers than there
// are; a sort that meets the last all the same (planned otherwise) fails rather than
// give a number twice: a new run and a merge's output alike.

class LastRunNumber : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    ASSERT_TRUE(InitHeap(DefaultHeapBytes));
    static_cast<void>(IoResult());
    ResetSortState();
    Engine.UseEms = 0;
    Engine.WorkFilePrefix = MakeShort("T");
    Sorter.RecordSize = Size;
    Sorter.MaxRecords = 2;
    Sorter.Less = LessOnKey;
    Sorter.Buffers.FirstLiveRun = MaxRunNumber - 5;
  }
  void TearDown() override {
    DeleteLeftoverRunFiles();
    static_cast<void>(IoResult());
  }
  // Run `run` of two records, keys `key` and `key` + 1.
  void WriteRun(uint16_t run, uint32_t key) {
    CreateRunFile(Sorter.RunOutputFile, run, 2 * Size);
    for (uint32_t k = key; k < key + 2; ++k) {
      uint8_t r[Size] = {uint8_t(k >> 24), uint8_t(k >> 16), uint8_t(k >> 8), uint8_t(k)};
      PutRunRecord(Sorter.RunOutputFile, r);
    }
    FinishRunFile(Sorter.RunOutputFile);
    // A chain of its own file alone, as a run the sort writes is.
    Scratch.ChainFirst[run] = run;
    Scratch.ChainLast[run] = run;
    Scratch.ChainNext[run] = 0;
  }
};

TEST_F(LastRunNumber, NoRunIsMadePastIt) {
  Sorter.RunCount = MaxRunNumber;
  Sorter.TableCount = 0;
  EmitRun();
  EXPECT_EQ(Sorter.Status, SortNoMemory);
  EXPECT_EQ(Sorter.RunCount, MaxRunNumber);
  EXPECT_TRUE(ListDir(dir.Path()).empty());
}

TEST_F(LastRunNumber, NoMergeOutputIsMadePastIt) {
  // Six runs up to the last number: the five oldest would merge into a seventh.
  for (uint16_t run = MaxRunNumber - 5; run != 0 && run <= MaxRunNumber; ++run) {
    Sorter.RunCount = run;
    WriteRun(run, run);
  }
  ASSERT_EQ(Sorter.Status, SortOk);
  ASSERT_EQ(ListDir(dir.Path()).size(), 6u);
  AllocateMergeBuffers();
  ResetMerge();
  Sorter.Merge.GroupStart = MaxRunNumber - 5;
  uint8_t record[Size];
  EXPECT_FALSE(NextMergedRecord(record));
  ReleaseMergeBuffers();
  EXPECT_EQ(Sorter.Status, SortNoMemory);
  EXPECT_EQ(Sorter.RunCount, MaxRunNumber);
  DeleteLeftoverRunFiles();
  EXPECT_TRUE(ListDir(dir.Path()).empty()) << "a failed sort leaves no work file";
}

}  // namespace

namespace {

// ---- records in a compact form on the work files --------------------------------------
// The form of a 16-byte record: its first bytes up to the last that is not zero. The
// records here hold a key and a position and then zeros, so most forms are 5 to 8
// bytes, and a record of all 16 bytes has a form of 15 (its last byte is always zero).
uint16_t PackUpToLastNonZero(const uint8_t* record, uint8_t* out) {
  uint16_t n = Size - 1;
  while (n > 0 && record[n - 1] == 0) --n;
  std::memcpy(out, record, n);
  return n;
}

void UnpackWithZeros(const uint8_t* packed, uint16_t length, uint8_t* record) {
  std::memset(record, 0, Size);
  std::memcpy(record, packed, length);
}

struct PackedCase {
  const char* name;
  int records;
  uint16_t tableSlots;
  bool buffered;
  friend std::ostream& operator<<(std::ostream& os, const PackedCase& c) { return os << c.name; }
};

class PackedRuns : public ExternalSort, public ::testing::WithParamInterface<PackedCase> {
 protected:
  void SetUp() override {
    ExternalSort::SetUp();
    DeclareRecordPacking(Size, PackUpToLastNonZero, UnpackWithZeros);
  }
  void TearDown() override { DeclareRecordPacking(Size, nullptr, nullptr); }
};

TEST_P(PackedRuns, SortAsWholeRecordsDo) {
  // Keys with zero bytes in them and keys of all sizes, so that forms vary in length
  // and entries lie across the buffers' ends.
  for (int i = 0; i < GetParam().records; ++i) Keys.push_back((uint32_t(i) * 2654435761u) >> (i % 29));
  ASSERT_EQ(Run(GetParam().tableSlots, GetParam().buffered), SortOk);
  ExpectSortedPermutation();
  EXPECT_TRUE(ListDir(dir.Path()).empty());
}

// The merge on the forms as they stand, where their order is declared: the records come
// out as the merge of whole records gives them, ties included.
uint32_t FormKey(const uint8_t* form, uint16_t length) {
  uint8_t key[4] = {};
  std::memcpy(key, form, length < 4 ? length : 4);
  return uint32_t{key[0]} << 24 | uint32_t{key[1]} << 16 | uint32_t{key[2]} << 8 | key[3];
}
bool FormLessOnKey(const uint8_t* a, uint16_t na, const uint8_t* b, uint16_t nb) {
  return FormKey(a, na) < FormKey(b, nb);
}
uint64_t FormKeyPrefix(const uint8_t* form, uint16_t length) { return FormKey(form, length); }
uint64_t KeyPrefix(const uint8_t* record) { return FormKey(record, 4); }

TEST_P(PackedRuns, MergeOnTheFormsAsOnTheRecords) {
  for (int i = 0; i < GetParam().records; ++i) Keys.push_back((uint32_t(i) * 2654435761u) >> (i % 29) & 0xFFFF00FF);
  DeclareOrderPrefix(LessOnKey, KeyPrefix);
  ResetSortRandomForTest();  // both sorts draw the same pivots
  ASSERT_EQ(Run(GetParam().tableSlots, GetParam().buffered), SortOk);
  std::vector<std::pair<uint32_t, uint32_t>> onRecords = Delivered;
  Delivered.clear();
  DeclareFormOrder(LessOnKey, FormLessOnKey, FormKeyPrefix);
  ResetSortRandomForTest();
  uint8_t status = Run(GetParam().tableSlots, GetParam().buffered);
  DeclareOrderPrefix(LessOnKey, nullptr);
  ASSERT_EQ(status, SortOk);
  EXPECT_EQ(Delivered, onRecords);
  ExpectSortedPermutation();
  EXPECT_TRUE(ListDir(dir.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Forms, PackedRuns,
                         ::testing::Values(PackedCase{"TwoRuns", 13, 10, true},
                                           PackedCase{"IntermediateMerges", 260, 10, true},
                                           PackedCase{"Unbuffered", 137, 10, false},
                                           PackedCase{"ManyRuns", 1297, 10, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// A run whose bytes were cut inside an entry, or at an entry's end, fails the sort.
TEST_F(ExternalSort, APackedRunCutShortFailsTheSort) {
  DeclareRecordPacking(Size, PackUpToLastNonZero, UnpackWithZeros);
  // Run 2 holds records 10 to 19: forms of 5 bytes (the key, the position's first
  // byte), entries of 6. It is cut inside its fourth entry, and after its third.
  for (long keep : {3L * 6 + 4, 3L * 6}) {
    Keys.clear();
    Delivered.clear();
    for (int i = 0; i < 30; ++i) Keys.push_back(0x01010101u + uint32_t(i));
    KeepBytes = keep;
    SetHostFaultHook(ChangeRunTwo);
    uint8_t status = Run(10, true);
    SetHostFaultHook(nullptr);
    EXPECT_EQ(status, SortIoError) << keep;
    EXPECT_LT(Delivered.size(), Keys.size());
  }
  DeclareRecordPacking(Size, nullptr, nullptr);
  EXPECT_TRUE(ListDir(dir.Path()).empty());
}

// A run file holds an entry per record: the length of the form, then the form.
std::vector<long> OpenedSizes;

int NoteOpenedSizes(HostOp op, const char* path) {
  struct stat st;
  if (op == HostOp::Open && stat(path, &st) == 0) OpenedSizes.push_back(st.st_size);
  return 0;
}

TEST_F(ExternalSort, APackedRunHoldsTheFormsAfterTheirLengths) {
  DeclareRecordPacking(Size, PackUpToLastNonZero, UnpackWithZeros);
  // Record i: key byte 11 - i (record 10: 5, among run 1's keys, so that the two runs
  // are merged, not read one after the other), then position i. Record 0's form is its
  // key byte (1 byte), every other form runs to the position's byte (5 bytes).
  for (int i = 0; i < 11; ++i) Keys.push_back(uint32_t(i < 10 ? 11 - i : 5) << 24);
  OpenedSizes.clear();
  SetHostFaultHook(NoteOpenedSizes);
  ASSERT_EQ(Run(10, true), SortOk);
  SetHostFaultHook(nullptr);
  DeclareRecordPacking(Size, nullptr, nullptr);
  ExpectSortedPermutation();
  ASSERT_EQ(OpenedSizes.size(), 2u);
  EXPECT_EQ(OpenedSizes[0], (1 + 1) + 9 * (1 + 5)) << "run 1: records 0 to 9";
  EXPECT_EQ(OpenedSizes[1], 1 + 5) << "run 2: record 10";
}

}  // namespace

namespace {

// ---- progress --------------------------------------------------------------------------

std::vector<SortProgress> Seen;
void NoteProgress() { Seen.push_back(SortProgressNow()); }

void PutKeysNoting() {
  uint8_t r[Size] = {};
  for (uint32_t i = 0; i < Keys.size(); ++i) {
    std::memcpy(r, &Keys[i], 4);
    PutRecord(r);
    if (i % 1000 == 999) NoteProgress();
  }
}

void TakeRecordsNoting() {
  uint8_t r[Size];
  uint32_t got = 0;
  while (GetRecord(r))
    if (++got % 3000 == 0) NoteProgress();
}

TEST_F(ExternalSort, ProgressShowsCollectingMergingAndDelivering) {
  for (int i = 0; i < 7000; ++i) Keys.push_back(uint32_t(i) * 2654435761u);
  Seen.clear();
  DeclareProgressTick(NoteProgress);
  Engine.SortMemoryCap = CapFor(1000, true);
  ASSERT_EQ(RunSort(7000, Size, ShortString{}, PutKeysNoting, LessOnKey, TakeRecordsNoting), SortOk);
  DeclareProgressTick(nullptr);
  // Seven runs of 1,000: one intermediate merge of runs 1 to 5 (5,000 records), ticked
  // once at 4,096; then the final group delivers.
  ASSERT_EQ(Seen.size(), 7u + 1u + 2u);
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(Seen[k].Phase, SortCollecting) << k;
    EXPECT_EQ(Seen[k].Done, 1000 * (k + 1));
    EXPECT_EQ(Seen[k].Total, 7000);
    EXPECT_EQ(Seen[k].Steps, 7);
  }
  EXPECT_EQ(Seen[1].Step, 2) << "run 2 is full, not yet written: the table holds it";
  EXPECT_EQ(Seen[7].Phase, SortMerging);
  EXPECT_EQ(Seen[7].Step, 1);
  EXPECT_EQ(Seen[7].Steps, 1);
  EXPECT_EQ(Seen[7].Done, 4096);
  EXPECT_EQ(Seen[7].Total, 5000);
  EXPECT_EQ(Seen[8].Phase, SortDelivering);
  EXPECT_EQ(Seen[8].Done, 3000);
  EXPECT_EQ(Seen[9].Done, 6000);
  EXPECT_EQ(Seen[9].Total, 7000);
  EXPECT_EQ(SortProgressNow().Phase, SortIdle);
}

}  // namespace
