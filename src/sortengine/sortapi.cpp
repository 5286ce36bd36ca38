// The sort engine's entry and spine: planning, set-up, the collection of records into
// the in-memory table, the quicksort over the table's pointers, delivery, tear-down.
//
// The in-memory table is two large heap blocks: the record area, MaxRecords records
// back to back, and the pointer table, one 4-byte pointer a slot. Slot i starts out
// pointing at record i of the area; the quicksort then moves only pointers, so a
// record is copied once on its way in and once on its way out.
#include "sortengine/sortapi.h"

#include <cstring>

#include "platform/ownfiles.h"
#include "sortengine/ems.h"
#include "sortengine/enginestate.h"
#include "sortengine/largeblocks.h"
#include "sortengine/merge.h"
#include "sortengine/planning.h"
#include "sortengine/workfiles.h"

int32_t RecordLimit = NoRecordLimit;
bool InCore = false;
SortState Sort;

namespace {

constexpr uint16_t EmsFileTableBytes = 1024; // 128 entries of 8 bytes
constexpr uint16_t SortReserve = 16;         // free-list room kept during a sort
constexpr int QuickSortStackDepth = 20;      // 16 suffice for 65,535 slots

uint32_t RandomState = 0;

// LessFuncs paired with an order prefix, and the prefix of the sort in progress.
struct PrefixPairing {
  LessFunc Less;
  PrefixFunc Prefix;
};
constexpr int MaxPairings = 4;
PrefixPairing Pairings[MaxPairings] = {};
PrefixFunc ActivePrefix = nullptr;

// With a prefix, each slot's record prefix travels beside its pointer: slot i's prefix
// is SlotPrefix[i - 1], and an exchange moves both. The quicksort then finds most of
// its answers in this array without touching the records. A module buffer, not heap:
// the sort's memory figures stay those of the pointer table and the record area.
uint64_t SlotPrefix[65535];

inline HeapPtr* Slots() { return reinterpret_cast<HeapPtr*>(HeapBytes(Sort.TableBase)); }

// The table and the area in host terms, while the table is held: every record reached
// through a slot is looked up without going through the heap's address translation.
HeapPtr* TableSlots = nullptr;
uint8_t* AreaHost = nullptr;

inline int32_t TableBytes() { return 4 * static_cast<int32_t>(Sort.MaxRecords); }
inline int32_t AreaBytes() {
  return static_cast<int32_t>(Sort.MaxRecords) * static_cast<int32_t>(Sort.RecordSize);
}

// Points slot i at record i of the area.
void PointSlotsAtRecords() {
  HeapPtr cursor = Sort.RecordArea;
  for (uint32_t i = 0; i < Sort.MaxRecords; ++i) {
    TableSlots[i] = cursor;
    cursor += Sort.RecordSize;
  }
}

// Takes the pointer table and the record area and points every slot at its record.
void AllocateTable() {
  AllocateLarge(Sort.TableBlock, TableBytes() + 15);
  if (Sort.TableBlock == NullPtr) {
    FailSort(SortNoMemory);
    return;
  }
  // The table starts on a 16-byte boundary inside the block's 15 spare bytes.
  Sort.TableBase = (Sort.TableBlock + 15) & ~static_cast<HeapPtr>(15);
  AllocateLarge(Sort.RecordArea, AreaBytes());
  if (Sort.RecordArea == NullPtr) {
    FailSort(SortNoMemory);
    return;
  }
  TableSlots = Slots();
  AreaHost = HeapBytes(Sort.RecordArea);
  PointSlotsAtRecords();
}

// The area first, then the table, so that both go back to the top of the heap.
void ReleaseTable() {
  ReleaseLarge(Sort.RecordArea, AreaBytes());
  Sort.RecordArea = NullPtr;
  ReleaseLarge(Sort.TableBlock, TableBytes() + 15);
  Sort.TableBlock = NullPtr;
  Sort.TableBase = NullPtr;
  TableSlots = nullptr;
  AreaHost = nullptr;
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
  if (!InCore) AllocateMergeBuffers();
  ResetMerge();
  if (Sort.Status == SortOk) Sort.Output();
  if (!InCore) ReleaseMergeBuffers();
}

void ExecuteSort(const SortPlan& plan, uint16_t recordSize, const ShortString& workDir,
                 InputProc input, LessFunc less, OutputProc output) {
  if (FreeListReserve < SortReserve) FreeListReserve = SortReserve;
  Sort = SortState{};
  EmsActive = EmsStart();
  if (EmsActive) Sort.EmsFileTable = TakeBlock(EmsFileTableBytes);
  // The state above starts with status 0; a failed allocation of the table of EMS
  // files shows as status 1 like every other failed allocation of the set-up.
  Sort.RecordSize = recordSize;
  Sort.MaxRecords = plan.MaxRecordsInMemory;
  Sort.WorkDirectory = workDir;
  if (!Sort.WorkDirectory.Empty() && Sort.WorkDirectory.Chars[Sort.WorkDirectory.Length - 1] != '\\')
    AppendShort(Sort.WorkDirectory, "\\", MaxFileNameLength);
  Sort.Input = input;
  Sort.Less = less;
  Sort.Output = output;
  ActivePrefix = OrderPrefixOf(less);

  Sort.OutputBufferSize = static_cast<uint16_t>(recordSize * (plan.OutputBufferBytes / recordSize));
  // The planner counts a pivot and a read-ahead record; both are taken so that the heap
  // holds what was planned, though the quicksort compares its pivot in place and the
  // merge reads each refill straight into its head.
  if (Sort.Status == SortOk) Sort.PivotRecord = TakeBlock(recordSize);
  if (Sort.Status == SortOk) Sort.ReadAheadRecord = TakeBlock(recordSize);
  if (Sort.Status == SortOk && Sort.OutputBufferSize > 0)
    Sort.OutputBuffer = TakeBlock(Sort.OutputBufferSize);
  SetOutputBuffer(Sort.OutputBuffer != NullPtr ? HeapBytes(Sort.OutputBuffer) : nullptr,
                  Sort.OutputBuffer != NullPtr ? Sort.OutputBufferSize : 0);
  Sort.InputBufferSize =
      static_cast<uint16_t>(recordSize * ((plan.InputBufferBytes / 5) / recordSize));
  Sort.RecordsPut = 0;
  Sort.TableCount = 0;
  Sort.RunCount = 0;
  StartWorkFiles();

  if (Sort.Status == SortOk) AllocateTable();
  if (Sort.Status == SortOk) {
    Sort.Input();
    // A caller that put fewer records than it announced has lost some on its way.
    if (Sort.Status == SortOk && Sort.RecordsPut != RecordLimit) FailSort(SortIoError);
    if (Sort.Status == SortOk) {
      if (Sort.RecordsPut <= static_cast<int32_t>(Sort.MaxRecords)) InCore = true;
      QuickSort(1, Sort.TableCount);
      if (!InCore && Sort.Status == SortOk) {
        EmitRun();
        ReleaseTable();
      }
      if (Sort.Status == SortOk) {
        Sort.RecordsLeft = Sort.RecordsPut;
        Deliver();
      }
    }
  }

  // Tear-down: only what was obtained, in this order, on every path. A sort that failed
  // leaves no run file behind.
  if (Sort.Status != SortOk) DeleteLeftoverRunFiles();
  else ForgetNumberedFiles();
  if (Sort.TableBlock != NullPtr) ReleaseTable();
  InCore = false;
  ActivePrefix = nullptr;
  SetOutputBuffer(nullptr, 0);
  GiveBlock(Sort.OutputBuffer, Sort.OutputBufferSize);
  GiveBlock(Sort.ReadAheadRecord, recordSize);
  GiveBlock(Sort.PivotRecord, recordSize);
  if (EmsActive) {
    EmsReleaseAll();
    GiveBlock(Sort.EmsFileTable, EmsFileTableBytes);
  }
  FreeListReserve = SortReserve;
}

}  // namespace

uint8_t* SlotRecord(uint16_t slot) { return AreaHost + (TableSlots[slot - 1] - Sort.RecordArea); }

uint16_t SortRandom(uint16_t n) {
  RandomState = RandomState * 134775813u + 1u;
  if (n == 0) return 0;
  return static_cast<uint16_t>((RandomState >> 16) % n);
}

void ResetSortRandomForTest() { RandomState = 0; }

uint8_t RunSort(int32_t N, uint16_t RecordSize, const ShortString& WorkDir,
                InputProc input, LessFunc less, OutputProc output) {
  // Nothing to sort: neither callback is called.
  if (N < 1) return SortOk;
  ShortString dir = WorkDir;
  CutShort(dir, MaxFileNameLength);
  SortPlan plan;
  uint8_t planned = PlanSort(N, RecordSize, plan);
  if (planned != SortOk) return planned;
  InCore = plan.InCore;
  if (!CheckDiskSpace(dir, plan)) {
    InCore = false;
    return SortNoDisk;
  }
  RecordLimit = N;
  ExecuteSort(plan, RecordSize, dir, input, less, output);
  RecordLimit = NoRecordLimit;
  return Sort.Status;
}

bool PutRecord(const uint8_t* record) {
  if (Sort.Status != SortOk || Sort.RecordsPut >= RecordLimit) return false;
  if (Sort.TableCount < Sort.MaxRecords) {
    ++Sort.TableCount;
  } else {
    // The table is full: it becomes the next run and the record starts a new table.
    // The answer is true even when writing the run failed; that shows next time.
    // Once the run is out, which record a slot points at no longer matters: pointed
    // in order again, the slots fill the area front to back instead of all over it.
    QuickSort(1, Sort.TableCount);
    EmitRun();
    PointSlotsAtRecords();
    Sort.TableCount = 1;
  }
  std::memcpy(SlotRecord(Sort.TableCount), record, Sort.RecordSize);
  if (ActivePrefix != nullptr) SlotPrefix[Sort.TableCount - 1] = ActivePrefix(record);
  ++Sort.RecordsPut;
  return true;
}

bool GetRecord(uint8_t* record) {
  if (MergeExhausted() || Sort.Status != SortOk) return false;
  if (InCore) {
    if (Sort.RecordsLeft <= 0) return false;
    uint16_t slot = static_cast<uint16_t>(Sort.RecordsPut - Sort.RecordsLeft + 1);
    std::memcpy(record, SlotRecord(slot), Sort.RecordSize);
    --Sort.RecordsLeft;
    return true;
  }
  bool got = NextMergedRecord(record);
  if (got) ++Sort.RecordsDelivered;
  // The merge gives back every record put, no more and no fewer: a work file that
  // lost records (or gained some) makes the sort fail rather than pass for complete.
  bool ended = !got || MergeExhausted();
  if (ended && Sort.Status == SortOk && Sort.RecordsDelivered != Sort.RecordsPut) {
    FailSort(SortIoError);
    return false;
  }
  return got;
}

void DeclareOrderPrefix(LessFunc less, PrefixFunc prefix) {
  for (PrefixPairing& p : Pairings)
    if (p.Less == less) p = PrefixPairing{};
  if (less == nullptr || prefix == nullptr) return;
  for (PrefixPairing& p : Pairings)
    if (p.Less == nullptr) {
      p = PrefixPairing{less, prefix};
      return;
    }
}

PrefixFunc OrderPrefixOf(LessFunc less) {
  for (const PrefixPairing& p : Pairings)
    if (p.Less != nullptr && p.Less == less) return p.Prefix;
  return nullptr;
}

namespace {

// The pivot of the partition in progress. It is compared where it lies: the sort moves
// pointers only, so the pivot's record stays unchanged in the area for the whole
// partition.
HeapPtr PivotPtr = NullPtr;
const uint8_t* PivotHost = nullptr;

// The comparisons with the pivot that the prefixes leave open (or all of them, without
// prefixes). Each partition meets the pivot's own slot, and a record never sorts before
// itself: that answer needs no LessFunc. Kept out of line, so that the scans around
// them keep their figures in registers.
[[gnu::noinline]] bool SlotBeforePivot(HeapPtr record) {  // Less(record, pivot)
  return record != PivotPtr && Sort.Less(AreaHost + (record - Sort.RecordArea), PivotHost);
}
[[gnu::noinline]] bool PivotBeforeSlot(HeapPtr record) {  // Less(pivot, record)
  return record != PivotPtr && Sort.Less(PivotHost, AreaHost + (record - Sort.RecordArea));
}

// Iterative quicksort with an explicit stack. The shorter part is always worked first
// and the longer one pushed, so at most 16 ranges wait for 65,535 slots; the stack has
// room for 20. Records equal to the pivot stop both scans and are exchanged, which
// spreads runs of equal records over both parts and keeps the depth bounded.
//
// With prefixes, slot s's prefix is prefix[s - 1] and moves with its pointer; a scan
// then settles most steps on the prefixes alone. The scans never leave L..R: the pivot,
// and after an exchange the record just placed, stops them.
template <bool Prefixed>
void SortSlots(uint16_t left, uint16_t right) {
  uint16_t stackLeft[QuickSortStackDepth];
  uint16_t stackRight[QuickSortStackDepth];
  int count = 0;
  stackLeft[count] = left;
  stackRight[count] = right;
  ++count;
  HeapPtr* const slots = TableSlots;
  uint64_t* const prefix = SlotPrefix;
  while (count > 0) {
    --count;
    uint32_t L = stackLeft[count];
    uint32_t R = stackRight[count];
    while (L < R) {
      uint32_t k = L + SortRandom(static_cast<uint16_t>(R - L));
      PivotPtr = slots[k - 1];
      PivotHost = AreaHost + (PivotPtr - Sort.RecordArea);
      const uint64_t pivotPrefix = Prefixed ? prefix[k - 1] : 0;
      uint32_t i = L;
      uint32_t j = R;
      do {
        for (;; ++i) {  // while Less(record of slot i, pivot)
          if constexpr (Prefixed) {
            uint64_t p = prefix[i - 1];
            if (p < pivotPrefix) continue;
            if (p > pivotPrefix) break;
          }
          if (!SlotBeforePivot(slots[i - 1])) break;
        }
        for (;; --j) {  // while Less(pivot, record of slot j)
          if constexpr (Prefixed) {
            uint64_t p = prefix[j - 1];
            if (p > pivotPrefix) continue;
            if (p < pivotPrefix) break;
          }
          if (!PivotBeforeSlot(slots[j - 1])) break;
        }
        if (i <= j) {
          if (i != j) {
            HeapPtr t = slots[i - 1];
            slots[i - 1] = slots[j - 1];
            slots[j - 1] = t;
            if constexpr (Prefixed) {
              uint64_t p = prefix[i - 1];
              prefix[i - 1] = prefix[j - 1];
              prefix[j - 1] = p;
            }
          }
          if (i != 65535) ++i;
          if (j != 0) --j;
        }
      } while (i <= j);
      // The parts' lengths less one, signed: an empty part gives -1.
      int32_t leftPart = static_cast<int32_t>(j) - static_cast<int32_t>(L);
      int32_t rightPart = static_cast<int32_t>(R) - static_cast<int32_t>(i);
      if (leftPart < rightPart) {
        if (i < R) {
          stackLeft[count] = static_cast<uint16_t>(i);
          stackRight[count] = static_cast<uint16_t>(R);
          ++count;
        }
        R = j;
      } else {
        if (L < j) {
          stackLeft[count] = static_cast<uint16_t>(L);
          stackRight[count] = static_cast<uint16_t>(j);
          ++count;
        }
        L = i;
      }
    }
  }
}

}  // namespace

void QuickSort(uint16_t L, uint16_t R) {
  if (ActivePrefix != nullptr) SortSlots<true>(L, R);
  else SortSlots<false>(L, R);
}
