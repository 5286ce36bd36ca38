// What a call of the host interface answers: done, or the failure as DOS reports it.
// The numbers are DOS's own (and the run-time's, for failures DOS has no number for,
// host/doserrors.h); the DOS layer above keeps them in its pending I/O result or hands
// a critical error to its critical-error vector. Every backend maps its host's
// failures onto these.
#pragma once
#include <cstdint>

#include "host/doserrors.h"

// Code 0: the call did what it says. Otherwise Code is a DOS or run-time number, or
// HostCriticalError: a critical error whose code is in Critical (a disk that
// is write-protected, not ready, or failed to read or write).
struct [[nodiscard]] HostStatus {
  uint16_t Code = 0;
  uint8_t Critical = 0;  // with HostCriticalError only
};
constexpr uint16_t HostCriticalError = 0x100;  // above every DOS and run-time number
constexpr HostStatus HostDone{};

inline bool HostFailed(HostStatus s) { return s.Code != 0; }
inline bool HostIsCritical(HostStatus s) { return s.Code == HostCriticalError; }
inline HostStatus HostError(uint16_t code) { return HostStatus{code, 0}; }
inline HostStatus HostCritical(uint8_t code) { return HostStatus{HostCriticalError, code}; }
