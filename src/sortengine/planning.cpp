// Resource planning: the memory split of a sort, and a replay of the merge schedule on
// a table of run sizes that finds the peak disk space the work files reach.
#include "sortengine/planning.h"

#include <cassert>
#include <cstring>

#include "sortengine/emsaccess.h"
#include "sortengine/enginestate.h"
#include "sortengine/largeblocks.h"
#include "sortengine/limits.h"
#include "sortengine/settings.h"
#include "sortengine/sortapi.h"  // PlanSort and the count, a part of the caller's contract

namespace {

// Run sizes of the replay table, 1-based; the table may start at any byte.
uint16_t RunSizeAt(HeapPtr table, int64_t i) {
  uint16_t value;
  std::memcpy(&value, HeapBytes(table + static_cast<HeapPtr>(2 * (i - 1))), sizeof value);
  return value;
}

void SetRunSize(HeapPtr table, int64_t i, uint16_t value) {
  std::memcpy(HeapBytes(table + static_cast<HeapPtr>(2 * (i - 1))), &value, sizeof value);
}

int64_t Smaller(int64_t a, int64_t b) { return a < b ? a : b; }

// a * b, or INT64_MAX when that does not fit.
uint64_t SaturatingProduct(uint64_t a, uint64_t b) {
  if (a != 0 && b > static_cast<uint64_t>(INT64_MAX) / a) return static_cast<uint64_t>(INT64_MAX);
  return a * b;
}

}  // namespace

namespace {

// The memory a plan has for its table and buffers: what the heap gives, capped, less
// the two work records, the fixed reserve and (with EMS) the table of EMS files.
// Signed 64-bit: a negative cap must not wrap into a large figure.
int64_t MemoryLeftFor(uint16_t RecordSize, bool withEms, int32_t& memory) {
  memory = LargestFreeBlock();
  if (memory > Engine.SortMemoryCap) memory = Engine.SortMemoryCap;
  int64_t left = static_cast<int64_t>(memory) - 2 * static_cast<int64_t>(RecordSize) - FixedReserve;
  if (withEms) left -= EmsFileTableBytes;
  return left;
}

// Each question is asked only when the one before it was answered yes.
bool EmsWillBeUsed() { return Engine.UseEms != 0 && EmsDriverPresent() && EmsFreePages() != 0; }

// The split of an external sort's memory `left`: one fourteenth to the output buffer
// (none when that is shorter than a record), the rest to the table.
void ExternalSplit(int64_t left, uint16_t RecordSize, int64_t& output, int64_t& slots) {
  output = left / OutputShare;
  if (output > LargestBuffer) {
    output = LargestBuffer;
  } else if (output < RecordSize) {
    output = 0;  // a buffer shorter than one record is not kept
  }
  slots = Smaller((left - output) / (RecordSize + SlotPointerBytes), MaxTableSlots);
}

// ---- the caller's count of what its records take on work files ---------------------------
//
// The count is Engine.Count; the bytes of run r (r from 1) on a work file are
// Scratch.CountedRunBytes[r].

bool CountFits(int64_t records, uint16_t RecordSize, uint16_t MaxRecords) {
  const RecordCount& c = Engine.Count;
  return c.RecordSize == RecordSize && c.RecordsPerRun == MaxRecords && c.Records == records && !c.Spoilt &&
         records > 0;
}

// The peak bytes the sort's disk work files hold at once, for runs of the counted
// bytes: the runs written one after the other, then each intermediate merge's output
// beside its inputs until the merge ends and they go. A file goes to EMS as the sort
// sends it there: while the manager has its pages and the EMS table room, an initial
// run asking for a full table's records, a merge's output for its inputs' bytes.
// Pages stay taken until the sort ends. -1 when the run numbers would not suffice.
int64_t CountedPeak(bool withEms, uint16_t MaxRecords, uint16_t RecordSize, uint16_t& EmsPages) {
  EmsPages = 0;
  uint32_t runs = Engine.Count.Runs;
  assert(runs <= MaxRunNumber);  // CountRecords spoils a count of more
  // The replay of the run files as the sort makes them: their bytes, whether each is in
  // EMS; the initial runs first, then each merge's output. [r], r from 1.
  ReplayedFile* const replayed = Scratch.Replayed;
  // A single run stays in the table: no work file is written.
  if (runs <= 1) return 0;
  int64_t freePages = withEms ? EmsFreePages() : 0;
  int64_t pages = 0;
  uint32_t emsFiles = 0;
  auto place = [&](uint32_t r, int64_t expected) {
    int64_t need = (expected + int64_t{EmsPageBytes} - 1) / int64_t{EmsPageBytes};
    bool ems = withEms && emsFiles < MaxEmsFiles && need >= 1 && need <= MaxLogicalPage && pages + need <= freePages;
    if (ems) {
      pages += need;
      ++emsFiles;
    }
    replayed[r].InEms = ems;
  };
  int64_t disk = 0;
  for (uint32_t r = 1; r <= runs; ++r) {
    replayed[r].Bytes = Scratch.CountedRunBytes[r];
    place(r, int64_t{MaxRecords} * RecordSize);
    if (!replayed[r].InEms) disk += replayed[r].Bytes;
  }
  int64_t peak = disk;
  uint32_t waiting = runs;
  uint32_t first = 1;
  uint32_t last = runs;
  while (waiting > MergeOrder) {
    if (last >= MaxRunNumber) return -1;
    ++last;
    int64_t bytes = 0;
    for (uint32_t r = first; r < first + MergeOrder; ++r) bytes += replayed[r].Bytes;
    replayed[last].Bytes = bytes;
    place(last, bytes);
    if (!replayed[last].InEms) disk += bytes;
    if (disk > peak) peak = disk;
    for (uint32_t r = first; r < first + MergeOrder; ++r)
      if (!replayed[r].InEms) disk -= replayed[r].Bytes;
    first += MergeOrder;
    waiting -= MergeOrder - 1;
  }
  EmsPages = static_cast<uint16_t>(pages);
  return peak;
}

}  // namespace

void StartRecordCount(uint16_t RecordSize) {
  RecordCount& count = Engine.Count;
  count.RecordSize = RecordSize;
  count.Records = 0;
  count.Runs = 0;
  count.Spoilt = false;
  int32_t memory;
  int64_t output = 0;
  int64_t slots = 0;
  int64_t left = MemoryLeftFor(RecordSize, EmsWillBeUsed(), memory);
  if (left > 0) ExternalSplit(left, RecordSize, output, slots);
  count.RecordsPerRun = static_cast<uint16_t>(slots);
  if (slots == 0) count.Spoilt = true;
}

uint32_t RecordsToRunEnd() {
  const RecordCount& count = Engine.Count;
  if (count.RecordSize == 0 || count.Spoilt) return UINT32_MAX;
  return count.RecordsPerRun - static_cast<uint32_t>(count.Records % count.RecordsPerRun);
}

void CountRecords(uint32_t records, int64_t formBytes) {
  RecordCount& count = Engine.Count;
  if (count.RecordSize == 0 || count.Spoilt || records == 0) return;
  if (records > RecordsToRunEnd()) {
    count.Spoilt = true;
    return;
  }
  if (count.Records % count.RecordsPerRun == 0) {
    if (count.Runs >= MaxRunNumber) {
      count.Spoilt = true;
      return;
    }
    Scratch.CountedRunBytes[++count.Runs] = 0;
  }
  // On a work file a record is its form after its length, or the whole record.
  uint16_t lengthBytes = FormLengthBytesFor(count.RecordSize);
  int64_t bytes = lengthBytes > 0 ? formBytes + int64_t{records} * lengthBytes : int64_t{records} * count.RecordSize;
  Scratch.CountedRunBytes[count.Runs] += bytes;
  count.Records += records;
}

uint8_t PlanSort(int32_t N, uint16_t RecordSize, SortPlan& plan) {
  plan = SortPlan{};
  int64_t records = N > 0 ? N : 0;
  bool withEms = EmsWillBeUsed();
  int32_t memory;
  int64_t left = MemoryLeftFor(RecordSize, withEms, memory);
  plan.MemoryAvailable = memory;
  if (left <= 0) return SortNoMemory;

  // All records with their pointers, and a record more for each merge head.
  int64_t need = SlotPointerBytes * records + (records + MergeOrder) * RecordSize;
  // No records at all plan as an empty in-core sort: zero runs, nothing to divide by.
  if (records == 0 || (need < left && records < InCoreRecordBound)) {
    plan.InCore = true;
    plan.MaxRecordsInMemory = static_cast<uint16_t>(records);
    plan.InputBufferBytes = 0;
    int64_t spare = left - need;
    plan.OutputBufferBytes = static_cast<uint16_t>(spare < 0 ? 0 : Smaller(spare, LargestBuffer));
  } else {
    int64_t output;
    int64_t slots;
    ExternalSplit(left, RecordSize, output, slots);
    // Not even one record fits beside the buffers, or the runs of tables this small and
    // their merges need more run numbers than there are: such a sort cannot run.
    if (slots == 0 || RunNumbersNeeded(records, static_cast<uint16_t>(slots)) > MaxRunNumber) {
      plan = SortPlan{};
      plan.MemoryAvailable = memory;
      return SortNoMemory;
    }
    plan.InCore = false;
    plan.OutputBufferBytes = static_cast<uint16_t>(output);
    plan.MaxRecordsInMemory = static_cast<uint16_t>(slots);
    plan.InputBufferBytes = static_cast<uint16_t>(Smaller(MergeOrder * output, LargestBuffer));
    // The merge's buffers and heads take the table's place: a table's room too small to
    // hold them leaves the merge without memory.
    uint16_t perInput = static_cast<uint16_t>(RecordSize * ((plan.InputBufferBytes / MergeOrder) / RecordSize));
    if (MergeMemory(perInput, RecordSize) > left - output) {
      plan = SortPlan{};
      plan.MemoryAvailable = memory;
      return SortNoMemory;
    }
  }
  plan.DiskBytesNeeded = EstimateWorkSpace(records * RecordSize, withEms, plan.MaxRecordsInMemory,
                                           RecordSize, plan.EmsPagesNeeded, plan.HandlesNeeded);
  // What the caller counted replaces the estimate: an in-core sort writes no work file.
  if (CountFits(records, RecordSize, plan.MaxRecordsInMemory)) {
    plan.DiskBytesNeeded = CountedPeak(withEms, plan.MaxRecordsInMemory, RecordSize, plan.EmsPagesNeeded);
  } else if (plan.InCore && Engine.Count.RecordSize == RecordSize && Engine.Count.Records == records &&
             !Engine.Count.Spoilt) {
    plan.DiskBytesNeeded = 0;
    plan.EmsPagesNeeded = 0;
  }
  return SortOk;
}

int64_t RunNumbersNeeded(int64_t Records, uint16_t MaxRecords) {
  if (Records <= 0 || MaxRecords == 0) return 0;
  int64_t runs = (Records + MaxRecords - 1) / MaxRecords;
  // Each intermediate merge joins five runs into one: four fewer wait, until at most
  // five do.
  int64_t over = runs - MergeOrder;
  int64_t merges = over > 0 ? (over + MergeOrder - 2) / (MergeOrder - 1) : 0;  // over / 4, rounded up
  return runs + merges;
}

int64_t EstimateWorkSpace(int64_t TotalBytes, bool WithEms, uint16_t MaxRecords,
                          uint16_t RecordSize, uint16_t& EmsPages, uint16_t& Handles) {
  EmsPages = 0;
  int64_t records = (RecordSize == 0 || TotalBytes <= 0) ? 0 : TotalBytes / RecordSize;
  int64_t ownSize = TotalBytes > 0 ? TotalBytes : 0;
  if (records == 0) {
    Handles = 1;
    return ownSize;
  }
  if (MaxRecords == 0) {
    // Records but no room for any in memory: there are no runs to replay.
    Handles = 1;
    return -1;
  }
  int64_t runs = (records + MaxRecords - 1) / MaxRecords;
  Handles = static_cast<uint16_t>(Smaller(runs, MergeOrder) + 1);

  // The replay table: one 16-bit size per run file, counted in full runs.
  // It is the plan's own scratch, given back before the sort takes anything; it stays
  // within the memory the plan is made with, so planning never takes more than a sort.
  int32_t largest = LargestFreeBlock();
  if (largest > Engine.SortMemoryCap) largest = Engine.SortMemoryCap < 0 ? 0 : Engine.SortMemoryCap;
  int32_t tableBytes = largest >= ReplayTableBytes ? ReplayTableBytes : (largest & ~1);
  int64_t capacity = tableBytes / 2;
  // The initial runs alone overflow a table that small.
  if (runs > capacity) return -1;
  // Taken as a large block, whose size is exact: a size up to LargestFreeBlock is
  // always granted, so the replay never fails for want of its table.
  HeapPtr table;
  AllocateLarge(table, tableBytes);
  if (table == NullPtr) return -1;
  for (int64_t i = 1; i <= runs; ++i) SetRunSize(table, i, 1);

  // Replay: each intermediate merge joins the five oldest unmerged runs into a new run
  // at the end, until the final merge of at most five runs remains.
  int64_t waiting = runs;
  int64_t last = runs;
  int64_t first = 1;
  bool merged = false;
  while (waiting > MergeOrder) {
    ++last;
    if (last > capacity) {
      ReleaseLarge(table, tableBytes);
      return -1;
    }
    uint32_t size = 0;
    for (int64_t i = first; i < first + MergeOrder; ++i) size += RunSizeAt(table, i);
    SetRunSize(table, last, static_cast<uint16_t>(size));  // at most `runs`: fits
    waiting -= MergeOrder - 1;
    first += MergeOrder;
    merged = true;
  }
  // On disk at the peak: the last intermediate merge's inputs, its output, and every
  // run still waiting. The final merge feeds the caller and writes no file.
  int64_t peakRuns = 0;
  if (merged) {
    for (int64_t i = first - MergeOrder; i <= last; ++i) peakRuns += RunSizeAt(table, i);
  }
  int64_t disk = peakRuns * MaxRecords * RecordSize;
  if (disk < TotalBytes) disk = TotalBytes;
  if (WithEms) {
    disk -= EmsShare(table, static_cast<uint16_t>(last), MaxRecords, RecordSize, EmsPages);
    if (disk < 0) disk = 0;
  }
  ReleaseLarge(table, tableBytes);
  return disk;
}

int64_t MergeMemory(uint16_t InputBufferBytes, uint16_t RecordSize) {
  auto rounded = [](int64_t n) { return (n + OrdinaryRounding - 1) & ~int64_t{OrdinaryRounding - 1}; };
  int64_t input = InputBufferBytes > 0 ? rounded(InputBufferBytes) : 0;
  return int64_t{MergeOrder} * (input + rounded(RecordSize));
}

int64_t TableRoom(const SortPlan& plan, uint16_t RecordSize, bool WithEms) {
  int64_t left = static_cast<int64_t>(plan.MemoryAvailable) - 2 * static_cast<int64_t>(RecordSize) - FixedReserve;
  if (WithEms) left -= EmsFileTableBytes;
  return left - plan.OutputBufferBytes;
}

int64_t EmsShare(HeapPtr Table, uint16_t Count, uint16_t MaxRecords, uint16_t RecordSize,
                 uint16_t& EmsPages) {
  EmsPages = 0;
  int64_t freePages = EmsFreePages();
  if (freePages == 0) return 0;
  int64_t pages = 0;
  int64_t bytes = 0;
  // Run files keep their pages until the sort ends, so EMS fills from the first file
  // on and the first file that does not fit ends the search.
  for (uint16_t i = 1; i <= Count; ++i) {
    int64_t fileBytes = static_cast<int64_t>(RecordSize) * MaxRecords * RunSizeAt(Table, i);
    int64_t filePages = (fileBytes + int64_t{EmsPageBytes} - 1) / int64_t{EmsPageBytes};
    if (pages + filePages > freePages) break;
    pages += filePages;
    bytes += fileBytes;
  }
  EmsPages = static_cast<uint16_t>(pages);
  return bytes;
}

bool CheckDiskSpace(const ShortString& WorkDir, const SortPlan& plan) {
  uint8_t drive = 0;
  // "X:..." names drive X (A is 1) when that colon is the first one.
  if (WorkDir.Length >= 2 && WorkDir.Chars[1] == ':' && WorkDir.Chars[0] != ':') {
    char letter = WorkDir.Chars[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    drive = static_cast<uint8_t>(letter - 64);
  }
  // Asked also for an in-core plan, which passes whatever the answer. A directory
  // without a drive is asked for its own file system, where its work files go.
  int64_t freeBytes = drive == 0 && !WorkDir.Empty() ? DirectoryFreeBytes(WorkDir) : DiskFreeBytes(drive);
  return plan.InCore || freeBytes >= plan.DiskBytesNeeded;
}

namespace {

int64_t FreeBytesOf(const DiskFreeInfo& info) {
  uint64_t cluster = SaturatingProduct(info.BytesPerSector, info.SectorsPerCluster);
  return static_cast<int64_t>(SaturatingProduct(cluster, info.FreeClusters));
}

}  // namespace

int64_t DiskFreeBytes(uint8_t Drive) {
  DiskFreeInfo info;
  return GetDiskFree(Drive, info) ? FreeBytesOf(info) : -1;
}

int64_t DirectoryFreeBytes(const ShortString& Dir) {
  DiskFreeInfo info;
  return DosGetDiskFreeOf(Dir, info) ? FreeBytesOf(info) : -1;
}

bool GetDiskFree(uint8_t Drive, DiskFreeInfo& info) { return DosGetDiskFree(Drive, info); }
