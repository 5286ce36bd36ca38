// DOS names: the device table, the devices a name's last part names, and what names
// stand for; the host maps the rest (host/hostnames.h). The platform's side of them is
// platform/namesonhost.h.
#include "platform/dosnames.h"

#include <cstdio>
#include <cstring>

#include "platform/codepage.h"
#include "platform/dosnamestesting.h"
#include "platform/namesonhost.h"

namespace {

struct Device {
  char Name[MaxDeviceName + 1];  // upper case, NUL-terminated
  DeviceHooks Hooks;
};

// Slots below Count are filled in order of registration, and nothing here removes one, so a device
// keeps the number DeviceNamed gives it: its index plus FirstRegisteredDevice.
struct DeviceTable {
  Device Devices[MaxDevices] = {};
  uint8_t Count = 0;
};
DeviceTable Table;

bool IsDosSeparator(char c) { return c == '\\' || c == '/'; }

// The device a last part names. The only DOS device the program knows is NUL, in any
// case and with no extension ("nul.txt", "con" or "com1" are ordinary files); the
// devices registered by the program's own layers are named the same way.
uint8_t DeviceNamed(const char* part, size_t length) {
  // Tested before the copy, since name has room for MaxDeviceName characters and the terminator.
  if (length == 0 || length > MaxDeviceName) return NoDevice;
  char name[MaxDeviceName + 1];
  for (size_t n = 0; n < length; ++n) name[n] = static_cast<char>(AsciiUpCase(static_cast<uint8_t>(part[n])));
  name[length] = '\0';
  // Compared ahead of the table, so an entry registered under this name would never be found.
  if (std::strcmp(name, "NUL") == 0) return NulDevice;
  for (uint8_t i = 0; i < Table.Count; ++i) {
    if (std::strcmp(name, Table.Devices[i].Name) == 0) return static_cast<uint8_t>(FirstRegisteredDevice + i);
  }
  return NoDevice;
}

}  // namespace

// An embedded NUL character ends the name for both the host mapping and the device lookup. When
// the host refuses the name, Device stays NoDevice, so callers test Host.Error first.
void MapDosName(const ShortString& name, DosNameOnHost& out) {
  out.Device = NoDevice;
  size_t length = name.Length;
  if (const void* nul = std::memchr(name.Chars, '\0', length)) {
    length = static_cast<size_t>(static_cast<const char*>(nul) - name.Chars);
  }
  HostMapName(std::string_view(name.Chars, length), out.Host);
  if (out.Host.Error != 0) return;
  // Walks back to just after the last separator: for "a\nul", start goes from 5 to 2 and the part
  // is "nul". A name ending in a separator leaves an empty part, which is no device.
  size_t start = length;
  while (start > 0 && !IsDosSeparator(name.Chars[start - 1])) --start;
  out.Device = DeviceNamed(name.Chars + start, length - start);
}

// The name is stored as given but compared with folded ones, so it must already be upper case. An
// empty or overlong name, or a new one when the table is full, is dropped without a sign.
void RegisterDevice(const char* upperName, DeviceHooks hooks) {
  size_t length = std::strlen(upperName);
  if (length == 0 || length > MaxDeviceName) return;
  for (uint8_t i = 0; i < Table.Count; ++i) {
    if (std::strcmp(Table.Devices[i].Name, upperName) == 0) {
      Table.Devices[i].Hooks = hooks;
      return;
    }
  }
  if (Table.Count == MaxDevices) return;
  Device& d = Table.Devices[Table.Count++];
  std::memcpy(d.Name, upperName, length + 1);
  d.Hooks = hooks;
}

bool DeviceOpens(uint8_t device) {
  // The lower bound comes first, so NulDevice answers false. With one device registered, 2 passes
  // (index 0) and 3 does not.
  if (device < FirstRegisteredDevice || device - FirstRegisteredDevice >= Table.Count) return false;
  const DeviceHooks& hooks = Table.Devices[device - FirstRegisteredDevice].Hooks;
  return hooks.Open != nullptr && hooks.Open();
}

NameKind KindOfName(const ShortString& name) {
  DosNameOnHost mapped;
  MapDosName(name, mapped);
  if (mapped.Host.Error != 0) return NameKind::Invalid;
  if (mapped.Device == NulDevice) return NameKind::NulDevice;
  // Devices are settled before existence, so a host file of the same name does not hide one.
  if (mapped.Device != NoDevice) return NameKind::Device;
  if (!mapped.Host.Exists) return NameKind::Missing;
  HostEntry entry;
  if (HostFailed(HostExamine(mapped.Host.Path, true, entry))) return NameKind::Invalid;
  switch (entry.Kind) {
    case HostKind::Missing: return NameKind::Missing;  // a link to nothing: a new file goes there
    case HostKind::Regular: return NameKind::DiskFile;
    case HostKind::Directory: return NameKind::Directory;
    default: return NameKind::Special;
  }
}

// False also covers names that could not be compared: two spellings of one missing file are not
// the same file here.
bool SameFile(const ShortString& a, const ShortString& b) {
  DosNameOnHost ma, mb;
  MapDosName(a, ma);
  MapDosName(b, mb);
  if (ma.Host.Error != 0 || mb.Host.Error != 0 || !ma.Host.Exists || !mb.Host.Exists) return false;
  if (ma.Device != NoDevice || mb.Device != NoDevice) return false;
  HostEntry ea, eb;
  if (HostFailed(HostExamine(ma.Host.Path, true, ea)) || HostFailed(HostExamine(mb.Host.Path, true, eb))) return false;
  if (ea.Kind == HostKind::Missing || eb.Kind == HostKind::Missing) return false;
  // Both must match, because a serial number tells files apart only within its volume.
  return ea.Volume == eb.Volume && ea.Serial == eb.Serial;
}

ShortString UpCaseName(const ShortString& name) {
  ShortString upper = name;
  // Length is at most 255, so the 8-bit counter stops there before it can wrap.
  for (uint8_t i = 0; i < upper.Length; ++i)
    upper.Chars[i] = static_cast<char>(AsciiUpCase(static_cast<uint8_t>(upper.Chars[i])));
  return upper;
}

// The name must not be empty: substr(1) throws on an empty view.
ShortString FromRootAsFileName(const ShortString& name) {
  if (HostTwoSeparatorsStartANetworkPath()) {
    ShortString typed = MakeShort("\\");
    AppendShort(typed, name.View().substr(1));
    return typed;
  }
  ShortString typed = MakeShort("/");
  AppendShort(typed, name.View());
  return typed;
}

ShortString ResolveDosName(const ShortString& name) {
  DosNameOnHost mapped;
  MapDosName(name, mapped);
  if (mapped.Host.Error != 0 || mapped.Device != NoDevice) return ShortString{};
  return MakeShort(mapped.Host.Path);
}

bool HostDirectoryOf(const ShortString& name, char* dir, unsigned capacity) {
  DosNameOnHost mapped;
  MapDosName(name, mapped);
  if (mapped.Host.Error != 0) return false;
  uint32_t n = HostDirectoryPartLength(mapped.Host.Path);
  // snprintf returns the full length wanted, so a cut path answers false: 10 characters need a
  // capacity of 11.
  return std::snprintf(dir, capacity, "%.*s", static_cast<int>(n), mapped.Host.Path) < static_cast<int>(capacity);
}
