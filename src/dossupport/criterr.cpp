// The critical-error trap: the trap record, the vector and exit link it replaced, and
// the combined I/O result that reads the record.
#include "dossupport/criterr.h"

#include "dossupport/criterrtesting.h"
#include "platform/dosfiles.h"
#include "platform/process.h"

namespace {

constexpr uint16_t FirstVersionThatCanFail = 0x0300;  // DOS 3.00 as major * 256 + minor
constexpr uint8_t WriteProtectedResult = 13;           // code 0 must still read as an error

struct TrapState {
  CritErrorRecord Record = {0, 0, 1};
  CriticalErrorVector SavedVector = nullptr;  // the handler the trap took the vector from
  ExitProcedure SavedExitLink = nullptr;      // the exit procedure it put its own before
  bool Installed = false;
};
TrapState Trap;

}  // namespace

void InstallCriticalErrorTrap() {
  // Installing twice would save our own handler and exit procedure as the "previous"
  // ones and make the exit chain call itself for ever.
  if (Trap.Installed) return;
  Trap.SavedVector = GetCriticalErrorVector();

  // DosVersion has the major version in the low byte and the minor in the high byte.
  uint16_t v = DosVersion();
  uint16_t version = static_cast<uint16_t>((v & 0xFFu) * 256u + (v >> 8));
  Trap.Record.CritErrorCanFail = version >= FirstVersionThatCanFail ? 1 : 0;

  SetCriticalErrorVector(CriticalErrorHandler);
  Trap.Record.CritErrorPending = 0;
  Trap.Record.CritErrorCode = 0;

  Trap.SavedExitLink = GetExitProc();
  SetExitProc(RestoreCriticalErrorVector);
  Trap.Installed = true;
}

uint8_t CriticalErrorHandler(uint8_t flags, uint8_t drive, uint8_t code) {
  (void)flags;
  (void)drive;
  Trap.Record.CritErrorPending = 1;
  Trap.Record.CritErrorCode = code;
  return Trap.Record.CritErrorCanFail ? CritFail : CritIgnore;
}

void RestoreCriticalErrorVector() {
  SetExitProc(Trap.SavedExitLink);
  SetCriticalErrorVector(Trap.SavedVector);
  Trap.Record.CritErrorPending = 0;
  Trap.Installed = false;
}

uint16_t CombinedIoResult() {
  uint16_t r = IoResult();
  if (Trap.Record.CritErrorPending) {
    uint8_t c = Trap.Record.CritErrorCode == 0 ? WriteProtectedResult : Trap.Record.CritErrorCode;
    r = static_cast<uint16_t>(c * 256u + (r & 0xFFu));
    Trap.Record.CritErrorPending = 0;
    Trap.Record.CritErrorCode = 0;
  }
  return r;
}

CritErrorRecord CritErrorState() { return Trap.Record; }
