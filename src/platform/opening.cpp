// Opening a DOS name: devices, the caller's files, the program's own files.
#include "platform/opening.h"

#include <cstring>

#include "host/hostprocess.h"
#include "platform/failedsteps.h"
#include "platform/ioresult.h"
#include "platform/ownfiles.h"
#include "platform/protectednames.h"

namespace {

// Makes the program's own file `path` anew: whatever stands there is removed first when
// it is this user's file or link (never another user's file, never a device, a pipe or
// a directory: the create then fails), and the exclusive create with no link following
// fails rather than write through something put there meanwhile. A sort's work file
// (`stemmed`: under its sort's own stem, which no other run uses) is never made over
// anything: whatever stands under its name is not the sort's, and stays; the create
// fails. A file of the program's that the record of own files has no room for goes at
// once, and the create fails as a full table of files does (DosTooManyOpenFiles).
HostStatus CreateOwnFile(const char* path, uint8_t how, FileOwner owner, bool stemmed, uint16_t run,
                         HostHandle& handle) {
  HostEntry entry;
  if (!HostSafeExamine(path, false, entry) || !ReplaceableOwnEntry(path, entry)) return HostError(DosAccessDenied);
  if (stemmed && entry.Kind != HostKind::Missing) return HostError(DosAccessDenied);
  if (entry.Kind != HostKind::Missing) {
    HostStatus removed = HostRemove(path);
    if (HostFailed(removed) && removed.Code != DosFileNotFound) return removed;
  }
  HostHoldInterrupts();
  HostStatus made = HostCreateNew(path, how, handle);
  // A work file is the sort's from the moment it exists: an interruption right after
  // the make finds it noted, and removes it.
  if (!HostFailed(made) && stemmed) NoteRunMade(run);
  if (!HostFailed(made) && owner == FileOwner::Program && !RecordNewOwnFile(path, handle)) {
    handle = HostNoHandle;
    made = HostError(DosTooManyOpenFiles);
  }
  HostReleaseInterrupts();
  return made;
}

}  // namespace

bool ReplaceableOwnEntry(const char* path, const HostEntry& entry) {
  if (IsProtectedPath(path)) return false;
  if (entry.Kind == HostKind::Missing) return true;
  // Never a directory or a device; a pipe or socket of this user's goes like a file.
  bool kind = entry.Kind == HostKind::Regular || entry.Kind == HostKind::Link || entry.Kind == HostKind::Pipe;
  return kind && entry.Mine;
}

bool ReplaceableOwnEntry(const char* path) {
  HostEntry entry;
  return HostSafeExamine(path, false, entry) && ReplaceableOwnEntry(path, entry);
}

bool OpenByName(const ShortString& name, uint8_t how, int32_t& handle, uint8_t& device, FileOwner owner) {
  bool creating = (how & HostCreating) != 0;
  // Work files are marked in their directory before the first is made, so that a later
  // run knows them for a dead run's own; the marker settles the sort's stem.
  if (creating && owner == FileOwner::WorkFile && !MarkWorkFiles()) {
    if (FailStep(HostOp::Create, HostError(DosAccessDenied))) SetIoResult(DosFailOnCriticalError);
    return false;
  }
  DosNameOnHost mapped;
  uint16_t run = 0;
  bool stemmed = MapOwnedName(name, owner, mapped, &run);
  if (mapped.Host.Error != 0) {
    SetIoResult(mapped.Host.Error);
    return false;
  }
  if (mapped.Device != NoDevice) {
    // The program's own files are only ever disk files.
    if (owner != FileOwner::Caller) {
      SetIoResult(DosAccessDenied);
      return false;
    }
    if (mapped.Device != NulDevice && !DeviceOpens(mapped.Device)) {
      SetIoResult(DosFileNotFound);  // the driver is not installed
      return false;
    }
    handle = DeviceHandleBase + mapped.Device;
    device = mapped.Device;
    return true;
  }
  if (!creating && !mapped.Host.Exists) {
    SetIoResult(DosFileNotFound);
    return false;
  }
  // A caller's name whose directory could not be listed may stand for a file spelt
  // otherwise: it is not made anew beside that one.
  if (creating && owner == FileOwner::Caller && HostFailed(mapped.Host.Listing)) {
    if (FailStep(HostOp::Create, mapped.Host.Listing)) SetIoResult(DosFailOnCriticalError);
    return false;
  }
  HostHandle opened;
  HostStatus status;
  if (owner == FileOwner::Caller || !creating) {
    status = HostOpen(mapped.Host.Path, static_cast<uint8_t>(how | (owner == FileOwner::Caller ? 0 : HostNoLink)), opened);
  } else {
    if (!stemmed) HostSpellLastPart(name.View(), mapped.Host);
    status = CreateOwnFile(mapped.Host.Path, how & (HostReading | HostWriting), owner, stemmed, run, opened);
  }
  if (HostFailed(status)) {
    // Ignoring a failed open leaves no file to go on with: it fails all the same.
    if (FailStep(creating ? HostOp::Create : HostOp::Open, status)) SetIoResult(DosFailOnCriticalError);
    return false;
  }
  handle = opened;
  device = NoDevice;
  return true;
}

bool CanRead(FileMode mode) {
  if (mode == FileMode::Input || mode == FileMode::InOut) return true;
  SetIoResult(mode == FileMode::Closed ? RtFileNotOpen : RtFileNotOpenForInput);
  return false;
}

bool CanWrite(FileMode mode) {
  if (mode == FileMode::Output || mode == FileMode::InOut) return true;
  SetIoResult(mode == FileMode::Closed ? RtFileNotOpen : RtFileNotOpenForOutput);
  return false;
}

bool MapOwnedName(const ShortString& name, FileOwner owner, DosNameOnHost& mapped, uint16_t* runOut) {
  char path[HostPathCapacity];
  uint16_t run = 0;
  if (owner != FileOwner::WorkFile || !WorkFileOnHost(name, path, sizeof path, run)) {
    MapDosName(name, mapped);
    return false;
  }
  mapped = DosNameOnHost{};
  if (path[0] == '\0') {
    mapped.Host.Error = DosPathNotFound;  // the sort's names do not fit the host's paths
    return true;
  }
  std::memcpy(mapped.Host.Path, path, std::strlen(path) + 1);
  if (runOut != nullptr) *runOut = run;
  // Only a file the sort made is there for it: whatever stands under a number it did
  // not make is another's.
  HostEntry entry;
  mapped.Host.Exists = RunMade(run) && HostSafeExamine(path, false, entry) && entry.Kind != HostKind::Missing;
  return true;
}

bool MapExisting(const ShortString& name, bool open, DosNameOnHost& mapped, FileOwner owner) {
  if (open) {
    SetIoResult(DosAccessDenied);  // the file is in use
    return false;
  }
  MapOwnedName(name, owner, mapped);
  uint16_t error = mapped.Host.Error;
  if (error == 0 && mapped.Device != NoDevice) error = DosAccessDenied;
  if (error == 0 && !mapped.Host.Exists) error = DosFileNotFound;
  SetIoResult(error);
  return error == 0;
}
