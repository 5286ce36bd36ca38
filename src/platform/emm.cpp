// The expanded-memory manager stand-in: its handles, the page frame, the device that
// tells the program a manager is there, and the counters and faults the tests use.
//
// The pages of every handle lie in one private memory area, reserved the first time a
// handle is allocated and as large as the manager's pages; the host gives it memory
// only where it is touched. A page given back keeps its memory and its bytes for the
// next handle that gets it, as with a manager (a sort writes what it reads back), so a
// run's pages fault in once. A handle's pages are consecutive in the area. A window shows a page by
// pointing at it, so mapping is no system call and no copy: the bytes written through a
// window are the page's own, two windows showing one page show the same bytes, and
// windows showing consecutive pages of one handle lie back to back, as in a frame. A
// window with no page points into the frame's rest area, zeros that take writes that
// reach no page (a stray transfer can neither fault nor reach a handle's pages).
#include "platform/emm.h"

#include <cstring>

#include "host/hostmemory.h"
#include "platform/dosnames.h"
#include "platform/emmtesting.h"

namespace {

struct HandleEntry {
  uint32_t First;  // its first page in the area
  uint16_t Pages;  // 0: the handle is not allocated (no allocation has 0 pages)
};

struct WindowEntry {
  uint16_t Handle;   // 0: no page shown
  uint16_t Logical;
};

struct EmmState {
  HandleEntry Handles[EmmMaxHandles + 1] = {};  // entry 0 unused: handle 0 is never given out
  WindowEntry Windows[EmmPhysicalPages] = {};
  uint8_t* Shown[EmmPhysicalPages] = {};     // where each window points: a page, or its rest
  uint8_t* Area = nullptr;   // the pages, reserved with the first allocation
  uint32_t AreaPages = 0;    // ... for this many
  bool Installed = false;
  uint16_t TotalPages = 0;
  uint32_t AllocatedPages = 0;
  uint16_t OpenHandles = 0;
  uint32_t Calls[EmmServiceCount] = {};      // for the tests
  uint32_t DeviceOpenCalls = 0;
  uint16_t FaultCountdown[EmmServiceCount] = {};
  // The frame's rest area, where the windows point while they show no page.
  alignas(64) uint8_t Rest[EmmPhysicalPages * EmmPageBytes] = {};
};
EmmState Emm;

uint8_t* PageAddress(uint32_t page) { return Emm.Area + static_cast<size_t>(page) * EmmPageBytes; }

// Points the window at zeros in place of whatever it showed.
void ShowNothing(uint8_t physical) {
  Emm.Windows[physical] = WindowEntry{};
  uint8_t* rest = Emm.Rest + static_cast<size_t>(physical) * EmmPageBytes;
  // What a stray write left there must not show as a page's bytes.
  if (Emm.Shown[physical] == rest) std::memset(rest, 0, EmmPageBytes);
  Emm.Shown[physical] = rest;
}

// The first page of a run of `pages` free pages in the area: handles are few (255 at
// most), so a look at each of them finds the gaps. -1 when none is long enough.
int64_t FreeRun(uint16_t pages) {
  uint32_t start = 0;
  for (;;) {
    bool moved = false;
    for (uint16_t h = 1; h <= EmmMaxHandles; ++h) {
      const HandleEntry& e = Emm.Handles[h];
      if (e.Pages == 0 || e.First >= start + pages || e.First + e.Pages <= start) continue;
      start = e.First + e.Pages;  // overlaps: try after it
      moved = true;
    }
    if (!moved) return start + pages <= Emm.AreaPages ? static_cast<int64_t>(start) : -1;
  }
}

// Slides every handle's pages down to close the gaps between them, so that the free
// pages make one run at the area's end. Windows follow the pages they show. Rare: only
// an allocation that the free pages could hold but no gap can asks for it.
void Compact() {
  uint32_t next = 0;  // where the lowest handle not yet moved goes
  for (;;) {
    uint16_t lowest = 0;
    for (uint16_t h = 1; h <= EmmMaxHandles; ++h) {
      const HandleEntry& e = Emm.Handles[h];
      if (e.Pages != 0 && e.First >= next && (lowest == 0 || e.First < Emm.Handles[lowest].First)) lowest = h;
    }
    if (lowest == 0) break;
    HandleEntry& e = Emm.Handles[lowest];
    if (e.First != next) {
      std::memmove(PageAddress(next), PageAddress(e.First), static_cast<size_t>(e.Pages) * EmmPageBytes);
      e.First = next;
    }
    next += e.Pages;
  }
  for (uint8_t w = 0; w < EmmPhysicalPages; ++w) {
    const WindowEntry& shown = Emm.Windows[w];
    if (shown.Handle != 0) Emm.Shown[w] = PageAddress(Emm.Handles[shown.Handle].First + shown.Logical);
  }
}

bool IsAllocated(uint16_t handle) {
  return handle >= 1 && handle <= EmmMaxHandles && Emm.Handles[handle].Pages != 0;
}

void Release(uint16_t handle) {
  for (uint8_t w = 0; w < EmmPhysicalPages; ++w)
    if (Emm.Windows[w].Handle == handle) ShowNothing(w);
  Emm.AllocatedPages -= Emm.Handles[handle].Pages;
  Emm.Handles[handle] = HandleEntry{};
  --Emm.OpenHandles;
}

// Counts the call and answers the status it fails with before doing anything: no
// manager, or a fault the test asked for; 0 lets it run.
uint8_t Enter(EmmService service) {
  uint8_t s = static_cast<uint8_t>(service);
  ++Emm.Calls[s];
  if (!Emm.Installed) return EmmSoftwareFault;
  if (Emm.FaultCountdown[s] != 0 && --Emm.FaultCountdown[s] == 0) return EmmSoftwareFault;
  return EmmOk;
}

bool DeviceOpen() {
  ++Emm.DeviceOpenCalls;
  return Emm.Installed;
}

}  // namespace

bool InitEmm(uint16_t pages) {
  for (uint16_t h = 1; h <= EmmMaxHandles; ++h)
    if (IsAllocated(h)) Release(h);
  for (uint8_t w = 0; w < EmmPhysicalPages; ++w) ShowNothing(w);
  for (uint8_t s = 0; s < EmmServiceCount; ++s) {
    Emm.Calls[s] = 0;
    Emm.FaultCountdown[s] = 0;
  }
  Emm.DeviceOpenCalls = 0;
  // Registered even without a manager, so that the name is never taken for a file.
  RegisterDevice("EMMXXXX0", DeviceHooks{DeviceOpen});
  Emm.Installed = false;
  Emm.TotalPages = 0;
  // An area reserved for other pages than these goes; the next allocation reserves anew.
  if (Emm.Area != nullptr && Emm.AreaPages != pages) {
    HostReleaseRegion(Emm.Area, Emm.AreaPages * EmmPageBytes);
    Emm.Area = nullptr;
    Emm.AreaPages = 0;
  }
  if (pages == 0) return true;
  Emm.TotalPages = pages;
  Emm.Installed = true;
  return true;
}

uint8_t EmmGetPageFrame(uint8_t*& frame) {
  frame = nullptr;
  uint8_t status = Enter(EmmService::GetPageFrame);
  if (status == EmmOk) frame = Emm.Rest;
  return status;
}

uint8_t EmmGetFreePages(uint16_t& freePages, uint16_t& totalPages) {
  freePages = 0;
  totalPages = 0;
  uint8_t status = Enter(EmmService::GetFreePages);
  // Without a manager there are no pages: the safe answer for a caller that asks
  // before it looks for the device, where an error would read as 65,535 free pages.
  if (!Emm.Installed) return EmmOk;
  if (status != EmmOk) return status;
  freePages = static_cast<uint16_t>(Emm.TotalPages - Emm.AllocatedPages);
  totalPages = Emm.TotalPages;
  return EmmOk;
}

uint8_t EmmAllocatePages(uint16_t pages, uint16_t& handle) {
  handle = 0;
  uint8_t status = Enter(EmmService::AllocatePages);
  if (status != EmmOk) return status;
  if (pages == 0) return EmmZeroPagesAsked;
  if (Emm.OpenHandles == EmmMaxHandles) return EmmNoHandleLeft;
  if (pages > Emm.TotalPages) return EmmTooFewTotalPages;
  if (pages > Emm.TotalPages - Emm.AllocatedPages) return EmmTooFewFreePages;
  // The area is reserved lazily: a run that never puts a work file in EMS pays nothing.
  if (Emm.Area == nullptr) {
    Emm.Area = HostReserveRegion(static_cast<uint32_t>(Emm.TotalPages) * EmmPageBytes, true);
    if (Emm.Area == nullptr) return EmmSoftwareFault;
    Emm.AreaPages = Emm.TotalPages;
  }
  int64_t first = FreeRun(pages);
  if (first < 0) {  // free pages there are, but not in one run
    Compact();
    first = FreeRun(pages);
  }
  uint16_t h = 1;
  while (Emm.Handles[h].Pages != 0) ++h;  // a free one exists: fewer than the most are open
  Emm.Handles[h] = HandleEntry{static_cast<uint32_t>(first), pages};
  Emm.AllocatedPages += pages;
  ++Emm.OpenHandles;
  handle = h;
  return EmmOk;
}

uint8_t EmmMapPage(uint16_t handle, uint16_t logicalPage, uint8_t physicalPage) {
  uint8_t status = Enter(EmmService::MapPage);
  if (physicalPage >= EmmPhysicalPages) {
    if (status == EmmOk) status = EmmPhysicalPageOutside;
    return status;
  }
  if (status == EmmOk && !IsAllocated(handle)) status = EmmInvalidHandle;
  if (status == EmmOk && logicalPage >= Emm.Handles[handle].Pages) status = EmmLogicalPageOutside;
  if (status != EmmOk) {
    ShowNothing(physicalPage);
    return status;
  }
  Emm.Windows[physicalPage] = WindowEntry{handle, logicalPage};
  Emm.Shown[physicalPage] = PageAddress(Emm.Handles[handle].First + logicalPage);
  return EmmOk;
}

uint8_t EmmDeallocatePages(uint16_t handle) {
  uint8_t status = Enter(EmmService::DeallocatePages);
  if (status != EmmOk) return status;
  if (!IsAllocated(handle)) return EmmInvalidHandle;
  Release(handle);
  return EmmOk;
}

uint8_t* EmmWindowAddress(uint8_t physicalPage) {
  if (physicalPage >= EmmPhysicalPages) return nullptr;
  if (Emm.Shown[physicalPage] == nullptr) ShowNothing(physicalPage);
  return Emm.Shown[physicalPage];
}

uint16_t EmmHandlesAllocated() { return Emm.OpenHandles; }

bool EmmWindowMapping(uint8_t physicalPage, uint16_t& handle, uint16_t& logicalPage) {
  handle = 0;
  logicalPage = 0;
  if (physicalPage >= EmmPhysicalPages || Emm.Windows[physicalPage].Handle == 0) return false;
  handle = Emm.Windows[physicalPage].Handle;
  logicalPage = Emm.Windows[physicalPage].Logical;
  return true;
}

uint32_t EmmCallCount(EmmService service) { return Emm.Calls[static_cast<uint8_t>(service)]; }
uint32_t EmmDeviceOpenCount() { return Emm.DeviceOpenCalls; }

void SetEmmFaultForTest(EmmService service, uint16_t countdown) {
  Emm.FaultCountdown[static_cast<uint8_t>(service)] = countdown;
}
