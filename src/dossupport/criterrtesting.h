// For tests only: read access to the critical-error trap's record (dossupport/criterr.h).
// The program includes none of this.
#pragma once
#include <cstdint>

struct CritErrorRecord {
  uint8_t CritErrorPending;  // 1 once the handler has run, until consumed
  uint8_t CritErrorCode;     // the code handed to the handler
  uint8_t CritErrorCanFail;  // 1 under DOS 3.00 or later: the handler may answer fail
};
CritErrorRecord CritErrorState();
