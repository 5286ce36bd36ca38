// For the platform's files only: DOS names as host paths, the side of the DOS names
// (platform/dosnames.h, defined in dosnames.cpp) that the rooms above never see. The
// platform's files, file turns and own files map every name through these.
#pragma once
#include <cstdint>

#include "host/hostfiles.h"
#include "host/hostnames.h"
#include "platform/dosnames.h"
#include "platform/shortstring.h"

// A DOS name on the host: the host's mapping, and the device its last part names.
struct DosNameOnHost {
  HostName Host;
  uint8_t Device = NoDevice;  // set when the mapping succeeded and the last part is a device name
};
// Maps `name`, cut at a NUL character as DOS reads it.
void MapDosName(const ShortString& name, DosNameOnHost& out);
// Whether registered device `device` (a Device value) opens now.
bool DeviceOpens(uint8_t device);
// The host directory of DOS name `name`'s last part ("" for the current one); false
// when the name cannot be mapped or the directory does not fit `capacity`.
bool HostDirectoryOf(const ShortString& name, char* dir, unsigned capacity);
