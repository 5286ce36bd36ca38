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
// A group whose runs follow one another (each run's last record before the next one's
// first, in some order of them) is not merged at all: its output is the chain of their
// files, which the group that takes it reads one after the other in one input, and a
// final group of such runs is read as one input. Input in order, or in reverse order,
// is thus written to work files once and read back once. A chain writes nothing and
// holds one file open an input: the plan's figures stay bounds of what it uses.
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
#include "sortengine/settings.h"
#include "sortengine/workfiles.h"

namespace {

inline MergeHead* Heads() { return Sorter.Merge.Heads; }

// The merge works on the forms of the declared packing as they stand, where their order
// is declared: the heads then hold forms, and a whole record is made only for GetRecord.
inline bool OnForms() { return Sorter.FormLess != nullptr; }

// A comparison of two heads answers as the LessFunc; prefixes that differ answer it
// without looking at the records.
inline bool HeadLess(uint16_t a, uint16_t b) {
  MergeHead* h = Heads();
  if (OnForms()) {
    if (h[a].Prefix != h[b].Prefix) return h[a].Prefix < h[b].Prefix;
    return Sorter.FormLess(h[a].RecordPtr, h[a].Length, h[b].RecordPtr, h[b].Length);
  }
  if (Sorter.Prefix != nullptr && h[a].Prefix != h[b].Prefix) return h[a].Prefix < h[b].Prefix;
  return Sorter.Less(h[a].RecordPtr, h[b].RecordPtr);
}

// Head `h` has a new record. A group read as one input compares nothing.
inline void TakePrefix(uint16_t h) {
  if (Sorter.Merge.OpenSlots == 1) return;
  MergeHead& head = Heads()[h];
  if (OnForms()) head.Prefix = Sorter.FormPrefix(head.RecordPtr, head.Length);
  else if (Sorter.Prefix != nullptr) head.Prefix = Sorter.Prefix(head.RecordPtr);
}

// The prefix travels with its record; the buffer stays with the head.
void SwapHeads(uint16_t a, uint16_t b) {
  MergeHead* h = Heads();
  MergeHead t = h[a];
  h[a].RecordPtr = h[b].RecordPtr;
  h[a].SourceSlot = h[b].SourceSlot;
  h[a].Prefix = h[b].Prefix;
  h[a].Length = h[b].Length;
  h[b].RecordPtr = t.RecordPtr;
  h[b].SourceSlot = t.SourceSlot;
  h[b].Prefix = t.Prefix;
  h[b].Length = t.Length;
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

// ---- the runs' first and last records, and chains of runs --------------------------------

void KeepEdge(uint16_t run, int which, const uint8_t* item, uint16_t length) {
  RunEdge& edge = Scratch.RunEdges[run][which];
  edge.Length = length;
  std::memcpy(edge.Bytes, item, OnForms() ? length : Sorter.RecordSize);
}

// A table slot's record as an edge: its form, when the merge works on forms.
void KeepRecordEdge(uint16_t run, int which, const uint8_t* record) {
  RunEdge& edge = Scratch.RunEdges[run][which];
  if (OnForms()) edge.Length = Sorter.Pack(record, edge.Bytes);
  else std::memcpy(edge.Bytes, record, Sorter.RecordSize);
}

bool EdgeLess(const RunEdge& a, const RunEdge& b) {
  if (OnForms()) return Sorter.FormLess(a.Bytes, a.Length, b.Bytes, b.Length);
  return Sorter.Less(a.Bytes, b.Bytes);
}

const RunEdge& FirstOf(uint16_t run) { return Scratch.RunEdges[Scratch.ChainFirst[run]][0]; }
const RunEdge& LastOf(uint16_t run) { return Scratch.RunEdges[Scratch.ChainLast[run]][1]; }

// Run `run` has been written to a file of its own, `bytes` long: a chain of itself.
void NoteRunFile(uint16_t run, int64_t bytes) {
  Scratch.ChainFirst[run] = run;
  Scratch.ChainLast[run] = run;
  Scratch.ChainNext[run] = 0;
  Scratch.RunBytes[run] = bytes;
}

// Whether runs first..last, taken in order of their first records (order[1..], a
// stable sort as that of the heads), follow one another: each run's last record sorts
// before the next one's first. Merged, they would then come out one run after the
// other, each as it stands. Where equal records are the same bytes, a last record equal
// to the next first will do too; else records that compare equal can differ, and the
// merge's order among them is its own: such runs are merged.
bool FollowOneAnother(uint16_t first, uint16_t last, uint16_t* order) {
  if (!Sorter.KeepEdges || !Engine.OrderShortcuts) return false;
  uint16_t n = static_cast<uint16_t>(last - first + 1);
  for (uint16_t i = 1; i <= n; ++i) order[i] = static_cast<uint16_t>(first + i - 1);
  for (uint16_t m = n; m >= 2; --m)
    for (uint16_t k = 1; k < m; ++k)
      if (EdgeLess(FirstOf(order[k + 1]), FirstOf(order[k]))) {
        uint16_t t = order[k];
        order[k] = order[k + 1];
        order[k + 1] = t;
      }
  for (uint16_t k = 1; k < n; ++k) {
    const RunEdge& end = LastOf(order[k]);
    const RunEdge& next = FirstOf(order[k + 1]);
    if (Sorter.AnyOrderOfEquals ? EdgeLess(next, end) : !EdgeLess(end, next)) return false;
  }
  return true;
}

// The chains of runs order[1..n], one after the other, as one.
void LinkChains(const uint16_t* order, uint16_t n) {
  for (uint16_t k = 1; k < n; ++k) Scratch.ChainNext[Scratch.ChainLast[order[k]]] = Scratch.ChainFirst[order[k + 1]];
}

// The next record (or form) of input `slot` into head `h`: from the slot's run file and,
// at its end, from the next file of its chain, the one read out closed and deleted
// first. False at the chain's end or on a failure.
//
// A form that lies in the slot's input buffer stays there: it is not moved before the
// slot's next read, which comes only once the form has gone out. One read by itself
// (too little memory for input buffers) lies in Scratch.EntryScratch, which the next
// read of any input overwrites: it is copied into the head buffer of the slot's own
// number (each input has one form in the heap at a time).
bool ReadHead(uint16_t h, uint8_t slot) {
  MergeHead& head = Heads()[h];
  RunFile& file = Sorter.MergeInputFiles[slot];
  for (;;) {
    if (OnForms()) {
      const uint8_t* form = nullptr;
      uint16_t length = 0;
      if (GetRunForm(form, length, file, slot)) {
        const uint8_t* scratch = Scratch.EntryScratch;
        if (form < scratch || form >= scratch + sizeof Scratch.EntryScratch) {
          head.RecordPtr = const_cast<uint8_t*>(form);
        } else {
          head.RecordPtr = Heads()[slot].BufferPtr;
          std::memcpy(head.RecordPtr, form, length);
        }
        head.Length = length;
        return true;
      }
    } else if (GetRunRecord(head.RecordPtr, file, slot)) {
      return true;
    }
    if (Sorter.Status != SortOk) return false;
    uint16_t next = Scratch.ChainNext[file.RunNumber];
    if (next == 0) return false;
    CloseRunInSlot(file);
    ForgetConsumedRuns();
    OpenRunInSlot(file, slot, next);
    if (Sorter.Status != SortOk) return false;
  }
}

// The open group's inputs, closed and their disk files deleted.
void CloseOpenGroup() {
  for (uint8_t i = 1; i <= Sorter.Merge.OpenSlots; ++i) CloseRunInSlot(Sorter.MergeInputFiles[i]);
  ForgetConsumedRuns();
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

// Opens the next group unless one is open; false when no group is left. An
// intermediate group whose runs follow one another is not merged: its output is the
// chain of their files, and the next group is looked at. A final group whose runs
// follow one another is read as one input, its runs one after the other.
bool OpenNextGroup() {
  MergeState& m = Sorter.Merge;
  if (m.GroupOpen && Sorter.Status == SortOk) return true;
  for (;;) {
    if (m.GroupStart >= Sorter.RunCount) return false;
    assert(m.GroupStart >= 1 && Sorter.RunCount <= MaxRunNumber);
    uint32_t last = static_cast<uint32_t>(m.GroupStart) + MergeOrder - 1;
    m.GroupEnd = static_cast<uint16_t>(last < Sorter.RunCount ? last : Sorter.RunCount);
    m.FinalPass = m.GroupEnd == Sorter.RunCount;
    uint16_t n = static_cast<uint16_t>(m.GroupEnd - m.GroupStart + 1);
    m.GroupRecords = 0;
    int64_t total = 0;
    for (uint16_t r = m.GroupStart; r <= m.GroupEnd; ++r) {
      m.GroupRecords += Scratch.RunRecords[r];
      total += Scratch.RunBytes[r];
    }
    uint16_t order[MergeOrder + 1];
    bool chained = FollowOneAnother(m.GroupStart, m.GroupEnd, order);
    if (chained && !m.FinalPass) {
      if (!TakeRunNumber()) return false;
      uint16_t run = Sorter.RunCount;
      LinkChains(order, n);
      Scratch.ChainFirst[run] = Scratch.ChainFirst[order[1]];
      Scratch.ChainLast[run] = Scratch.ChainLast[order[n]];
      Scratch.RunRecords[run] = m.GroupRecords;
      Scratch.RunBytes[run] = total;
      MarkRunWithoutFile(run);
      m.GroupStart = static_cast<uint16_t>(m.GroupStart + MergeOrder);
      continue;
    }
    if (chained) {
      LinkChains(order, n);
      m.OpenSlots = 1;
      OpenRunInSlot(Sorter.MergeInputFiles[1], 1, Scratch.ChainFirst[order[1]]);
    } else {
      m.OpenSlots = static_cast<uint8_t>(n);
      for (uint8_t i = 1; i <= m.OpenSlots; ++i)
        OpenRunInSlot(Sorter.MergeInputFiles[i], i, Scratch.ChainFirst[m.GroupStart + i - 1]);
    }
    m.ActiveHeads = m.OpenSlots;
    if (!m.FinalPass && TakeRunNumber()) CreateRunFile(Sorter.RunOutputFile, Sorter.RunCount, total);
    MergeHead* h = Heads();
    for (uint8_t i = 1; i <= m.OpenSlots; ++i) {
      h[i].RecordPtr = h[i].BufferPtr;
      bool got = Sorter.Status == SortOk && ReadHead(i, i);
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
    return true;
  }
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
  if (ReadHead(1, static_cast<uint8_t>(k))) {
    TakePrefix(1);
  } else {
    SwapHeads(1, m.ActiveHeads);
    --m.ActiveHeads;
    if (m.ActiveHeads == 0) {
      if (m.FinalPass) {
        m.Exhausted = true;
      } else {
        m.GroupOpen = false;
        // The read that found the end left the record last sent out where it was.
        RunFile& out = Sorter.RunOutputFile;
        if (Sorter.KeepEdges) KeepEdge(out.RunNumber, 1, h[1].RecordPtr, h[1].Length);
        FinishRunFile(out);
        NoteRunFile(out.RunNumber, out.Size);
      }
      CloseOpenGroup();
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
      CloseOpenGroup();
      return false;
    }
    if (Sorter.Merge.FinalPass) return true;
    const MergeHead& head = Heads()[1];
    if (Sorter.Merge.GroupDone == 0 && Sorter.KeepEdges)
      KeepEdge(Sorter.RunOutputFile.RunNumber, 0, head.RecordPtr, head.Length);
    if (OnForms()) PutRunForm(Sorter.RunOutputFile, head.RecordPtr, head.Length);
    else PutRunRecord(Sorter.RunOutputFile, head.RecordPtr);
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
  uint16_t run = Sorter.RunCount;
  if (Sorter.KeepEdges) {
    KeepRecordEdge(run, 0, SlotRecord(1));
    KeepRecordEdge(run, 1, SlotRecord(Sorter.TableCount));
  }
  NoteRunFile(run, Sorter.RunOutputFile.Size);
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
  const MergeHead& head = Heads()[1];
  if (OnForms()) Sorter.Unpack(head.RecordPtr, head.Length, record);
  else std::memcpy(record, head.RecordPtr, Sorter.RecordSize);
  AdvanceHeads();
  return Sorter.Status == SortOk;
}
