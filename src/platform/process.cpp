// The process: start-up of the platform layer, the exit chain, arguments, environment,
// clock, DOS version and free disk space.
#include "platform/process.h"

#include <signal.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <cstring>

#include "platform/emm.h"
#include "platform/heap.h"
#include "platform/ownfiles.h"

ExitProcedure ExitProc = nullptr;

// The address sanitizer reports faults with handlers of its own; they stay in place.
#if defined(__SANITIZE_ADDRESS__)
#define VEK_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEK_UNDER_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

int ArgCount = 0;
char** ArgVector = nullptr;
HaltHook TestHaltHook = nullptr;
uint16_t ReportedDosVersion = 0x0003;  // DOS 3.00: major 3 in the low byte
int64_t DiskFreeOverride = -1;

void WriteStdErr(const char* text) {
  size_t n = std::strlen(text);
  while (n > 0) {
    ssize_t w = write(2, text, n);
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

// Runs the registered exit procedures, latest first. Each one puts back the link it
// saved before it returns, so the loop reaches the next one.
void RunExitChain() {
  while (ExitProc != nullptr) {
    ExitProcedure p = ExitProc;
    ExitProc = nullptr;
    p();
  }
}

// An internal fault ends the run like a run-time error of the old run-time: its number
// on standard error and the exit chain, so that the program's files are still deleted.
// The handler runs once; a second fault inside the chain ends the process at once.
#if !defined(VEK_UNDER_ADDRESS_SANITIZER)
void FaultSignal(int signal) {
  uint8_t code = signal == SIGFPE ? 200 : 216;  // division by zero; protection fault
  RunError(code);
}
#endif

void TerminateHandler() { RunError(217); }  // an unhandled fault of the library

// An interruption ends the run through the exit chain as any other end does, with the
// exit code a shell gives a process that a signal ended: 128 + the signal's number.
void InterruptSignal(int signal) {
  RunExitChain();
  DeleteOwnFiles();
  _exit(128 + signal);
}

// A signal that was ignored when the run started stays ignored: `nohup` and a shell's
// background jobs rely on that.
void InstallInterruptHandlers() {
  struct sigaction action = {};
  action.sa_handler = InterruptSignal;
  sigemptyset(&action.sa_mask);
  for (int s : InterruptSignals) sigaddset(&action.sa_mask, s);
  for (int s : InterruptSignals) {
    struct sigaction previous = {};
    if (sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
}

void InstallFaultHandlers() {
  std::set_terminate(TerminateHandler);
#if !defined(VEK_UNDER_ADDRESS_SANITIZER)
  // Under the address sanitizer its own handlers report such faults.
  struct sigaction action = {};
  action.sa_handler = FaultSignal;
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(s, &action, nullptr);
#endif
}

}  // namespace

void InitPlatform(int argc, char** argv) {
  ArgCount = argc;
  ArgVector = argv;
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  InstallFaultHandlers();
  InstallInterruptHandlers();
  uint32_t bytes = DefaultHeapBytes;
  if (!HeapBytesFromEnvironment(bytes)) {
    WriteStdErr("VEKHEAP must be a number of bytes from 1024 to 2147483647\r\n");
    _exit(16);
  }
  uint16_t emsPages = EmmDefaultPages;
  if (!EmmPagesFromEnvironment(emsPages)) {
    WriteStdErr("VEKEMS must be a number of pages from 0 to 65535\r\n");
    _exit(16);
  }
  if (!InitHeap(bytes)) {
    WriteStdErr("Unable to reserve the heap\r\n");
    _exit(16);
  }
  // A host that refuses the page frame leaves the program without a manager, as a
  // machine without expanded memory: every work file goes to disk.
  InitEmm(emsPages);
}

void Halt(uint8_t code) {
  RunExitChain();
  DeleteOwnFiles();
  if (TestHaltHook != nullptr) TestHaltHook(code);
  _exit(code);
}

void RunError(uint8_t code) {
  char text[40];
  std::snprintf(text, sizeof text, "Runtime error %u\r\n", static_cast<unsigned>(code));
  WriteStdErr(text);
  Halt(code);
}

void SetHaltHook(HaltHook hook) { TestHaltHook = hook; }

uint16_t ParamCount() {
  if (ArgCount <= 1) return 0;
  return ArgCount - 1 > 65535 ? 65535 : static_cast<uint16_t>(ArgCount - 1);
}

ShortString ParamStr(uint16_t index) {
  if (index == 0 || static_cast<int>(index) >= ArgCount) return ShortString{};
  return MakeShort(ArgVector[index]);
}

ShortString GetEnvVar(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? MakeShort(value) : ShortString{};
}

bool EnvironmentNumber(const char* name, uint32_t minimum, uint32_t maximum, uint32_t fallback,
                       uint32_t& value) {
  const char* text = std::getenv(name);
  if (text == nullptr) {
    value = fallback;
    return true;
  }
  if (*text == '\0') return false;
  uint64_t figure = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    figure = figure * 10 + static_cast<uint64_t>(*c - '0');
    if (figure > maximum) return false;  // also stops the figure from growing further
  }
  if (figure < minimum) return false;
  value = static_cast<uint32_t>(figure);
  return true;
}

bool ErrorStreamIsTerminal() { return isatty(2) == 1; }

uint16_t DosVersion() { return ReportedDosVersion; }
void SetDosVersionForTest(uint16_t version) { ReportedDosVersion = version; }

void GetTime(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths) {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t t = ts.tv_sec;
  tm local;
  localtime_r(&t, &local);
  hour = static_cast<uint8_t>(local.tm_hour);
  minute = static_cast<uint8_t>(local.tm_min);
  second = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  hundredths = static_cast<uint8_t>(ts.tv_nsec / 10000000);
}

bool DosGetDiskFree(uint8_t drive, DiskFreeInfo& info) {
  if (drive != 0) return false;
  if (DiskFreeOverride >= 0) {
    info = {1, static_cast<uint64_t>(DiskFreeOverride), 1, static_cast<uint64_t>(DiskFreeOverride)};
    return true;
  }
  struct statvfs fs;
  if (statvfs(".", &fs) != 0) return false;
  // One sector a cluster, the file system's fragment size a sector: the product of the
  // figures is the free space in bytes, exactly.
  info.SectorsPerCluster = 1;
  info.BytesPerSector = fs.f_frsize;
  info.FreeClusters = fs.f_bavail;
  info.TotalClusters = fs.f_blocks;
  return true;
}

void SetDiskFreeForTest(int64_t bytes) { DiskFreeOverride = bytes; }
