// The critical-error vector (interrupt 24h's): where a handler is put that answers a
// hardware-level failure of a host step (a disk write-protected, not ready, failing
// to read or write) before the step fails. The platform's files hand it their failed
// steps (platform/failedsteps.h); the program's own handler on it is the trap of
// dossupport/criterr.h.
#pragma once
#include <cstdint>

// The handler's answer.
enum : uint8_t { CritIgnore = 0, CritFail = 3 };

// A handler on the critical-error vector: gets the error flags (bit 0 set for a write),
// the drive (0 = A) and the code (CritWriteProtected and the rest, platform/ioresult.h);
// answers ignore or fail.
using CriticalErrorVector = uint8_t (*)(uint8_t flags, uint8_t drive, uint8_t code);
CriticalErrorVector GetCriticalErrorVector();
void SetCriticalErrorVector(CriticalErrorVector handler);
