// Memory from the host: regions of private memory, for the heap and for the pages
// behind the expanded-memory manager.
#pragma once
#include <cstdint>

// Reserves `bytes` of zeroed, writable memory at an address aligned to the host's page,
// which the host supplies only where it is touched. `largePieces`: memory that is
// written through from end to end, which the host may then supply in pieces larger
// than its page (fewer faults). nullptr when refused.
[[nodiscard]] uint8_t* HostReserveRegion(uint32_t bytes, bool largePieces = false);
void HostReleaseRegion(uint8_t* region, uint32_t bytes);
