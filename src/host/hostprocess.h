// The process on the host: its id and the existence of others, the machine's identity,
// its arguments and environment, the clock, the free space of the current directory's
// file system, the error stream's terminal, the signals that end or fault a run, and the
// end itself.
#pragma once
#include <cstdint>

#include "host/hoststatus.h"

// ---- processes --------------------------------------------------------------------------

int64_t HostProcessId();
// When this process started, as the host counts it (Linux: clock ticks from the boot,
// field 22 of /proc/<pid>/stat; Windows: its creation time): with the id, it tells this
// process apart from a later one that gets the same id. 0 where the host does not say.
int64_t HostProcessStartTime();
// Whether the process of id `pid` that started at `startTime` is gone: no process has
// the id now, or the one that has it started at another time. A `startTime` of 0 (not
// known) asks after the id alone. Never true for an id below 1, nor for this process
// unless `startTime` is known and another than its own; a process of another user
// exists, and one whose start time the host does not show counts as the one asked
// after. Neither call asks the fault hook: a process's figures are not files.
[[nodiscard]] bool HostProcessGone(int64_t pid, int64_t startTime);

// The identity of this machine, as a short text: the process table a process id and a
// start time belong to. Two machines that share a directory over a network (or two Wine
// prefixes on one machine) each have their own, and cannot see each other's processes.
// Linux: the first line of /etc/machine-id, else the host's name; Windows: the
// registry's MachineGuid (Wine keeps one per prefix), else the computer's name. Only
// printable characters other than the blank, at most HostMachineIdentityLength of them
// (a longer one is cut, the same way every time); "" when none can be had. Answers its
// length, and does not ask the fault hook: a machine's name is not a file.
constexpr uint32_t HostMachineIdentityLength = 64;  // a host name's longest on Linux
uint32_t HostMachineIdentity(char (&text)[HostMachineIdentityLength + 1]);

// ---- arguments and environment -------------------------------------------------------------

// Keeps the argument vector main() was given (argv[0] the program).
void HostTakeArguments(int argc, char** argv);
uint32_t HostArgumentCount();              // argv[0] included; 0 before HostTakeArguments
const char* HostArgument(uint32_t index);  // "" past the last
const char* HostEnvironment(const char* name);  // nullptr when not set

// ---- clock and disk ---------------------------------------------------------------------------

// The local time of day; `second` is at most 59 (a leap second shows as 59).
void HostTimeOfDay(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths);

// The free space of the file system of directory `dir` ("" the current one), exact in
// bytes as BytesPerUnit times FreeUnits (asks Stat with the directory, "." for "").
struct HostFreeSpace {
  uint64_t BytesPerUnit = 0;
  uint64_t FreeUnits = 0;   // those the user may take
  uint64_t TotalUnits = 0;
};
HostStatus HostFreeSpaceOf(const char* dir, HostFreeSpace& space);
// The same for drive `letter` ('A' to 'Z'), on a host that has drives: the file system
// of its root (asks Stat with "X:\"). A host without drives answers DosInvalidDrive
// and asks nothing.
HostStatus HostFreeSpaceOfDrive(char letter, HostFreeSpace& space);

// ---- the error stream and the end ---------------------------------------------------------------

// Whether handle 2 (standard error) is a terminal, whatever its character set.
[[nodiscard]] bool HostErrorStreamIsTerminal();
// Whether it is a terminal whose locale, as the environment sets it, encodes
// characters as UTF-8. The program itself keeps the "C" locale.
[[nodiscard]] bool HostErrorStreamIsUtf8Terminal();
// Writes `text` (NUL-terminated) to standard error as it is, for failures before the
// program's streams exist; safe in a signal handler.
void HostWriteStdErr(const char* text);
// Ends the process with exit code `code` at once: no exit procedures, no flushing.
[[noreturn]] void HostExit(uint8_t code);

// ---- signals --------------------------------------------------------------------------------------

// The exit code a shell gives a process that a signal ended: this plus its number.
constexpr uint8_t SignalExitBase = 128;
// Called in the signal handler when an interruption ends the run, with the exit code a
// shell gives a process that signal ended; it must end the process.
using HostInterruptHandler = void (*)(uint8_t exitCode);
// Called in the signal handler of a fault of the program itself, with the run-time
// error it is: 200 for a division by zero, 216 for a protection fault (any other).
using HostFaultHandler = void (*)(uint8_t runError);
// Sets the signals up: a closed pipe and a file-size limit no longer end the process
// (their writes fail instead); each of InterruptSignals calls `onInterrupt`, except one
// ignored when the process started (nohup and background jobs rely on that), and all of
// them are held while the handler runs; the program's faults call `onFault` once
// (under the address sanitizer its own handlers stay in place instead).
void HostStartSignals(HostInterruptHandler onInterrupt, HostFaultHandler onFault);
// Holds back the interrupting signals until released, so that no interruption falls
// between two steps that belong together.
void HostHoldInterrupts();
void HostReleaseInterrupts();
// The signals that end a run through its exit chain, as the host numbers them.
extern const int InterruptSignalCount;
extern const int InterruptSignals[];
