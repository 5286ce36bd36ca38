// The caller's protected files, by DOS name and by host path.
#include "platform/protectednames.h"

#include <cstring>

#include "host/hostfiles.h"
#include "platform/namesonhost.h"

namespace {

// Fixed storage, so a lookup allocates nothing; only the first Count rows are in force.
struct ProtectedState {
  char Paths[MaxProtectedFiles][HostPathCapacity] = {};
  int Count = 0;
};
ProtectedState Protected;

}  // namespace

void ProtectFile(const ShortString& name) {
  DosNameOnHost mapped;
  MapDosName(name, mapped);
  if (mapped.Host.Error != 0 || mapped.Device != NoDevice) return;
  if (!mapped.Host.Exists) HostSpellLastPart(name.View(), mapped.Host);  // it will be made as the name is spelt
  ProtectPath(mapped.Host.Path);
}

bool IsProtectedName(const ShortString& name) {
  DosNameOnHost mapped;
  MapDosName(name, mapped);
  return mapped.Host.Error == 0 && mapped.Device == NoDevice && IsProtectedPath(mapped.Host.Path);
}

void ProtectPath(const char* hostPath) {
  // A path is kept whole or not at all, with room for its ending zero; a full table drops it
  // unreported.
  if (Protected.Count == MaxProtectedFiles || std::strlen(hostPath) >= HostPathCapacity) return;
  std::strcpy(Protected.Paths[Protected.Count++], hostPath);
}

// The old text stays, but lookups stop at Count and the next ProtectPath overwrites row 0.
void ForgetProtectedPaths() { Protected.Count = 0; }

bool IsProtectedPath(const char* hostPath) {
  HostEntry entry;
  // Without an existing file there is no volume and serial to compare, so only the spelling can
  // match.
  bool exists = HostSafeExamine(hostPath, true, entry) && entry.Kind != HostKind::Missing;
  for (int i = 0; i < Protected.Count; ++i) {
    if (std::strcmp(hostPath, Protected.Paths[i]) == 0) return true;
    if (!exists) continue;
    HostEntry other;
    // Examined afresh on each call, so a protected output made since ProtectFile is recognised
    // under another name too.
    if (HostSafeExamine(Protected.Paths[i], true, other) && other.Kind != HostKind::Missing &&
        other.Volume == entry.Volume && other.Serial == entry.Serial)
      return true;
  }
  return false;
}
