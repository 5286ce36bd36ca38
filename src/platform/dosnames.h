// DOS names on the host: how a DOS path (either separator, any case, perhaps a drive
// or a device name) becomes a host path, and the table of devices that open by name.
// Used by platform/dosfiles only.
#pragma once
#include <cstdint>

#include "platform/dosfiles.h"

// Room for any host path a name maps to: the mapping never makes a name longer.
constexpr uint16_t HostPathCapacity = MaxShortLength + 1;

// What the last part of a name stands for (the value a file's Device field takes).
enum : uint8_t {
  NoDevice = 0,              // a disk file or directory
  NulDevice = 1,             // discards what is written, reads as empty
  FirstRegisteredDevice = 2, // 2, 3, ...: the devices of RegisterDevice in their order
};

struct HostName {
  char Path[HostPathCapacity] = {}; // the host path, NUL-terminated; relative stays relative
  uint16_t Error = 0;        // 0, or why the name cannot be mapped (15, 3, 2)
  bool Exists = false;       // the last part names an existing entry, spelt as on the host
  uint8_t Device = NoDevice; // set when the last part is a device name
};

// Maps `name`: directories are found whatever their case (a missing one is error 3), the
// last part too when it exists, else it stays as given. A name ending in a separator
// names its directory. A name is cut at a NUL character, as DOS reads it.
void MapDosName(const ShortString& name, HostName& out);

// Adds a device that opens by name, or gives an existing one new hooks.
void AddDevice(const char* upperName, DeviceHooks hooks);
// Whether registered device `device` (a Device value) opens now.
bool DeviceOpens(uint8_t device);
