// The expanded-memory manager stand-in: its handles, the page frame, the device that
// tells the program a manager is there, and the counters and faults the tests use.
//
// Every handle owns one store of the host's page store (host/hostmemory.h) as long as
// its pages; the host gives it memory only where it is touched, and takes it back when
// the handle is deallocated. The frame is the host's frame of four 16 KB windows,
// reserved once; mapping a logical page shows that page of the handle's store in one
// window, so two windows showing the same page show the same bytes and nothing needs
// copying back. A window with no page shows zeros, so a stray transfer through it can
// neither fault nor reach another handle's pages.
#include "platform/emm.h"

#include "host/hostmemory.h"
#include "platform/dosnames.h"
#include "platform/process.h"

namespace {

struct HandleEntry {
  int32_t Store;   // the host's store of the handle's pages
  uint16_t Pages;  // 0: the handle is not allocated (no allocation has 0 pages)
};

struct WindowEntry {
  uint16_t Handle;   // 0: no page shown
  uint16_t Logical;
};

struct EmmState {
  HandleEntry Handles[EmmMaxHandles + 1] = {};  // entry 0 unused: handle 0 is never given out
  WindowEntry Windows[EmmPhysicalPages] = {};
  uint8_t* Frame = nullptr;  // reserved on the first installation, kept afterwards
  bool Installed = false;
  uint16_t TotalPages = 0;
  uint32_t AllocatedPages = 0;
  uint16_t OpenHandles = 0;
  uint32_t Calls[EmmServiceCount] = {};      // for the tests
  uint32_t DeviceOpenCalls = 0;
  uint16_t FaultCountdown[EmmServiceCount] = {};
};
EmmState Emm;

// Puts zeros in the window in place of whatever it showed.
void ShowNothing(uint8_t physical) {
  Emm.Windows[physical] = WindowEntry{};
  if (Emm.Frame != nullptr) HostShowNothing(physical);
}

bool ReserveFrame() {
  if (Emm.Frame == nullptr) Emm.Frame = HostReserveFrame(EmmPhysicalPages, EmmPageBytes);
  return Emm.Frame != nullptr;
}

bool IsAllocated(uint16_t handle) {
  return handle >= 1 && handle <= EmmMaxHandles && Emm.Handles[handle].Pages != 0;
}

void Release(uint16_t handle) {
  for (uint8_t w = 0; w < EmmPhysicalPages; ++w)
    if (Emm.Windows[w].Handle == handle) ShowNothing(w);
  HostDestroyPageStore(Emm.Handles[handle].Store);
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
  if (pages == 0) return true;
  if (!ReserveFrame()) return false;
  Emm.TotalPages = pages;
  Emm.Installed = true;
  return true;
}

bool EmmPagesFromEnvironment(uint16_t& pages) {
  uint32_t value = 0;
  if (!EnvironmentNumber("VEKEMS", 0, 65535, EmmDefaultPages, value)) return false;
  pages = static_cast<uint16_t>(value);
  return true;
}

uint8_t EmmGetPageFrame(uint8_t*& frame) {
  frame = nullptr;
  uint8_t status = Enter(EmmService::GetPageFrame);
  if (status == EmmOk) frame = Emm.Frame;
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
  int32_t store = HostCreatePageStore(pages);
  if (store < 0) return EmmSoftwareFault;
  uint16_t h = 1;
  while (Emm.Handles[h].Pages != 0) ++h;  // a free one exists: fewer than the most are open
  Emm.Handles[h] = HandleEntry{store, pages};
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
  if (status == EmmOk && !HostShowPage(physicalPage, Emm.Handles[handle].Store, logicalPage))
    status = EmmSoftwareFault;
  if (status != EmmOk) {
    ShowNothing(physicalPage);
    return status;
  }
  Emm.Windows[physicalPage] = WindowEntry{handle, logicalPage};
  return EmmOk;
}

uint8_t EmmDeallocatePages(uint16_t handle) {
  uint8_t status = Enter(EmmService::DeallocatePages);
  if (status != EmmOk) return status;
  if (!IsAllocated(handle)) return EmmInvalidHandle;
  Release(handle);
  return EmmOk;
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
