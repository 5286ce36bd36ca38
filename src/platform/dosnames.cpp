// DOS names on the host: separators, case-blind lookup of existing entries, drive
// prefixes, and the device names (NUL and the devices the program registers).
#include "platform/dosnames.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/codepage.h"

namespace {

constexpr uint8_t MaxDevices = 8;
constexpr uint8_t MaxDeviceName = 8; // DOS device names have at most eight characters

struct Device {
  char Name[MaxDeviceName + 1]; // upper case, NUL-terminated
  DeviceHooks Hooks;
};
Device Devices[MaxDevices] = {};
uint8_t DeviceCount = 0;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Host names are UTF-8: only the ASCII letters have a case to fold; every byte of 80h
// and above belongs to a multi-byte character and stays as it is.
uint8_t UpperByte(char c) { return AsciiUpCase(static_cast<uint8_t>(c)); }

// Whether host name `host` has exactly the upper-case form `upper` of `length` bytes.
bool SameUpper(const char* host, const uint8_t* upper, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (host[i] == '\0' || UpperByte(host[i]) != upper[i]) return false;
  }
  return host[length] == '\0';
}

// The device a last part names. On this host the only DOS device is NUL, in any case
// and with no extension ("nul.txt", "con" or "com1" are ordinary files); the devices
// registered by the program's own layers are named the same way.
uint8_t DeviceNamed(const char* part, size_t length) {
  if (length == 0 || length > MaxDeviceName) return NoDevice;
  char name[MaxDeviceName + 1];
  for (size_t n = 0; n < length; ++n) name[n] = static_cast<char>(UpperByte(part[n]));
  name[length] = '\0';
  if (std::strcmp(name, "NUL") == 0) return NulDevice;
  for (uint8_t i = 0; i < DeviceCount; ++i) {
    if (std::strcmp(name, Devices[i].Name) == 0) return static_cast<uint8_t>(FirstRegisteredDevice + i);
  }
  return NoDevice;
}

// Appends `part` to `path` (its first `pathLength` characters: empty or ending in a
// separator) spelt as the host spells it: the exact name when it exists, else the first
// in byte order of the entries with the same upper-case form. Answers false, leaving
// the part as given, when there is none.
bool AppendExisting(char* path, size_t pathLength, const char* part, size_t partLength) {
  std::memcpy(path + pathLength, part, partLength);
  path[pathLength + partLength] = '\0';
  struct stat st;
  if (lstat(path, &st) == 0) return true;

  uint8_t upper[MaxShortLength];
  for (size_t i = 0; i < partLength; ++i) upper[i] = UpperByte(part[i]);
  path[pathLength] = '\0';
  DIR* dir = opendir(pathLength == 0 ? "." : path);
  char best[MaxShortLength + 1];
  bool found = false;
  if (dir != nullptr) {
    while (const dirent* entry = readdir(dir)) {
      if (!SameUpper(entry->d_name, upper, partLength)) continue;
      if (!found || std::strcmp(entry->d_name, best) < 0) {
        std::memcpy(best, entry->d_name, partLength + 1);
        found = true;
      }
    }
    closedir(dir);
  }
  std::memcpy(path + pathLength, found ? best : part, partLength);
  path[pathLength + partLength] = '\0';
  return found;
}

}  // namespace

void MapDosName(const ShortString& name, HostName& out) {
  out = HostName{};
  const char* text = name.Chars;
  size_t length = name.Length;
  if (const void* nul = std::memchr(text, '\0', length)) {
    length = static_cast<size_t>(static_cast<const char*>(nul) - text);
  }
  if (length == 0) {
    out.Error = DosFileNotFound;
    return;
  }
  uint8_t first = static_cast<uint8_t>(text[0] | 0x20);
  if (length >= 2 && text[1] == ':' && first >= 'a' && first <= 'z') {
    out.Error = DosInvalidDrive; // the host has no drives
    return;
  }

  // Every part but the last must be an existing directory. Repeated separators count as
  // one. The path never grows past the name, so it always fits.
  size_t pathLength = 0;
  if (IsSeparator(text[0])) out.Path[pathLength++] = '/';
  size_t i = 0;
  for (;;) {
    while (i < length && IsSeparator(text[i])) ++i;
    if (i == length) break;
    size_t start = i;
    while (i < length && !IsSeparator(text[i])) ++i;
    size_t partLength = i - start;
    if (i == length) {
      out.Device = DeviceNamed(text + start, partLength);
      out.Exists = AppendExisting(out.Path, pathLength, text + start, partLength);
      return;
    }
    struct stat st;
    if (!AppendExisting(out.Path, pathLength, text + start, partLength) ||
        stat(out.Path, &st) != 0 || !S_ISDIR(st.st_mode)) {
      out.Error = DosPathNotFound;
      return;
    }
    pathLength += partLength;
    out.Path[pathLength++] = '/';
    out.Path[pathLength] = '\0';
  }
  // The name ends in a separator: it names the directory found so far.
  out.Exists = true;
}

void AddDevice(const char* upperName, DeviceHooks hooks) {
  size_t length = std::strlen(upperName);
  if (length == 0 || length > MaxDeviceName) return;
  for (uint8_t i = 0; i < DeviceCount; ++i) {
    if (std::strcmp(Devices[i].Name, upperName) == 0) {
      Devices[i].Hooks = hooks;
      return;
    }
  }
  if (DeviceCount == MaxDevices) return;
  Device& d = Devices[DeviceCount++];
  std::memcpy(d.Name, upperName, length + 1);
  d.Hooks = hooks;
}

bool DeviceOpens(uint8_t device) {
  if (device < FirstRegisteredDevice || device - FirstRegisteredDevice >= DeviceCount) return false;
  const DeviceHooks& hooks = Devices[device - FirstRegisteredDevice].Hooks;
  return hooks.Open != nullptr && hooks.Open();
}
