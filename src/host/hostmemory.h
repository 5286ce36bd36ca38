// Memory from the host: regions of private memory, for the heap and for the pages
// behind the expanded-memory manager.
#pragma once
#include <cstdint>

// Reserves `bytes` of zeroed, writable memory at an address aligned to the host's page,
// which the host supplies only where it is touched. nullptr when refused.
uint8_t* HostReserveRegion(uint32_t bytes);
void HostReleaseRegion(uint8_t* region, uint32_t bytes);
// Gives the memory of `start`..`start + bytes` of a region back to the host; the bytes
// stay in the region and read as zeros afterwards. `start` lies a multiple of 16 KB
// from the region's start and `bytes` is a multiple of 16 KB.
void HostDiscardPages(uint8_t* start, uint32_t bytes);
