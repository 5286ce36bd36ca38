// For the backends only: the fault hook's answers, asked the same way on every host.
//
// The backends are src/host/windows and src/host/posix, and CMakeLists.txt builds the one
// of the host the build is for. The "posix" one is Linux's: beside POSIX it uses
// renameat2 (RENAME_NOREPLACE), /proc/<pid>/stat (a process's start time), madvise
// (MADV_HUGEPAGE), MAP_NORESERVE and SIGPWR, and mkostemp and flock as the BSDs have them.
// Another POSIX host would need its own no-replace rename (or the backend's fallback of a
// link and an unlink alone), its own process start time (or none: the id alone then tells
// a dead run, as without /proc) and those Linux-only names left out; CMakeLists.txt says
// more where it chooses the backend.
#pragma once
#include <string_view>

#include "host/hostfault.h"
#include "host/hostfiles.h"

extern HostFaultHook ActiveFaultHook;  // nullptr while no test has set one
int AskFaultHookSlowly(HostOp op, std::string_view name);

// The hook's answer for step `op`: 0, an errno, or HostShortTransfer.
inline int AskFaultHook(HostOp op, const char* path) {
  return ActiveFaultHook == nullptr ? 0 : ActiveFaultHook(op, path);
}
inline int AskFaultHook(HostOp op, std::string_view name) {
  return ActiveFaultHook == nullptr ? 0 : AskFaultHookSlowly(op, name);
}
// The errno the hook wants step `op` to fail with, or 0 (a short transfer is no failure
// of a step that moves no bytes).
inline int InjectedErrno(HostOp op, const char* path) {
  int answer = AskFaultHook(op, path);
  return answer == HostShortTransfer ? 0 : answer;
}
inline int InjectedErrno(HostOp op, std::string_view name) {
  int answer = AskFaultHook(op, name);
  return answer == HostShortTransfer ? 0 : answer;
}

// The hook's answer for a transfer (a read or one piece of a write) of `want` bytes: 0
// to let it run, with `want` cut to fewer bytes, but some, when the hook asks for a
// short transfer; or the errno it fails with.
inline int AskTransferHook(HostOp op, std::string_view name, uint32_t& want) {
  int answer = AskFaultHook(op, name);
  if (answer != HostShortTransfer) return answer;
  if (want > 1) want /= 2;
  return 0;
}
