// The sort engine's entry and spine: planning, set-up, the collection of records into
// the in-memory table, delivery and tear-down. The table and its quicksort are in
// sortengine/table; the runs and their merge in sortengine/merge.
//
// A sort in core copies each record once on its way in (into the table's record area)
// and once on its way out; an external one writes each full table as a sorted run and
// merges the runs into the caller's GetRecord calls.
#include "sortengine/sortapi.h"

#include <cassert>
#include <cstring>

#include "platform/ownfiles.h"
#include "sortengine/emsaccess.h"
#include "sortengine/enginestate.h"
#include "sortengine/largeblocks.h"
#include "sortengine/merge.h"
#include "sortengine/planning.h"
#include "sortengine/table.h"
#include "sortengine/workfiles.h"

// The engine's state, every mutable object of it: what outlives a sort, the sort's own,
// and the large tables (sortengine/settings.h, sortengine/enginestate.h).
EngineSettings Engine;
SortState Sorter;
SortScratch Scratch;

namespace {

PrefixPairing* PairingOf(LessFunc less) {
  for (PrefixPairing& p : Engine.Pairings)
    if (p.Less != nullptr && p.Less == less) return &p;
  return nullptr;
}

// Runs a sort of N records makes (their number is fixed by the table's size), and the
// intermediate merges of five-way groups that bring them down to a final group of five.
uint16_t PlannedRuns() {
  if (Engine.InCore || Sorter.MaxRecords == 0 || Engine.RecordLimit == NoRecordLimit) return 1;
  return static_cast<uint16_t>((int64_t{Engine.RecordLimit} + Sorter.MaxRecords - 1) / Sorter.MaxRecords);
}

uint16_t PlannedMerges(uint32_t runs) {
  uint16_t merges = 0;
  for (uint32_t waiting = runs; waiting > MergeOrder; waiting -= MergeOrder - 1) ++merges;
  return merges;
}

HeapPtr TakeBlock(uint32_t size) {
  HeapPtr p = GetMem(size);
  if (p == NullPtr) FailSort(SortNoMemory);
  return p;
}

void GiveBlock(HeapPtr& p, uint32_t size) {
  if (p != NullPtr) FreeMem(p, size);
  p = NullPtr;
}

void Deliver() {
  if (!Engine.InCore) AllocateMergeBuffers();
  ResetMerge();
  Sorter.Phase = SortDelivering;
  if (Sorter.Status == SortOk) Sorter.Output();
  Sorter.Phase = SortIdle;
  // A merge that has given up its last record has made every run number the plan
  // counted on: the runs of the input and one for each intermediate merge's output.
  assert(Engine.InCore || !MergeExhausted() || Sorter.Status != SortOk ||
         Sorter.RunCount == RunNumbersNeeded(Sorter.RecordsPut, Sorter.MaxRecords));
  if (!Engine.InCore) ReleaseMergeBuffers();
}

// The set-up's blocks: the EMS file table, the two work records the planner counts
// (taken so that the heap holds what was planned, though the quicksort compares its
// pivot in place and the merge reads each refill straight into its head), the run
// output buffer, the table.
void SetUp(const SortPlan& plan, uint16_t recordSize, const ShortString& workDir,
           InputProc input, LessFunc less, OutputProc output) {
  if (FreeListReserve() < SortFreeListReserve) SetFreeListReserve(SortFreeListReserve);
  ResetSortState();
  Sorter.Ems.Active = EmsStart();
  // A failed allocation of the EMS file table shows as status 1 like every other
  // failed allocation of the set-up.
  if (Sorter.Ems.Active) Sorter.EmsFileTable = TakeBlock(EmsFileTableBytes);
  Sorter.RecordSize = recordSize;
  Sorter.MaxRecords = plan.MaxRecordsInMemory;
  Sorter.WorkDirectory = workDir;
  char last = Sorter.WorkDirectory.Empty() ? '\\' : Sorter.WorkDirectory.Chars[Sorter.WorkDirectory.Length - 1];
  if (last != '\\' && last != '/') AppendShort(Sorter.WorkDirectory, "\\", MaxFileNameLength);
  Sorter.Input = input;
  Sorter.Less = less;
  Sorter.Output = output;
  Sorter.Tick = Engine.Tick;
  Sorter.Prefix = OrderPrefixOf(less);
  const PrefixPairing* pairing = PairingOf(less);
  Sorter.AnyOrderOfEquals = pairing != nullptr && pairing->EqualsIdentical;
  Sorter.FormLengthBytes = FormLengthBytesFor(recordSize);
  if (Sorter.FormLengthBytes > 0) {
    Sorter.Pack = Engine.Packing.Pack;
    Sorter.Unpack = Engine.Packing.Unpack;
    if (pairing != nullptr && pairing->FormLess != nullptr) {
      Sorter.FormLess = pairing->FormLess;
      Sorter.FormPrefix = pairing->FormPrefix;
    }
  }
  Sorter.KeepEdges = recordSize <= EdgeRecordBytes;
  Sorter.OutputBufferSize = static_cast<uint16_t>(recordSize * (plan.OutputBufferBytes / recordSize));
  if (Sorter.Status == SortOk) Sorter.PivotRecord = TakeBlock(recordSize);
  if (Sorter.Status == SortOk) Sorter.ReadAheadRecord = TakeBlock(recordSize);
  if (Sorter.Status == SortOk && Sorter.OutputBufferSize > 0)
    Sorter.OutputBuffer = TakeBlock(Sorter.OutputBufferSize);
  SetOutputBuffer(Sorter.OutputBuffer != NullPtr ? HeapBytes(Sorter.OutputBuffer) : nullptr,
                  Sorter.OutputBuffer != NullPtr ? Sorter.OutputBufferSize : 0);
  Sorter.InputBufferSize =
      static_cast<uint16_t>(recordSize * ((plan.InputBufferBytes / MergeOrder) / recordSize));
  Sorter.TableRoom = TableRoom(plan, recordSize, Sorter.Ems.Active);
  StartWorkFiles();
  if (Sorter.Status == SortOk) AllocateTable();
}

// Only what was obtained, in this order, on every path. A sort that failed leaves no
// run file behind; one that succeeded has consumed them all.
void TearDown() {
  DeleteLeftoverRunFiles();
  if (Sorter.Table.Block != NullPtr) ReleaseTable();
  Engine.InCore = false;
  SetOutputBuffer(nullptr, 0);
  GiveBlock(Sorter.OutputBuffer, Sorter.OutputBufferSize);
  GiveBlock(Sorter.ReadAheadRecord, Sorter.RecordSize);
  GiveBlock(Sorter.PivotRecord, Sorter.RecordSize);
  if (Sorter.Ems.Active) {
    EmsReleaseAll();
    GiveBlock(Sorter.EmsFileTable, EmsFileTableBytes);
  }
  SetFreeListReserve(SortFreeListReserve);
}

void ExecuteSort(const SortPlan& plan, uint16_t recordSize, const ShortString& workDir,
                 InputProc input, LessFunc less, OutputProc output) {
  SetUp(plan, recordSize, workDir, input, less, output);
  if (Sorter.Status == SortOk) {
    Sorter.Phase = SortCollecting;
    Sorter.Input();
    Sorter.Phase = SortIdle;
    // A caller that put fewer records than it announced has lost some on its way.
    if (Sorter.Status == SortOk && Sorter.RecordsPut != Engine.RecordLimit) FailSort(SortIoError);
    if (Sorter.Status == SortOk) {
      if (Sorter.RecordsPut <= static_cast<int32_t>(Sorter.MaxRecords)) Engine.InCore = true;
      QuickSort(1, Sorter.TableCount);
      if (!Engine.InCore && Sorter.Status == SortOk) {
        EmitRun();
        // One run for each full table and one for the rest: what the plan counted.
        assert(Sorter.Status != SortOk || Sorter.RunCount == PlannedRuns());
        ReleaseTable();
      }
      if (Sorter.Status == SortOk) {
        Sorter.RecordsLeft = Sorter.RecordsPut;
        Deliver();
      }
    }
  }
  TearDown();
}

}  // namespace

void ResetSortState() { Sorter = SortState{}; }

uint16_t FormLengthBytesFor(uint16_t recordSize) {
  const RecordPacking& packing = Engine.Packing;
  if (packing.RecordSize != recordSize || packing.Pack == nullptr || packing.Unpack == nullptr) return 0;
  return recordSize - 1 <= LargestOneByteForm ? 1 : 2;
}

uint8_t RunSort(int32_t N, uint16_t RecordSize, const ShortString& WorkDir,
                InputProc input, LessFunc less, OutputProc output) {
  // Nothing to sort: neither callback is called.
  if (N < 1) return SortOk;
  ShortString dir = WorkDir;
  CutShort(dir, MaxFileNameLength);
  SortPlan plan;
  uint8_t planned = PlanSort(N, RecordSize, plan);
  if (planned != SortOk) return planned;
  Engine.InCore = plan.InCore;
  if (!CheckDiskSpace(dir, plan)) {
    Engine.InCore = false;
    return SortNoDisk;
  }
  Engine.RecordLimit = N;
  ExecuteSort(plan, RecordSize, dir, input, less, output);
  Engine.RecordLimit = NoRecordLimit;
  return Sorter.Status;
}

bool PutRecord(const uint8_t* record) {
  if (Sorter.Status != SortOk || Sorter.RecordsPut >= Engine.RecordLimit) return false;
  if (Sorter.TableCount < Sorter.MaxRecords) {
    ++Sorter.TableCount;
  } else {
    // The table is full: it becomes the next run and the record starts a new table.
    // The answer is true even when writing the run failed; that shows next time.
    // Once the run is out, which record a slot points at no longer matters: pointed
    // in order again, the slots fill the area front to back instead of all over it.
    QuickSort(1, Sorter.TableCount);
    EmitRun();
    PointSlotsAtRecords();
    Sorter.TableCount = 1;
  }
  StoreInSlot(Sorter.TableCount, record);
  ++Sorter.RecordsPut;
  return true;
}

bool GetRecord(uint8_t* record) {
  if (MergeExhausted() || Sorter.Status != SortOk) return false;
  if (Engine.InCore) {
    if (Sorter.RecordsLeft <= 0) return false;
    uint16_t slot = static_cast<uint16_t>(Sorter.RecordsPut - Sorter.RecordsLeft + 1);
    std::memcpy(record, SlotRecord(slot), Sorter.RecordSize);
    --Sorter.RecordsLeft;
    return true;
  }
  bool got = NextMergedRecord(record);
  if (got) ++Sorter.RecordsDelivered;
  // The merge gives back every record put, no more and no fewer: a work file that
  // lost records (or gained some) makes the sort fail rather than pass for complete.
  bool ended = !got || MergeExhausted();
  if (ended && Sorter.Status == SortOk && Sorter.RecordsDelivered != Sorter.RecordsPut) {
    FailSort(SortIoError);
    return false;
  }
  return got;
}

void DeclareOrderPrefix(LessFunc less, PrefixFunc prefix) {
  for (PrefixPairing& p : Engine.Pairings)
    if (p.Less == less) p = PrefixPairing{};
  if (less == nullptr || prefix == nullptr) return;
  for (PrefixPairing& p : Engine.Pairings)
    if (p.Less == nullptr) {
      p = PrefixPairing{less, prefix, false, nullptr, nullptr};
      return;
    }
}

SortProgress SortProgressNow() {
  SortProgress p = {};
  const MergeState& m = Sorter.Merge;
  uint16_t merges = PlannedMerges(PlannedRuns());
  if (Sorter.Phase == SortCollecting) {
    uint16_t run = static_cast<uint16_t>(Sorter.RunCount + 1);
    p = SortProgress{SortCollecting, run, PlannedRuns(), Sorter.RecordsPut, Engine.RecordLimit};
  } else if (Sorter.Phase == SortDelivering && !Engine.InCore && !m.FinalPass && merges > 0) {
    p = SortProgress{SortMerging, static_cast<uint16_t>((m.GroupStart - 1) / MergeOrder + 1), merges,
                     m.GroupDone, m.GroupRecords};
  } else if (Sorter.Phase == SortDelivering) {
    int32_t delivered = Engine.InCore ? Sorter.RecordsPut - Sorter.RecordsLeft : Sorter.RecordsDelivered;
    p = SortProgress{SortDelivering, 1, 1, delivered, Sorter.RecordsPut};
  }
  return p;
}

void DeclareProgressTick(ProgressTick tick) { Engine.Tick = tick; }

void DeclareRecordPacking(uint16_t recordSize, PackFunc pack, UnpackFunc unpack) {
  Engine.Packing = pack != nullptr && unpack != nullptr ? RecordPacking{recordSize, pack, unpack} : RecordPacking{};
}

PrefixFunc OrderPrefixOf(LessFunc less) {
  const PrefixPairing* p = PairingOf(less);
  return p != nullptr ? p->Prefix : nullptr;
}

void DeclareEqualsIdentical(LessFunc less) {
  if (PrefixPairing* p = PairingOf(less)) p->EqualsIdentical = true;
}

void DeclareFormOrder(LessFunc less, FormLessFunc formLess, FormPrefixFunc formPrefix) {
  PrefixPairing* p = PairingOf(less);
  if (p == nullptr) return;
  bool both = formLess != nullptr && formPrefix != nullptr;
  p->FormLess = both ? formLess : nullptr;
  p->FormPrefix = both ? formPrefix : nullptr;
}
