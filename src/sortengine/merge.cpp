// External runs and the five-way merge.
//
// Runs form a queue. Each intermediate merge takes the five oldest unmerged runs and
// appends its output as the newest run; the group that reaches the newest run is the
// final one and feeds the caller's GetRecord directly. With 13 runs after input:
//
//   runs  1..5  -> run 14
//   runs  6..10 -> run 15
//   runs 11..15 -> the caller            (final group: 11, 12, 13, 14, 15)
//
// Each intermediate merge lowers the count of waiting runs by four, and at most five
// inputs and one output are open at once. The planner replays this same schedule to
// find the disk space the sort needs at its peak.
//
// The five merge heads hold the current record of each input. Heads 1..ActiveHeads form
// a binary heap (children of head p are 2p and 2p + 1), the smallest record at head 1.
// Each head owns a fixed record buffer; reordering the heads exchanges only their record
// pointers and source slots, so a record is never copied to move it in the heap. When
// the sort's LessFunc has an order prefix (sortapi.h), each head also keeps its
// record's prefix, and most comparisons of heads are settled by the prefixes.
#include "sortengine/merge.h"

#include <cstring>

#include "platform/heap.h"
#include "sortengine/enginestate.h"
#include "sortengine/workfiles.h"

namespace {

struct MergeHead {
  uint16_t SourceSlot;  // the input slot (1..5) whose record this head holds
  uint8_t* RecordPtr;   // the record the head holds
  uint8_t* BufferPtr;   // the head's own record buffer, fixed for the whole merge
  uint64_t Prefix;      // the record's order prefix, when the sort's LessFunc has one
};

MergeHead Heads[MergeOrder + 1];          // 1..5
HeapPtr HeadBuffers[MergeOrder + 1];      // 1..5, RecordSize bytes each
HeapPtr InputBuffers[MergeOrder + 1];     // 1..5, InputBufferSize bytes each

uint16_t GroupStart = 1;   // first run of the current group
uint16_t GroupEnd = 0;     // last run of the current group
uint16_t ActiveHeads = 0;  // heads that still hold a record
bool FinalPass = false;    // the current group feeds the caller
bool GroupOpen = false;
bool Exhausted = false;    // the final group has given up its last record
PrefixFunc HeadPrefix = nullptr;  // the order prefix of the sort's LessFunc, or null

// A comparison of two heads answers as the LessFunc; prefixes that differ answer it
// without looking at the records.
inline bool HeadLess(uint16_t a, uint16_t b) {
  if (HeadPrefix != nullptr && Heads[a].Prefix != Heads[b].Prefix)
    return Heads[a].Prefix < Heads[b].Prefix;
  return Sort.Less(Heads[a].RecordPtr, Heads[b].RecordPtr);
}

// Head `h` has a new record.
inline void TakePrefix(uint16_t h) {
  if (HeadPrefix != nullptr) Heads[h].Prefix = HeadPrefix(Heads[h].RecordPtr);
}

// The prefix travels with its record.
void SwapHeads(uint16_t a, uint16_t b) {
  MergeHead t = Heads[a];
  Heads[a].RecordPtr = Heads[b].RecordPtr;
  Heads[a].SourceSlot = Heads[b].SourceSlot;
  Heads[a].Prefix = Heads[b].Prefix;
  Heads[b].RecordPtr = t.RecordPtr;
  Heads[b].SourceSlot = t.SourceSlot;
  Heads[b].Prefix = t.Prefix;
}

// A bubble sort of the heads when a group opens: heads with equal records keep their
// order, so among equal first records the earlier run comes first.
void OrderHeads(uint16_t n) {
  for (uint16_t m = n; m >= 2; --m)
    for (uint16_t k = 1; k < m; ++k)
      if (HeadLess(k + 1, k)) SwapHeads(k, k + 1);
}

// Restores the heap after head 1 has changed. Between equal children the right one is
// taken, and a parent equal to its chosen child moves below it: a refilled record goes
// below the records equal to it on its path.
void SiftHeads(uint16_t n) {
  uint16_t p = 1;
  while (2 * p <= n) {
    uint16_t c = static_cast<uint16_t>(2 * p);
    if (c < n && !HeadLess(c, c + 1)) ++c;
    if (HeadLess(p, c)) return;
    SwapHeads(p, c);
    p = c;
  }
}

// Records a few slots ahead, asked of the memory early: after the quicksort the slots
// point all over the record area, and each record would otherwise be waited for.
constexpr uint32_t FetchAhead = 8;

void FetchRecord(const uint8_t* record) {
  for (uint32_t offset = 0; offset < Sort.RecordSize; offset += 64)
    __builtin_prefetch(record + offset);
}

// Appends the records of table slots 1..count, in slot order.
void WriteRun(uint16_t count, RunFile& file) {
  for (uint32_t slot = 1; slot <= count; ++slot) {
    if (slot + FetchAhead <= count)
      FetchRecord(SlotRecord(static_cast<uint16_t>(slot + FetchAhead)));
    PutRunRecord(file, SlotRecord(static_cast<uint16_t>(slot)));
  }
}

// Opens the next group unless one is open; false when no group is left.
bool OpenNextGroup() {
  if (GroupOpen && Sort.Status == SortOk) return true;
  if (GroupStart >= Sort.RunCount) return false;
  GroupEnd = static_cast<uint16_t>(GroupStart + 4 < Sort.RunCount ? GroupStart + 4 : Sort.RunCount);
  ActiveHeads = static_cast<uint16_t>(GroupEnd - GroupStart + 1);
  int64_t total = OpenRunGroup(MergeInputFiles, GroupStart, GroupEnd);
  FinalPass = GroupEnd == Sort.RunCount;
  if (!FinalPass) {
    ++Sort.RunCount;
    CreateRunFile(RunOutputFile, Sort.RunCount, total);
  }
  HeadPrefix = OrderPrefixOf(Sort.Less);
  for (uint16_t i = 1; i <= ActiveHeads; ++i) {
    Heads[i].RecordPtr = Heads[i].BufferPtr;
    if (GetRunRecord(Heads[i].RecordPtr, MergeInputFiles[i], static_cast<uint8_t>(i))) {
      Heads[i].SourceSlot = i;
      TakePrefix(i);
    }
  }
  OrderHeads(ActiveHeads);
  GroupOpen = true;
  return true;
}

}  // namespace

void EmitRun() {
  ++Sort.RunCount;
  CreateRunFile(RunOutputFile, Sort.RunCount,
                static_cast<int64_t>(Sort.MaxRecords) * Sort.RecordSize);
  WriteRun(Sort.TableCount, RunOutputFile);
  FinishRunFile(RunOutputFile);
}

void AllocateMergeBuffers() {
  for (uint8_t i = 1; i <= MergeOrder; ++i) {
    InputBuffers[i] = NullPtr;
    SetInputBuffer(i, nullptr, 0);
  }
  if (Sort.InputBufferSize > 0) {
    for (uint8_t i = 1; i <= MergeOrder; ++i) {
      InputBuffers[i] = GetMem(Sort.InputBufferSize);
      if (InputBuffers[i] == NullPtr) {
        FailSort(SortNoMemory);
        break;
      }
    }
    if (Sort.Status == SortOk)
      for (uint8_t i = 1; i <= MergeOrder; ++i)
        SetInputBuffer(i, HeapBytes(InputBuffers[i]), Sort.InputBufferSize);
  }
  for (uint8_t i = 1; i <= MergeOrder; ++i) {
    HeadBuffers[i] = GetMem(Sort.RecordSize);
    if (HeadBuffers[i] == NullPtr) {
      FailSort(SortNoMemory);
      Heads[i].BufferPtr = nullptr;
      continue;
    }
    Heads[i].BufferPtr = HeapBytes(HeadBuffers[i]);
  }
}

void ReleaseMergeBuffers() {
  for (uint8_t i = MergeOrder; i >= 1; --i) {
    if (HeadBuffers[i] != NullPtr) FreeMem(HeadBuffers[i], Sort.RecordSize);
    HeadBuffers[i] = NullPtr;
  }
  for (uint8_t i = MergeOrder; i >= 1; --i) {
    if (InputBuffers[i] != NullPtr) FreeMem(InputBuffers[i], Sort.InputBufferSize);
    InputBuffers[i] = NullPtr;
    SetInputBuffer(i, nullptr, 0);
  }
}

void ResetMerge() {
  GroupStart = 1;
  FinalPass = false;
  GroupOpen = false;
  Exhausted = false;
}

bool MergeExhausted() { return Exhausted; }

bool NextMergedRecord(uint8_t* record) {
  for (;;) {
    if (!OpenNextGroup()) return false;
    if (Sort.Status != SortOk) {
      CloseRunGroup(MergeInputFiles, GroupStart, GroupEnd);
      return false;
    }
    if (FinalPass) std::memcpy(record, Heads[1].RecordPtr, Sort.RecordSize);
    else PutRunRecord(RunOutputFile, Heads[1].RecordPtr);
    // The refill goes straight into the record head 1 points at: its record has just
    // gone out, and a read that fails leaves that head out of the heap.
    uint16_t k = Heads[1].SourceSlot;
    if (GetRunRecord(Heads[1].RecordPtr, MergeInputFiles[k], static_cast<uint8_t>(k))) {
      TakePrefix(1);
    } else {
      SwapHeads(1, ActiveHeads);
      --ActiveHeads;
      if (ActiveHeads == 0) {
        if (FinalPass) {
          Exhausted = true;
        } else {
          GroupOpen = false;
          FinishRunFile(RunOutputFile);
        }
        CloseRunGroup(MergeInputFiles, GroupStart, GroupEnd);
        GroupStart = static_cast<uint16_t>(GroupStart + 5);
      }
    }
    SiftHeads(ActiveHeads);
    if (Sort.Status != SortOk) return false;
    if (FinalPass) return true;
  }
}
