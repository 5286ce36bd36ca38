// Services on DOS handles that plain text streams do not offer: an output stream on a
// standard handle (the error stream), the size of an open file without moving its
// position, and the time of day in milliseconds. None keeps state between calls.
#pragma once
#include <cstdint>

#include "platform/dosfiles.h"

// Opens `t` for output on standard handle 0, 1, 2 or 4; on handle 2 every character is
// handed on at once. Any other handle: false, `t` left as it was; a handle the process
// does not have open: false, `t` closed.
bool OpenStdHandleText(TextStream& t, uint16_t handle);

// The size in bytes of the file under an open stream or file, its position unchanged;
// -1 when it is closed or the handle cannot seek. Sets no I/O result.
int64_t FileSizeByHandle(TextStream& t);
int64_t FileSizeByHandle(DosFile& f);

// Milliseconds since midnight, 0 to 86,399,990, in steps of 10.
int32_t TimeOfDayMs();
