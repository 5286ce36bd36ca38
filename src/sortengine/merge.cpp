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
//
// A worked example of the heads, three inputs whose first records are 4, 2, 7: when the
// group opens, the bubble sort orders the heads 2 (slot 2), 4 (slot 1), 7 (slot 3).
// Record 2 goes out; slot 2's next record, 5, goes into head 1's buffer and sifts down
// below 4 (the smaller child): the heads are 4, 5, 7. When an input is used up, the last
// head takes head 1's place and the heap shrinks by one.
#include "sortengine/merge.h"

#include <cassert>
#include <cstring>

#include "platform/heap.h"
#include "sortengine/enginestate.h"
#include "sortengine/largeblocks.h"
#include "sortengine/planning.h"
#include "sortengine/workfiles.h"

namespace {

inline MergeHead* Heads() { return Sorter.Merge.Heads; }

// A comparison of two heads answers as the LessFunc; prefixes that differ answer it
// without looking at the records.
inline bool HeadLess(uint16_t a, uint16_t b) {
  MergeHead* h = Heads();
  if (Sorter.Prefix != nullptr && h[a].Prefix != h[b].Prefix) return h[a].Prefix < h[b].Prefix;
  return Sorter.Less(h[a].RecordPtr, h[b].RecordPtr);
}

// Head `h` has a new record.
inline void TakePrefix(uint16_t h) {
  if (Sorter.Prefix != nullptr) Heads()[h].Prefix = Sorter.Prefix(Heads()[h].RecordPtr);
}

// The prefix travels with its record; the buffer stays with the head.
void SwapHeads(uint16_t a, uint16_t b) {
  MergeHead* h = Heads();
  MergeHead t = h[a];
  h[a].RecordPtr = h[b].RecordPtr;
  h[a].SourceSlot = h[b].SourceSlot;
  h[a].Prefix = h[b].Prefix;
  h[b].RecordPtr = t.RecordPtr;
  h[b].SourceSlot = t.SourceSlot;
  h[b].Prefix = t.Prefix;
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
constexpr uint32_t FetchAhead = 16;
constexpr uint32_t CacheLineBytes = 64;

void FetchRecord(const uint8_t* record) {
  for (uint32_t offset = 0; offset < Sorter.RecordSize; offset += CacheLineBytes)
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

// The next run number, for a new run or a merge's output. Past the last one the sort
// fails (as for memory: more of it makes fewer runs) rather than give a number twice;
// the plan refuses a sort that would need more, so only a sort planned otherwise meets
// it. False when there is none.
bool TakeRunNumber() {
  if (Sorter.RunCount >= MaxRunNumber) {
    FailSort(SortNoMemory);
    return false;
  }
  ++Sorter.RunCount;
  return true;
}

// Opens the next group unless one is open; false when no group is left.
bool OpenNextGroup() {
  MergeState& m = Sorter.Merge;
  if (m.GroupOpen && Sorter.Status == SortOk) return true;
  if (m.GroupStart >= Sorter.RunCount) return false;
  assert(m.GroupStart >= 1 && Sorter.RunCount <= MaxRunNumber);
  uint32_t last = static_cast<uint32_t>(m.GroupStart) + MergeOrder - 1;
  m.GroupEnd = static_cast<uint16_t>(last < Sorter.RunCount ? last : Sorter.RunCount);
  m.ActiveHeads = static_cast<uint16_t>(m.GroupEnd - m.GroupStart + 1);
  int64_t total = OpenRunGroup(Sorter.MergeInputFiles, m.GroupStart, m.GroupEnd);
  m.FinalPass = m.GroupEnd == Sorter.RunCount;
  if (!m.FinalPass && TakeRunNumber()) CreateRunFile(Sorter.RunOutputFile, Sorter.RunCount, total);
  MergeHead* h = Heads();
  for (uint16_t i = 1; i <= m.ActiveHeads; ++i) {
    h[i].RecordPtr = h[i].BufferPtr;
    bool got = GetRunRecord(h[i].RecordPtr, Sorter.MergeInputFiles[i], static_cast<uint8_t>(i));
    // Every run holds a record at least (a table is written out only when it holds
    // one): a first read comes back empty only on a failure, which ends the merge
    // before the heads are used.
    assert(got || Sorter.Status != SortOk);
    if (got) {
      h[i].SourceSlot = i;
      TakePrefix(i);
    }
  }
  OrderHeads(m.ActiveHeads);
  m.GroupOpen = true;
  m.GroupDone = 0;
  m.GroupRecords = 0;
  for (uint16_t r = m.GroupStart; r <= m.GroupEnd; ++r) m.GroupRecords += Scratch.RunRecords[r];
  return true;
}

// Head 1's record has gone out: head 1 is refilled from its input, straight into the
// record it points at (a read that fails leaves that head out of the heap). A used-up
// input leaves the heap, and when no head is left the group is done: its inputs are
// closed (their disk files deleted) and an intermediate group's output finished.
void AdvanceHeads() {
  MergeState& m = Sorter.Merge;
  MergeHead* h = Heads();
  uint16_t k = h[1].SourceSlot;
  assert(m.ActiveHeads >= 1 && m.ActiveHeads <= MergeOrder && k >= 1 && k <= MergeOrder);
  if (GetRunRecord(h[1].RecordPtr, Sorter.MergeInputFiles[k], static_cast<uint8_t>(k))) {
    TakePrefix(1);
  } else {
    SwapHeads(1, m.ActiveHeads);
    --m.ActiveHeads;
    if (m.ActiveHeads == 0) {
      if (m.FinalPass) {
        m.Exhausted = true;
      } else {
        m.GroupOpen = false;
        FinishRunFile(Sorter.RunOutputFile);
      }
      CloseRunGroup(Sorter.MergeInputFiles, m.GroupStart, m.GroupEnd);
      m.GroupStart = static_cast<uint16_t>(m.GroupStart + MergeOrder);
    }
  }
  SiftHeads(m.ActiveHeads);
}

// Every intermediate merge, each group into a new run, until the final group is open.
// False when no group is left or a failure stopped the merging.
bool MergeUpToFinalGroup() {
  for (;;) {
    if (!OpenNextGroup()) return false;
    if (Sorter.Status != SortOk) {
      CloseRunGroup(Sorter.MergeInputFiles, Sorter.Merge.GroupStart, Sorter.Merge.GroupEnd);
      return false;
    }
    if (Sorter.Merge.FinalPass) return true;
    PutRunRecord(Sorter.RunOutputFile, Heads()[1].RecordPtr);
    AdvanceHeads();
    if (Sorter.Status != SortOk) return false;
    if (++Sorter.Merge.GroupDone % ProgressTickRecords == 0 && Sorter.Tick != nullptr) Sorter.Tick();
  }
}

// The merge's input buffers. The merge's memory comes out of the table's, which has
// just been given back: the plan gave it to the table, and the merge never takes more
// than that, so the sort's memory stays within its plan. Where the table's room is
// enough, the merge reads in larger pieces than planned (fewer, larger transfers).
uint16_t MergeInputBufferSize() {
  uint16_t planned = Sorter.InputBufferSize;
  if (planned == 0 || planned >= MergeInputBufferBytes) return planned;
  return MergeMemory(MergeInputBufferBytes, Sorter.RecordSize) <= Sorter.TableRoom ? MergeInputBufferBytes : planned;
}

// Takes the five input buffers of `bytes` each; false, holding none, when one is refused.
bool TakeInputBuffers(uint16_t bytes) {
  MergeState& m = Sorter.Merge;
  for (uint8_t i = 1; i <= MergeOrder; ++i) {
    m.InputBuffers[i] = GetMem(bytes);
    if (m.InputBuffers[i] != NullPtr) continue;
    for (uint8_t j = i; j >= 1; --j) {
      if (m.InputBuffers[j] != NullPtr) FreeMem(m.InputBuffers[j], bytes);
      m.InputBuffers[j] = NullPtr;
    }
    return false;
  }
  m.InputBufferBytes = bytes;
  return true;
}

}  // namespace

void EmitRun() {
  if (!TakeRunNumber()) return;
  CreateRunFile(Sorter.RunOutputFile, Sorter.RunCount,
                static_cast<int64_t>(Sorter.MaxRecords) * Sorter.RecordSize);
  WriteRun(Sorter.TableCount, Sorter.RunOutputFile);
  FinishRunFile(Sorter.RunOutputFile);
}

void AllocateMergeBuffers() {
  MergeState& m = Sorter.Merge;
  for (uint8_t i = 1; i <= MergeOrder; ++i) {
    m.InputBuffers[i] = NullPtr;
    SetInputBuffer(i, nullptr, 0);
  }
  m.InputBufferBytes = 0;
  // The heads first: the merge cannot go without them, while larger input buffers are
  // only a gain.
  for (uint8_t i = 1; i <= MergeOrder; ++i) {
    m.HeadBuffers[i] = GetMem(Sorter.RecordSize);
    if (m.HeadBuffers[i] == NullPtr) {
      FailSort(SortNoMemory);
      m.Heads[i].BufferPtr = nullptr;
      continue;
    }
    m.Heads[i].BufferPtr = HeapBytes(m.HeadBuffers[i]);
  }
  if (Sorter.Status != SortOk || Sorter.InputBufferSize == 0) return;
  uint16_t larger = MergeInputBufferSize();
  if (!TakeInputBuffers(larger) && (larger == Sorter.InputBufferSize || !TakeInputBuffers(Sorter.InputBufferSize))) {
    FailSort(SortNoMemory);
    return;
  }
  for (uint8_t i = 1; i <= MergeOrder; ++i) SetInputBuffer(i, HeapBytes(m.InputBuffers[i]), m.InputBufferBytes);
}

// In the reverse order of their taking, so that each goes back to the top of the heap.
void ReleaseMergeBuffers() {
  MergeState& m = Sorter.Merge;
  for (uint8_t i = MergeOrder; i >= 1; --i) {
    if (m.InputBuffers[i] != NullPtr) FreeMem(m.InputBuffers[i], m.InputBufferBytes);
    m.InputBuffers[i] = NullPtr;
    SetInputBuffer(i, nullptr, 0);
  }
  for (uint8_t i = MergeOrder; i >= 1; --i) {
    if (m.HeadBuffers[i] != NullPtr) FreeMem(m.HeadBuffers[i], Sorter.RecordSize);
    m.HeadBuffers[i] = NullPtr;
  }
}

void ResetMerge() {
  MergeState& m = Sorter.Merge;
  m.GroupStart = 1;
  m.FinalPass = false;
  m.GroupOpen = false;
  m.Exhausted = false;
}

bool MergeExhausted() { return Sorter.Merge.Exhausted; }

bool NextMergedRecord(uint8_t* record) {
  if (!MergeUpToFinalGroup()) return false;
  std::memcpy(record, Heads()[1].RecordPtr, Sorter.RecordSize);
  AdvanceHeads();
  return Sorter.Status == SortOk;
}
