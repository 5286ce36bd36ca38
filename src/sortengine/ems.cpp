// Expanded-memory access. No run file is EMS-resident yet, so no manager is ever
// found; the engine's exit procedure is in place for when handles can be held.
#include "sortengine/ems.h"

#include "platform/process.h"

namespace {
ExitProcedure SavedExitLink = nullptr;

void SortEngineExit() {
  ExitProc = SavedExitLink;
  EmsReleaseAll();
}
}  // namespace

bool EmsDriverPresent() { return false; }
uint16_t EmsFreePages() { return 0; }
bool EmsStart() { return false; }
void EmsReleaseAll() {}

void InstallSortEngineExit() {
  SavedExitLink = ExitProc;
  ExitProc = SortEngineExit;
}
