// Untyped files: a file of records read and written in blocks, by DOS name, and the
// seek of DOS function 42h on a handle. Failures go to the pending I/O result
// (platform/ioresult.h).
//
// A disk file holds its host handle, always 3 or above so that none of the program's
// files can sit where standard input, output or error belong. A device file (Device
// nonzero, platform/dosnames.h) has no host handle; its handle is DeviceHandleBase +
// Device. Reads from a device find nothing and writes to it go nowhere.
#pragma once
#include <cstdint>

#include "platform/shortstring.h"

enum class FileMode : uint8_t { Closed, Input, Output, InOut };

// Who a file belongs to. The caller's files (its input, a named output) are opened and
// created as the host does it. The program's own files (staging files, work files) are
// created privately: permissions 0600, never a device; a link or file of this user left
// under their name is replaced, never followed or written through, and another user's
// file makes the create fail. Program files are recorded so that every way out deletes
// them (platform/ownfiles.h); work files are recorded by their number range instead.
enum class FileOwner : uint8_t { Caller, Program, WorkFile };

struct DosFile {
  int32_t Handle = -1;           // the host handle, -1 while closed
  FileMode Mode = FileMode::Closed;
  uint16_t RecordSize = DefaultRecordSize; // bytes per record of BlockRead/BlockWrite/Seek
  uint8_t Device = 0;            // nonzero: a device, not a disk file
  ShortString Name;              // at most 79 characters
};

void BindFile(DosFile& f, const ShortString& name); // names the file; does not open it
// Opens an existing disk file (a regular file: the open never waits) or device.
void OpenFile(DosFile& f, uint16_t recordSize, bool forWriting = false,
              FileOwner owner = FileOwner::Caller);
void CreateFile(DosFile& f, uint16_t recordSize,   // create, or empty an existing file
                FileOwner owner = FileOwner::Caller);
void CloseFile(DosFile& f);
// Both on a closed file. A program file is erased or renamed only when it is one of
// this user's and not the caller's; a rename never replaces an existing name.
void EraseFile(DosFile& f, FileOwner owner = FileOwner::Caller);
void RenameFile(DosFile& f, const ShortString& newName, FileOwner owner = FileOwner::Caller);
// Reads up to `count` records; `done` gets the number read. Without `done`, a short
// read is a failure (RtDiskReadError).
void BlockRead(DosFile& f, void* buffer, uint16_t count, uint16_t* done = nullptr);
// Writes `count` records; `done` gets the number written. Without `done`, a short
// write is a failure (RtDiskWriteError).
void BlockWrite(DosFile& f, const void* buffer, uint16_t count, uint16_t* done = nullptr);
void SeekFile(DosFile& f, int64_t record);          // to record number `record` (from 0)
int64_t FileSizeOf(DosFile& f);                     // in records; -1 on failure
int64_t FilePosOf(DosFile& f);                      // in records; -1 on failure

// Size in bytes and position of a handle (DOS function 42h): `whence` 0 from the start,
// 1 from the current position, 2 from the end; answers the new position, or -1 on
// failure (no result is set). A device, a pipe or a terminal answers 0.
int64_t SeekHandle(int32_t handle, int64_t distance, int whence);

// Which file an open handle holds, and how it stands: its identity (the same through
// every name it has), its size in bytes and when its bytes last changed. A file whose
// stamp is the same at two moments is taken to be the same file with the same bytes.
struct FileStamp {
  uint64_t Volume = 0;
  uint64_t Serial = 0;
  int64_t Size = 0;
  int64_t Modified = 0;  // in the host's units: for comparing only
  bool operator==(const FileStamp&) const = default;
};
// The stamp of the file under `handle` (a file's or a stream's, bound as `name`); a
// device's, a pipe's or a terminal's is all zeros. False with the failure pending (a
// critical error the handler ignored leaves all zeros, and true).
bool StampOfHandle(int32_t handle, const ShortString& name, FileStamp& stamp);

// Whether `handle` is a device file's (DeviceHandleBase + a device number).
inline bool IsDeviceHandle(int32_t handle) { return handle > DeviceHandleBase && handle <= DeviceHandleBase + 0xFF; }
