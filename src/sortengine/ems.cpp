// Expanded-memory access. No manager is used yet: no run file is EMS-resident.
#include "sortengine/ems.h"

#include "platform/process.h"

// Answers every expanded-memory request as if no manager were there: nothing is allocated, mapped
// or recorded, and only the exit hook changes any state.
bool EmsActive = false;
uint8_t* EmsWindow[4] = {};

namespace {
ExitProcedure SavedEmsExitLink = nullptr;

void EmsExitProcedure() {
  // Restored before the release, so the earlier exit procedure stays next in the chain whatever
  // the release does.
  ExitProc = SavedEmsExitLink;
  EmsReleaseAll();
}
}  // namespace

bool EmsDriverPresent() { return false; }
uint16_t EmsFreePages() { return 0; }
uint16_t EmsAllocate(uint16_t) { return EmsNoHandle; }
bool EmsStart() { return false; }
uint8_t* EmsMapForTransfer(uint16_t, uint16_t, uint16_t, uint32_t) { return EmsWindow[0]; }
void EmsReleaseAll() {}

void InstallEmsExitHook() {
  // Install once: a second call would save EmsExitProcedure as its own link and lose the earlier
  // one.
  SavedEmsExitLink = ExitProc;
  ExitProc = EmsExitProcedure;
}

uint16_t EmsFileCount() { return 0; }
bool AddEmsFileEntry(uint16_t, uint16_t, int32_t) { return false; }
bool EmsFileEntryAt(uint16_t, uint16_t&, uint16_t&, int32_t&) { return false; }
// 0 means not found, as entries count from 1.
uint16_t FindEmsFileEntry(uint16_t) { return 0; }
void SetEmsFileSize(uint16_t, int32_t) {}
