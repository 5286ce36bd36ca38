// The pending I/O result.
#include "platform/ioresult.h"

// Holds one failure code until it is read.
uint16_t PendingResult = 0;

uint16_t IoResult() {
  uint16_t code = PendingResult;
  PendingResult = 0;
  return code;
}

void SetIoResult(uint16_t code) {
  // Passing 0 changes nothing.
  if (PendingResult == 0) PendingResult = code;
}
