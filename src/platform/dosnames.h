// DOS names: what a name stands for. The host maps a name onto a host path by its own
// rules (host/hostnames.h: HostMapName); the DOS level adds the devices. The device
// name NUL (in any case, without an extension, in any directory) discards what is
// written and reads as empty; a device registered with RegisterDevice opens it
// instead. Every other name is an ordinary file, looked up as the host looks it up;
// a new file is created under the name as given.
#pragma once
#include <cstdint>

#include "platform/shortstring.h"

// What the last part of a name stands for (the value a file's Device field takes).
enum : uint8_t {
  NoDevice = 0,              // a disk file or directory
  NulDevice = 1,             // discards what is written, reads as empty
  FirstRegisteredDevice = 2, // 2, 3, ...: the devices of RegisterDevice in their order
};

// A device that opens by name: `Open` answers false when it is not installed.
struct DeviceHooks {
  bool (*Open)();
};
// Adds a device that opens by name, or gives an existing one new hooks.
void RegisterDevice(const char* upperName, DeviceHooks hooks);

// What names stand for, found without opening them (a pipe is never opened to find
// out): a name that cannot be mapped, nothing, a disk file, a directory, the NUL device
// or another of the program's devices, or something else of the host's (a pipe, a
// terminal or other device, a socket).
enum class NameKind : uint8_t { Invalid, Missing, DiskFile, Directory, NulDevice, Device, Special };
NameKind KindOfName(const ShortString& name);
// Whether two names stand for the same existing host file.
bool SameFile(const ShortString& a, const ShortString& b);

// The upper-case form of a name as names fold on this host: the ASCII letters only.
ShortString UpCaseName(const ShortString& name);
// Name `name`, which begins with a separator (a name from the root), typed so that it
// cannot be taken for a switch such as /T: its separator doubled where repeated ones
// count as one ("//tmp/out"), or a '\' in its place where two begin a network path.
ShortString FromRootAsFileName(const ShortString& name);
// The names' side that speaks host paths is the platform's own (platform/namesonhost.h).
