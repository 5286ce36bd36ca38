// The process: start-up of the platform layer, the exit chain, the program's arguments
// and environment, the clock, the DOS version and the free space of a drive.
#pragma once
#include <cstdint>

#include "platform/shortstring.h"

// Sets the layer up: keeps the argument vector, sets the signals up (a closed pipe or a
// file-size limit then shows as a failed write; an interruption or a fault of the
// program ends the run through the exit chain), reads the environment's settings
// (platform/environment.h) and with them sets the line ends, reserves the heap
// (platform/heap.h) and installs the expanded-memory manager (platform/emm.h). Ends the
// program with 16 when VEKEOL, VEKHEAP or VEKEMS is invalid.
void InitPlatform(int argc, char** argv);

// ---- the exit chain ---------------------------------------------------------------

// The exit procedure in force (nullptr: none). A module registers itself by saving the
// one in force and setting its own; its procedure sets the saved one back before it
// returns, so the chain runs latest registered first.
using ExitProcedure = void (*)();
ExitProcedure GetExitProc();
void SetExitProc(ExitProcedure procedure);

// The program's exit codes: a batch file tells them apart with `if errorlevel`; an
// interruption ends with SignalExitBase + the signal's number (host/hostprocess.h).
enum : uint8_t {
  ExitDone = 0,    // sorted (or nothing to sort), or the plan printed
  ExitUsage = 8,   // the usage text was shown
  ExitError = 16,  // an error; its message is on the error stream
};

// Runs the exit chain, then ends the process with `code`.
[[noreturn]] void Halt(uint8_t code);
// An internal fault: "Runtime error N" on standard error, then the exit chain, exit N.
[[noreturn]] void RunError(uint8_t code);

// ---- arguments and environment ------------------------------------------------------

uint16_t ParamCount();                      // arguments after the program name
ShortString ParamStr(uint16_t index);       // argument 1..ParamCount, whole, cut to 255
ShortString GetEnvVar(const char* name);    // empty when not set; cut to 255

// Whether the error stream (handle 2) is a terminal, whatever its character set.
bool ErrorStreamIsTerminal();
// The columns a status line on the error stream covers now (0: none shows). An
// interruption writes blanks over them and puts the cursor back at the line's start
// before the run ends, so that the shell's prompt starts on a clean line; the figure
// is all the signal handler reads.
void SetStatusLineShown(uint8_t columns);

// ---- DOS services -------------------------------------------------------------------

// DOS function 30h: the major version in the low byte, the minor in the high byte.
uint16_t DosVersion();

// DOS function 2Ch: the local time of day.
void GetTime(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths);

// DOS function 36h: drive 0 is the file system of the current directory, drives 1 to
// 26 (A to Z) those of a host that has drives (on one without them every other drive
// is invalid). The figures are exact in bytes.
struct DiskFreeInfo {
  uint64_t SectorsPerCluster;
  uint64_t FreeClusters;
  uint64_t BytesPerSector;
  uint64_t TotalClusters;
};
bool DosGetDiskFree(uint8_t drive, DiskFreeInfo& info);
// The same for the file system of directory `dir` (a DOS name; empty: the current
// one); a name that maps to no directory is taken for the current one.
bool DosGetDiskFreeOf(const ShortString& dir, DiskFreeInfo& info);
