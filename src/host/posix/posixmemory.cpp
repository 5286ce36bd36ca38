// Memory on POSIX: the heap's region as an anonymous mapping that reserves address
// space only, and the page store as memory files (memfd) whose pages are mapped, shared,
// into the frame's windows.
//
// A window that shows no page has a private zero page mapped, so a stray transfer
// through it can neither fault nor reach a store's pages. A store's memory goes back to
// the host once its descriptor is closed and no window maps it.
#include <sys/mman.h>
#include <unistd.h>

#include "host/hostmemory.h"
#include "host/posix/posixsteps.h"

namespace {

struct FrameState {
  uint8_t* Frame = nullptr;  // reserved on the first call, kept afterwards
  uint8_t Windows = 0;
  uint32_t WindowBytes = 0;
};
FrameState Frame;

uint8_t* WindowAddress(uint8_t window) { return Frame.Frame + static_cast<size_t>(window) * Frame.WindowBytes; }

}  // namespace

uint8_t* HostReserveRegion(uint32_t bytes) {
  // Address space only: pages are supplied by the host when first touched.
  void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return mapping == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapping);
}

void HostReleaseRegion(uint8_t* region, uint32_t bytes) {
  if (region != nullptr) munmap(region, bytes);
}

uint8_t* HostReserveFrame(uint8_t windows, uint32_t windowBytes) {
  if (Frame.Frame != nullptr) return Frame.Frame;
  long hostPage = sysconf(_SC_PAGESIZE);
  if (hostPage <= 0 || windowBytes % static_cast<unsigned long>(hostPage) != 0) return nullptr;
  void* p = mmap(nullptr, static_cast<size_t>(windows) * windowBytes, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  Frame.Frame = static_cast<uint8_t*>(p);
  Frame.Windows = windows;
  Frame.WindowBytes = windowBytes;
  return Frame.Frame;
}

int32_t HostCreatePageStore(uint32_t pages) {
  if (Frame.Frame == nullptr) return -1;
  int fd = memfd_create("vek-ems", MFD_CLOEXEC);
  if (fd < 0) return -1;
  // Not on a standard descriptor the process started without: what the program writes
  // there would land in the pages.
  int err = 0;
  fd = KeepOffStandardHandles(fd, err);
  if (fd < 0) return -1;
  if (ftruncate(fd, static_cast<off_t>(pages) * Frame.WindowBytes) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void HostDestroyPageStore(int32_t store) {
  if (store >= 0) close(store);
}

bool HostShowPage(uint8_t window, int32_t store, uint32_t page) {
  if (Frame.Frame == nullptr || window >= Frame.Windows) return false;
  return mmap(WindowAddress(window), Frame.WindowBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, store,
              static_cast<off_t>(page) * Frame.WindowBytes) != MAP_FAILED;
}

void HostShowNothing(uint8_t window) {
  if (Frame.Frame == nullptr || window >= Frame.Windows) return;
  // Replacing a mapping of our own range with an anonymous one only fails when the
  // host is out of mappings; the window then keeps its old page, which still belongs
  // to the memory file until the next mapping replaces it.
  mmap(WindowAddress(window), Frame.WindowBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
       -1, 0);
}
