// The fault hook of the host interface: tests, the fuzz targets and the fault sweep set
// it to make host steps fail as the host could make them fail. Every call of the host
// interface that reads or changes the file system asks it first (the exceptions are
// named in host/hostfiles.h), on every backend.
#pragma once
#include <cstdint>

// The kind of step the hook is asked about. The values keep their numbers: the fault
// sweep's listings name them by position, and a value added here needs its name there.
enum class HostOp : uint8_t {
  Open, Create, Read, Write, Close, Erase, Rename, Seek,
  Stat,   // a look at a name, an open file or a directory's entries: existence, kind,
          // size, owner, links, free space
  Sync,   // a file's bytes (or a directory's entries) forced to the disk
  Lock,   // the advisory lock on a directory, or a turn on a file
};

// Asked before every host step; answers 0 to let it run, an errno value (<cerrno>) with
// which the step fails as if the host had refused it, or HostShortTransfer: a read or
// write then moves fewer bytes than asked (the host may always do that; the program
// must go on); any other step takes a short transfer for 0. Steps by name pass the host
// path; steps on an open file pass its name as bound ("" for a standard handle).
constexpr int HostShortTransfer = -1;
using HostFaultHook = int (*)(HostOp op, const char* hostPath);
void SetHostFaultHook(HostFaultHook hook);
