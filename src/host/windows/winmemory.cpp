// Memory on Windows: the heap's region reserved and committed in one go (Windows gives
// a committed page its memory only when it is first touched, but counts it against the
// commit limit at once), and the page store behind the page frame.
#include "host/hostmemory.h"
#include "host/windows/winsteps.h"

uint8_t* HostReserveRegion(uint32_t bytes) {
  // Zeroed, and aligned to the allocation granularity (64 KB).
  return static_cast<uint8_t*>(VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void HostReleaseRegion(uint8_t* region, uint32_t) {
  if (region != nullptr) VirtualFree(region, 0, MEM_RELEASE);
}

// Windows maps views of a section only at 64 KB boundaries: no window of 16 KB can show
// a page of its own. The frame is refused, and the program runs without a manager.
uint8_t* HostReserveFrame(uint8_t, uint32_t) { return nullptr; }
int32_t HostCreatePageStore(uint32_t) { return -1; }
void HostDestroyPageStore(int32_t) {}
bool HostShowPage(uint8_t, int32_t, uint32_t) { return false; }
void HostShowNothing(uint8_t) {}
