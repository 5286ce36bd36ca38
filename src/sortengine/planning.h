// Resource planning: from the record count and size, and the memory, EMS and disk at
// hand, whether a sort fits in core, how many records a memory load holds, the sizes of
// its buffers, and the disk, EMS pages and file handles its work files need. Byte counts
// that grow with the input are 64-bit, so inputs beyond 2 GB plan correctly.
#pragma once
#include <cstdint>

#include "platform/heap.h"
#include "platform/process.h"
#include "platform/shortstring.h"

// PlanSort and SortPlan are part of the caller's contract (sortengine/sortapi.h).
struct SortPlan;

// The run numbers a sort of `Records` records taken `MaxRecords` at a time gives out:
// one for each run of the input, then one for each intermediate merge's output (0 with
// no records or no room for one).
int64_t RunNumbersNeeded(int64_t Records, uint16_t MaxRecords);

// Peak disk bytes of the work files for TotalBytes of records sorted MaxRecords at a
// time, replaying the five-way merge schedule; -1 when its run table overflows. Sets
// the EMS pages the files take (0 without EMS) and the handles open at once.
int64_t EstimateWorkSpace(int64_t TotalBytes, bool WithEms, uint16_t MaxRecords,
                          uint16_t RecordSize, uint16_t& EmsPages, uint16_t& Handles);

// The heap the merge takes with merge-input buffers of `InputBufferBytes` each: the
// five buffers (none for 0) and the five heads' records, rounded as the allocator
// rounds them. The merge takes it once the table is given back, out of the memory the
// plan gave the table: an external plan holds only when that is at least as large.
int64_t MergeMemory(uint16_t InputBufferBytes, uint16_t RecordSize);
// The memory an external plan gives the table (the merge's memory once the table is
// given back): its memory less the set-up's blocks and the output buffer.
int64_t TableRoom(const SortPlan& plan, uint16_t RecordSize, bool WithEms);

// Bytes of the run files 1..Count of the replay table (16-bit run sizes in full runs
// of MaxRecords records) that fit in the free EMS pages, filled from the first file
// on; sets the pages they take.
int64_t EmsShare(HeapPtr Table, uint16_t Count, uint16_t MaxRecords, uint16_t RecordSize,
                 uint16_t& EmsPages);

// Whether the work files fit on the drive WorkDir names ("X:..." names drive X), or in
// the file system of WorkDir itself, or of the current directory when WorkDir is
// empty. In-core plans and plans of -1 bytes always pass.
bool CheckDiskSpace(const ShortString& WorkDir, const SortPlan& plan);
// Free bytes of a drive (0 = current, 1 = A, ...); -1 when the drive is not valid.
int64_t DiskFreeBytes(uint8_t Drive);
// Free bytes of the file system of directory `Dir` (a DOS name without a drive).
int64_t DirectoryFreeBytes(const ShortString& Dir);
// The free-space figures of a drive; false when the drive is not valid.
bool GetDiskFree(uint8_t Drive, DiskFreeInfo& info);
