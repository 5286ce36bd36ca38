// Signals on POSIX: the interruptions that end a run through its exit chain, the
// program's own faults, the signals that only make a write fail, and holding the
// interruptions back.
#include <signal.h>

#include <initializer_list>

#include "host/hostprocess.h"

// The address sanitizer reports faults with handlers of its own; they stay in place.
#if defined(__SANITIZE_ADDRESS__)
#define VEK_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEK_UNDER_ADDRESS_SANITIZER 1
#endif
#endif

const int InterruptSignalCount = 10;
const int InterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGXCPU, SIGPWR};
static_assert(sizeof InterruptSignals / sizeof InterruptSignals[0] == 10);

namespace {

struct SignalState {
  HostInterruptHandler OnInterrupt = nullptr;
  HostFaultHandler OnFault = nullptr;
};
SignalState Signals;

// The signal calls here are handed fixed, valid signals and operations, for which
// POSIX gives them no failure: their answers say nothing and are dropped.
sigset_t InterruptSet() {
  sigset_t set;
  static_cast<void>(sigemptyset(&set));
  for (int i = 0; i < InterruptSignalCount; ++i) static_cast<void>(sigaddset(&set, InterruptSignals[i]));
  return set;
}

// An interruption ends the run with the exit code a shell gives a process that a
// signal ended: 128 + the signal's number.
void InterruptSignal(int signal) { Signals.OnInterrupt(static_cast<uint8_t>(SignalExitBase + signal)); }

#if !defined(VEK_UNDER_ADDRESS_SANITIZER)
// The handler runs once; a second fault inside it ends the process at once.
void FaultSignal(int signal) { Signals.OnFault(signal == SIGFPE ? 200 : 216); }  // division by zero; protection fault
#endif

}  // namespace

void HostStartSignals(HostInterruptHandler onInterrupt, HostFaultHandler onFault) {
  Signals.OnInterrupt = onInterrupt;
  Signals.OnFault = onFault;
  static_cast<void>(signal(SIGPIPE, SIG_IGN));
  static_cast<void>(signal(SIGXFSZ, SIG_IGN));
#if !defined(VEK_UNDER_ADDRESS_SANITIZER)
  struct sigaction fault = {};
  fault.sa_handler = FaultSignal;
  fault.sa_flags = SA_RESETHAND | SA_NODEFER;
  static_cast<void>(sigemptyset(&fault.sa_mask));
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) static_cast<void>(sigaction(s, &fault, nullptr));
#endif
  // A signal that was ignored when the run started stays ignored: `nohup` and a shell's
  // background jobs rely on that.
  struct sigaction action = {};
  action.sa_handler = InterruptSignal;
  action.sa_mask = InterruptSet();
  for (int i = 0; i < InterruptSignalCount; ++i) {
    struct sigaction previous = {};
    if (sigaction(InterruptSignals[i], nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    static_cast<void>(sigaction(InterruptSignals[i], &action, nullptr));
  }
}

void HostHoldInterrupts() {
  sigset_t set = InterruptSet();
  static_cast<void>(sigprocmask(SIG_BLOCK, &set, nullptr));
}

void HostReleaseInterrupts() {
  sigset_t set = InterruptSet();
  static_cast<void>(sigprocmask(SIG_UNBLOCK, &set, nullptr));
}
