// The process: start-up of the platform layer, the exit chain, arguments, environment,
// clock, DOS version and free disk space, over the host's process services.
#include "platform/process.h"

#include <cstdio>
#include <exception>

#include "host/hostprocess.h"
#include "platform/emm.h"
#include "platform/environment.h"
#include "platform/heap.h"
#include "platform/namesonhost.h"
#include "platform/ownfiles.h"
#include "platform/processtesting.h"
#include "platform/textstreams.h"

namespace {

struct ProcessState {
  ExitProcedure ExitProc = nullptr;  // the exit chain's latest link
  HaltHook TestHaltHook = nullptr;
  uint16_t DosVersionShown = ReportedDosVersion;
  int64_t DiskFreeOverride = -1;
  volatile uint8_t StatusLineColumns = 0;  // the status line's width on the error stream
};
ProcessState Process;

// Runs the registered exit procedures, latest first. Each one puts back the link it
// saved before it returns, so the loop reaches the next one.
void RunExitChain() {
  while (Process.ExitProc != nullptr) {
    ExitProcedure p = Process.ExitProc;
    Process.ExitProc = nullptr;
    p();
  }
}

// An internal fault ends the run like a run-time error of the old run-time: its number
// on standard error and the exit chain, so that the program's files are still deleted.
void FaultEnds(uint8_t runError) { RunError(runError); }

void TerminateHandler() { RunError(217); }  // an unhandled fault of the library

// Blanks out the status line, with nothing but a signal-safe write.
void BlankStatusLine() {
  uint8_t columns = Process.StatusLineColumns;
  if (columns == 0) return;
  char blanks[MaxShortLength + 3];
  size_t n = 0;
  blanks[n++] = '\r';
  for (uint8_t i = 0; i < columns; ++i) blanks[n++] = ' ';
  blanks[n++] = '\r';
  blanks[n] = '\0';
  HostWriteStdErr(blanks);
  Process.StatusLineColumns = 0;
}

// An interruption ends the run through the exit chain as any other end does, with the
// exit code the host gives a process that the interruption ended.
void InterruptEnds(uint8_t exitCode) {
  BlankStatusLine();
  RunExitChain();
  DeleteOwnFiles();
  HostExit(exitCode);
}

// A setting the run cannot start with: its message, and exit code 16.
[[noreturn]] void RefuseSetting(std::string_view message) {
  std::string_view end = LineEndText();
  char text[120];
  // (The settings' messages are short fixed texts: each fits with its line end.)
  static_cast<void>(std::snprintf(text, sizeof text, "%.*s%.*s", static_cast<int>(message.size()), message.data(),
                                  static_cast<int>(end.size()), end.data()));
  HostWriteStdErr(text);
  HostExit(ExitError);
}

}  // namespace

void InitPlatform(int argc, char** argv) {
  HostTakeArguments(argc, argv);
  std::set_terminate(TerminateHandler);
  HostStartSignals(InterruptEnds, FaultEnds);
  // The line ends first: every message after this one ends its line with them.
  LineEnds ends = LineEnds::CrLf;
  if (!LineEndsFromEnvironment(ends)) RefuseSetting("VEKEOL must be CRLF or LF");
  SetLineEnds(ends);
  uint32_t bytes = DefaultHeapBytes;
  if (!HeapBytesFromEnvironment(bytes)) RefuseSetting("VEKHEAP must be a number of bytes from 1024 to 2147483647");
  uint16_t emsPages = EmmDefaultPages;
  if (!EmmPagesFromEnvironment(emsPages)) RefuseSetting("VEKEMS must be a number of pages from 0 to 65535");
  if (!InitHeap(bytes)) RefuseSetting("Unable to reserve the heap");
  // The manager asks the host for its pages' memory at the first allocation, so its
  // installation cannot fail (a refusal then leaves the work files on disk).
  static_cast<void>(InitEmm(emsPages));
}

ExitProcedure GetExitProc() { return Process.ExitProc; }
void SetExitProc(ExitProcedure procedure) { Process.ExitProc = procedure; }

void Halt(uint8_t code) {
  RunExitChain();
  DeleteOwnFiles();
  if (Process.TestHaltHook != nullptr) Process.TestHaltHook(code);
  HostExit(code);
}

void RunError(uint8_t code) {
  char text[40];
  // (Fits: 14 characters, three digits and a line end of two.)
  static_cast<void>(std::snprintf(text, sizeof text, "Runtime error %u%s", static_cast<unsigned>(code), LineEndText().data()));
  HostWriteStdErr(text);
  Halt(code);
}

void SetHaltHook(HaltHook hook) { Process.TestHaltHook = hook; }

uint16_t ParamCount() {
  uint32_t count = HostArgumentCount();
  if (count <= 1) return 0;
  return count - 1 > 65535 ? 65535 : static_cast<uint16_t>(count - 1);
}

ShortString ParamStr(uint16_t index) {
  if (index == 0 || index >= HostArgumentCount()) return ShortString{};
  return MakeShort(HostArgument(index));
}

ShortString GetEnvVar(const char* name) {
  const char* value = HostEnvironment(name);
  return value != nullptr ? MakeShort(value) : ShortString{};
}

bool ErrorStreamIsTerminal() { return HostErrorStreamIsTerminal(); }

void SetStatusLineShown(uint8_t columns) { Process.StatusLineColumns = columns; }

uint16_t DosVersion() { return Process.DosVersionShown; }
void SetDosVersionForTest(uint16_t version) { Process.DosVersionShown = version; }

void GetTime(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths) {
  HostTimeOfDay(hour, minute, second, hundredths);
}

namespace {

// The host's answer in DOS's figures.
bool DiskFreeAnswer(HostStatus asked, const HostFreeSpace& space, DiskFreeInfo& info) {
  if (HostFailed(asked)) return false;
  // One sector a cluster, the host's unit a sector: the product of the figures is the
  // free space in bytes, exactly.
  info.SectorsPerCluster = 1;
  info.BytesPerSector = space.BytesPerUnit;
  info.FreeClusters = space.FreeUnits;
  info.TotalClusters = space.TotalUnits;
  return true;
}

bool OverriddenDiskFree(DiskFreeInfo& info) {
  if (Process.DiskFreeOverride < 0) return false;
  uint64_t bytes = static_cast<uint64_t>(Process.DiskFreeOverride);
  info = {1, bytes, 1, bytes};
  return true;
}

}  // namespace

bool DosGetDiskFree(uint8_t drive, DiskFreeInfo& info) {
  if (drive > 26) return false;
  if (drive == 0 && OverriddenDiskFree(info)) return true;
  HostFreeSpace space;
  HostStatus asked = drive == 0 ? HostFreeSpaceOf("", space)
                                : HostFreeSpaceOfDrive(static_cast<char>('A' + drive - 1), space);
  return DiskFreeAnswer(asked, space, info);
}

bool DosGetDiskFreeOf(const ShortString& dir, DiskFreeInfo& info) {
  if (OverriddenDiskFree(info)) return true;
  char path[HostPathCapacity] = "";
  if (!dir.Empty()) {
    DosNameOnHost mapped;
    MapDosName(dir, mapped);
    if (mapped.Host.Error == 0 && mapped.Device == NoDevice && mapped.Host.Exists)
      static_cast<void>(std::snprintf(path, sizeof path, "%s", mapped.Host.Path));  // a host path: it fits
  }
  HostFreeSpace space;
  return DiskFreeAnswer(HostFreeSpaceOf(path, space), space, info);
}

void SetDiskFreeForTest(int64_t bytes) { Process.DiskFreeOverride = bytes; }
