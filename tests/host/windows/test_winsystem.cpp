// The Windows backend's own system tests: Win32 errors as DOS's answers, its process
// services (ids, the wide command line and environment in code page 437, the error
// stream's console), the console events and faults that end a run, held interruptions.
// The errno answers, arguments, clock, free space and the heap's region, alike on both
// backends, are held in host/test_contractsystem.cpp.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/hostprocess.h"
#include "host/hostfault.h"
#include "host/hoststatus.h"
#include "host/windows/winchild.h"
#include "host/windows/winsteps.h"
#include "support/testsupport.h"

#include <shellapi.h>  // CommandLineToArgvW, which the split is held against

namespace {

// ---- failures as DOS answers them ----------------------------------------------------------

struct MappingCase {
  // The same Win32 error can need different answers for different steps: in the table
  // ERROR_INVALID_PARAMETER is RtDiskReadError for Read and DosAccessDenied for Open.
  HostOp Op;
  unsigned long Error;
  uint16_t Code;     // HostCriticalError for a critical one
  uint8_t Critical;  // its code
};

// The critical code is compared just for rows that expect HostCriticalError. For a plain DOS
// number whatever StatusOfWin32 leaves in Critical is not looked at.
void ExpectMapping(const MappingCase& c, HostStatus s, const char* what) {
  EXPECT_EQ(s.Code, c.Code) << what << " op " << int(c.Op) << " error " << c.Error;
  if (c.Code == HostCriticalError) {
    EXPECT_EQ(s.Critical, c.Critical) << what << " op " << int(c.Op) << " error " << c.Error;
  }
}

TEST(ErrorMapping, EveryWin32FailureHasTheDosAnswer) {
  const MappingCase cases[] = {
      {HostOp::Write, ERROR_SUCCESS, 0, 0},
      {HostOp::Write, ERROR_WRITE_PROTECT, HostCriticalError, CritWriteProtected},
      {HostOp::Open, ERROR_NOT_READY, HostCriticalError, CritNotReady},
      {HostOp::Read, ERROR_NO_MEDIA_IN_DRIVE, HostCriticalError, CritNotReady},
      {HostOp::Read, ERROR_CRC, HostCriticalError, CritReadFault},
      {HostOp::Write, ERROR_WRITE_FAULT, HostCriticalError, CritWriteFault},
      {HostOp::Stat, ERROR_GEN_FAILURE, HostCriticalError, CritWriteFault},
      {HostOp::Open, ERROR_FILE_NOT_FOUND, DosFileNotFound, 0},
      {HostOp::Open, ERROR_PATH_NOT_FOUND, DosPathNotFound, 0},
      {HostOp::Create, ERROR_INVALID_NAME, DosPathNotFound, 0},
      {HostOp::Open, ERROR_FILENAME_EXCED_RANGE, DosPathNotFound, 0},
      {HostOp::Open, ERROR_TOO_MANY_OPEN_FILES, DosTooManyOpenFiles, 0},
      {HostOp::Erase, ERROR_ACCESS_DENIED, DosAccessDenied, 0},
      {HostOp::Open, ERROR_SHARING_VIOLATION, DosAccessDenied, 0},
      {HostOp::Create, ERROR_FILE_EXISTS, DosAccessDenied, 0},
      {HostOp::Rename, ERROR_ALREADY_EXISTS, DosAccessDenied, 0},
      {HostOp::Erase, ERROR_DIR_NOT_EMPTY, DosAccessDenied, 0},
      {HostOp::Read, ERROR_INVALID_HANDLE, DosInvalidHandle, 0},
      {HostOp::Open, ERROR_INVALID_DRIVE, DosInvalidDrive, 0},
      {HostOp::Rename, ERROR_NOT_SAME_DEVICE, DosNotSameDevice, 0},
      // A failure DOS has no number for is the step's own.
      {HostOp::Read, ERROR_INVALID_PARAMETER, RtDiskReadError, 0},
      {HostOp::Write, ERROR_NO_DATA, RtDiskWriteError, 0},  // the reader of a pipe has gone
      {HostOp::Write, ERROR_PIPE_NOT_CONNECTED, RtDiskWriteError, 0},
      {HostOp::Close, ERROR_DISK_FULL, RtDiskWriteError, 0},
      {HostOp::Sync, ERROR_INVALID_FUNCTION, RtDiskWriteError, 0},
      {HostOp::Seek, ERROR_NEGATIVE_SEEK, DosSeekError, 0},
      {HostOp::Stat, ERROR_INVALID_FUNCTION, DosSeekError, 0},
      {HostOp::Open, ERROR_INVALID_PARAMETER, DosAccessDenied, 0},
      {HostOp::Create, ERROR_DISK_FULL, DosAccessDenied, 0},
  };
  for (const MappingCase& c : cases) ExpectMapping(c, StatusOfWin32(c.Op, c.Error), "Win32");
  // Disk-full is asked of the raw error because the mapped status loses it: ERROR_DISK_FULL
  // becomes RtDiskWriteError for Close but DosAccessDenied for Create. ERROR_NO_DATA and
  // ERROR_WRITE_FAULT are failed writes too, yet must not pass for a full disk.
  for (DWORD err : {ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL, ERROR_FILE_TOO_LARGE}) EXPECT_TRUE(IsDiskFullWin32(err)) << err;
  for (DWORD err : {ERROR_NO_DATA, ERROR_ACCESS_DENIED, ERROR_WRITE_FAULT}) EXPECT_FALSE(IsDiskFullWin32(err)) << err;
}

// ---- the process --------------------------------------------------------------------------------

TEST(HostProcess, ProcessesAreGoneOnlyWhenEnded) {
  // The child is this program run again with a filter for this very test, so it enters the same
  // body. The role has to be looked at before the parent's checks, or the child would start
  // children of its own.
  if (winchild::Role() == "idle") {
    winchild::AwaitEnd();
    return;
  }
  EXPECT_FALSE(HostProcessGone(HostProcessId(), 0)) << "never this process";
  EXPECT_EQ(HostProcessId(), static_cast<int64_t>(GetCurrentProcessId()));
  // Zero and negative ids are not reported as gone, so a number that names no process does not
  // count as an ended one.
  EXPECT_FALSE(HostProcessGone(0, 0));
  EXPECT_FALSE(HostProcessGone(-5, 0));
  winchild::Child child = winchild::Start("idle");
  DWORD id = child.Id;
  HANDLE kept;
  // Finish closes child.Process. This second handle keeps the ended process object, and with it
  // the id, in existence, so the checks after Finish meet a process that can still be found but
  // has ended. Closing it later gives the other case.
  DuplicateHandle(GetCurrentProcess(), child.Process, GetCurrentProcess(), &kept, 0, FALSE, DUPLICATE_SAME_ACCESS);
  // Its start time is its creation time.
  FILETIME created, exited, kernel, user;
  ASSERT_TRUE(GetProcessTimes(child.Process, &created, &exited, &kernel, &user));
  // FILETIME holds a 64-bit count of 100-nanosecond ticks in two halves: a high half of 1 and a
  // low half of 5 make 4294967301. Going through unsigned keeps the shift clear of the sign bit.
  int64_t started = static_cast<int64_t>((static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime);
  EXPECT_FALSE(HostProcessGone(id, 0)) << "running";
  EXPECT_FALSE(HostProcessGone(id, started)) << "running";
  // One tick of difference is enough to tell two processes of the same id apart, though a process
  // with this id is still running.
  EXPECT_TRUE(HostProcessGone(id, started + 1)) << "a later process of the id";
  winchild::Finish(child);
  EXPECT_TRUE(HostProcessGone(id, 0)) << "ended, its id still held by a handle here";
  EXPECT_TRUE(HostProcessGone(id, started));
  CloseHandle(kept);
  EXPECT_TRUE(HostProcessGone(id, 0)) << "ended and forgotten";
}

// The machine's identity is its MachineGuid (Wine makes one for each prefix).
TEST(HostProcess, TheMachinesIdentityIsItsGuid) {
  char guid[128] = "";
  DWORD size = sizeof guid;
  // The 64-bit view of the registry is asked for explicitly, so a 32-bit build reads the same
  // value and is not sent to its own view.
  ASSERT_EQ(RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Cryptography", "MachineGuid",
                         RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, guid, &size),
            ERROR_SUCCESS);
  char identity[HostMachineIdentityLength + 1];
  HostMachineIdentity(identity);
  EXPECT_STREQ(identity, guid);
  // A GUID without braces is 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(std::strlen(identity), 36u) << "a GUID's form";
}

TEST(HostProcess, ADriveHasTheFreeSpaceOfItsRoot) {
  // The current directory's drive answers as the current directory does; a letter
  // that names no drive is an invalid drive.
  testsupport::TempDir dir;
  char letter = dir.Path()[0];
  // The path may begin with a small letter, and HostFreeSpaceOfDrive refuses those, as the last
  // check here shows.
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  ASSERT_EQ(dir.Path()[1], ':');
  HostFreeSpace here, drive;
  ASSERT_FALSE(HostFailed(HostFreeSpaceOf("", here)));
  ASSERT_FALSE(HostFailed(HostFreeSpaceOfDrive(letter, drive)));
  // Total bytes are compared, not free ones, which other processes can change between the two
  // calls.
  EXPECT_EQ(drive.TotalUnits * drive.BytesPerUnit, here.TotalUnits * here.BytesPerUnit);
  char missing = 0;
  // Bit 0 of GetLogicalDrives stands for A: and bit 25 for Z:. The search goes down from Z; when
  // all 26 letters are in use `missing` stays 0 and the check below is left out.
  for (char c = 'Z'; c >= 'A' && missing == 0; --c)
    if ((GetLogicalDrives() & (1u << (c - 'A'))) == 0) missing = c;
  if (missing != 0) {
    EXPECT_EQ(HostFreeSpaceOfDrive(missing, drive).Code, DosInvalidDrive) << missing;
  }
  EXPECT_EQ(HostFreeSpaceOfDrive('a', drive).Code, DosInvalidDrive) << "a letter, upper case";
}

TEST(HostProcess, TheCommandLineArrivesInTheCodePage) {
  if (winchild::Role() == "arguments") {
    // main() gets a copy of the run-time's vector, in the ANSI code page.
    std::vector<char*> copy(__argv, __argv + __argc + 1);
    HostTakeArguments(__argc, copy.data());
    std::string shown;
    for (uint32_t i = 1; i < HostArgumentCount(); ++i) {
      // winchild::Start puts its filter on the command line ahead of the extra text, and that is
      // no part of the comparison.
      if (std::strncmp(HostArgument(i), "--gtest", 7) == 0) continue;
      char hex[4];
      // Brackets keep an empty argument visible, as [], and show where one argument ends and the
      // next begins.
      shown += "[";
      for (const char* p = HostArgument(i); *p != '\0'; ++p) {
        // Without the step through uint8_t a byte such as 8E could be sign-extended to FFFFFF8E,
        // of which the four-character buffer would keep "FFF".
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(static_cast<uint8_t>(*p)));
        shown += hex;
      }
      shown += "]";
    }
    winchild::Say(shown);
    return;
  }
  // "Ä b", "$x", a quoted quote, backslashes, an empty one, a character the code page
  // lacks (it becomes '?', which no name holds).
  winchild::Child child =
      winchild::Start("arguments", L" \"\u00c4 b\" $x \"a\\\"q\" \"c:\\d\\\\\" \"\" \u20ac\u00e9");
  std::string shown = winchild::ReadLine(child);
  winchild::Finish(child);
  // Traced: 8E 20 62 is the accented capital, a space and b; 24 78 is $x; 61 22 71 is a, a quote
  // and q; 63 3A 5C 64 5C ends in the one backslash left of two before a closing quote; then the
  // empty argument; 3F is the '?' and 82 the e-acute.
  EXPECT_EQ(shown, "[8E2062][2478][612271][633A5C645C][][3F82]");
}

// The split of a command line is CommandLineToArgvW's, whatever the quotes and
// backslashes.
TEST(HostProcess, CommandLinesSplitAsWindowsSplitsThem) {
  const wchar_t* lines[] = {
      L"vek.exe IN.TXT OUT.TXT /C",
      L"\"C:\\Program Files\\vek.exe\" \"a b\"  c\t\td",
      L"vek \"\" x \"\"",
      L"vek a\\\\b \\\\\"q\" \\\"lit \"c:\\dir\\\\\"",
      L"vek \"a\"\"b\" \"\"\"\" \"\"\"\"\"\" x\"y\"z",
      L"\"vek\"x y",
      L"vek VEK$$$$$.OUT +3:4 -1:2",
      L"vek \u00c4rger \u20ac",
      L"vek   ",
  };
  for (const wchar_t* line : lines) {
    int count = 0;
    LPWSTR* expected = CommandLineToArgvW(line, &count);
    ASSERT_NE(expected, nullptr);
    TakeCommandLine(line);
    EXPECT_EQ(HostArgumentCount(), static_cast<uint32_t>(count)) << testsupport::Narrow(line);
    // Both counts bound the loop, so a wrong count is reported above without reading past the
    // arguments the host holds.
    for (int i = 0; i < count && static_cast<uint32_t>(i) < HostArgumentCount(); ++i)
      EXPECT_EQ(std::string(HostArgument(static_cast<uint32_t>(i))), testsupport::Narrow(expected[i]))
          << testsupport::Narrow(line) << " argument " << i;
    // The array and its strings are one block that LocalFree releases, so this comes after the
    // comparisons.
    LocalFree(expected);
  }
  // TakeCommandLine leaves its arguments with the host for the whole process. Taking again here
  // keeps the last line's arguments from staying for later tests.
  HostTakeArguments(0, nullptr);
}

TEST(HostProcess, TheEnvironmentArrivesInTheCodePage) {
  // This call changes the process's Win32 environment and not the C run-time's copy, so
  // HostEnvironment has to look in the former, at the time it is asked.
  SetEnvironmentVariableW(L"VEKHOSTTEST", L"\u00c4\u20acx");
  const char* value = HostEnvironment("VEKHOSTTEST");
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "\x8E?x");
  SetEnvironmentVariableW(L"VEKHOSTTEST", L"");
  value = HostEnvironment("VEKHOSTTEST");
  ASSERT_NE(value, nullptr) << "set, if empty";
  EXPECT_STREQ(value, "");
  // A null value removes the variable. The answer is then null, which a caller can tell from the
  // empty string of a variable that is set but empty.
  SetEnvironmentVariableW(L"VEKHOSTTEST", nullptr);
  EXPECT_EQ(HostEnvironment("VEKHOSTTEST"), nullptr);
}

// Puts `h` on standard error while `look` runs; answers what it answered.
template <typename Look>
bool WithErrorStreamOn(HANDLE h, Look look) {
  // The standard handle belongs to the whole process, so it is put back before the answer is
  // judged. `h` is not closed here; it stays the caller's.
  HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, h);
  bool answer = look();
  SetStdHandle(STD_ERROR_HANDLE, saved);
  return answer;
}

TEST(HostProcess, TheErrorStreamShowsCharactersOnlyOnAConsole) {
  HANDLE readEnd, writeEnd;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  EXPECT_FALSE(WithErrorStreamOn(writeEnd, HostErrorStreamIsTerminal));
  EXPECT_FALSE(WithErrorStreamOn(writeEnd, HostErrorStreamIsUtf8Terminal));
  CloseHandle(readEnd);
  CloseHandle(writeEnd);
  // NUL is a character device just as a console is, so the type of the handle alone cannot tell
  // the two apart.
  HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_FALSE(WithErrorStreamOn(nul, HostErrorStreamIsTerminal)) << "a device, but no console";
  CloseHandle(nul);
  EXPECT_FALSE(WithErrorStreamOn(nullptr, HostErrorStreamIsTerminal)) << "no error stream at all";
  // CONOUT$ opens the process's console even when the standard streams are redirected, as they
  // often are under a test runner.
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  // The skip ends the test here. The pipe, NUL and null checks stand above it so that they also
  // run where there is no console.
  if (console == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no console here";
  EXPECT_TRUE(WithErrorStreamOn(console, HostErrorStreamIsTerminal));
  EXPECT_TRUE(WithErrorStreamOn(console, HostErrorStreamIsUtf8Terminal)) << "a console shows characters";
  CloseHandle(console);
}

// ---- interruptions and faults --------------------------------------------------------------------

// The child's side: the signals set up with handlers that say what arrived and end with
// it; then the role's own steps.
void SignalRole() {
  // The handlers just report. That the process then ends with the same number is seen by the
  // parent, as the exit code Finish returns.
  HostStartSignals([](uint8_t code) { winchild::Say("interrupted " + std::to_string(code)); },
                   [](uint8_t runError) { winchild::Say("fault " + std::to_string(runError)); });
  std::string role = winchild::Role();
  if (role == "held") {
    // The hold must be in force before "held" is said, because the parent sends its event as soon
    // as it reads that line.
    HostHoldInterrupts();
    winchild::Say("held");
    winchild::AwaitEnd();  // the parent sends the event, then closes our input
    winchild::Say("still here");
    HostReleaseInterrupts();
    winchild::Say("after the release");  // never: the interruption ends the run first
    ExitProcess(1);
  }
  if (role == "open") {
    winchild::Say("ready");
    winchild::AwaitEnd();
    // Finish may close our input while the interruption is still ending the run. The wait leaves
    // it time, so exit code 1 means that it did not end the run.
    Sleep(10000);
    ExitProcess(1);
  }
  if (role == "protection") {
    // Said before the fault, so a parent that reads "ready" knows that what follows comes from the
    // fault and not from the start.
    winchild::Say("ready");
    *static_cast<volatile int*>(nullptr) = 1;
  }
  if (role == "division") {
    winchild::Say("ready");
    // Volatile keeps the compiler from working out the division, or dropping it, so that the
    // processor really meets the zero.
    volatile int zero = 0;
    volatile int quotient = 7 / zero;
    (void)quotient;
  }
  // A fault that did not end the run, or an unknown role, comes here. Ending the process at once
  // keeps the child from going on in the test framework.
  ExitProcess(1);
}

// Sends console event `event` to process `child` as the console would: a new thread
// there that runs the host's control routine.
bool SendEvent(const winchild::Child& child, DWORD event) {
  // The address is looked up in this process and used in the child. That works because the system
  // loads kernel32 at the same address in processes of the same kind.
  auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
  if (routine == nullptr) return false;
  HANDLE t = CreateRemoteThread(child.Process, nullptr, 0, routine, reinterpret_cast<void*>(static_cast<uintptr_t>(event)),
                                0, nullptr);
  if (t == nullptr) return false;
  // This gives up our handle alone; the thread in the child runs on.
  CloseHandle(t);
  return true;
}

struct EventCase {
  // Used as the suffix of the test's name, so it must be unique and hold just letters, digits or
  // underscores.
  const char* Name;
  DWORD Event;
  DWORD Exit;
};

class ConsoleEvents : public ::testing::TestWithParam<EventCase> {};

TEST_P(ConsoleEvents, EndTheRunThroughTheHandlerWithTheirExitCode) {
  // The child's filter is built from the current test's full name, suffix included, so it runs
  // with the same parameter as its parent. SignalRole does not return: each path through it ends
  // the process.
  if (!winchild::Role().empty()) return SignalRole();
  winchild::Child child = winchild::Start("open");
  // The handlers are set up before "ready" is said, so waiting for it keeps the event from
  // arriving too early.
  ASSERT_EQ(winchild::ReadLine(child), "ready");
  ASSERT_TRUE(SendEvent(child, GetParam().Event));
  EXPECT_EQ(winchild::ReadLine(child), "interrupted " + std::to_string(GetParam().Exit));
  EXPECT_EQ(winchild::Finish(child), GetParam().Exit);
}

INSTANTIATE_TEST_SUITE_P(Events, ConsoleEvents,
                         ::testing::Values(EventCase{"CtrlC", CTRL_C_EVENT, 130},
                                           EventCase{"CtrlBreak", CTRL_BREAK_EVENT, 149},
                                           EventCase{"Close", CTRL_CLOSE_EVENT, 129}),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST(Interruptions, HeldOnesArriveWhenReleasedAndTheRunGoesNoFurther) {
  if (!winchild::Role().empty()) return SignalRole();
  winchild::Child child = winchild::Start("held");
  ASSERT_EQ(winchild::ReadLine(child), "held");
  ASSERT_TRUE(SendEvent(child, CTRL_C_EVENT));
  // Time for the event's thread to reach the child while interruptions are held. Without it "still
  // here" could be said before anything had arrived to be held back.
  Sleep(300);
  // The input is closed by hand because Finish would also wait and close the output, from which
  // lines are still to be read. The null keeps Finish from closing the handle again.
  CloseHandle(child.Tell);
  child.Tell = nullptr;
  EXPECT_EQ(winchild::ReadLine(child), "still here") << "held back";
  EXPECT_EQ(winchild::ReadLine(child), "interrupted 130");
  // ReadLine answers "" at the end of the pipe, so a child that had gone on past the release would
  // show its line here.
  EXPECT_EQ(winchild::ReadLine(child), "") << "nothing after the release";
  EXPECT_EQ(winchild::Finish(child), 130u);
  bool listed = false;
  for (int i = 0; i < InterruptSignalCount; ++i) listed = listed || InterruptSignals[i] == CTRL_BREAK_EVENT;
  EXPECT_TRUE(listed);
}

TEST(Faults, ProtectionFaultsAndDivisionsByZeroAreRunTimeErrors) {
  if (!winchild::Role().empty()) return SignalRole();
  // One number serves for both checks: it is what the fault handler is told and also the code the
  // child exits with.
  for (auto [role, error] : {std::pair<const char*, DWORD>{"protection", 216}, {"division", 200}}) {
    winchild::Child child = winchild::Start(role);
    ASSERT_EQ(winchild::ReadLine(child), "ready");
    EXPECT_EQ(winchild::ReadLine(child), "fault " + std::to_string(error)) << role;
    EXPECT_EQ(winchild::Finish(child), error) << role;
  }
}

}  // namespace
