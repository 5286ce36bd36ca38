// Expanded-memory access for the sort engine: the manager's five services as the
// engine asks them, the page frame's windows, the per-sort table of EMS-resident run
// files and the exit procedure that gives their handles back however the program ends.
//
// The table's entries live in the sort's 1,024-byte heap block; the block need not be
// aligned for 32-bit fields, so entries are read and written byte-wise.
#include "sortengine/emsaccess.h"

#include <cstring>

#include "dossupport/criterr.h"
#include "platform/dosfiles.h"
#include "platform/emm.h"
#include "platform/heap.h"
#include "platform/process.h"
#include "sortengine/enginestate.h"
#include "sortengine/settings.h"
#include "sortengine/sortapi.h"  // InstallEmsExitHook, a part of the caller's contract

namespace {

struct EmsFileEntry {
  uint16_t Run;
  uint16_t Handle;
  int32_t Size;   // expected size while the file is written, then its final size
};
static_assert(sizeof(EmsFileEntry) == EmsFileEntryBytes);

// Entry `index` (1-based) of the table block.
uint8_t* EntryBytes(uint16_t index) {
  return HeapBytes(Sorter.EmsFileTable) + (index - 1) * sizeof(EmsFileEntry);
}

bool EntryExists(uint16_t index) {
  return Sorter.EmsFileTable != NullPtr && index >= 1 && index <= Sorter.Ems.EntryCount;
}

EmsFileEntry ReadEntry(uint16_t index) {
  EmsFileEntry e;
  std::memcpy(&e, EntryBytes(index), sizeof e);
  return e;
}

void WriteEntry(uint16_t index, const EmsFileEntry& e) {
  std::memcpy(EntryBytes(index), &e, sizeof e);
}

// The frame's address; null when the manager reports an error.
uint8_t* EmsPageFrame() {
  uint8_t* frame;
  return EmmGetPageFrame(frame) == EmmOk ? frame : nullptr;
}

bool EmsMapPage(uint16_t handle, uint16_t logical, uint8_t physical) {
  return EmmMapPage(handle, logical, physical) == EmmOk;
}

bool EmsDeallocate(uint16_t handle) { return EmmDeallocatePages(handle) == EmmOk; }

void EmsExitProcedure() {
  SetExitProc(Engine.EmsExitLink);
  EmsReleaseAll();
}

}  // namespace

bool EmsDriverPresent() {
  DosFile device;
  BindFile(device, MakeShort("EMMXXXX0"));
  DiscardIoResult();  // a result left by someone else must not pass for our open's
  OpenFile(device, 1, true);
  if (IoResult() != 0) return false;
  CloseFile(device);
  DiscardIoResult();  // the close's result is not looked at
  return true;
}

uint16_t EmsFreePages() {
  uint16_t freePages, totalPages;
  return EmmGetFreePages(freePages, totalPages) == EmmOk ? freePages : EmsFreeUnknown;
}

uint16_t EmsAllocate(uint16_t pages) {
  uint16_t handle;
  return EmmAllocatePages(pages, handle) == EmmOk ? handle : EmsNoHandle;
}

bool EmsStart() {
  if (Engine.UseEms == 0 || !EmsDriverPresent() || EmsFreePages() == 0) return false;
  // Transfers need a frame; without one, EMS cannot hold a work file.
  if (EmsPageFrame() == nullptr) return false;
  Sorter.Ems.EntryCount = 0;
  return true;
}

uint8_t* EmsMapForTransfer(uint16_t handle, uint16_t first, uint16_t offset, uint32_t count) {
  // Signed, so that a count of 0 still names the first page rather than wrapping.
  int64_t last = (int64_t{offset} + int64_t{count} - 1) / int64_t{EmsPageBytes};
  for (int64_t i = 0; i <= last; ++i) {
    // A transfer that runs past the frame asks for windows 4, 5, ...: the manager
    // refuses them, and the number must not wrap round into 0..3.
    uint8_t physical = static_cast<uint8_t>(i < 255 ? i : 255);
    if (!EmsMapPage(handle, static_cast<uint16_t>(first + i), physical))
      FailSort(SortEmsError);
  }
  // Consecutive pages of one handle lie back to back, so the transfer runs on
  // through the windows from the first.
  return EmmWindowAddress(0);
}

void EmsReleaseAll() {
  if (!Sorter.Ems.Active) return;
  for (uint16_t i = 1; EntryExists(i); ++i)
    if (!EmsDeallocate(ReadEntry(i).Handle)) FailSort(SortEmsError);
  Sorter.Ems.EntryCount = 0;
}

void InstallEmsExitHook() {
  Engine.EmsExitLink = GetExitProc();
  Sorter.Ems.EntryCount = 0;
  SetExitProc(EmsExitProcedure);
}

uint16_t EmsFileCount() { return Sorter.Ems.EntryCount; }

bool AddEmsFileEntry(uint16_t run, uint16_t handle, int32_t size) {
  if (Sorter.EmsFileTable == NullPtr || Sorter.Ems.EntryCount >= MaxEmsFiles) return false;
  ++Sorter.Ems.EntryCount;
  WriteEntry(Sorter.Ems.EntryCount, EmsFileEntry{run, handle, size});
  return true;
}

bool EmsFileEntryAt(uint16_t index, uint16_t& run, uint16_t& handle, int32_t& size) {
  if (!EntryExists(index)) return false;
  EmsFileEntry e = ReadEntry(index);
  run = e.Run;
  handle = e.Handle;
  size = e.Size;
  return true;
}

uint16_t FindEmsFileEntry(uint16_t run) {
  for (uint16_t i = 1; EntryExists(i); ++i)
    if (ReadEntry(i).Run == run) return i;
  return 0;
}

void SetEmsFileSize(uint16_t index, int32_t size) {
  if (!EntryExists(index)) return;
  EmsFileEntry e = ReadEntry(index);
  e.Size = size;
  WriteEntry(index, e);
}
