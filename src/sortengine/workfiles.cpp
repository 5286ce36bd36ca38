// Work files: the names of run files, the choice between EMS and disk for each new one,
// and the transfer of whole records through the one output buffer and the five input
// buffers. The buffers' memory belongs to the sort's set-up; this module keeps only
// their positions.
//
// Both kinds keep their own position and size in the RunFile: an EMS-resident file
// needs them anyway, and for a disk file they answer "at its end?" without asking the
// host for every record (the size comes from the system once, when the file is opened).
//
// Every step on a work file reads its result with CombinedIoResult: a critical error the
// trap recorded for it (a disk that failed, or is write-protected) is the step's and the
// sort's, taken with it, never left to pass for a failure of whatever the caller does
// next (reading its next input line, writing an output line).
#include "sortengine/workfiles.h"

#include <cassert>
#include <cstring>

#include "dossupport/criterr.h"
#include "dossupport/textfmt.h"
#include "platform/ownfiles.h"
#include "sortengine/emsaccess.h"
#include "sortengine/enginestate.h"
#include "sortengine/settings.h"
#include "sortengine/sortapi.h"  // WorkFilesFitIn, a part of the caller's contract

namespace {

constexpr uint32_t FrameBytes = EmsWindows * EmsPageBytes; // the windows, back to back

inline RunBuffers& Buffers() { return Sorter.Buffers; }

// Input slot `slot` of the five, 1..5: the merge asks only for those. A build without
// assertions reads any other through slot 0, which never has a buffer: its records one
// by one, never past the five.
inline InputSlot& InputOf(uint8_t slot) {
  assert(slot >= 1 && slot <= MergeOrder);
  return Buffers().Inputs[slot <= MergeOrder ? slot : 0];
}

// A run number the sort can give: 1 to the last (looked at by assertions only).
[[maybe_unused]] inline bool ValidRun(uint32_t run) { return run >= 1 && run <= MaxRunNumber; }

// The bytes of a buffer that whole records can use: a buffer shorter than one record
// counts as none, so a record is never copied past a buffer's end.
inline uint16_t WholeRecords(const uint8_t* buffer, uint16_t size) {
  if (buffer == nullptr || Sorter.RecordSize == 0) return 0;
  return static_cast<uint16_t>(size - size % Sorter.RecordSize);
}

inline bool IsEmsResident(const RunFile& file) { return Sorter.Ems.Active && file.Mode == RunFileInEms; }

// Whether run `run`'s file has its whole name in the work directory: a name cut to fit
// a DOS path would be another file's, and no such file is made.
bool RunNameFits(uint16_t run) {
  return Sorter.WorkDirectory.Length + RunFileName(run).Length <= MaxFileNameLength;
}

inline bool AtEnd(const RunFile& file) { return file.Position >= file.Size; }

inline void MarkEmpty(InputSlot& slot) { slot.Fill = slot.Position = slot.Size; }

// Moves `count` bytes between the caller's memory and an EMS-resident file at its
// position: from `source` into the file when it is given, else out of the file into
// `target`. The frame shows 64 KB from the offset inside the first page on, and a
// buffer at an offset near the end of a page can reach further than that, so the
// transfer goes in pieces that each fit the frame. A file whose allocation failed has
// no handle: its transfers are skipped (the sort has already failed with status 4).
void EmsTransfer(RunFile& file, uint8_t* target, const uint8_t* source, uint32_t count) {
  assert(file.EmsHandle != EmsNoHandle || Sorter.Status != SortOk);
  if (file.EmsHandle == EmsNoHandle) return;
  int64_t position = file.Position;
  while (count > 0) {
    int64_t page = position / EmsPageBytes;
    uint16_t offset = static_cast<uint16_t>(position % EmsPageBytes);
    uint32_t piece = FrameBytes - offset;
    if (piece > count) piece = count;
    uint8_t* window = nullptr;
    if (page <= MaxLogicalPage) window = EmsMapForTransfer(file.EmsHandle, static_cast<uint16_t>(page), offset, piece);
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
  if (CombinedIoResult() != 0 || done != count) {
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
  if (CombinedIoResult() != 0) {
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
  return Sorter.Ems.Active && EmsFileCount() < MaxEmsFiles && pages >= 1 && pages <= EmsFreePages();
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
  if (!RunNameFits(file.RunNumber)) {
    FailSort(SortIoError);
    file.Mode = RunFileClosed;
    return;
  }
  CreateFile(file.Disk, 1, FileOwner::WorkFile);
  if (CombinedIoResult() != 0) {
    FailSort(SortIoError);
    file.Mode = RunFileClosed;
    return;
  }
  file.Mode = RunFileOpen;
}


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

// ---- compact record forms --------------------------------------------------------------
//
// With a declared packing a run file is a stream of entries, each the length of a
// record's form (one byte, or two low byte first) and the form itself. An entry is
// never longer than a record, so a run's bytes stay within the size planned for it
// (which decides, as for whole records, whether it goes to EMS). Entries run across
// the buffers' ends: the output buffer always goes out full, and an input buffer is
// refilled behind the part of an entry it still holds.

inline uint16_t FormLength(const uint8_t* entry) {
  return Sorter.FormLengthBytes == 1 ? entry[0] : static_cast<uint16_t>(entry[0] | entry[1] << 8);
}

inline void PutFormLength(uint8_t* entry, uint16_t length) {
  entry[0] = static_cast<uint8_t>(length);
  if (Sorter.FormLengthBytes == 2) entry[1] = static_cast<uint8_t>(length >> 8);
}

// Appends the entry that starts `entry` (its length, then its form: `total` bytes) to
// the file through the output buffer.
void PlaceEntry(RunFile& file, const uint8_t* entry, uint16_t total) {
  RunBuffers& b = Buffers();
  if (b.Output == nullptr) {
    if (WriteToFile(file, entry, total)) ++file.Records;
    return;
  }
  // The buffer is filled to its end and written out; the rest of the entry starts it
  // anew. A failed write drops this record and leaves the buffer as it was.
  uint16_t room = static_cast<uint16_t>(b.OutputSize - b.OutputPosition);
  uint16_t first = total < room ? total : room;
  std::memcpy(b.Output + b.OutputPosition, entry, first);
  if (first < total) {
    if (!WriteToFile(file, b.Output, b.OutputSize)) return;
    std::memcpy(b.Output, entry + first, total - first);
    b.OutputPosition = static_cast<uint16_t>(total - first);
  } else {
    b.OutputPosition = static_cast<uint16_t>(b.OutputPosition + total);
  }
  ++file.Records;
}

void PutRecordForm(RunFile& file, const uint8_t* record) {
  RunBuffers& b = Buffers();
  uint16_t lengthBytes = Sorter.FormLengthBytes;
  uint16_t room = b.Output != nullptr ? static_cast<uint16_t>(b.OutputSize - b.OutputPosition) : 0;
  // Where the largest entry fits, the form is made in the buffer itself.
  if (room >= Sorter.RecordSize) {
    uint8_t* entry = b.Output + b.OutputPosition;
    uint16_t length = Sorter.Pack(record, entry + lengthBytes);
    PutFormLength(entry, length);
    b.OutputPosition = static_cast<uint16_t>(b.OutputPosition + lengthBytes + length);
    ++file.Records;
    return;
  }
  // Else it is made in Scratch.EntryScratch, which a whole entry fits.
  uint8_t* entry = Scratch.EntryScratch;
  uint16_t length = Sorter.Pack(record, entry + lengthBytes);
  PutFormLength(entry, length);
  PlaceEntry(file, entry, static_cast<uint16_t>(lengthBytes + length));
}

// Reads exactly `count` bytes of the file into `bytes`; false at its end or on a failure.
bool ReadExactly(RunFile& file, uint8_t* bytes, uint16_t count) {
  if (count == 0) return true;
  int32_t got = ReadFromFile(file, bytes, count);
  return got == count || (got >= 0 && LostBytes(file));
}

// Moves what the buffer still holds to its start and fills the rest from the file.
// False when the file has nothing more, or on a failure.
bool RefillBehind(RunFile& file, InputSlot& in) {
  if (AtEnd(file)) return false;
  uint16_t kept = static_cast<uint16_t>(in.Fill - in.Position);
  std::memmove(in.Buffer, in.Buffer + in.Position, kept);
  int32_t got = ReadFromFile(file, in.Buffer + kept, static_cast<uint16_t>(in.Size - kept));
  if (got < 0) return false;
  in.Fill = static_cast<uint16_t>(kept + got);
  in.Position = 0;
  return got > 0;
}

// The next entry's form: where it lies and its length; false at the file's end or on a
// failure. A form in the slot's input buffer stays there until the slot's next read;
// one read by itself (no buffer) lies in Scratch.EntryScratch, until any next read.
bool GetEntryForm(const uint8_t*& form, uint16_t& formLength, RunFile& file, InputSlot& in) {
  uint16_t lengthBytes = Sorter.FormLengthBytes;
  uint16_t largest = static_cast<uint16_t>(Sorter.RecordSize - lengthBytes);
  if (in.Buffer == nullptr || in.Size < Sorter.RecordSize) {
    // Too little memory for buffers: each entry is read by itself.
    uint8_t* entry = Scratch.EntryScratch;
    if (AtEnd(file)) return CountedEnd(file);
    if (!ReadExactly(file, entry, lengthBytes)) return false;
    uint16_t length = FormLength(entry);
    if (length > largest) return LostBytes(file);
    if (!ReadExactly(file, entry + lengthBytes, length)) return false;
    form = entry + lengthBytes;
    formLength = length;
    return CountedRecord(file);
  }
  uint16_t held = static_cast<uint16_t>(in.Fill - in.Position);
  if (held < lengthBytes || held < lengthBytes + FormLength(in.Buffer + in.Position)) {
    if (!RefillBehind(file, in)) {
      if (Sorter.Status != SortOk) return false;
      // The file has ended: on an entry's boundary, or inside one (bytes lost).
      return held == 0 ? CountedEnd(file) : LostBytes(file);
    }
    held = static_cast<uint16_t>(in.Fill - in.Position);
    if (held < lengthBytes || held < lengthBytes + FormLength(in.Buffer + in.Position)) return LostBytes(file);
  }
  const uint8_t* entry = in.Buffer + in.Position;
  uint16_t length = FormLength(entry);
  if (length > largest) return LostBytes(file);
  form = entry + lengthBytes;
  formLength = length;
  in.Position = static_cast<uint16_t>(in.Position + lengthBytes + length);
  return CountedRecord(file);
}

bool GetRecordForm(uint8_t* record, RunFile& file, InputSlot& in) {
  const uint8_t* form = nullptr;
  uint16_t length = 0;
  if (!GetEntryForm(form, length, file, in)) return false;
  Sorter.Unpack(form, length, record);
  return true;
}

}  // namespace

void SetOutputBuffer(uint8_t* buffer, uint16_t size) {
  RunBuffers& b = Buffers();
  b.Output = buffer;
  b.OutputSize = buffer == nullptr ? 0 : size;
  b.OutputPosition = 0;
  b.OutputUsableFor = 0;
}

void SetInputBuffer(uint8_t slot, uint8_t* buffer, uint16_t size) {
  assert(slot >= 1 && slot <= MergeOrder);
  if (slot < 1 || slot > MergeOrder) return;  // slot 0 keeps no buffer (InputOf)
  InputSlot& in = Buffers().Inputs[slot];
  in.Buffer = buffer;
  in.Size = buffer == nullptr ? 0 : size;
  MarkEmpty(in);
}

ShortString RunFileName(uint16_t run) {
  ShortString name = MakeShort(Engine.WorkFilePrefix.View(), MaxPrefixLength);
  AppendShort(name, LongToStr(run).View());
  return name;
}

bool WorkFilesFitIn(const ShortString& WorkDir) {
  if (WorkDir.Length > MaxFileNameLength) return false;
  char last = WorkDir.Empty() ? '\\' : WorkDir.Chars[WorkDir.Length - 1];
  uint32_t separator = last == '\\' || last == '/' ? 0 : 1;
  return WorkDir.Length + separator + RunFileName(1).Length <= MaxFileNameLength;
}

ShortString RunFilePath(const ShortString& name) {
  ShortString path = MakeShort(Sorter.WorkDirectory.View(), MaxFileNameLength);
  AppendShort(path, name.View(), MaxFileNameLength);
  return path;
}

namespace {

// A run file at its start, about to hold or give run `run`: nothing read or written,
// no expanded memory.
void StartRunFile(RunFile& file, uint16_t run) {
  assert(ValidRun(run));
  file.Position = 0;
  file.Size = 0;
  file.RunNumber = run;
  file.EmsHandle = EmsNoHandle;
  file.Records = 0;
}

}  // namespace

void CreateRunFile(RunFile& file, uint16_t run, int64_t expectedSize) {
  StartRunFile(file, run);
  // Binding closes a file left open by a run that failed; its result and any stale one
  // are discarded, or the create would not act.
  BindFile(file.Disk, RunFilePath(RunFileName(run)));
  DiscardIoResult();
  int64_t pages = expectedSize <= 0 ? 0 : (expectedSize + EmsPageBytes - 1) / EmsPageBytes;
  // The number is recorded before the file exists, so that no moment has a file that
  // an interruption would leave behind.
  Scratch.RunFileGone[run] = false;
  SetNumberedRange(Buffers().FirstLiveRun, run);
  if (pages <= MaxLogicalPage && EmsTakes(pages)) CreateEmsFile(file, run, expectedSize, static_cast<uint16_t>(pages));
  else CreateDiskFile(file);
  Buffers().OutputPosition = 0;
}

void PutRunRecord(RunFile& file, const uint8_t* record) {
  if (Sorter.Pack != nullptr) {
    PutRecordForm(file, record);
    return;
  }
  uint16_t size = Sorter.RecordSize;
  RunBuffers& b = Buffers();
  if (size != b.OutputUsableFor) {
    // Figured once for the record size rather than with a division at every record.
    b.OutputUsable = WholeRecords(b.Output, b.OutputSize);
    b.OutputUsableFor = size;
  }
  uint16_t usable = b.OutputUsable;
  if (usable == 0) {
    if (WriteToFile(file, record, size)) ++file.Records;
    return;
  }
  if (b.OutputPosition + size > usable) {
    // A failed flush keeps the buffer as it is and drops this record.
    if (!WriteToFile(file, b.Output, b.OutputPosition)) return;
    b.OutputPosition = 0;
  }
  std::memcpy(b.Output + b.OutputPosition, record, size);
  b.OutputPosition = static_cast<uint16_t>(b.OutputPosition + size);
  ++file.Records;
}

void FinishRunFile(RunFile& file) {
  assert(ValidRun(file.RunNumber));
  Scratch.RunRecords[file.RunNumber] = file.Records;
  bool written = true;
  RunBuffers& b = Buffers();
  if (b.OutputPosition > 0) {
    written = WriteToFile(file, b.Output, b.OutputPosition);
    if (written) b.OutputPosition = 0;
  }
  if (IsEmsResident(file)) {
    uint16_t entry = FindEmsFileEntry(file.RunNumber);
    if (entry != 0) SetEmsFileSize(entry, static_cast<int32_t>(file.Size));
    return;
  }
  if (file.Mode != RunFileOpen) return; // never created: status 2 is already set
  // The file as it was made, from its own handle: what its name must lead to later.
  FileStamp stamp;
  if (!StampOfHandle(file.Disk.Handle, file.Disk.Name, stamp) || CombinedIoResult() != 0) {
    FailSort(SortIoError);
    written = false;
  }
  Scratch.RunFileMarks[file.RunNumber] = RunFileMark{stamp.Volume, stamp.Serial, file.Size};
  CloseFile(file.Disk);
  file.Mode = RunFileClosed;
  if (CombinedIoResult() != 0 && written) FailSort(SortIoError);
}

int64_t OpenRunInSlot(RunFile& file, uint8_t slot, uint16_t run) {
  // Runs the sort has numbered: each has its entries in Scratch.
  StartRunFile(file, run);
  file.Expected = Scratch.RunRecords[run];
  // The name is bound for both kinds, so that no name of an earlier group lingers.
  BindFile(file.Disk, RunFilePath(RunFileName(run)));
  uint16_t entry = Sorter.Ems.Active ? FindEmsFileEntry(run) : 0;
  uint16_t entryRun = 0;
  uint16_t handle = EmsNoHandle;
  int32_t entrySize = 0;
  if (entry != 0 && EmsFileEntryAt(entry, entryRun, handle, entrySize)) {
    file.Mode = RunFileInEms;
    file.EmsHandle = handle;
    file.Size = entrySize;
  } else {
    file.Mode = RunFileClosed;
    DiscardIoResult(); // a stale result would keep the open from acting
    OpenFile(file.Disk, 1, true, FileOwner::WorkFile);
    if (CombinedIoResult() != 0) {
      FailSort(SortIoError);
    } else {
      file.Mode = RunFileOpen;
      // Only the file the run was finished in, as long as it was written: another
      // under its name (moved there since) has records of another run, or none.
      FileStamp stamp;
      const RunFileMark& made = Scratch.RunFileMarks[run];
      if (!StampOfHandle(file.Disk.Handle, file.Disk.Name, stamp) || CombinedIoResult() != 0 ||
          stamp.Volume != made.Volume || stamp.Serial != made.Serial || stamp.Size != made.Bytes)
        FailSort(SortIoError);
      else file.Size = stamp.Size;
    }
  }
  MarkEmpty(InputOf(slot));
  return file.Size;
}

int64_t OpenRunGroup(RunFile* files, uint16_t first, uint16_t last) {
  if (last < first) return 0;
  assert(ValidRun(first) && ValidRun(last));
  uint32_t count = static_cast<uint32_t>(last - first) + 1;
  if (count > MergeOrder) count = MergeOrder;
  int64_t total = 0;
  for (uint32_t i = 1; i <= count; ++i)
    total += OpenRunInSlot(files[i], static_cast<uint8_t>(i), static_cast<uint16_t>(first + i - 1));
  return total;
}

bool GetRunRecord(uint8_t* record, RunFile& file, uint8_t slot) {
  uint16_t size = Sorter.RecordSize;
  InputSlot& in = InputOf(slot);
  if (Sorter.Unpack != nullptr) return GetRecordForm(record, file, in);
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

bool GetRunForm(const uint8_t*& form, uint16_t& length, RunFile& file, uint8_t slot) {
  return GetEntryForm(form, length, file, InputOf(slot));
}

void PutRunForm(RunFile& file, const uint8_t* form, uint16_t length) {
  RunBuffers& b = Buffers();
  uint16_t lengthBytes = Sorter.FormLengthBytes;
  uint16_t total = static_cast<uint16_t>(lengthBytes + length);
  if (b.Output != nullptr && b.OutputSize - b.OutputPosition >= total) {
    uint8_t* entry = b.Output + b.OutputPosition;
    PutFormLength(entry, length);
    std::memcpy(entry + lengthBytes, form, length);
    b.OutputPosition = static_cast<uint16_t>(b.OutputPosition + total);
    ++file.Records;
    return;
  }
  uint8_t* entry = Scratch.EntryScratch;
  PutFormLength(entry, length);
  std::memmove(entry + lengthBytes, form, length);
  PlaceEntry(file, entry, total);
}

void CloseRunInSlot(RunFile& file) {
  uint16_t run = file.RunNumber;
  assert(ValidRun(run));
  if (IsEmsResident(file)) {
    Scratch.RunFileGone[run] = true;  // no disk file to delete
    return;
  }
  if (file.Disk.Mode != FileMode::Closed) CloseFile(file.Disk);
  DiscardIoResult();
  EraseFile(file.Disk, FileOwner::WorkFile);
  uint16_t erased = CombinedIoResult();
  // A file that could not be deleted stays among the live ones, to be tried again at
  // the end of the sort (and at the end of the program).
  Scratch.RunFileGone[run] = erased == 0 || erased == DosFileNotFound;
  file.Mode = RunFileClosed;
}

void ForgetConsumedRuns() {
  // The live ones start at the oldest run whose file may still exist: a file that
  // could not be deleted holds them there from then on, whatever later groups delete.
  RunBuffers& b = Buffers();
  while (b.FirstLiveRun <= Sorter.RunCount && Scratch.RunFileGone[b.FirstLiveRun]) ++b.FirstLiveRun;
  SetNumberedRange(b.FirstLiveRun, Sorter.RunCount);
}

void CloseRunGroup(RunFile* files, uint16_t first, uint16_t last) {
  if (last < first) return;
  uint32_t count = static_cast<uint32_t>(last - first) + 1;
  if (count > MergeOrder) count = MergeOrder;
  for (uint32_t i = 1; i <= count; ++i) CloseRunInSlot(files[i]);
  ForgetConsumedRuns();
}

void MarkRunWithoutFile(uint16_t run) {
  assert(ValidRun(run));
  Scratch.RunFileGone[run] = true;
}

void StartWorkFiles() {
  Buffers().FirstLiveRun = 1;
  if (!RunNameFits(1)) ForgetNumberedFiles();
  else RecordWorkFiles(Sorter.WorkDirectory, MakeShort(Engine.WorkFilePrefix.View(), MaxPrefixLength));
}

void DeleteLeftoverRunFiles() {
  RunFile* open[] = {&Sorter.RunOutputFile,     &Sorter.MergeInputFiles[1], &Sorter.MergeInputFiles[2],
                     &Sorter.MergeInputFiles[3], &Sorter.MergeInputFiles[4], &Sorter.MergeInputFiles[5]};
  for (RunFile* file : open) {
    if (file->Disk.Mode != FileMode::Closed) CloseFile(file->Disk);
    file->Mode = RunFileClosed;
  }
  DiscardIoResult();
  for (uint32_t run = Buffers().FirstLiveRun; run <= Sorter.RunCount; ++run) {
    if (Sorter.Ems.Active && FindEmsFileEntry(static_cast<uint16_t>(run)) != 0) continue;
    if (Scratch.RunFileGone[run]) continue;  // deleted, or a chain of others' files
    // A run whose name does not fit was never made, and its cut name is another file's.
    if (!RunNameFits(static_cast<uint16_t>(run))) continue;
    ShortString path = RunFilePath(RunFileName(static_cast<uint16_t>(run)));
    if (IsProtectedName(path)) continue;  // the caller's file, never made by the sort
    DosFile f;
    BindFile(f, path);
    EraseFile(f, FileOwner::WorkFile);  // a number whose file was refused is another's
    DiscardIoResult();
  }
  ForgetNumberedFiles();
}
