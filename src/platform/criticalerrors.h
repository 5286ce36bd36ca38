// Critical errors (interrupt 24h): the vector a handler is put on, and the way a failed
// host step reaches the program, as a plain error in the pending I/O result or as a
// critical error the handler on the vector answers first.
#pragma once
#include <cstdint>

#include "host/hostfault.h"
#include "host/hoststatus.h"

// The handler's answer.
enum : uint8_t { CritIgnore = 0, CritFail = 3 };

// A handler on the critical-error vector: gets the error flags (bit 0 set for a write),
// the drive (0 = A) and the code (host/hoststatus.h); answers ignore or fail.
using CriticalErrorVector = uint8_t (*)(uint8_t flags, uint8_t drive, uint8_t code);
CriticalErrorVector GetCriticalErrorVector();
void SetCriticalErrorVector(CriticalErrorVector handler);

// ---- for the platform's files -------------------------------------------------------------

// Puts failed host step `op` (answered `status`) in the pending result. A critical error
// goes to the handler first: answers true when it said ignore, and the caller then
// carries on as if the step had succeeded. With no handler, or any other answer, the
// step fails.
bool FailStep(HostOp op, HostStatus status);
// Reports a write that stopped short: a failure through FailStep, a short count without
// one (a full disk, a size limit) as a write error. Answers true when it is ignored.
bool FailShortWrite(HostStatus status);
