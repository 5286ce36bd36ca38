// The host steps under the platform's files, shared by its modules and by nothing
// above them: the pending I/O result, the fault hook's answers, the translation of host
// failures into DOS's answers (a plain error number, or a critical error that goes to
// the critical-error vector), and the open, read, write and close of host descriptors.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "platform/dosfiles.h"
#include "platform/dosnames.h"

// The pending I/O result: 0, or the code of the first failure since it was last read.
extern uint16_t PendingResult;

// DOS numbers that only this layer produces.
constexpr uint16_t DosNotSameDevice = 17;
constexpr uint16_t DosSeekError = 25;

// A device file has no descriptor; its handle is DeviceHandleBase + its Device value,
// above every descriptor the host gives out.
constexpr int32_t DeviceHandleBase = 0x40000000;
inline bool IsDeviceHandle(int32_t handle) {
  return handle > DeviceHandleBase && handle <= DeviceHandleBase + 0xFF;
}

// The test hook's answer for step `op`: 0, an errno, or HostShortTransfer. Steps by
// name pass the host path; steps on an open file pass its name as the program holds it.
int Asked(HostOp op, const char* hostPath);
int Asked(HostOp op, const ShortString& name);
// The errno the test hook wants step `op` to fail with, or 0 (a short transfer is no
// failure of a step that moves no bytes).
int Injected(HostOp op, const char* hostPath);
int Injected(HostOp op, const ShortString& name);

// Puts failed step `op` (host errno `err`) in the pending result. A critical error goes
// to the handler first: answers true when it said ignore, and the caller then carries on
// as if the step had succeeded. With no handler, or any other answer, the step fails.
bool FailStep(HostOp op, int err);
// Reports a write that stopped short: with an errno through FailStep, without one (the
// host took no more bytes) as a write error. Answers true when the failure is ignored.
bool FailShortWrite(int err);
// Disk full and size limits: DOS shows them only as a short byte count.
bool IsDiskFull(int err);

// Opens `path`: the descriptor (3 or above), or -1 with `err` set. A directory is
// refused. Unless `mayWait`, the open never waits (a pipe without a writer, a device)
// and only a regular file is taken.
int HostOpen(HostOp op, const char* path, int flags, int& err, mode_t mode = 0666, bool mayWait = false);
// Moves a new descriptor to 3 or above; -1 with `err` on failure.
int KeepOffStandardHandles(int fd, int& err);
void HostClose(int fd, const ShortString& name);
// One read() of up to `want` bytes: the bytes read (0 at the end), or -1 with `err` set.
ssize_t HostRead(int fd, const ShortString& name, uint8_t* p, size_t want, int& err);
// Reads until `want` bytes are in or the file ends; `got` gets the bytes read. Answers
// false when a failure was put in the pending result.
bool HostReadAll(int fd, const ShortString& name, uint8_t* p, size_t want, size_t& got);
// Writes `want` bytes, going on after partial writes. Answers the bytes the host took;
// when fewer, `err` has the errno it stopped with (0: it took nothing more, silently).
size_t HostWrite(int fd, const ShortString& name, const uint8_t* p, size_t want, int& err);
// Forces what was written to `fd` to the disk; false with the failure pending.
bool HostSync(int fd, const ShortString& name);

// Replaces the last part of mapped host path `path` by the last part of `name` as the
// program spells it (the mapping may have matched an existing entry of other case).
void ExactLastPart(const ShortString& name, char* path);
// Opens (op Open) or creates (op Create) the file or device that `name` stands for;
// failures go to the pending result. `mayWait` as for HostOpen.
bool OpenByName(const ShortString& name, HostOp op, int flags, int32_t& handle, uint8_t& device,
                FileOwner owner = FileOwner::Caller, bool mayWait = false);
// Puts output stream `t` (closed) on the new file of descriptor `fd`, which it owns.
void OpenTextForOutput(TextStream& t, int32_t fd);
// Maps the name of a closed file for erasing or renaming it: it must be an existing
// disk file or directory entry.
bool MapExisting(const DosFile& f, HostName& host);
// Whether the existing entry at `path` may be removed or replaced as one of the
// program's own: a file, link, pipe or socket of this user (never a directory or a
// device, never another user's), and not the caller's. True when nothing is there.
bool ReplaceableOwnEntry(const char* path);
