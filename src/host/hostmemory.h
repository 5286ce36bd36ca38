// Memory from the host: the heap's region, and the page store behind the
// expanded-memory manager's page frame.
#pragma once
#include <cstdint>

// Reserves `bytes` of zeroed, writable memory at an address aligned to 16, which the
// host supplies only where it is touched. nullptr when refused.
uint8_t* HostReserveRegion(uint32_t bytes);
void HostReleaseRegion(uint8_t* region, uint32_t bytes);

// ---- the page store -----------------------------------------------------------------------
//
// A frame of windows, and stores of pages of the window size. A page shown in a window
// is seen there as itself: what is written through the window is the page's own bytes,
// which every window that shows the page shows, and nothing needs to be copied back. A
// window that shows no page holds zeros and takes writes that reach no page.

// Reserves the frame, `windows` windows of `windowBytes` each, once: a later call
// answers the same frame (its geometry must be the same). nullptr when refused, or when
// the host cannot show a page in a window of that size.
uint8_t* HostReserveFrame(uint8_t windows, uint32_t windowBytes);
// A store of `pages` zeroed pages, given memory only as they are written: its number,
// or -1 when refused.
int32_t HostCreatePageStore(uint32_t pages);
void HostDestroyPageStore(int32_t store);  // windows that showed its pages must be cleared first
// Shows page `page` of `store` in window `window`; false when the host refuses (the
// caller then shows nothing there: what the window shows is not known).
bool HostShowPage(uint8_t window, int32_t store, uint32_t page);
// Shows no page in window `window`.
void HostShowNothing(uint8_t window);
