// For the Windows backend's modules: Win32 errors and the fault hook's errno values as
// DOS's answers, the Win32 handle behind a host handle, names between code page 437 and
// UTF-16, Windows's own device names, and the stop of every other thread once an
// interruption or a fault has begun to end the run.
#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "host/backend.h"
#include "host/hosterrno.h"
#include "host/hoststatus.h"

// ---- failures -----------------------------------------------------------------------------

// The one place where Win32 error codes become DOS's answers for step `op` (most of the
// low Win32 codes are DOS's own numbers). 0 is HostDone.
// The fault hook's errno values go through StatusOfErrno (host/hosterrno.h).
HostStatus StatusOfWin32(HostOp op, DWORD err);
// Disk full and size limits: DOS shows them only as a short byte count.
bool IsDiskFullWin32(DWORD err);

// ---- handles --------------------------------------------------------------------------------

// A host handle is the Win32 handle's value (always a multiple of 4 from 4 on, so never
// 0, 1 or 2) or one of the standard handles 0, 1, 2, looked up with GetStdHandle each time.
// INVALID_HANDLE_VALUE for a standard handle the process has not got.
HANDLE Win32HandleOf(int32_t handle);
// The host handle of a new Win32 handle; -1 (the handle closed) when its value does not
// fit below the platform's device handles (2^30).
int32_t HostHandleOf(HANDLE h);
// Closes a handle whose close has nothing to tell: one only read, looked at or waited
// on, or one given up on a path that already fails. The handle is gone whatever
// CloseHandle answers, and no byte written through it is at stake.
inline void CloseQuietly(HANDLE h) { static_cast<void>(CloseHandle(h)); }

// Writes `count` bytes of UTF-8 text to console `h` as its characters (WriteConsoleW);
// `taken` gets the bytes taken (a character cut at the end waits for the next write).
bool WriteConsoleUtf8(HANDLE h, const uint8_t* bytes, uint32_t count, DWORD& taken);

// The arguments of command line `line`, split as CommandLineToArgvW splits it and in
// code page 437, become the process's (HostArgument); HostTakeArguments takes the
// process's own command line this way.
void TakeCommandLine(const wchar_t* line);

// ---- names ------------------------------------------------------------------------------------

// Room for a host path as UTF-16: every code page 437 character is one UTF-16 unit.
constexpr size_t WidePathCapacity = 260;
// The UTF-16 form of code page 437 text `text` (NUL-terminated) in `wide`, which has
// room for `capacity` units; false when it does not fit.
bool WidenText(const char* text, wchar_t* wide, size_t capacity);
// The code page 437 form of UTF-16 text `wide` in `out` (room for `capacity` bytes, the
// NUL included). A character the code page lacks becomes '?', which Windows refuses in a
// name: such a name can never be found or made. False when it does not fit.
bool NarrowText(const wchar_t* wide, char* out, size_t capacity);
// Whether `path` names one of Windows's devices: its last part is a device name (CON,
// PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$), with or without an extension, in any
// case, or it lies in the device namespace ("\\.\...", "\\?\..."), named pipes
// included. Such a name is never opened to look at it.
bool IsWindowsDeviceName(const char* path);
// Whether `path` names a pipe ("\\.\pipe\...").
bool IsPipeName(const char* path);
// Whether `c` is a character Windows refuses in a name (wildcards, separators of
// streams and pipes, control codes).
bool IsRefusedInName(char c);

// ---- the end of a run ---------------------------------------------------------------------

// Called first by every host call: once an interruption or a fault has begun to end the
// run on one thread, every other thread stops here for good, so that nothing is written
// or made after the exit chain has run.
void StopIfEnding();
// Claims the end of the run for the calling thread; false when another thread has it
// (the caller then stops) or when this thread had it already (a second fault).
bool ClaimEnding();
bool ThisThreadIsEnding();
