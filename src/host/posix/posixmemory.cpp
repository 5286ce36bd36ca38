// Memory on POSIX: regions as anonymous mappings that reserve address space only.
#include <sys/mman.h>

#include <cstring>

#include "host/hostmemory.h"

uint8_t* HostReserveRegion(uint32_t bytes) {
  // Address space only: pages are supplied by the host when first touched.
  void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return mapping == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapping);
}

void HostReleaseRegion(uint8_t* region, uint32_t bytes) {
  if (region != nullptr) munmap(region, bytes);
}

void HostDiscardPages(uint8_t* start, uint32_t bytes) {
  if (start == nullptr || bytes == 0) return;
  // The pages of a private anonymous mapping read as zeros once discarded; where the
  // host's pages are larger than the range, the bytes are cleared instead.
  if (madvise(start, bytes, MADV_DONTNEED) != 0) std::memset(start, 0, bytes);
}
