// Resource planning: from the record count and size, and the memory, EMS and disk at
// hand, whether a sort fits in core, how many records a memory load holds, the sizes of
// its buffers, and the disk, EMS pages and file handles its work files need. Byte counts
// that grow with the input are 64-bit, so inputs beyond 2 GB plan correctly.
#pragma once
#include <cstdint>

#include "platform/heap.h"
#include "platform/process.h"
#include "platform/shortstring.h"

// Engine settings that outlive a sort.
extern uint8_t UseEms;          // EMS may be used (initially 1; the /E switch clears it)
extern int32_t SortMemoryCap;   // the most memory a sort plans with (initially 655,210)

struct SortPlan {
  int32_t MemoryAvailable;      // memory planned with: min(LargestFreeBlock, SortMemoryCap)
  int64_t DiskBytesNeeded;      // peak disk of the work files after EMS; -1: not replayed
  uint16_t HandlesNeeded;       // files open at once: min(runs, 5) + 1
  uint16_t EmsPagesNeeded;      // 16 KB pages the work files take in EMS
  uint16_t MaxRecordsInMemory;  // slots of the in-memory table
  uint16_t InputBufferBytes;    // the five merge-input buffers together
  uint16_t OutputBufferBytes;   // the run-output buffer
  bool InCore;                  // every record is expected to fit in core
};

// Plans a sort of N records (0 or more; below 0 counts as 0) of RecordSize bytes.
// Answers 0, or 1 (not enough memory) with every figure but MemoryAvailable zero.
uint8_t PlanSort(int32_t N, uint16_t RecordSize, SortPlan& plan);

// Peak disk bytes of the work files for TotalBytes of records sorted MaxRecords at a
// time, replaying the five-way merge schedule; -1 when its run table overflows. Sets
// the EMS pages the files take (0 without EMS) and the handles open at once.
int64_t EstimateWorkSpace(int64_t TotalBytes, bool WithEms, uint16_t MaxRecords,
                          uint16_t RecordSize, uint16_t& EmsPages, uint16_t& Handles);

// Bytes of the run files 1..Count of the replay table (16-bit run sizes in full runs
// of MaxRecords records) that fit in the free EMS pages, filled from the first file
// on; sets the pages they take.
int64_t EmsShare(HeapPtr Table, uint16_t Count, uint16_t MaxRecords, uint16_t RecordSize,
                 uint16_t& EmsPages);

// Whether the work files fit on the drive WorkDir names ("X:..." names drive X, else
// the current drive). In-core plans and plans of -1 bytes always pass.
bool CheckDiskSpace(const ShortString& WorkDir, const SortPlan& plan);
// Free bytes of a drive (0 = current, 1 = A, ...); -1 when the drive is not valid.
int64_t DiskFreeBytes(uint8_t Drive);
// The free-space figures of a drive; false when the drive is not valid.
bool GetDiskFree(uint8_t Drive, DiskFreeInfo& info);
