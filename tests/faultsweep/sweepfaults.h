// The fault sweep's vocabulary, shared by the sweep runner and the sweep test: the
// kinds of fault, the host steps each kind can meet, and the names both write and read
// in the call listing.
#pragma once
#include <errno.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/hostfault.h"
#include "platform/emmtesting.h"

namespace sweep {

enum class Kind : uint8_t {
  NoSpace,  // ENOSPC: the disk is full
  TooBig,   // EFBIG: the file-size limit
  Io,       // EIO: the device failed
  Short,    // a read or write moves fewer bytes than asked
  Vanish,   // the file is deleted just before the step, which then goes on
  Denied,     // EACCES: the host refuses the name step
  Interrupt,  // SIGTERM (Windows: Ctrl+C) arrives just before the step
};
constexpr Kind AllKinds[] = {Kind::NoSpace, Kind::TooBig, Kind::Io,
                             Kind::Short,   Kind::Vanish, Kind::Denied, Kind::Interrupt};

// An interrupted run ends with the shell's code for the signal.
#if defined(_WIN32)
constexpr int InterruptSignal = 0;     // the console's CTRL_C_EVENT
constexpr int InterruptedExit = 130;   // 128 + SIGINT's 2, as the Windows backend ends on it
#else
constexpr int InterruptSignal = 15;  // SIGTERM
constexpr int InterruptedExit = 128 + InterruptSignal;
#endif

constexpr std::string_view KindNames[] = {"nospace", "toobig", "io", "short", "vanish", "denied", "interrupt"};

inline std::string_view KindName(Kind k) { return KindNames[static_cast<int>(k)]; }

inline bool ParseKind(std::string_view name, Kind& kind) {
  for (Kind k : AllKinds) {
    if (KindName(k) == name) {
      kind = k;
      return true;
    }
  }
  return false;
}

// A host step by its name (HostOpName, beside the steps' enum in host/hostfault.h).
inline bool ParseOp(std::string_view name, HostOp& op) {
  for (uint8_t i = 0; i < HostOpCount; ++i) {
    if (HostOpName(static_cast<HostOp>(i)) == name) {
      op = static_cast<HostOp>(i);
      return true;
    }
  }
  return false;
}

// Whether a host step `op` can meet fault `kind` at all. A failure the host cannot give
// for that step is no fault: the sweep skips such a combination.
inline bool KindFitsOp(Kind kind, HostOp op) {
  switch (kind) {
    case Kind::NoSpace:  // a new entry, new bytes, or bytes forced out at close or sync
      return op == HostOp::Create || op == HostOp::Write || op == HostOp::Close || op == HostOp::Rename ||
             op == HostOp::Sync;
    case Kind::TooBig: return op == HostOp::Write;
    case Kind::Io: return op != HostOp::Lock;
    case Kind::Short: return op == HostOp::Read || op == HostOp::Write;
    case Kind::Vanish: return op != HostOp::Lock && op != HostOp::Sync;
    case Kind::Denied:
      return op == HostOp::Open || op == HostOp::Create || op == HostOp::Rename || op == HostOp::Erase ||
             op == HostOp::Stat;
    case Kind::Interrupt: return true;
  }
  return false;
}

// The errno a kind answers with (0 for the kinds that are not a refusal).
inline int KindErrno(Kind kind) {
  switch (kind) {
    case Kind::NoSpace: return ENOSPC;
    case Kind::TooBig: return EFBIG;
    case Kind::Io: return EIO;
    case Kind::Denied: return EACCES;
    default: return 0;
  }
}

// The expanded-memory services, as the runner's settings and listing name them.
constexpr std::string_view EmsServiceNames[] = {"frame", "free", "allocate", "map", "deallocate"};
static_assert(sizeof EmsServiceNames / sizeof EmsServiceNames[0] == EmmServiceCount);

inline bool ParseEmsService(std::string_view name, EmmService& service) {
  for (int i = 0; i < EmmServiceCount; ++i) {
    if (EmsServiceNames[i] == name) {
      service = static_cast<EmmService>(i);
      return true;
    }
  }
  return false;
}

// The names the runner's listing gives the standard descriptors, whose steps the
// platform passes with an empty name.
constexpr std::string_view StdinName = "<stdin>";
constexpr std::string_view StdoutName = "<stdout>";
constexpr std::string_view StderrName = "<stderr>";
constexpr std::string_view StdHandleName = "<std>";  // a standard descriptor, not known which
constexpr std::string_view UnnamedName = "<unnamed>";  // another step that passes no name

}  // namespace sweep
