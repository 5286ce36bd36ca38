// For the platform's files only: opening a DOS name (a device, one of the caller's
// files as the host opens it, or one of the program's own files made privately) and
// the checks that the own files' erase and rename share.
#pragma once
#include <cstdint>

#include "host/hostfiles.h"
#include "platform/namesonhost.h"
#include "platform/shortstring.h"
#include "platform/untypedfiles.h"

// Opens (HostOpen's `how` without HostCreating) or creates (with it) the file or device
// that `name` stands for; failures go to the pending result. A device's handle is
// DeviceHandleBase + its device number, above every handle of the host's.
bool OpenByName(const ShortString& name, uint8_t how, int32_t& handle, uint8_t& device,
                FileOwner owner = FileOwner::Caller);
// Whether a file open in `mode` may be read (written); when not, the pending result
// says why (not open, or not open for that).
bool CanRead(FileMode mode);
bool CanWrite(FileMode mode);
// Maps the name of a closed file (`open` false) for erasing or renaming it: it must be
// an existing disk file or directory entry.
bool MapExisting(const ShortString& name, bool open, DosNameOnHost& mapped, FileOwner owner = FileOwner::Caller);
// Maps `name` as `owner` names it: a sort's work file (FileOwner::WorkFile, a name of
// the sort's recorded stem) to its host path under the sort's own stem, spelt exactly
// (answers true; an error when the stem fits no host path); any other as MapDosName.
// `run` gets the run number of a work file's name.
bool MapOwnedName(const ShortString& name, FileOwner owner, DosNameOnHost& mapped, uint16_t* run = nullptr);
// Whether the existing entry at `path` may be removed or replaced as one of the
// program's own: a file, link, pipe or socket of this user (never a directory or a
// device, never another user's), and not the caller's. True when nothing is there.
bool ReplaceableOwnEntry(const char* path);
// The same for the entry at `path` as HostExamine (links not followed) found it.
bool ReplaceableOwnEntry(const char* path, const HostEntry& entry);
