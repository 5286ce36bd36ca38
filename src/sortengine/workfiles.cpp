// Work files: the names of run files, the choice between EMS and disk for each new one,
// and the transfer of whole records through the one output buffer and the five input
// buffers. The buffers' memory belongs to the sort's set-up; this module keeps only
// their positions.
//
// Both kinds keep their own position and size in the RunFile: an EMS-resident file
// needs them anyway, and for a disk file they answer "at its end?" without asking the
// host for every record (the size comes from the system once, when the file is opened).
#include "sortengine/workfiles.h"

#include <cstring>

#include "dossupport/textfmt.h"
#include "platform/ownfiles.h"
#include "sortengine/ems.h"
#include "sortengine/enginestate.h"

ShortString WorkFilePrefix = MakeShort("STEMP");
RunFile RunOutputFile;
RunFile MergeInputFiles[MergeOrder + 1];

namespace {

constexpr uint32_t FrameBytes = 4 * EmsPageBytes; // the four windows, back to back

struct InputSlot {
  uint8_t* Buffer = nullptr;
  uint16_t Size = 0;      // InputBufferSize as the set-up gave it
  uint16_t Fill = 0;      // bytes the last refill delivered
  uint16_t Position = 0;  // offset of the next unread byte
};

uint8_t* OutputBuffer = nullptr;
uint16_t OutputBufferSize = 0;
uint16_t OutputPosition = 0; // bytes the output buffer holds
// WholeRecords of the output buffer, figured once for the record size in OutputUsableFor
// (0: not yet) rather than with a division at every record.
uint16_t OutputUsable = 0;
uint16_t OutputUsableFor = 0;
InputSlot Slots[MergeOrder + 1]; // 1..5; slot 0 stays without a buffer
InputSlot NoSlot;                // stands in for a slot number outside 1..5

// The bytes of a buffer that whole records can use: a buffer shorter than one record
// counts as none, so a record is never copied past a buffer's end.
inline uint16_t WholeRecords(const uint8_t* buffer, uint16_t size) {
  if (buffer == nullptr || Sort.RecordSize == 0) return 0;
  return static_cast<uint16_t>(size - size % Sort.RecordSize);
}

inline bool IsEmsResident(const RunFile& file) { return EmsActive && file.Mode == RunFileInEms; }

inline bool AtEnd(const RunFile& file) { return file.Position >= file.Size; }

inline void MarkEmpty(InputSlot& slot) { slot.Fill = slot.Position = slot.Size; }

// Moves `count` bytes between the caller's memory and an EMS-resident file at its
// position: from `source` into the file when it is given, else out of the file into
// `target`. The frame shows 64 KB from the offset inside the first page on, and a
// buffer at an offset near the end of a page can reach further than that, so the
// transfer goes in pieces that each fit the frame. A file whose allocation failed has
// no handle: its transfers are skipped (the sort has already failed with status 4).
void EmsTransfer(RunFile& file, uint8_t* target, const uint8_t* source, uint32_t count) {
  if (file.EmsHandle == EmsNoHandle) return;
  int64_t position = file.Position;
  while (count > 0) {
    int64_t page = position / EmsPageBytes;
    uint16_t offset = static_cast<uint16_t>(position % EmsPageBytes);
    uint32_t piece = FrameBytes - offset;
    if (piece > count) piece = count;
    uint8_t* window = nullptr;
    if (page <= 0xFFFF) window = EmsMapForTransfer(file.EmsHandle, static_cast<uint16_t>(page), offset, piece);
    if (window == nullptr) {
      // Past the last page a handle can have, or no page frame: nothing to copy with.
      FailSort(SortEmsError);
      return;
    }
    if (source != nullptr) {
      std::memcpy(window + offset, source, piece);
      source += piece;
    } else {
      std::memcpy(target, window + offset, piece);
      target += piece;
    }
    position += piece;
    count -= piece;
  }
}

void EmsFileWrite(RunFile& file, const uint8_t* bytes, uint16_t count) {
  EmsTransfer(file, nullptr, bytes, count);
  file.Position += count;
  file.Size += count;
}

// Answers the bytes delivered: `count` cut to what the file holds past its position.
uint16_t EmsFileRead(RunFile& file, uint8_t* bytes, uint16_t count) {
  int64_t left = file.Size - file.Position;
  if (left < 0) left = 0;
  if (count > left) count = static_cast<uint16_t>(left);
  EmsTransfer(file, bytes, nullptr, count);
  file.Position += count;
  return count;
}

// Appends `count` bytes to the file; false (and status 2) when a disk write failed or
// took fewer bytes than asked.
bool WriteToFile(RunFile& file, const uint8_t* bytes, uint16_t count) {
  if (IsEmsResident(file)) {
    EmsFileWrite(file, bytes, count);
    return true;
  }
  uint16_t done = 0;
  BlockWrite(file.Disk, bytes, count, &done);
  // A full disk shows only as a short count; other failures in the pending result.
  if (IoResult() != 0 || done != count) {
    FailSort(SortIoError);
    return false;
  }
  file.Position += count;
  file.Size += count;
  return true;
}

// Reads up to `count` bytes at the file's position: the bytes delivered, or -1 (and
// status 2) on a disk read error.
int32_t ReadFromFile(RunFile& file, uint8_t* bytes, uint16_t count) {
  if (IsEmsResident(file)) return EmsFileRead(file, bytes, count);
  uint16_t done = 0;
  BlockRead(file.Disk, bytes, count, &done);
  if (IoResult() != 0) {
    FailSort(SortIoError);
    return -1;
  }
  file.Position += done;
  return done;
}

// A read that came back with less than it should have: the file ended inside a record
// or before the length it was opened with. That is a read failure, and the input counts
// as ended from now on.
bool LostBytes(RunFile& file) {
  FailSort(SortIoError);
  file.Position = file.Size;
  return false;
}

// Whether a new file of `pages` pages goes to EMS.
bool EmsTakes(int64_t pages) {
  return EmsActive && EmsFileCount() < MaxEmsFiles && pages >= 1 && pages <= EmsFreePages();
}

void CreateEmsFile(RunFile& file, uint16_t run, int64_t expectedSize, uint16_t pages) {
  file.Mode = RunFileInEms;
  file.RunNumber = run;
  file.EmsHandle = EmsAllocate(pages);
  if (file.EmsHandle == EmsNoHandle) {
    FailSort(SortEmsError);
    return;
  }
  // EmsTakes saw room in the table; a table that refuses all the same is broken.
  if (!AddEmsFileEntry(run, file.EmsHandle, static_cast<int32_t>(expectedSize))) {
    FailSort(SortEmsError);
    file.EmsHandle = EmsNoHandle;
  }
}

void CreateDiskFile(RunFile& file) {
  CreateFile(file.Disk, 1, FileOwner::WorkFile);
  if (IoResult() != 0) {
    FailSort(SortIoError);
    file.Mode = RunFileClosed;
    return;
  }
  file.Mode = RunFileOpen;
}

uint16_t FirstLiveRun = 1;  // the oldest run whose disk file may still exist
// The records each run was finished with, by run number: what reading it back must
// give. Runs are numbered 1..65535.
int32_t RunRecords[65536];

// A run read back with other than the records it was finished with: some were lost
// (a file cut short or replaced) or some came from elsewhere. Nothing that lost a
// record may pass for a sort.
bool CountedRecord(RunFile& file) {
  if (++file.Records <= file.Expected) return true;
  FailSort(SortIoError);
  file.Position = file.Size;
  return false;
}

bool CountedEnd(RunFile& file) {
  if (file.Records != file.Expected) FailSort(SortIoError);
  return false;
}

}  // namespace

void SetOutputBuffer(uint8_t* buffer, uint16_t size) {
  OutputBuffer = buffer;
  OutputBufferSize = buffer == nullptr ? 0 : size;
  OutputPosition = 0;
  OutputUsableFor = 0;
}

void SetInputBuffer(uint8_t slot, uint8_t* buffer, uint16_t size) {
  if (slot < 1 || slot > MergeOrder) return;
  Slots[slot].Buffer = buffer;
  Slots[slot].Size = buffer == nullptr ? 0 : size;
  MarkEmpty(Slots[slot]);
}

ShortString RunFileName(uint16_t run) {
  ShortString name = MakeShort(WorkFilePrefix.View(), MaxPrefixLength);
  AppendShort(name, LongToStr(run).View());
  return name;
}

ShortString RunFilePath(const ShortString& name) {
  ShortString path = MakeShort(Sort.WorkDirectory.View(), MaxFileNameLength);
  AppendShort(path, name.View(), MaxFileNameLength);
  return path;
}

void CreateRunFile(RunFile& file, uint16_t run, int64_t expectedSize) {
  file.Position = 0;
  file.Size = 0;
  file.RunNumber = run;
  file.EmsHandle = EmsNoHandle;
  file.Records = 0;
  // Binding closes a file left open by a run that failed; its result and any stale one
  // are discarded, or the create would not act.
  BindFile(file.Disk, RunFilePath(RunFileName(run)));
  IoResult();
  int64_t pages = expectedSize <= 0 ? 0 : (expectedSize + EmsPageBytes - 1) / EmsPageBytes;
  // The number is recorded before the file exists, so that no moment has a file that
  // an interruption would leave behind.
  SetNumberedRange(FirstLiveRun, run);
  if (pages <= 0xFFFF && EmsTakes(pages)) CreateEmsFile(file, run, expectedSize, static_cast<uint16_t>(pages));
  else CreateDiskFile(file);
  OutputPosition = 0;
}

void PutRunRecord(RunFile& file, const uint8_t* record) {
  uint16_t size = Sort.RecordSize;
  if (size != OutputUsableFor) {
    OutputUsable = WholeRecords(OutputBuffer, OutputBufferSize);
    OutputUsableFor = size;
  }
  uint16_t usable = OutputUsable;
  if (usable == 0) {
    if (WriteToFile(file, record, size)) ++file.Records;
    return;
  }
  if (OutputPosition + size > usable) {
    // A failed flush keeps the buffer as it is and drops this record.
    if (!WriteToFile(file, OutputBuffer, OutputPosition)) return;
    OutputPosition = 0;
  }
  std::memcpy(OutputBuffer + OutputPosition, record, size);
  OutputPosition = static_cast<uint16_t>(OutputPosition + size);
  ++file.Records;
}

void FinishRunFile(RunFile& file) {
  RunRecords[file.RunNumber] = file.Records;
  bool written = true;
  if (OutputPosition > 0) {
    written = WriteToFile(file, OutputBuffer, OutputPosition);
    if (written) OutputPosition = 0;
  }
  if (IsEmsResident(file)) {
    uint16_t entry = FindEmsFileEntry(file.RunNumber);
    if (entry != 0) SetEmsFileSize(entry, static_cast<int32_t>(file.Size));
    return;
  }
  if (file.Mode != RunFileOpen) return; // never created: status 2 is already set
  CloseFile(file.Disk);
  file.Mode = RunFileClosed;
  if (IoResult() != 0 && written) FailSort(SortIoError);
}

int64_t OpenRunGroup(RunFile* files, uint16_t first, uint16_t last) {
  if (last < first) return 0;
  uint32_t count = static_cast<uint32_t>(last - first) + 1;
  if (count > MergeOrder) count = MergeOrder;
  int64_t total = 0;
  for (uint32_t i = 1; i <= count; ++i) {
    RunFile& file = files[i];
    uint16_t run = static_cast<uint16_t>(first + i - 1);
    file.Position = 0;
    file.Size = 0;
    file.RunNumber = run;
    file.EmsHandle = EmsNoHandle;
    file.Records = 0;
    file.Expected = RunRecords[run];
    // The name is bound for both kinds, so that no name of an earlier group lingers.
    BindFile(file.Disk, RunFilePath(RunFileName(run)));
    uint16_t entry = EmsActive ? FindEmsFileEntry(run) : 0;
    uint16_t entryRun = 0;
    uint16_t handle = EmsNoHandle;
    int32_t entrySize = 0;
    if (entry != 0 && EmsFileEntryAt(entry, entryRun, handle, entrySize)) {
      file.Mode = RunFileInEms;
      file.EmsHandle = handle;
      file.Size = entrySize;
    } else {
      file.Mode = RunFileClosed;
      IoResult(); // a stale result would keep the open from acting
      OpenFile(file.Disk, 1, true, FileOwner::WorkFile);
      if (IoResult() != 0) {
        FailSort(SortIoError);
      } else {
        file.Mode = RunFileOpen;
        int64_t length = FileSizeOf(file.Disk);
        if (IoResult() != 0 || length < 0) FailSort(SortIoError);
        else file.Size = length;
      }
    }
    total += file.Size;
    MarkEmpty(Slots[i]);
  }
  return total;
}

bool GetRunRecord(uint8_t* record, RunFile& file, uint8_t slot) {
  uint16_t size = Sort.RecordSize;
  InputSlot& in = slot >= 1 && slot <= MergeOrder ? Slots[slot] : NoSlot;
  // The next record is in the buffer: the common case. An empty or missing buffer
  // never passes this test (its fill is its position).
  if (size != 0 && in.Position + size <= in.Fill) {
    std::memcpy(record, in.Buffer + in.Position, size);
    in.Position = static_cast<uint16_t>(in.Position + size);
    return CountedRecord(file);
  }
  uint16_t usable = WholeRecords(in.Buffer, in.Size);
  if (usable == 0) {
    if (AtEnd(file)) return CountedEnd(file);
    int32_t got = ReadFromFile(file, record, size);
    if (got < 0) return false;
    return (got == size || LostBytes(file)) && CountedRecord(file);
  }
  if (in.Position + size > in.Fill) {
    if (AtEnd(file)) return CountedEnd(file); // the slot stays: later calls answer false too
    int32_t got = ReadFromFile(file, in.Buffer, usable);
    if (got < 0) return false;
    if (got == 0 || got % size != 0) return LostBytes(file);
    in.Fill = static_cast<uint16_t>(got);
    in.Position = 0;
  }
  std::memcpy(record, in.Buffer + in.Position, size);
  in.Position = static_cast<uint16_t>(in.Position + size);
  return CountedRecord(file);
}

void CloseRunGroup(RunFile* files, uint16_t first, uint16_t last) {
  if (last < first) return;
  uint32_t count = static_cast<uint32_t>(last - first) + 1;
  if (count > MergeOrder) count = MergeOrder;
  for (uint32_t i = 1; i <= count; ++i) {
    RunFile& file = files[i];
    if (IsEmsResident(file)) continue;
    if (file.Disk.Mode != FileMode::Closed) CloseFile(file.Disk);
    IoResult();
    EraseFile(file.Disk, FileOwner::WorkFile);
    IoResult();
    file.Mode = RunFileClosed;
  }
  // Groups are merged oldest first: every run up to this group's last is consumed.
  if (static_cast<uint32_t>(last) + 1 > FirstLiveRun) FirstLiveRun = static_cast<uint16_t>(last + 1);
  SetNumberedRange(FirstLiveRun, Sort.RunCount);
}

void StartWorkFiles() {
  FirstLiveRun = 1;
  RecordWorkFiles(Sort.WorkDirectory, MakeShort(WorkFilePrefix.View(), MaxPrefixLength));
}

void DeleteLeftoverRunFiles() {
  RunFile* open[] = {&RunOutputFile, &MergeInputFiles[1], &MergeInputFiles[2], &MergeInputFiles[3],
                     &MergeInputFiles[4], &MergeInputFiles[5]};
  for (RunFile* file : open) {
    if (file->Disk.Mode != FileMode::Closed) CloseFile(file->Disk);
    file->Mode = RunFileClosed;
  }
  IoResult();
  for (uint32_t run = FirstLiveRun; run <= Sort.RunCount; ++run) {
    if (EmsActive && FindEmsFileEntry(static_cast<uint16_t>(run)) != 0) continue;
    ShortString path = RunFilePath(RunFileName(static_cast<uint16_t>(run)));
    if (IsProtectedName(path)) continue;  // the caller's file, never made by the sort
    DosFile f;
    BindFile(f, path);
    EraseFile(f, FileOwner::WorkFile);  // a number whose file was refused is another's
    IoResult();
  }
  ForgetNumberedFiles();
}
