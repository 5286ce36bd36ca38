// The fault hook of the host interface: tests, the fuzz targets and the fault sweep set
// it (host/hostfaulttesting.h) to make host steps fail as the host could make them
// fail. Every call of the host interface that reads or changes the file system asks it
// first (the exceptions are named in host/hostfiles.h), on every backend.
#pragma once
#include <cstdint>
#include <string_view>

// The kind of step the hook is asked about.
enum class HostOp : uint8_t {
  Open, Create, Read, Write, Close, Erase, Rename, Seek,
  Stat,   // a look at a name, an open file or a directory's entries: existence, kind,
          // size, owner, links, free space
  Sync,   // a file's bytes (or a directory's entries) forced to the disk
  Lock,   // the advisory lock on a directory, or a turn on a file
};

// Each step's name, as the fault sweep's listings write and read it. The compiler
// checks that the switch names every step (a step added above without its name here
// does not build), and the assertion below that HostOpCount is one past the last.
constexpr std::string_view HostOpName(HostOp op) {
  switch (op) {
    case HostOp::Open: return "Open";
    case HostOp::Create: return "Create";
    case HostOp::Read: return "Read";
    case HostOp::Write: return "Write";
    case HostOp::Close: return "Close";
    case HostOp::Erase: return "Erase";
    case HostOp::Rename: return "Rename";
    case HostOp::Seek: return "Seek";
    case HostOp::Stat: return "Stat";
    case HostOp::Sync: return "Sync";
    case HostOp::Lock: return "Lock";
  }
  return {};
}
constexpr uint8_t HostOpCount = 11;
static_assert(!HostOpName(static_cast<HostOp>(HostOpCount - 1)).empty() &&
                  HostOpName(static_cast<HostOp>(HostOpCount)).empty(),
              "HostOpCount is not one past the last step");

// Asked before every host step; answers 0 to let it run, an errno value (<cerrno>) with
// which the step fails as if the host had refused it, or HostShortTransfer: a read or
// write then moves fewer bytes than asked (the host may always do that; the program
// must go on); any other step takes a short transfer for 0. Steps by name pass the host
// path; steps on an open file pass its name as bound ("" for a standard handle).
constexpr int HostShortTransfer = -1;
using HostFaultHook = int (*)(HostOp op, const char* hostPath);
