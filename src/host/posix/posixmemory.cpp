// Memory on POSIX: regions as anonymous mappings that reserve address space only.
#include <sys/mman.h>


#include "host/hostmemory.h"

uint8_t* HostReserveRegion(uint32_t bytes, bool largePieces) {
  // Address space only: pages are supplied by the host when first touched.
  void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  // Huge pages where the host has them: a run written into expanded memory then costs
  // a fault each 2 MB instead of each 4 KB. Only a hint; refused, nothing changes.
  if (largePieces) static_cast<void>(madvise(mapping, bytes, MADV_HUGEPAGE));
  return static_cast<uint8_t*>(mapping);
}

void HostReleaseRegion(uint8_t* region, uint32_t bytes) {
  // munmap refuses only a range that is no mapping of the process; this one was.
  if (region != nullptr) static_cast<void>(munmap(region, bytes));
}
