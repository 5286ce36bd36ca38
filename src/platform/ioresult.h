// The pending I/O result that every file of the run-time shares.
//
// Every failed step stores a nonzero code in it (a later failure does not overwrite an
// earlier one). While it is set, reads, writes and end-of-file tests do nothing (an
// end-of-file test answers false); opens and closes still act. IoResult() answers the
// code and clears it. The codes are DOS's error numbers and the run-time's
// (host/doserrors.h: the numbers alone, which every floor speaks).
#pragma once
#include <cstdint>

#include "host/doserrors.h"

// 0, or the code of the first failure since the result was last read.
extern uint16_t PendingResult;

// The pending I/O result: answers it and clears it (a result read to be thrown away is
// DiscardIoResult's, dossupport/criterr.h, which clears a critical error's record too).
[[nodiscard]] uint16_t IoResult();
// Sets the pending result unless one is already pending (used by the layer's callers
// that report their own failures the same way, such as the expanded-memory device).
void SetIoResult(uint16_t code);
