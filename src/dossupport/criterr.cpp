// The critical-error trap: the trap record, the vector and exit link it replaced, and
// the combined I/O result that reads the record.
#include "dossupport/criterr.h"

#include "platform/dosfiles.h"
#include "platform/process.h"

namespace {

constexpr uint16_t FirstVersionThatCanFail = 0x0300;  // DOS 3.00 as major * 256 + minor
constexpr uint8_t WriteProtectedResult = 13;           // code 0 must still read as an error

CritErrorRecord Trap = {0, 0, 1};
CriticalErrorVector SavedInt24Vector = nullptr;
ExitProcedure SavedExitLink = nullptr;
bool Installed = false;

}  // namespace

void InstallCriticalErrorTrap() {
  // Installing twice would save our own handler and exit procedure as the "previous"
  // ones and make the exit chain call itself for ever.
  if (Installed) return;
  SavedInt24Vector = GetCriticalErrorVector();

  // DosVersion has the major version in the low byte and the minor in the high byte.
  uint16_t v = DosVersion();
  uint16_t version = static_cast<uint16_t>((v & 0xFFu) * 256u + (v >> 8));
  Trap.CritErrorCanFail = version >= FirstVersionThatCanFail ? 1 : 0;

  SetCriticalErrorVector(CriticalErrorHandler);
  Trap.CritErrorPending = 0;
  Trap.CritErrorCode = 0;

  SavedExitLink = ExitProc;
  ExitProc = RestoreCriticalErrorVector;
  Installed = true;
}

uint8_t CriticalErrorHandler(uint8_t flags, uint8_t drive, uint8_t code) {
  (void)flags;
  (void)drive;
  Trap.CritErrorPending = 1;
  Trap.CritErrorCode = code;
  return Trap.CritErrorCanFail ? CritFail : CritIgnore;
}

void RestoreCriticalErrorVector() {
  ExitProc = SavedExitLink;
  SetCriticalErrorVector(SavedInt24Vector);
  Trap.CritErrorPending = 0;
  Installed = false;
}

uint16_t CombinedIoResult() {
  uint16_t r = IoResult();
  if (Trap.CritErrorPending) {
    uint8_t c = Trap.CritErrorCode == 0 ? WriteProtectedResult : Trap.CritErrorCode;
    r = static_cast<uint16_t>(c * 256u + (r & 0xFFu));
    Trap.CritErrorPending = 0;
    Trap.CritErrorCode = 0;
  }
  return r;
}

CritErrorRecord CritErrorState() { return Trap; }
