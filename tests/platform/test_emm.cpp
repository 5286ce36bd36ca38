// The expanded-memory manager stand-in: page accounting, handles, windows that show
// the pages' own bytes, the device, the refusals a manager gives, the test faults, and VEKEMS.
#include "platform/emm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/hostprocess.h"
#include "platform/dosfiles.h"
#include "platform/emmtesting.h"
#include "platform/environment.h"
#include "platform/namesonhost.h"
#include "platform/process.h"
#include "support/testsupport.h"

using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// The query goes through EmmGetFreePages, so each use also adds one to that service's call
// counter; EachServiceCountsItsOwnCalls relies on this.
uint16_t FreePages() {
  uint16_t freePages = 0, total = 0;
  EXPECT_EQ(EmmGetFreePages(freePages, total), EmmOk);
  return freePages;
}

// EXPECT_EQ records a refusal but does not end the test. The caller then goes on with whatever is
// in handle, which starts as 0, a number the manager refuses as a handle.
uint16_t Allocate(uint16_t pages) {
  uint16_t handle = 0;
  EXPECT_EQ(EmmAllocatePages(pages, handle), EmmOk) << pages << " pages";
  return handle;
}

// The address belongs to the window, not to a page: a later EmmMapPage on the same window changes
// which bytes are seen through it.
uint8_t* Window(uint8_t physical) { return EmmWindowAddress(physical); }

// Reads exactly one page, so p must be the start of a window or of a buffer at least EmmPageBytes
// long.
bool AllBytesAre(const uint8_t* p, uint8_t value) {
  for (uint32_t i = 0; i < EmmPageBytes; ++i)
    if (p[i] != value) return false;
  return true;
}

// Fills a page with bytes that tell handle, page and offset apart.
void Stamp(uint8_t* p, uint8_t tag) {
  // Because 7 is odd, the byte takes all 256 values before it repeats, and two different tags
  // differ at every offset. With tag 1 the page begins 1, 8, 15; at offset 37 the sum 260 is
  // stored as 4.
  for (uint32_t i = 0; i < EmmPageBytes; ++i) p[i] = static_cast<uint8_t>(tag + i * 7);
}
// Recomputes the pattern of Stamp. The cast has to be the same one: without it the sum would pass
// 255 and no longer equal the stored byte.
bool HasStamp(const uint8_t* p, uint8_t tag) {
  for (uint32_t i = 0; i < EmmPageBytes; ++i)
    if (p[i] != static_cast<uint8_t>(tag + i * 7)) return false;
  return true;
}


// The manager is state shared by the whole process, so each test starts on a new one with 64 pages
// and leaves none installed behind it. A test that needs another size calls InitEmm again itself.
class Emm : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(InitEmm(64)); }
  void TearDown() override { InitEmm(0); }
};

// ---- pages and handles -----------------------------------------------------------------

TEST_F(Emm, AllocationTakesPagesAndDeallocationGivesThemBack) {
  uint16_t freePages = 0, total = 0;
  EXPECT_EQ(EmmGetFreePages(freePages, total), EmmOk);
  EXPECT_EQ(freePages, 64);
  EXPECT_EQ(total, 64);
  uint16_t a = Allocate(10);
  // 10 + 54 uses up all 64 pages, so the next request for even one page must fail, and must not
  // use up a handle.
  uint16_t b = Allocate(54);
  EXPECT_EQ(FreePages(), 0);
  EXPECT_EQ(EmmHandlesAllocated(), 2);
  uint16_t c = 99;
  EXPECT_EQ(EmmAllocatePages(1, c), EmmTooFewFreePages);
  EXPECT_EQ(EmmHandlesAllocated(), 2);
  EXPECT_EQ(EmmDeallocatePages(a), EmmOk);
  EXPECT_EQ(FreePages(), 10);
  EXPECT_EQ(EmmHandlesAllocated(), 1);
  // The free pages, not the total, bound an allocation.
  EXPECT_EQ(EmmAllocatePages(11, c), EmmTooFewFreePages);
  // 65 is more than the 10 free pages and also more than the 64 that exist. The answer about the
  // total has to win, so the manager must test that bound first.
  EXPECT_EQ(EmmAllocatePages(65, c), EmmTooFewTotalPages);
  EXPECT_EQ(EmmDeallocatePages(b), EmmOk);
  EXPECT_EQ(FreePages(), 64);
  EXPECT_EQ(EmmHandlesAllocated(), 0);
}

TEST_F(Emm, HandlesStartAtOneAndAtMost255AreOpen) {
  // The 64 pages from SetUp would run out long before the handles do. With 300 pages, 255 one-page
  // handles leave 45 free, so the refusal below can only be about handles.
  ASSERT_TRUE(InitEmm(300));
  std::vector<uint16_t> handles;
  for (int i = 0; i < EmmMaxHandles; ++i) handles.push_back(Allocate(1));
  for (int i = 0; i < EmmMaxHandles; ++i) EXPECT_EQ(handles[i], i + 1);
  uint16_t h = 0;
  EXPECT_EQ(EmmAllocatePages(1, h), EmmNoHandleLeft);
  EXPECT_EQ(EmmHandlesAllocated(), EmmMaxHandles);
  EXPECT_EQ(FreePages(), 300 - EmmMaxHandles);
  // A handle given back is the next one given out.
  EXPECT_EQ(EmmDeallocatePages(17), EmmOk);
  EXPECT_EQ(Allocate(2), 17);
}

TEST_F(Emm, ScatteredFreePagesStillServeAndTheKeptPagesKeepTheirBytes) {
  uint16_t a = Allocate(20);
  uint16_t b = Allocate(20);
  uint16_t c = Allocate(20);
  // 20 + 20 + 20 + 4 takes every page, so the only pages that the later allocation can get are
  // those given back by a and c.
  uint16_t d = Allocate(4);
  ASSERT_EQ(EmmMapPage(a, 0, 0), EmmOk);
  Stamp(Window(0), 1);
  // The last pages of b and d are marked and stay mapped in windows 1 and 2 while the memory
  // around them is freed and allocated again.
  ASSERT_EQ(EmmMapPage(b, 19, 1), EmmOk);
  Stamp(Window(1), 2);
  ASSERT_EQ(EmmMapPage(d, 3, 2), EmmOk);
  Stamp(Window(2), 3);
  EXPECT_EQ(EmmDeallocatePages(a), EmmOk);
  EXPECT_EQ(EmmDeallocatePages(c), EmmOk);
  // 40 free pages, in two gaps of 20: an allocation of 30 gets them all the same.
  uint16_t e = Allocate(30);
  // Allocate only records a failure; stopping here keeps the loop below from mapping pages of
  // handle 0.
  ASSERT_NE(e, 0);
  EXPECT_EQ(FreePages(), 10);
  // Its pages are its own: writing all of them leaves the others' bytes as they were.
  for (uint16_t page = 0; page < 30; ++page) {
    // Window 3 is the one used for all 30 pages because windows 1 and 2 must go on showing the
    // pages of b and d undisturbed.
    ASSERT_EQ(EmmMapPage(e, page, 3), EmmOk);
    Stamp(Window(3), 5);
  }
  // The pages that stayed kept their bytes, and the windows still show them.
  EXPECT_TRUE(HasStamp(Window(1), 2));
  EXPECT_TRUE(HasStamp(Window(2), 3));
  // Reaches the same page again through its handle, which shows that the handle still leads to the
  // page that window 1 has displayed all along.
  ASSERT_EQ(EmmMapPage(b, 19, 0), EmmOk);
  EXPECT_TRUE(HasStamp(Window(0), 2));
  Stamp(Window(1), 4);  // a window still shows the page itself, not a copy
  EXPECT_TRUE(HasStamp(Window(0), 4));
}

TEST_F(Emm, InitAgainReleasesEveryHandleAndClearsTheCounters) {
  Allocate(5);
  Allocate(7);
  // Makes sure the counter has moved; otherwise finding zero after InitEmm would prove nothing.
  EXPECT_GT(EmmCallCount(EmmService::AllocatePages), 0u);
  ASSERT_TRUE(InitEmm(20));
  EXPECT_EQ(EmmHandlesAllocated(), 0);
  EXPECT_EQ(EmmCallCount(EmmService::AllocatePages), 0u);
  EXPECT_EQ(FreePages(), 20);
}

// ---- refusals --------------------------------------------------------------------------

TEST_F(Emm, RequestsAManagerRefuses) {
  uint16_t h = Allocate(2);
  uint16_t other = 0;
  EXPECT_EQ(EmmAllocatePages(0, other), EmmZeroPagesAsked);
  // The handle owns logical pages 0 and 1, so 2 is the first number outside. The windows are 0 to
  // 3, which makes 4 the first physical number outside.
  EXPECT_EQ(EmmMapPage(h, 2, 0), EmmLogicalPageOutside);
  EXPECT_EQ(EmmMapPage(h, 65535, 0), EmmLogicalPageOutside);
  EXPECT_EQ(EmmMapPage(h, 0, 4), EmmPhysicalPageOutside);
  EXPECT_EQ(EmmMapPage(h, 0, 255), EmmPhysicalPageOutside);
  // Handle 0 is not given out, h + 1 has not been allocated yet, 256 is just past the highest
  // handle, 255, and 65535 is the largest value the parameter can hold.
  for (uint16_t bad : {uint16_t{0}, uint16_t(h + 1), uint16_t{256}, uint16_t{65535}}) {
    EXPECT_EQ(EmmMapPage(bad, 0, 0), EmmInvalidHandle) << bad;
    EXPECT_EQ(EmmDeallocatePages(bad), EmmInvalidHandle) << bad;
  }
  EXPECT_EQ(EmmDeallocatePages(h), EmmOk);
  // Giving a handle back twice must be refused and must not return its pages twice; the free count
  // at the end has to be 64, not 66.
  EXPECT_EQ(EmmDeallocatePages(h), EmmInvalidHandle);
  EXPECT_EQ(EmmMapPage(h, 0, 0), EmmInvalidHandle);
  EXPECT_EQ(EmmHandlesAllocated(), 0);
  EXPECT_EQ(FreePages(), 64);
}

// ---- the frame -------------------------------------------------------------------------

TEST_F(Emm, BytesWrittenThroughTheFrameLandInTheLogicalPage) {
  uint16_t h = Allocate(4);
  ASSERT_EQ(EmmMapPage(h, 2, 1), EmmOk);
  Stamp(Window(1), 42);
  // Another page over window 1; page 2 comes back through window 3.
  ASSERT_EQ(EmmMapPage(h, 0, 1), EmmOk);
  // Page 0 of the handle was not written, so it must read as zeros: neither the stamp from page 2
  // nor old contents may show through.
  EXPECT_TRUE(AllBytesAre(Window(1), 0));
  ASSERT_EQ(EmmMapPage(h, 2, 3), EmmOk);
  EXPECT_TRUE(HasStamp(Window(3), 42));
}

TEST_F(Emm, OnePageInTwoWindowsShowsTheSameBytes) {
  uint16_t h = Allocate(2);
  ASSERT_EQ(EmmMapPage(h, 1, 0), EmmOk);
  ASSERT_EQ(EmmMapPage(h, 1, 2), EmmOk);
  // Writes near the start through one window and at the last byte of the 16384-byte page through
  // the other, then reads each back through the opposite window, so sharing is tested in both
  // directions.
  Window(0)[100] = 0xAB;
  Window(2)[16383] = 0xCD;
  EXPECT_EQ(Window(2)[100], 0xAB);
  EXPECT_EQ(Window(0)[16383], 0xCD);
}

TEST_F(Emm, TheWindowsLieBackToBackAndKeepHandlesApart) {
  uint16_t a = Allocate(4);
  uint16_t b = Allocate(1);
  for (uint8_t p = 0; p < 4; ++p) ASSERT_EQ(EmmMapPage(a, p, p), EmmOk);
  // One copy across the whole frame reaches every page of the handle in turn.
  std::vector<uint8_t> bytes(4 * EmmPageBytes);
  // Every byte holds its page number plus one, so logical pages 0 to 3 are filled with 1 to 4 and
  // none of them can be mistaken for an untouched page of zeros.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i / EmmPageBytes + 1);
  // A single copy from window 0 across four pages is right only if the windows are adjacent in
  // memory and in ascending order.
  std::memcpy(Window(0), bytes.data(), bytes.size());
  ASSERT_EQ(EmmMapPage(b, 0, 0), EmmOk);
  EXPECT_TRUE(AllBytesAre(Window(0), 0)) << "handle b's page must be its own";
  for (uint8_t p = 0; p < 4; ++p) {
    // The pages return in reverse order. Window p shows page 3 - p, whose bytes are (3 - p) + 1 =
    // 4 - p; window 0, for instance, shows page 3, full of 4s.
    ASSERT_EQ(EmmMapPage(a, 3 - p, p), EmmOk);
    EXPECT_TRUE(AllBytesAre(Window(p), static_cast<uint8_t>(4 - p))) << int{p};
  }
  uint16_t handle = 0, logical = 0;
  EXPECT_TRUE(EmmWindowMapping(2, handle, logical));
  EXPECT_EQ(handle, a);
  EXPECT_EQ(logical, 1);
}

TEST_F(Emm, AWindowWithoutAPageReadsZerosAndTakesWritesHarmlessly) {
  uint16_t h = Allocate(1);
  ASSERT_EQ(EmmMapPage(h, 0, 0), EmmOk);
  Stamp(Window(0), 9);
  // A refused mapping: the window no longer shows the handle's page.
  EXPECT_NE(EmmMapPage(h, 1, 0), EmmOk);
  uint16_t handle = 0, logical = 0;
  EXPECT_FALSE(EmmWindowMapping(0, handle, logical));
  EXPECT_TRUE(AllBytesAre(Window(0), 0));
  Stamp(Window(0), 77);
  ASSERT_EQ(EmmMapPage(h, 0, 1), EmmOk);
  EXPECT_TRUE(HasStamp(Window(1), 9)) << "a write through an empty window reached a page";
  // Deallocation takes the handle's pages out of every window.
  EXPECT_EQ(EmmDeallocatePages(h), EmmOk);
  EXPECT_FALSE(EmmWindowMapping(1, handle, logical));
  EXPECT_TRUE(AllBytesAre(Window(1), 0));
  // No check follows: the store itself is the test, since writing to a window whose page is gone
  // must not crash the program.
  Window(1)[0] = 1;
}

// ---- the device and the uninstalled manager ----------------------------------------------

bool DeviceOpens() {
  DosFile f;
  BindFile(f, MakeShort("EMMXXXX0"));
  OpenFile(f, 1, true);
  // When the open failed there is no open file, so CloseFile is skipped. The close has to succeed
  // as well before the device counts as opening.
  if (IoResult() != 0) return false;
  CloseFile(f);
  return IoResult() == 0;
}

TEST_F(Emm, TheDeviceOpensExactlyWhenAManagerIsInstalled) {
  TempDir dir;
  // Puts an ordinary file under the device's name, so that the failed open after InitEmm(0) shows
  // that the name does not fall back to the file.
  WriteFile("EMMXXXX0", "a file of that name is not the manager");
  EXPECT_TRUE(DeviceOpens());
  EXPECT_EQ(EmmDeviceOpenCount(), 1u);
  ASSERT_TRUE(InitEmm(0));
  EXPECT_FALSE(DeviceOpens());
  EXPECT_EQ(EmmDeviceOpenCount(), 1u);
  ASSERT_TRUE(InitEmm(1));
  EXPECT_TRUE(DeviceOpens());
}

TEST_F(Emm, WithoutAManagerThereAreNoPagesAndEveryOtherServiceIsRefused) {
  Allocate(3);
  ASSERT_TRUE(InitEmm(0));
  // The outputs start as values other than the expected null and zeros, so the checks prove that
  // the services stored their answers. The pointer is only compared, not followed.
  uint8_t* frame = reinterpret_cast<uint8_t*>(1);
  uint16_t freePages = 1, total = 1, handle = 1;
  EXPECT_NE(EmmGetPageFrame(frame), EmmOk);
  EXPECT_EQ(frame, nullptr);
  // Unlike the other services here, this one succeeds without a manager and reports zero pages.
  // StartPlatformHere depends on that for its "pages 0" report.
  EXPECT_EQ(EmmGetFreePages(freePages, total), EmmOk);
  EXPECT_EQ(freePages, 0);
  EXPECT_EQ(total, 0);
  EXPECT_NE(EmmAllocatePages(1, handle), EmmOk);
  EXPECT_NE(EmmMapPage(1, 0, 0), EmmOk);
  EXPECT_NE(EmmDeallocatePages(1), EmmOk);
  EXPECT_EQ(EmmHandlesAllocated(), 0);
}

// ---- counters and faults -------------------------------------------------------------------

TEST_F(Emm, EachServiceCountsItsOwnCalls) {
  uint8_t* frame;
  EmmGetPageFrame(frame);
  FreePages();
  FreePages();
  uint16_t h = Allocate(1);
  EmmMapPage(h, 0, 0);
  EmmMapPage(h, 5, 0);  // refused calls count too
  EmmMapPage(h, 0, 1);
  EmmDeallocatePages(h);
  EXPECT_EQ(EmmCallCount(EmmService::GetPageFrame), 1u);
  EXPECT_EQ(EmmCallCount(EmmService::GetFreePages), 2u);
  EXPECT_EQ(EmmCallCount(EmmService::AllocatePages), 1u);
  EXPECT_EQ(EmmCallCount(EmmService::MapPage), 3u);
  EXPECT_EQ(EmmCallCount(EmmService::DeallocatePages), 1u);
  EXPECT_EQ(EmmDeviceOpenCount(), 0u);
}

TEST_F(Emm, AFaultRefusesTheCountedCallOnlyAndChangesNothing) {
  uint16_t h = Allocate(2);
  ASSERT_EQ(EmmMapPage(h, 1, 2), EmmOk);
  Stamp(Window(2), 3);

  // The number counts calls from this point on: with 2, the next allocation succeeds, the one
  // after it is refused, and the third works again because the fault has been spent.
  SetEmmFaultForTest(EmmService::AllocatePages, 2);
  uint16_t second = 0, third = 0;
  EXPECT_EQ(EmmAllocatePages(1, second), EmmOk);
  EXPECT_EQ(EmmAllocatePages(1, third), EmmSoftwareFault);
  EXPECT_EQ(EmmHandlesAllocated(), 2);
  // 64 pages less 2 for h and 1 for second; the refused call must not have taken a page.
  EXPECT_EQ(FreePages(), 61);
  EXPECT_EQ(EmmAllocatePages(1, third), EmmOk);

  SetEmmFaultForTest(EmmService::DeallocatePages, 1);
  EXPECT_EQ(EmmDeallocatePages(second), EmmSoftwareFault);
  // h, second and third are all still open, so the refused deallocation has released nothing, and
  // repeating it succeeds.
  EXPECT_EQ(EmmHandlesAllocated(), 3);
  EXPECT_EQ(EmmDeallocatePages(second), EmmOk);

  SetEmmFaultForTest(EmmService::GetFreePages, 1);
  uint16_t freePages, total;
  EXPECT_EQ(EmmGetFreePages(freePages, total), EmmSoftwareFault);
  EXPECT_EQ(FreePages(), 61);

  SetEmmFaultForTest(EmmService::GetPageFrame, 1);
  uint8_t* frame;
  EXPECT_EQ(EmmGetPageFrame(frame), EmmSoftwareFault);
  EXPECT_EQ(frame, nullptr);

  SetEmmFaultForTest(EmmService::MapPage, 1);
  EXPECT_EQ(EmmMapPage(h, 1, 0), EmmSoftwareFault);
  uint16_t shown, logical;
  EXPECT_FALSE(EmmWindowMapping(0, shown, logical));
  ASSERT_EQ(EmmMapPage(h, 1, 0), EmmOk);
  EXPECT_TRUE(HasStamp(Window(0), 3)) << "the refused mapping changed the page";

  SetEmmFaultForTest(EmmService::MapPage, 1);
  // Setting the count to 0 withdraws the fault armed just before, so the mapping below goes
  // through.
  SetEmmFaultForTest(EmmService::MapPage, 0);
  EXPECT_EQ(EmmMapPage(h, 0, 0), EmmOk);
}

// ---- VEKEMS -------------------------------------------------------------------------------

struct EnvCase {
  // No value means the variable is unset, which selects the default; an empty string is a value
  // and is refused. Pages matters only when Valid is true.
  std::optional<std::string> Value;
  bool Valid;
  uint16_t Pages;
};

// Puts a variable back as it was when the scope ends, including removing it if it was not set.
// Only the pointer to the name is kept, so the name must outlive the object.
class SavedEnvironment {
 public:
  explicit SavedEnvironment(const char* name) : name_(name) {
    // The value is copied into a string because a later setenv may change or free the storage that
    // getenv points to.
    if (const char* v = std::getenv(name)) value_ = v;
  }
  ~SavedEnvironment() {
    if (value_) setenv(name_, value_->c_str(), 1);
    else unsetenv(name_);
  }
 private:
  const char* name_;
  std::optional<std::string> value_;
};

void SetOrUnset(const char* name, const std::optional<std::string>& value) {
  if (value) setenv(name, value->c_str(), 1);
  else unsetenv(name);
}

TEST(EmmEnvironment, VekemsIsExactlyADecimalPageCountInRange) {
  SavedEnvironment saved("VEKEMS");
  const EnvCase cases[] = {
      {std::nullopt, true, EmmDefaultPages},
      {"0", true, 0},
      {"1", true, 1},
      {"0100", true, 100},
      {"65535", true, 65535},
      {"65536", false, 0},
      {"4294967297", false, 0},  // 2^32 + 1: must not wrap to 1
      {"", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"+1", false, 0},
      {"-1", false, 0},
      {"2K", false, 0},
      {"0x10", false, 0},
  };
  for (const EnvCase& c : cases) {
    SetOrUnset("VEKEMS", c.Value);
    SCOPED_TRACE(c.Value.value_or("(unset)"));
    // 12345 is not the page count of any case, so a call that reports success without storing a
    // result is caught.
    uint16_t pages = 12345;
    EXPECT_EQ(EmmPagesFromEnvironment(pages), c.Valid);
    if (c.Valid) {
      EXPECT_EQ(pages, c.Pages);
    }
  }
}

// Name does two jobs: it labels the case in failure output, and it is the role by which the child
// process finds its own case again.
struct StartCase {
  const char* Name;
  std::optional<std::string> Vekems;
  std::optional<std::string> Vekheap;
  int ExitCode;
  std::string Stderr;   // what InitPlatform wrote, then what the child reports
};

// Runs InitPlatform in a child (this test again, for case `c`) with the given
// environment. The child reports the manager it found on its standard error after a
// successful start.
std::pair<int, std::string> StartPlatform(const StartCase& c) {
  testsupport::RunResult r = testsupport::RunTestInChild(c.Name);
  return {r.ExitCode, r.Stderr};
}

// The child's part: the start of case `c`, and the report.
[[noreturn]] void StartPlatformHere(const StartCase& c) {
  // The variables are changed in the child and before InitPlatform reads them, so the parent's
  // environment stays untouched.
  SetOrUnset("VEKEMS", c.Vekems);
  SetOrUnset("VEKHEAP", c.Vekheap);
  char name[] = "vek";
  char* argv[] = {name, nullptr};
  // For a value it refuses, InitPlatform must end the process itself: those cases expect exit code
  // 16 and the message alone, without the report that follows here.
  InitPlatform(1, argv);
  uint16_t freePages = 0, total = 0;
  EmmGetFreePages(freePages, total);
  std::string report = "pages " + std::to_string(total);
  report += DeviceOpens() ? ", device" : ", no device";
  HostWriteStdErr(report.c_str());
  // Leaves at once, without returning to the test framework or running exit handlers, so nothing
  // is added to the report and the exit code is 0.
  std::_Exit(0);
}

TEST(EmmEnvironment, InitPlatformInstallsTheManagerVekemsAsksFor) {
  const std::string emsMessage = "VEKEMS must be a number of pages from 0 to 65535\r\n";
  const std::string heapMessage = "VEKHEAP must be a number of bytes from 1024 to 2147483647\r\n";
  // The last case sets both variables wrongly and expects only the heap message, which fixes the
  // order of the checks: VEKHEAP before VEKEMS.
  const StartCase cases[] = {
      {"Unset", std::nullopt, std::nullopt, 0, "pages 2048, device"},
      {"Some", "100", std::nullopt, 0, "pages 100, device"},
      {"Most", "65535", std::nullopt, 0, "pages 65535, device"},
      {"None", "0", std::nullopt, 0, "pages 0, no device"},
      {"TooMany", "65536", std::nullopt, 16, emsMessage},
      {"NotANumber", "many", std::nullopt, 16, emsMessage},
      {"Empty", "", std::nullopt, 16, emsMessage},
      {"HeapCheckedFirst", "x", "1", 16, heapMessage},
  };
  // This loop has to come before the one that starts children. In a child the matching case ends
  // the process here; otherwise each child would go on to start children of its own.
  for (const StartCase& c : cases)
    if (testsupport::ChildRole() == c.Name) StartPlatformHere(c);
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto [code, err] = StartPlatform(c);
    EXPECT_EQ(code, c.ExitCode);
    EXPECT_EQ(err, c.Stderr);
  }
}

}  // namespace
