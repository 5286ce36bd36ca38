// DOS handle services: a text stream on a standard handle, the size of a file taken
// from its handle, and the clock in milliseconds.
#include "dossupport/handles.h"

#include "dossupport/criterr.h"
#include "platform/process.h"

namespace {

// Origins of a move of the file pointer, as DOS numbers them.
constexpr int FromStart = 0;
constexpr int FromCurrent = 1;
constexpr int FromEnd = 2;

constexpr uint16_t StdErrorHandle = 2;

bool IsStandardHandle(uint16_t handle) {
  return handle == 0 || handle == 1 || handle == 2 || handle == 4;
}

// The size found by moving to the end and back to where the handle was.
int64_t SizeOfHandle(int32_t handle) {
  int64_t position = SeekHandle(handle, 0, FromCurrent);
  if (position < 0) return -1;
  int64_t size = SeekHandle(handle, 0, FromEnd);
  if (size < 0) return -1;
  if (SeekHandle(handle, position, FromStart) < 0) return -1;
  return size;
}

}  // namespace

bool OpenStdHandleText(TextStream& t, uint16_t handle) {
  if (!IsStandardHandle(handle)) return false;
  // An empty name opens standard output without opening a file; the requested handle
  // then takes its place.
  BindText(t, ShortString{});
  CreateTextWrite(t);
  if (IoResult() != 0) return false;
  AttachTextHandle(t, handle);
  if (IoResult() != 0) {
    // Not left open on standard output, where text meant for the handle would go.
    CloseText(t);
    DiscardIoResult();
    return false;
  }
  // The error stream holds nothing back: each character goes out as it is written.
  if (handle == StdErrorHandle) t.BufSize = 1;
  return true;
}

int64_t FileSizeByHandle(TextStream& t) {
  if (t.Mode == FileMode::Closed) return -1;
  return SizeOfHandle(t.Handle);
}

int64_t FileSizeByHandle(DosFile& f) {
  if (f.Mode == FileMode::Closed) return -1;
  return SizeOfHandle(f.Handle);
}

int32_t TimeOfDayMs() {
  uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
  GetTime(hour, minute, second, hundredths);
  return ((static_cast<int32_t>(hour) * 60 + minute) * 60 + second) * 1000 + hundredths * 10;
}
