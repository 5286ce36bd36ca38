// Expanded-memory access for the sort engine: finding the manager, preparing its page
// frame for a sort, allocating the page sets (handles) of EMS-resident run files,
// mapping the pages one transfer touches, and giving every handle back at the end of
// a sort and, as a safety net, when the program ends. The manager itself is the
// platform's (platform/emm); this module is the engine's use of it.
#pragma once
#include <cstdint>

#include "sortengine/limits.h"

bool EmsDriverPresent();   // the manager's device "EMMXXXX0" opens
uint16_t EmsFreePages();   // unallocated pages; 65,535 when the manager reports an error
uint16_t EmsAllocate(uint16_t pages); // a handle, or EmsNoHandle
bool EmsStart();           // EMS may hold work files for this sort (Sorter.Ems.Active); empties the table
// Maps the pages a transfer of `count` bytes (at least 1) at `offset` (0..16383) in
// logical page `first` touches into physical pages 0, 1, ...; a failed mapping sets the
// engine's status to 4. Answers the window the transfer begins in, physical page 0.
uint8_t* EmsMapForTransfer(uint16_t handle, uint16_t first, uint16_t offset, uint32_t count);
void EmsReleaseAll();      // deallocates every handle of the file table; count := 0

// The EmsFileTable: the EMS-resident run files of the sort, up to 128 entries of
// 8 bytes (run number, handle, size) in the 1,024-byte heap block the sort's set-up
// takes (SortState::EmsFileTable), filled from the first entry on, never shrunk during
// a sort. Entries are 1-based.
uint16_t EmsFileCount();
bool AddEmsFileEntry(uint16_t run, uint16_t handle, int32_t size); // false when full
bool EmsFileEntryAt(uint16_t index, uint16_t& run, uint16_t& handle, int32_t& size);
// The first entry of run `run`: its index, or 0 when the run has none.
uint16_t FindEmsFileEntry(uint16_t run);
void SetEmsFileSize(uint16_t index, int32_t size);
