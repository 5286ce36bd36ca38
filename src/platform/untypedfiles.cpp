// Untyped files over the host's handles.
#include "platform/untypedfiles.h"

#include "host/hostprocess.h"
#include "platform/failedsteps.h"
#include "platform/ioresult.h"
#include "platform/opening.h"
#include "platform/ownfiles.h"
#include "platform/protectednames.h"

namespace {

// A record size of 0 would make every position 0; such a file counts in bytes.
uint16_t UsableRecordSize(uint16_t recordSize) { return recordSize == 0 ? 1 : recordSize; }

// The size (`end`) or the position of an open file in records; -1 on failure.
int64_t FileFigure(DosFile& f, bool end) {
  if (f.Mode == FileMode::Closed) {
    SetIoResult(RtFileNotOpen);
    return -1;
  }
  if (f.Device != NoDevice) return 0;
  int64_t bytes = 0;
  HostStatus status = end ? HostSizeOf(f.Handle, f.Name.View(), bytes)
                          : HostSeek(f.Handle, f.Name.View(), 0, HostSeekFrom::Current, bytes);
  if (HostFailed(status)) return FailStep(HostOp::Seek, status) ? 0 : -1;
  return bytes / f.RecordSize;
}

// Reads until `want` bytes are in or the file ends; `got` gets the bytes read. Answers
// false when a failure was put in the pending result.
bool ReadAll(DosFile& f, uint8_t* p, uint32_t want, uint32_t& got) {
  got = 0;
  while (got < want) {
    uint32_t n = 0;
    HostStatus status = HostRead(f.Handle, f.Name.View(), p + got, want - got, n);
    if (HostFailed(status)) return FailStep(HostOp::Read, status);  // ignored: the read found nothing more
    if (n == 0) break;
    got += n;
  }
  return true;
}

void OpenAs(DosFile& f, uint16_t recordSize, uint8_t how, FileMode mode, FileOwner owner) {
  if (f.Mode != FileMode::Closed) CloseFile(f);
  int32_t handle;
  uint8_t device;
  if (!OpenByName(f.Name, how, handle, device, owner)) return;
  f.Handle = handle;
  f.Device = device;
  f.RecordSize = UsableRecordSize(recordSize);
  f.Mode = mode;
}

}  // namespace

void BindFile(DosFile& f, const ShortString& name) {
  if (f.Mode != FileMode::Closed) CloseFile(f); // a file named anew must not keep a handle
  f.Handle = -1;
  f.Mode = FileMode::Closed;
  f.RecordSize = DefaultRecordSize;
  f.Device = NoDevice;
  f.Name = MakeShort(name.View(), MaxFileNameLength);
}

void OpenFile(DosFile& f, uint16_t recordSize, bool forWriting, FileOwner owner) {
  uint8_t how = forWriting ? HostReading | HostWriting : HostReading;
  OpenAs(f, recordSize, how, forWriting ? FileMode::InOut : FileMode::Input, owner);
}

void CreateFile(DosFile& f, uint16_t recordSize, FileOwner owner) {
  OpenAs(f, recordSize, HostReading | HostWriting | HostCreating, FileMode::InOut, owner);
}

void CloseFile(DosFile& f) {
  if (f.Mode == FileMode::Closed) {
    SetIoResult(RtFileNotOpen);
    return;
  }
  int32_t handle = f.Handle;
  uint8_t device = f.Device;
  f.Mode = FileMode::Closed;
  f.Handle = -1;
  f.Device = NoDevice;
  if (device != NoDevice) return;
  HostStatus status = HostClose(handle, f.Name.View());
  if (HostFailed(status)) ReportFailure(HostOp::Close, status);  // an ignored failure leaves it closed too
}

void EraseFile(DosFile& f, FileOwner owner) {
  DosNameOnHost mapped;
  if (!MapExisting(f.Name, f.Mode != FileMode::Closed, mapped, owner)) return;
  if (owner != FileOwner::Caller && !ReplaceableOwnEntry(mapped.Host.Path)) {
    SetIoResult(DosAccessDenied);
    return;
  }
  HostStatus status = HostRemove(mapped.Host.Path);
  if (!HostFailed(status)) ForgetOwnFile(mapped.Host.Path);
  else ReportFailure(HostOp::Erase, status);  // ignored: as if erased
}

void RenameFile(DosFile& f, const ShortString& newName, FileOwner owner) {
  DosNameOnHost from;
  if (!MapExisting(f.Name, f.Mode != FileMode::Closed, from, owner)) return;
  ShortString name = MakeShort(newName.View(), MaxFileNameLength);
  DosNameOnHost to;
  MapDosName(name, to);
  if (to.Host.Error != 0) {
    SetIoResult(to.Host.Error);
    return;
  }
  // A name whose directory could not be listed may be taken under another spelling.
  if (HostFailed(to.Host.Listing) && !FailStep(HostOp::Rename, to.Host.Listing)) return;
  if (!to.Host.Exists) HostSpellLastPart(name.View(), to.Host);  // the new name as it is spelt
  bool refused = to.Device != NoDevice || to.Host.Exists;  // DOS never renames over an existing name
  if (owner != FileOwner::Caller)
    refused = refused || !ReplaceableOwnEntry(from.Host.Path) || IsProtectedPath(to.Host.Path);
  if (refused) {
    SetIoResult(DosAccessDenied);
    return;
  }
  HostHoldInterrupts();
  HostStatus status = HostRename(from.Host.Path, to.Host.Path, false);
  if (!HostFailed(status)) RenameOwnFile(from.Host.Path, to.Host.Path);
  HostReleaseInterrupts();
  if (HostFailed(status) && !FailStep(HostOp::Rename, status)) return;
  f.Name = name;
}

void BlockRead(DosFile& f, void* buffer, uint16_t count, uint16_t* done) {
  if (done != nullptr) *done = 0;
  if (PendingResult != 0 || !CanRead(f.Mode)) return;
  uint32_t want = static_cast<uint32_t>(count) * f.RecordSize;
  uint32_t got = 0;
  if (f.Device == NoDevice && !ReadAll(f, static_cast<uint8_t*>(buffer), want, got)) return;
  uint16_t records = static_cast<uint16_t>(got / f.RecordSize);
  if (done != nullptr) {
    *done = records;
  } else if (records < count) {
    SetIoResult(RtDiskReadError);
  }
}

void BlockWrite(DosFile& f, const void* buffer, uint16_t count, uint16_t* done) {
  if (done != nullptr) *done = 0;
  if (PendingResult != 0 || !CanWrite(f.Mode)) return;
  uint32_t want = static_cast<uint32_t>(count) * f.RecordSize;
  uint32_t put = want;
  if (f.Device == NoDevice) {
    HostStatus status = HostWrite(f.Handle, f.Name.View(), static_cast<const uint8_t*>(buffer), want, put);
    // A disk that fills up shows only in `done` when the caller asks for it.
    bool countTells = done != nullptr && !HostFailed(status);
    if (put < want && !countTells) {
      if (!FailShortWrite(status)) return;
      put = want;  // ignored: as if all were written
    }
  }
  if (done != nullptr) *done = static_cast<uint16_t>(put / f.RecordSize);
}

void SeekFile(DosFile& f, int64_t record) {
  if (f.Mode == FileMode::Closed) {
    SetIoResult(RtFileNotOpen);
    return;
  }
  if (f.Device != NoDevice) return;
  if (record < 0 || record > INT64_MAX / f.RecordSize) {
    SetIoResult(DosSeekError);
    return;
  }
  int64_t position;
  HostStatus status = HostSeek(f.Handle, f.Name.View(), record * f.RecordSize, HostSeekFrom::Start, position);
  if (HostFailed(status)) ReportFailure(HostOp::Seek, status);
}

int64_t FileSizeOf(DosFile& f) { return FileFigure(f, true); }
int64_t FilePosOf(DosFile& f) { return FileFigure(f, false); }

int64_t SeekHandle(int32_t handle, int64_t distance, int whence) {
  if (whence < 0 || whence > 2) return -1;
  if (IsDeviceHandle(handle)) return 0;  // a device has no position
  int64_t position;
  if (HostFailed(HostSeek(handle, "", distance, static_cast<HostSeekFrom>(whence), position))) return -1;
  return position;
}

bool StampOfHandle(int32_t handle, const ShortString& name, FileStamp& stamp) {
  stamp = FileStamp{};
  if (IsDeviceHandle(handle)) return true;
  HostEntry entry;
  HostStatus status = HostExamineHandle(handle, name.View(), entry);
  if (HostFailed(status)) return FailStep(HostOp::Stat, status);  // ignored: all zeros
  if (entry.Kind != HostKind::Regular) return true;
  stamp = FileStamp{entry.Volume, entry.Serial, entry.Size, entry.Modified};
  return true;
}
