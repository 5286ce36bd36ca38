// The numbers DOS answers with, which every floor speaks alike: the host's backends map
// their failures onto them (host/hoststatus.h), the DOS layer keeps them in its pending
// I/O result (platform/ioresult.h) and hands the critical codes to its critical-error
// vector, and the program tells its failures apart by them. Numbers only: nothing of
// the host's interface comes with them.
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
