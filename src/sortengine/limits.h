// The sort engine's figures, each defined once with why it has its value. "Fixed" marks
// a figure the design of the system fixes (the plan, the /I report, the order of equal
// records or the callers depend on it); the others are this implementation's choices.
#pragma once
#include <cstdint>

#include "platform/emm.h"
#include "platform/heap.h"

// ---- merging ---------------------------------------------------------------------------
// Fixed: runs merged at a time. The plan's buffers, its count of handles (five inputs
// and one output open at once) and the merge schedule all follow from it.
constexpr uint8_t MergeOrder = 5;
// The merge's input buffers when the heap has room for them: 60 KB, whole host pages
// below the ordinary allocator's largest block (fewer, larger reads than planned).
constexpr uint16_t MergeInputBufferBytes = 61440;
// Fixed: run numbers are 16-bit, handed out from 1 and never reused within a sort: the
// runs of the input, then one for each intermediate merge's output. A plan that needs
// more is refused (more memory makes fewer, longer runs).
//
// The test build of the limits (VEK_SHRUNK_LIMITS: the program vek_limits, which only
// tests run) shrinks the run numbers and the table, so that a sort of a few thousand
// lines uses all of its run numbers, or would need more, in milliseconds: 200 run
// numbers take 161 runs of 16 records (2,576 records, with 39 merges).
#if defined(VEK_SHRUNK_LIMITS)
constexpr uint16_t MaxRunNumber = 200;
#else
constexpr uint16_t MaxRunNumber = 65535;
#endif

// ---- the in-memory table ---------------------------------------------------------------
// Fixed: slot numbers are 16-bit, so a table holds at most MaxTableSlots, 65,535
// records. Fixed: an in-core sort holds fewer records than InCoreRecordBound (the
// ordinary allocator's largest block, in which the old run-time kept the table). The
// test build of the limits holds 16 records a table, and sorts fewer than that in core.
#if defined(VEK_SHRUNK_LIMITS)
constexpr uint16_t MaxTableSlots = 16;
constexpr int32_t InCoreRecordBound = MaxTableSlots;
#else
constexpr uint16_t MaxTableSlots = 65535;
constexpr int32_t InCoreRecordBound = MaxOrdinaryBlock;
#endif
static_assert(InCoreRecordBound <= MaxTableSlots, "an in-core sort fits the table");
// Fixed: bytes of table pointer per record in memory (a segment:offset pointer).
constexpr uint16_t SlotPointerBytes = 4;
// Fixed: the table starts on a 16-byte (paragraph) boundary inside its block, which is
// taken this many bytes longer.
constexpr uint16_t ParagraphSlack = 15;
// Fixed: entries of the quicksort's explicit stack. Working the shorter part first keeps
// at most 16 ranges pending for 65,535 slots.
constexpr int QuickSortStackDepth = 20;
// Fixed: the pivot generator, a 32-bit linear congruential generator (state * a + 1);
// its draws decide the order of equal records, which the recorded outputs pin.
constexpr uint32_t PivotMultiplier = 134775813u;

// ---- planning --------------------------------------------------------------------------
// Fixed: bytes taken off the memory before anything else: room for the set-up's small
// blocks, which the plan does not count one by one.
constexpr int64_t FixedReserve = 532;
// Fixed: the output buffer is one fourteenth of the memory left; the five input buffers
// together are five times the output buffer.
constexpr int64_t OutputShare = 14;
// Fixed: the largest buffer a plan gives, the ordinary allocator's largest block.
constexpr int64_t LargestBuffer = MaxOrdinaryBlock;
// Fixed: bytes of the merge-schedule replay table of planning (16,380 run sizes of 16
// bits), or less when less memory is free.
constexpr int32_t ReplayTableBytes = 32760;
// Fixed: the initial memory cap of a plan: 640 KB less what DOS and the program itself
// left of it. The front end lowers it to the free heap before it sorts.
constexpr int32_t DefaultSortMemoryCap = 655210;
// Fixed: RecordLimit between sorts, the largest 32-bit signed count.
constexpr int32_t NoRecordLimit = 2147483647;
// Fixed: free-list room (bytes of the heap's table) that a sort keeps from its blocks,
// so that giving blocks back can always record them.
constexpr uint16_t SortFreeListReserve = 16;

// ---- expanded memory -------------------------------------------------------------------
// Fixed: the table of EMS-resident run files: 128 entries of 8 bytes (run number,
// handle, size); a sort's 129th file goes to disk.
constexpr uint16_t MaxEmsFiles = 128;
constexpr uint16_t EmsFileEntryBytes = 8;
constexpr uint16_t EmsFileTableBytes = MaxEmsFiles * EmsFileEntryBytes;
// Fixed: a page of expanded memory and the windows of the page frame are the manager's.
constexpr uint32_t EmsPageBytes = EmmPageBytes;
constexpr uint8_t EmsWindows = EmmPhysicalPages;
// Fixed: the manager's answer for "no handle" and for an unknown number of free pages.
constexpr uint16_t EmsNoHandle = 65535;
constexpr uint16_t EmsFreeUnknown = 65535;
// Fixed: logical pages of a handle are numbered with 16 bits.
constexpr int64_t MaxLogicalPage = 65535;

// The largest record whose first and last records the sort keeps for each run (the
// text lines' records are 256 bytes): with them a merge group whose runs follow one
// another is chained instead of merged, without reading a run. Runs of longer records
// are always merged.
constexpr uint16_t EdgeRecordBytes = 256;

// ---- records ----------------------------------------------------------------------------
// Fixed: the largest record a sort takes (a record is 16-bit, and one must fit a
// segment with the table's paragraph slack).
constexpr uint16_t MaxRecordSize = 32767;
// The length before each compact record form on a work file: one byte while a form is
// shorter than 256 bytes, else two.
constexpr uint16_t LargestOneByteForm = 255;

// ---- progress ---------------------------------------------------------------------------
// Records merged between two ticks of the caller's progress: often enough for a status
// line updated ten times a second, rarely enough to cost nothing.
constexpr int32_t ProgressTickRecords = 4096;

// ---- the order prefix ------------------------------------------------------------------
// LessFuncs that can be paired with an order prefix at once (the front end has two).
constexpr int MaxPrefixPairings = 4;
