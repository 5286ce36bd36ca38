// Interruptions and faults on Windows: Ctrl+C, Ctrl+Break, the console closing, logoff
// and shutdown through a console control handler, which the host runs on a thread of its
// own; the program's faults through the unhandled-exception filter; holding the
// interruptions back; and the stop of every other thread once the end has begun.
//
// The handler does all of it itself: it waits while the interruptions are held, claims
// the end (every other thread then stops at its next host call, so nothing is written
// or made after the exit chain), runs the exit chain through the platform's handler and
// ends the process. A second interruption waits behind the first for good.
#include "host/hostprocess.h"
#include "host/windows/winsteps.h"
#include "host/windows/wintesting.h"

// The console control events that end a run, as Windows numbers them.
const int InterruptSignalCount = 5;
const int InterruptSignals[] = {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT,
                                CTRL_SHUTDOWN_EVENT};
static_assert(sizeof InterruptSignals / sizeof InterruptSignals[0] == 5);

namespace {

// The exit codes of the events, as a shell gives them for the signals POSIX sends for
// the same thing: Ctrl+C is SIGINT (2), Ctrl+Break the run-time's SIGBREAK (21), a
// closed console a hang-up (SIGHUP, 1), a logoff or shutdown SIGTERM (15); 128 + that.
constexpr uint8_t CtrlCExit = SignalExitBase + 2;
constexpr uint8_t CtrlBreakExit = SignalExitBase + 21;
constexpr uint8_t CloseExit = SignalExitBase + 1;
constexpr uint8_t ShutdownExit = SignalExitBase + 15;
// Room for the filter to run the exit chain after the stack itself overflowed.
constexpr ULONG StackGuarantee = 65536;

struct SignalState {
  HostInterruptHandler OnInterrupt = nullptr;
  HostFaultHandler OnFault = nullptr;
  CRITICAL_SECTION Gate;                // held while the interruptions are held back, and by the end
  bool GateReady = false;
  bool Held = false;                    // the holding thread has the gate
  volatile LONG EndingThread = 0;       // the thread that is ending the run; 0 while none
  volatile LONG WaitingInterrupts = 0;  // interruptions waiting behind a hold
  int DeferredEvent = -1;               // a test's interruption raised while held; -1 none
};
SignalState Signals;

void ReadyGate() {
  if (!Signals.GateReady) {
    InitializeCriticalSection(&Signals.Gate);
    Signals.GateReady = true;
  }
}

[[noreturn]] void StopForGood() {
  for (;;) Sleep(INFINITE);
}

uint8_t ExitCodeOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: return CtrlCExit;
    case CTRL_BREAK_EVENT: return CtrlBreakExit;
    case CTRL_CLOSE_EVENT: return CloseExit;
    default: return ShutdownExit;
  }
}

BOOL WINAPI ConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT &&
      event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT)
    return FALSE;
  if (Signals.OnInterrupt == nullptr) return FALSE;
  InterlockedIncrement(&Signals.WaitingInterrupts);
  EnterCriticalSection(&Signals.Gate);  // waits while the run holds the interruptions
  if (!ClaimEnding()) StopForGood();    // a fault or an earlier interruption is ending the run
  Signals.OnInterrupt(ExitCodeOf(event));
  HostExit(ExitCodeOf(event));
}

uint8_t RunErrorOf(DWORD code) {
  switch (code) {
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_STACK_CHECK: return 200;  // division by zero
    default: return 216;                           // a protection fault
  }
}

// A fault nothing else handles: the platform's handler runs once; a fault inside it, or
// one on a thread while another ends the run, ends the process at once.
LONG WINAPI ProgramFault(EXCEPTION_POINTERS* info) {
  uint8_t runError = RunErrorOf(info->ExceptionRecord->ExceptionCode);
  if (ThisThreadIsEnding() || Signals.OnFault == nullptr) HostExit(runError);
  if (!ClaimEnding()) StopForGood();
  Signals.OnFault(runError);
  HostExit(runError);
}

}  // namespace

void StopIfEnding() {
  LONG ending = Signals.EndingThread;
  if (ending != 0 && static_cast<DWORD>(ending) != GetCurrentThreadId()) StopForGood();
}

bool ClaimEnding() {
  LONG self = static_cast<LONG>(GetCurrentThreadId());
  return InterlockedCompareExchange(&Signals.EndingThread, self, 0) == 0;
}

bool ThisThreadIsEnding() { return static_cast<DWORD>(Signals.EndingThread) == GetCurrentThreadId(); }

void HostStartSignals(HostInterruptHandler onInterrupt, HostFaultHandler onFault) {
  ReadyGate();
  Signals.OnInterrupt = onInterrupt;
  Signals.OnFault = onFault;
  // No dialog box for a drive that is not ready or a file that will not open: the
  // program reports those itself. (SetErrorMode and SetUnhandledExceptionFilter answer
  // what they replaced, never a failure; a stack guarantee the host refuses leaves the
  // fault of an overflow without room for its handler, which then ends the process.)
  static_cast<void>(SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX));
  ULONG guarantee = StackGuarantee;
  static_cast<void>(SetThreadStackGuarantee(&guarantee));
  static_cast<void>(SetUnhandledExceptionFilter(ProgramFault));
  // A process started with Ctrl+C ignored (as `start /b` and new process groups do) gets
  // no Ctrl+C event: that stays so.
  // The host refuses a handler only when its table of them is full: the run then goes on
  // as a program whose interruption ends it outright.
  static_cast<void>(SetConsoleCtrlHandler(ConsoleEvent, TRUE));
}

void HostHoldInterrupts() {
  ReadyGate();
  if (ThisThreadIsEnding()) return;  // the end holds everything already
  StopIfEnding();
  if (Signals.Held) return;
  EnterCriticalSection(&Signals.Gate);
  Signals.Held = true;
}

void HostReleaseInterrupts() {
  if (!Signals.GateReady || ThisThreadIsEnding() || !Signals.Held) return;
  Signals.Held = false;
  LeaveCriticalSection(&Signals.Gate);
  if (Signals.DeferredEvent >= 0) ConsoleEvent(static_cast<DWORD>(Signals.DeferredEvent));
  // An interruption that waited takes the gate now and ends the run: this thread goes
  // no further, as a held signal on POSIX is handled the moment it is released.
  if (Signals.WaitingInterrupts > 0 && Signals.OnInterrupt != nullptr) StopForGood();
}

void RaiseInterruptForTest(int event) {
  if (Signals.OnInterrupt == nullptr) return;
  if (Signals.Held) {
    Signals.DeferredEvent = event;  // held back, it comes with the release
    return;
  }
  ConsoleEvent(static_cast<DWORD>(event));
}
