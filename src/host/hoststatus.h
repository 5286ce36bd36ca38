// What a call of the host interface answers: done, or the failure as DOS reports it.
// The numbers are DOS's own (and the run-time's, for failures DOS has no number for);
// the DOS layer above keeps them in its pending I/O result or hands a critical error to
// its critical-error vector. Every backend maps its host's failures onto these.
#pragma once
#include <cstdint>

// DOS error numbers, and the run-time's numbers for failures DOS has none for.
enum : uint16_t {
  DosFileNotFound = 2,
  DosPathNotFound = 3,
  DosTooManyOpenFiles = 4,
  DosAccessDenied = 5,
  DosInvalidHandle = 6,
  DosInvalidDrive = 15,
  DosNotSameDevice = 17,
  DosSeekError = 25,
  DosFailOnCriticalError = 83, // the call failed because the critical-error handler said fail
  RtDiskReadError = 100,       // a read failed or came back short
  RtDiskWriteError = 101,      // a write failed or came back short (disk full, size limit)
  RtFileNotAssigned = 102,
  RtFileNotOpen = 103,
  RtFileNotOpenForInput = 104,
  RtFileNotOpenForOutput = 105,
};

// DOS critical-error codes (those of interrupt 24h).
enum : uint8_t {
  CritWriteProtected = 0,
  CritNotReady = 2,
  CritWriteFault = 10,
  CritReadFault = 11,
  CritGeneralFailure = 12,
};

// Code 0: the call did what it says. Otherwise Code is a DOS or run-time number from
// above, or HostCriticalError: a critical error whose code is in Critical (a disk that
// is write-protected, not ready, or failed to read or write).
struct HostStatus {
  uint16_t Code = 0;
  uint8_t Critical = 0;  // with HostCriticalError only
};
constexpr uint16_t HostCriticalError = 0x100;  // above every DOS and run-time number
constexpr HostStatus HostDone{};

inline bool HostFailed(HostStatus s) { return s.Code != 0; }
inline bool HostIsCritical(HostStatus s) { return s.Code == HostCriticalError; }
inline HostStatus HostError(uint16_t code) { return HostStatus{code, 0}; }
inline HostStatus HostCritical(uint8_t code) { return HostStatus{HostCriticalError, code}; }
