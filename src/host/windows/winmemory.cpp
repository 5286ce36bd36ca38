// Memory on Windows: regions reserved and committed in one go. Windows gives a
// committed page its memory only when it is first touched, zeroed, but counts the whole
// region against its commit limit at once: a region larger than that allows is refused.
// (Committing page by page as touched would take an exception handler on every first
// touch.) Large pages need a privilege ordinary users lack and are never paged out: the
// hint of large pieces is left alone.
#include "host/hostmemory.h"
#include "host/windows/winsteps.h"

uint8_t* HostReserveRegion(uint32_t bytes, bool) {
  // Aligned to the allocation granularity (64 KB), well past the host's page.
  return static_cast<uint8_t*>(VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void HostReleaseRegion(uint8_t* region, uint32_t) {
  // VirtualFree refuses only a region the process was not given; this one was.
  if (region != nullptr) static_cast<void>(VirtualFree(region, 0, MEM_RELEASE));
}
