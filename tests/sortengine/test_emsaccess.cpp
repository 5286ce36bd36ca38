// Expanded-memory access: when a sort may use EMS, the pages one transfer maps, the
// release of every handle at the end of a sort and on the way out of the program, the
// table of EMS-resident files, and that /E leaves the manager alone.
#include "sortengine/emsaccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dosfiles.h"
#include "platform/emm.h"
#include "platform/emmtesting.h"
#include "platform/heap.h"
#include "platform/process.h"
#include "platform/processtesting.h"
#include "sortengine/enginestate.h"
#include "sortengine/planning.h"
#include "sortengine/sortapi.h"
#include "support/testsupport.h"

using testsupport::TempDir;

namespace {

constexpr EmmService AllServices[] = {EmmService::GetPageFrame, EmmService::GetFreePages,
                                      EmmService::AllocatePages, EmmService::MapPage,
                                      EmmService::DeallocatePages};

// Sums the calls to the five services above, so that a result of 0 shows a sort left each of them
// alone.
uint32_t ManagerCalls() {
  uint32_t n = 0;
  for (EmmService s : AllServices) n += EmmCallCount(s);
  return n;
}

uint32_t Calls(EmmService s) { return EmmCallCount(s); }

// Gives each test a heap, a manager with 64 pages, EMS switched on and a fresh sort state. Engine,
// Sorter, the exit chain and the manager are global, so TearDown puts back what a test may have
// changed.
class EmsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitHeap(4 * 1024 * 1024));
    ASSERT_TRUE(InitEmm(64));
    static_cast<void>(IoResult());
    // Tests that install the exit hook change the global exit chain; TearDown restores it from
    // this copy.
    savedExit_ = GetExitProc();
    Engine.UseEms = 1;
    Sorter.Ems.Active = false;
    ResetSortState();
    // Room for 128 entries of 8 bytes: run and handle of 16 bits each and a size of 32 bits.
    Sorter.EmsFileTable = GetMem(1024);
  }
  void TearDown() override {
    SetExitProc(savedExit_);
    Sorter.Ems.Active = false;
    ResetSortState();
    Engine.UseEms = 1;
    InitEmm(0);
  }
  // EmsStart, with Sorter.Ems.Active set from its answer as a sort's set-up does.
  bool Start() {
    bool started = EmsStart();
    // EmsReleaseAll does nothing while this flag is false, so a test that needs its handles
    // released must start through here.
    Sorter.Ems.Active = started;
    return started;
  }
  // A handle of `pages` pages listed in the table, as creating a run file does.
  uint16_t ListedHandle(uint16_t run, uint16_t pages) {
    uint16_t h = EmsAllocate(pages);
    EXPECT_NE(h, EmsNoHandle);
    // The size is in bytes, computed in 32 bits: 3 pages are 49152.
    EXPECT_TRUE(AddEmsFileEntry(run, h, pages * int32_t{16384}));
    return h;
  }

 private:
  ExitProcedure savedExit_ = nullptr;
};

// ---- the manager's answers ----------------------------------------------------------------

TEST_F(EmsTest, DriverPresentOpensTheDeviceAndLeavesNoResultPending) {
  EXPECT_TRUE(EmsDriverPresent());
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(EmmDeviceOpenCount(), 1u);
  // Setting up zero pages takes the manager away, so the device open now fails and
  // EmsDriverPresent has to clear that result itself.
  ASSERT_TRUE(InitEmm(0));
  EXPECT_FALSE(EmsDriverPresent());
  EXPECT_EQ(IoResult(), 0) << "the failed open must not poison the next file operation";
  EXPECT_EQ(EmsFreePages(), 0) << "no manager has no pages";
}

TEST_F(EmsTest, FreePagesAndAllocateAnswerTheManagersFiguresOrTheirErrorValues) {
  EXPECT_EQ(EmsFreePages(), 64);
  uint16_t h = EmsAllocate(60);
  EXPECT_NE(h, EmsNoHandle);
  EXPECT_EQ(EmsFreePages(), 4);
  // Four pages are left of 64, so five are refused. A request for no pages is refused too.
  EXPECT_EQ(EmsAllocate(5), EmsNoHandle);
  EXPECT_EQ(EmsAllocate(0), EmsNoHandle);
  // A countdown of 1 makes the next call to that service fail, once. The query then answers
  // EmsFreeUnknown, which is distinct from the 0 given without a manager.
  SetEmmFaultForTest(EmmService::GetFreePages, 1);
  EXPECT_EQ(EmsFreePages(), EmsFreeUnknown);
  SetEmmFaultForTest(EmmService::AllocatePages, 1);
  EXPECT_EQ(EmsAllocate(1), EmsNoHandle);
  EXPECT_EQ(EmmHandlesAllocated(), 1);
}

// ---- EmsStart ------------------------------------------------------------------------------

TEST_F(EmsTest, StartSetsTheWindowsBackToBackAndEmptiesTheTable) {
  ASSERT_TRUE(Start());
  ListedHandle(1, 1);
  ListedHandle(2, 1);
  ASSERT_EQ(EmsFileCount(), 2);
  EmsReleaseAll();
  // Listed after the release, so that the second start finds an entry and must empty the table
  // itself.
  ListedHandle(3, 1);
  ASSERT_TRUE(Start());
  EXPECT_EQ(EmsFileCount(), 0);
  // A transfer over four pages of a handle finds them back to back.
  uint16_t h = EmsAllocate(4);
  uint8_t* at = EmsMapForTransfer(h, 0, 0, 4 * 16384);
  // Each window has to begin 16384 bytes after the one before, since a caller writes across page
  // borders through the one returned pointer.
  for (uint8_t i = 0; i < 4; ++i) EXPECT_EQ(EmmWindowAddress(i), at + i * 16384) << int{i};
}

// One reason for a start to be refused, with whether the refusal comes before or after the device
// is opened.
struct RefusedStart {
  const char* Name;
  uint8_t UseEms;
  uint16_t ManagerPages;     // 0: no manager installed
  uint16_t PagesTakenBefore; // allocated outside the sort
  EmmService Fault;          // refused once, when FaultCountdown is 1
  uint16_t FaultCountdown;
  bool DeviceOpened;
};

TEST_F(EmsTest, StartAnswersFalseAndChangesNothingWhenEmsCannotServe) {
  const RefusedStart cases[] = {
      {"UseEmsCleared", 0, 64, 0, EmmService::GetFreePages, 0, false},
      {"NoManager", 1, 0, 0, EmmService::GetFreePages, 0, true},
      {"NoUnallocatedPage", 1, 64, 64, EmmService::GetFreePages, 0, true},
      {"NoPageFrame", 1, 64, 0, EmmService::GetPageFrame, 1, true},
  };
  for (const RefusedStart& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(InitEmm(64));
    // A good start and one listed entry come first, so that the refused start below has something
    // it could wrongly clear.
    ASSERT_TRUE(Start());
    ListedHandle(9, 1);

    // A new set-up also restarts the device-open count, which is why one open is expected below
    // although the first start opened the device too.
    ASSERT_TRUE(InitEmm(c.ManagerPages));
    if (c.PagesTakenBefore > 0) {
      ASSERT_NE(EmsAllocate(c.PagesTakenBefore), EmsNoHandle);
    }
    SetEmmFaultForTest(c.Fault, c.FaultCountdown);
    Engine.UseEms = c.UseEms;
    // Counted after the pages were taken above, so that the test's own allocation does not pass
    // for one by EmsStart.
    uint32_t callsBefore = Calls(EmmService::AllocatePages);
    // EmsStart is called directly, not through Start, to leave Sorter.Ems.Active out of the test.
    EXPECT_FALSE(EmsStart());
    Engine.UseEms = 1;
    EXPECT_EQ(EmmDeviceOpenCount(), c.DeviceOpened ? 1u : 0u);
    EXPECT_EQ(Calls(EmmService::AllocatePages), callsBefore);
    // Run 9 is still listed: the table is emptied only once the start is certain.
    EXPECT_EQ(EmsFileCount(), 1);
  }
}

TEST_F(EmsTest, AnErrorFromTheFreePageQueryLetsTheStartGoOn) {
  // A failed query is not the same as an answer of zero pages: zero refuses the start, an error
  // lets it go on.
  SetEmmFaultForTest(EmmService::GetFreePages, 1);
  EXPECT_TRUE(Start());
  // The first allocation the manager refuses is where the sort learns of it.
  EXPECT_EQ(EmsAllocate(65), EmsNoHandle);
}

TEST_F(EmsTest, UseEmsClearedMakesNoManagerCallAndNoDeviceOpen) {
  Engine.UseEms = 0;
  EXPECT_FALSE(EmsStart());
  // Planning must respect the switch as well: it asks for no EMS pages and makes no call to learn
  // how many are free.
  SortPlan plan;
  ASSERT_EQ(PlanSort(100000, 256, plan), SortOk);
  EXPECT_EQ(plan.EmsPagesNeeded, 0);
  EXPECT_EQ(ManagerCalls(), 0u);
  EXPECT_EQ(EmmDeviceOpenCount(), 0u);
}

// ---- EmsMapForTransfer ------------------------------------------------------------------------

struct TransferCase {
  uint16_t Offset;
  uint32_t Count;
  uint8_t Pages;  // pages the transfer touches
};

// The pages touched are (offset + count - 1) / 16384 + 1. For 16383 and 32770 that is 49152 /
// 16384 + 1 = 4, while 16128 and 256 end exactly on the page border and need 1.
TEST_F(EmsTest, ATransferMapsExactlyThePagesItTouchesFromWindowZeroOn) {
  const TransferCase cases[] = {
      {16300, 256, 2},   {16383, 32770, 4}, {0, 16384, 1}, {0, 1, 1},     {16383, 1, 1},
      {16383, 2, 2},     {0, 16385, 2},     {0, 65536, 4}, {16128, 256, 1}, {1, 49152, 4},
  };
  for (const TransferCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.Offset << ", " << c.Count << " bytes");
    // A new manager for each case starts with no window mapped, so windows beyond the expected
    // count can be checked as unmapped.
    ASSERT_TRUE(InitEmm(64));
    ASSERT_TRUE(Start());
    // Eight pages are enough for the widest case, which starts at logical page 3 and ends at page
    // 6.
    uint16_t h = EmsAllocate(8);
    uint32_t before = Calls(EmmService::MapPage);
    uint8_t* at = EmsMapForTransfer(h, 3, c.Offset, c.Count);
    // The address is that of window 0 and does not include the offset; the caller adds it.
    EXPECT_EQ(at, EmmWindowAddress(0));
    EXPECT_EQ(Calls(EmmService::MapPage) - before, c.Pages);
    for (uint8_t w = 0; w < 4; ++w) {
      uint16_t shown = 0, logical = 0;
      bool mapped = EmmWindowMapping(w, shown, logical);
      EXPECT_EQ(mapped, w < c.Pages) << "window " << int{w};
      if (mapped) {
        EXPECT_EQ(shown, h);
        EXPECT_EQ(logical, 3 + w) << "window " << int{w};
      }
    }
    EXPECT_EQ(Sorter.Status, SortOk);
  }
}

TEST_F(EmsTest, BytesOfATransferLandWhereThePageLayoutPutsThem) {
  ASSERT_TRUE(Start());
  uint16_t h = EmsAllocate(6);
  // The bytes fall on four pages: one at the end of page 1, all of pages 2 and 3, and one at the
  // start of page 4, as 1 + 2 * 16384 + 1 = 32770.
  const uint32_t offset = 16383, count = 32770;
  const uint16_t first = 1;
  uint8_t* at = EmsMapForTransfer(h, first, offset, count) + offset;
  // Values run from 1 to 251, so a written byte is never 0. As 16384 is no multiple of 251, a page
  // in the wrong place shows a shifted pattern.
  for (uint32_t k = 0; k < count; ++k) at[k] = static_cast<uint8_t>(k % 251 + 1);
  // Read every page back alone through window 0.
  for (uint16_t page = 0; page < 6; ++page) {
    EmsMapForTransfer(h, page, 0, 16384);
    for (uint32_t o = 0; o < 16384; ++o) {
      // The index into the transfer for this byte. Page 1, offset 16383 gives 0 and page 4, offset
      // 0 gives 32769, the last. Signed 64 bits let bytes before the transfer come out negative,
      // and those must still be 0.
      int64_t k = (int64_t{page} - first) * 16384 + o - offset;
      uint8_t want = k >= 0 && k < count ? static_cast<uint8_t>(k % 251 + 1) : uint8_t{0};
      if (EmmWindowAddress(0)[o] != want) {
        ADD_FAILURE() << "page " << page << " offset " << o;
        // Stops at the first wrong byte, as one misplaced page would report thousands.
        return;
      }
    }
  }
  EXPECT_EQ(Sorter.Status, SortOk);
}

TEST_F(EmsTest, AFailedMappingSetsStatusFourAndTheRestAreStillTried) {
  ASSERT_TRUE(Start());
  uint16_t h = EmsAllocate(2);
  // Pages 1, 2, 3 of a handle of two pages: 1 maps, 2 and 3 are refused.
  uint32_t before = Calls(EmmService::MapPage);
  uint8_t* at = EmsMapForTransfer(h, 1, 0, 3 * 16384);
  EXPECT_EQ(at, EmmWindowAddress(0));
  // Three calls are counted, so the refusal of page 2 did not stop the attempt at page 3.
  EXPECT_EQ(Calls(EmmService::MapPage) - before, 3u);
  EXPECT_EQ(Sorter.Status, SortEmsError);
  uint16_t shown, logical;
  EXPECT_TRUE(EmmWindowMapping(0, shown, logical));

  // A refusal of the first page: the second is mapped all the same.
  Sorter.Status = SortOk;
  // Offset 16000 plus 1000 bytes ends at 17000, past the border at 16384, so two pages are mapped
  // and the first of them is refused.
  SetEmmFaultForTest(EmmService::MapPage, 1);
  EmsMapForTransfer(h, 0, 16000, 1000);
  EXPECT_EQ(Sorter.Status, SortEmsError);
  EXPECT_TRUE(EmmWindowMapping(1, shown, logical));
  EXPECT_EQ(logical, 1);

  // A good mapping never clears an earlier failure.
  Sorter.Status = SortIoError;
  EmsMapForTransfer(h, 0, 0, 100);
  EXPECT_EQ(Sorter.Status, SortIoError);
}

TEST_F(EmsTest, ATransferPastTheFrameIsRefusedNotWrappedIntoIt) {
  ASSERT_TRUE(Start());
  uint16_t h = EmsAllocate(8);
  // 1 + 65536 is one byte more than the four windows hold.
  EmsMapForTransfer(h, 0, 1, 65536);  // would need a fifth window
  EXPECT_EQ(Sorter.Status, SortEmsError);
  uint16_t shown, logical;
  ASSERT_TRUE(EmmWindowMapping(0, shown, logical));
  // Had the window number wrapped round, the fifth page would have replaced page 0 here.
  EXPECT_EQ(logical, 0);
}

// ---- EmsReleaseAll and the table -------------------------------------------------------------

TEST_F(EmsTest, ReleaseAllGivesBackEveryListedHandleInTableOrder) {
  ASSERT_TRUE(Start());
  uint16_t a = EmsAllocate(1), b = EmsAllocate(1), c = EmsAllocate(1);
  // Listed c, a, b: the second deallocation, refused, is a's.
  ASSERT_TRUE(AddEmsFileEntry(1, c, 10));
  ASSERT_TRUE(AddEmsFileEntry(2, a, 10));
  ASSERT_TRUE(AddEmsFileEntry(3, b, 10));
  // A countdown of 2 lets the first deallocation through and refuses the second.
  SetEmmFaultForTest(EmmService::DeallocatePages, 2);
  EmsReleaseAll();
  EXPECT_EQ(Sorter.Status, SortEmsError);
  // The table is emptied even though one handle was refused; that handle stays allocated in the
  // manager.
  EXPECT_EQ(EmsFileCount(), 0);
  EXPECT_EQ(EmmHandlesAllocated(), 1);
  // The manager accepts the handle now because the fault was used up and a had not been given
  // back.
  EXPECT_EQ(EmmDeallocatePages(a), EmmOk) << "a was the handle left";
}

TEST_F(EmsTest, ReleaseAllDoesNothingWhenEmsIsNotActive) {
  ASSERT_TRUE(Start());
  ListedHandle(1, 2);
  Sorter.Ems.Active = false;
  // The flag alone decides: the entry and its handle are there, yet no deallocation is tried.
  EmsReleaseAll();
  EXPECT_EQ(EmsFileCount(), 1);
  EXPECT_EQ(EmmHandlesAllocated(), 1);
  EXPECT_EQ(Calls(EmmService::DeallocatePages), 0u);
}

TEST_F(EmsTest, TheTableHolds128EntriesAtAnyAlignment) {
  // The block need not be aligned for its 32-bit fields.
  Sorter.EmsFileTable = GetMem(1032) + 1;
  ASSERT_TRUE(Start());
  // Run, handle and size differ in every entry, and the negative sizes, down to -8960000, need all
  // 32 bits, so a field stored short or in a neighbour's place is noticed.
  for (uint16_t i = 1; i <= 128; ++i)
    ASSERT_TRUE(AddEmsFileEntry(static_cast<uint16_t>(i * 3), static_cast<uint16_t>(i + 100),
                                -static_cast<int32_t>(i) * 70000));
  EXPECT_FALSE(AddEmsFileEntry(999, 1, 1));
  EXPECT_EQ(EmsFileCount(), 128);
  for (uint16_t i = 1; i <= 128; ++i) {
    uint16_t run = 0, handle = 0;
    int32_t size = 0;
    ASSERT_TRUE(EmsFileEntryAt(i, run, handle, size));
    EXPECT_EQ(run, i * 3);
    EXPECT_EQ(handle, i + 100);
    EXPECT_EQ(size, -static_cast<int32_t>(i) * 70000);
  }
  uint16_t run, handle;
  int32_t size;
  // Entries are numbered from 1 to the count, so 0 and 129 are both outside.
  EXPECT_FALSE(EmsFileEntryAt(0, run, handle, size));
  EXPECT_FALSE(EmsFileEntryAt(129, run, handle, size));
}

TEST_F(EmsTest, EntriesAreFoundByTheirFirstRunAndSizedInPlace) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(AddEmsFileEntry(5, 11, 100));
  ASSERT_TRUE(AddEmsFileEntry(7, 12, 200));
  ASSERT_TRUE(AddEmsFileEntry(5, 13, 300));
  // Run 5 is listed twice and the first entry wins. The answer is a position counted from 1, which
  // leaves 0 free for a run that is not listed.
  EXPECT_EQ(FindEmsFileEntry(5), 1);
  EXPECT_EQ(FindEmsFileEntry(7), 2);
  EXPECT_EQ(FindEmsFileEntry(6), 0);
  // The first argument is the position in the table, not the run number: entry 2 belongs to run 7.
  SetEmsFileSize(2, 2000000000);
  SetEmsFileSize(4, 1);  // no such entry: nothing happens
  uint16_t run, handle;
  int32_t size;
  ASSERT_TRUE(EmsFileEntryAt(2, run, handle, size));
  EXPECT_EQ(run, 7);
  EXPECT_EQ(handle, 12);
  EXPECT_EQ(size, 2000000000);
  ASSERT_TRUE(EmsFileEntryAt(1, run, handle, size));
  EXPECT_EQ(size, 100);
  ASSERT_TRUE(EmsFileEntryAt(3, run, handle, size));
  EXPECT_EQ(size, 300);
}

TEST_F(EmsTest, WithoutTheTablesMemoryTheTableIsEmptyAndFull) {
  Sorter.EmsFileTable = NullPtr;
  // A missing table does not refuse the start; it just takes no entry, and the release below has
  // nothing to do and reports no error.
  ASSERT_TRUE(Start());
  EXPECT_FALSE(AddEmsFileEntry(1, 1, 1));
  EXPECT_EQ(EmsFileCount(), 0);
  EXPECT_EQ(FindEmsFileEntry(1), 0);
  uint16_t run, handle;
  int32_t size;
  EXPECT_FALSE(EmsFileEntryAt(1, run, handle, size));
  EmsReleaseAll();
  EXPECT_EQ(Sorter.Status, SortOk);
}

// ---- the exit procedure ------------------------------------------------------------------------

int OuterExitCalls = 0;
void OuterExit() { ++OuterExitCalls; }

TEST_F(EmsTest, TheExitProcedurePutsTheLinkBackAndReleasesEveryHandle) {
  ASSERT_TRUE(Start());
  // Handle 200 was never allocated here. Were this entry still listed when the exit procedure
  // runs, its deallocation would fail and spoil the SortOk checked at the end.
  ASSERT_TRUE(AddEmsFileEntry(1, 200, 1));
  // Set before the hook is installed, so that OuterExit is the link the hook must remember and put
  // back.
  SetExitProc(OuterExit);
  InstallEmsExitHook();
  EXPECT_EQ(EmsFileCount(), 0) << "installing the hook empties the table";
  ASSERT_NE(GetExitProc(), OuterExit);
  ListedHandle(1, 3);
  ListedHandle(2, 1);
  OuterExitCalls = 0;
  // Kept in a variable, since running the procedure replaces what GetExitProc returns.
  ExitProcedure mine = GetExitProc();
  mine();
  EXPECT_EQ(GetExitProc(), OuterExit);
  EXPECT_EQ(OuterExitCalls, 0) << "the rest of the chain is run by the caller";
  EXPECT_EQ(EmmHandlesAllocated(), 0);
  EXPECT_EQ(EmsFileCount(), 0);
  EXPECT_EQ(Sorter.Status, SortOk);
}

// ---- whole sorts --------------------------------------------------------------------------------

constexpr uint16_t RecordBytes = 16;
// The procedures handed to RunSort have no parameter for a test's own data, so they share these
// variables with the tests.
int32_t Records = 0;
uint32_t Delivered = 0;
bool InOrder = true;
// The table can't hold 65535 entries, so this value would show that the input procedure never ran.
uint16_t TableAtInput = 0xFFFF;
uint16_t HandlesAtHalt = 0;

// Builds record n with a scrambled key followed by n itself. The odd multiplier gives different n
// different 32-bit keys, and the input arrives out of order: record 2 has a smaller key than
// record 1, since its product wraps past 32 bits.
void MakeRecord(int32_t n, uint8_t* r) {
  uint32_t key = static_cast<uint32_t>(n) * 2654435761u;
  std::memset(r, 0, RecordBytes);
  // The highest byte goes first, which makes the byte order memcmp uses the same as the numeric
  // order of the keys.
  for (int i = 0; i < 4; ++i) r[i] = static_cast<uint8_t>(key >> (24 - 8 * i));
  std::memcpy(r + 4, &n, sizeof n);
}

bool Less(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, RecordBytes) < 0; }

void PutRecords() {
  // Read before the first record is put, so it shows what the sort itself left in the table at its
  // start.
  TableAtInput = EmsFileCount();
  uint8_t r[RecordBytes];
  for (int32_t n = 0; n < Records; ++n) {
    MakeRecord(n, r);
    PutRecord(r);
  }
}

void GetRecords() {
  uint8_t previous[RecordBytes] = {};
  uint8_t r[RecordBytes];
  while (GetRecord(r)) {
    // The first record has no predecessor, and equal neighbours would still count as in order.
    if (Delivered > 0 && Less(r, previous)) InOrder = false;
    std::memcpy(previous, r, RecordBytes);
    ++Delivered;
  }
}

// Ends the program in the middle of the input, after runs have gone to EMS.
void PutRecordsThenHalt() {
  PutRecords();
  // Noted before Halt, because the exit chain is expected to bring the count to zero.
  HandlesAtHalt = EmmHandlesAllocated();
  Halt(16);
}

// Ends the child with the verdict as its exit code. HandlesAtHalt is tested first: if no handle
// had been taken, finding none at the end would prove nothing.
[[noreturn]] void ReportHandlesLeft(uint8_t) {
  // 0: the handles were there and the exit chain gave all of them back.
  std::_Exit(HandlesAtHalt == 0 ? 2 : EmmHandlesAllocated() == 0 ? 0 : 1);
}

class EmsSort : public EmsTest {
 protected:
  void SetUp() override {
    EmsTest::SetUp();
    // Little memory: tables of 19 records, so 100 records make six runs, and the
    // merge of five of them a seventh.
    Engine.SortMemoryCap = 2000;
    Records = 100;
    Delivered = 0;
    InOrder = true;
    TableAtInput = 0xFFFF;
  }
  // Engine outlives the test, so the small memory cap has to be undone for the tests that follow.
  void TearDown() override {
    Engine.SortMemoryCap = 655210;
    EmsTest::TearDown();
  }
  uint8_t Run(InputProc input = PutRecords) {
    return RunSort(Records, RecordBytes, ShortString{}, input, Less, GetRecords);
  }
  // A run written to disk would show up in this directory, which the EMS test expects to find
  // empty.
  TempDir dir;
};

TEST_F(EmsSort, AFinishedSortLeavesNoHandleAndTheExitProcedureReleasesNothing) {
  InstallEmsExitHook();
  ASSERT_EQ(Run(), SortOk);
  EXPECT_EQ(Delivered, 100u);
  EXPECT_TRUE(InOrder);
  EXPECT_GT(Calls(EmmService::AllocatePages), 1u) << "the runs did not go to EMS";
  EXPECT_EQ(EmmHandlesAllocated(), 0);
  EXPECT_TRUE(testsupport::ListDir(dir.Path()).empty()) << "a run went to disk";

  // The sort has released its handles by now, so the exit procedure must not add a single call to
  // this count.
  uint32_t deallocations = Calls(EmmService::DeallocatePages);
  ExitProcedure mine = GetExitProc();
  mine();
  EXPECT_EQ(Calls(EmmService::DeallocatePages), deallocations);

  // The procedure took itself off the exit chain when it ran, so the second sort needs it
  // installed again.
  InstallEmsExitHook();
  // GetRecords adds to the count and never resets it; without this the second sort would end at
  // 200.
  Delivered = 0;
  ASSERT_EQ(Run(), SortOk);
  EXPECT_EQ(TableAtInput, 0) << "the second sort started with entries left";
  EXPECT_EQ(Delivered, 100u);
  EXPECT_EQ(EmmHandlesAllocated(), 0);
}

TEST_F(EmsSort, AFatalExitInTheMiddleOfASortReleasesAllItsHandles) {
  // The test runs twice: the parent starts it again in a child process, which takes this branch
  // and ends inside it, and then judges the child's exit code.
  if (testsupport::ChildRole() == "halt") {
    // Clears the chain, so that the EMS hook is the one procedure on it when Halt runs.
    SetExitProc(nullptr);
    InstallEmsExitHook();
    SetHaltHook(ReportHandlesLeft);
    Run(PutRecordsThenHalt);
    // Reached only if the sort returns, which means Halt did not end the program.
    std::_Exit(3);
  }
  testsupport::RunResult r = testsupport::RunTestInChild("halt");
  EXPECT_EQ(r.ExitCode, 0) << "1: handles left after the exit chain, 2: no run went to EMS, 3: no halt";
}

TEST_F(EmsSort, UseEmsClearedSortsOnDiskWithoutAskingTheManager) {
  Engine.UseEms = 0;
  ASSERT_EQ(Run(), SortOk);
  EXPECT_EQ(Delivered, 100u);
  EXPECT_TRUE(InOrder);
  // The manager is installed with 64 free pages, so a count of 0 comes from the switch and not
  // from a lack of memory.
  EXPECT_EQ(ManagerCalls(), 0u);
  EXPECT_EQ(EmmDeviceOpenCount(), 0u);
}

TEST_F(EmsSort, AManagerWithoutAFreePageLeavesEveryRunOnDisk) {
  // This handle takes all 64 pages outside the sort, so EmsStart finds the manager present but
  // with nothing to give.
  ASSERT_NE(EmsAllocate(64), EmsNoHandle);
  uint32_t allocations = Calls(EmmService::AllocatePages);
  ASSERT_EQ(Run(), SortOk);
  EXPECT_EQ(Delivered, 100u);
  EXPECT_TRUE(InOrder);
  EXPECT_EQ(Calls(EmmService::AllocatePages), allocations);
  EXPECT_EQ(Calls(EmmService::MapPage), 0u);
  // The handle left is the test's own; a sort gives back what it has listed and must not touch
  // others.
  EXPECT_EQ(EmmHandlesAllocated(), 1);
}

}  // namespace
