// The expanded-memory manager of this platform. The host has none, so this module
// stands in for one: its device "EMMXXXX0", a 64 KB page frame of four 16 KB windows,
// and the five services the program uses (page frame, free pages, allocate, map,
// deallocate). Each service answers a status byte, 0 for success, as a manager does.
//
// Mapping is no copy: a window shows a logical page by pointing at it, so the bytes
// written through a window are the page's own bytes, and windows showing consecutive
// pages of one handle lie back to back. A window with no page mapped shows zeros and
// takes writes that reach no page.
#pragma once
#include <cstdint>

#include "platform/limits.h"  // the page size, the windows, the default pages, the handles

// Status bytes of the services.
enum : uint8_t {
  EmmOk = 0,
  EmmSoftwareFault = 0x80,     // no manager installed, the host refused, or a test fault
  EmmInvalidHandle = 0x83,     // the handle is not allocated
  EmmNoHandleLeft = 0x85,      // all handles are in use
  EmmTooFewTotalPages = 0x87,  // more pages asked than the manager has at all
  EmmTooFewFreePages = 0x88,   // more pages asked than are unallocated
  EmmZeroPagesAsked = 0x89,    // an allocation of 0 pages
  EmmLogicalPageOutside = 0x8A, // the logical page lies beyond the handle's pages
  EmmPhysicalPageOutside = 0x8B, // the physical page is not 0..3
};

// Installs a manager with `pages` pages (0: none is installed, the device does not
// open). Callable again: every handle is given back and the counters and faults are
// cleared first. The pages' memory is asked of the host at the first allocation; a
// refusal then answers EmmSoftwareFault. Always true.
bool InitEmm(uint16_t pages);

uint8_t EmmGetPageFrame(uint8_t*& frame);                    // the frame's host address
// Unallocated and total pages; without a manager, 0 and 0 (not an error).
uint8_t EmmGetFreePages(uint16_t& freePages, uint16_t& totalPages);
uint8_t EmmAllocatePages(uint16_t pages, uint16_t& handle);  // at least 1 page
// Shows logical page `logicalPage` of `handle` in window `physicalPage` (0..3). A
// refused mapping leaves the window showing no page.
uint8_t EmmMapPage(uint16_t handle, uint16_t logicalPage, uint8_t physicalPage);
// Gives the handle's pages back to the host; windows that showed them show none.
uint8_t EmmDeallocatePages(uint16_t handle);
// Where window `physicalPage` (0..3) shows its page now: the frame is as much where the
// windows point as where it lies. nullptr for a window outside the frame.
uint8_t* EmmWindowAddress(uint8_t physicalPage);
