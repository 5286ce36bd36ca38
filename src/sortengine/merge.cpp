// External runs and their merge. Run files are not written yet: a sort whose records
// do not all fit in one memory load is refused by RunSort before it starts, so these
// steps only keep the delivery sequence whole.
#include "sortengine/merge.h"

#include "sortengine/enginestate.h"

namespace {
bool Exhausted = false;
}  // namespace

void EmitRun() {
  // No run can be written yet; the sort fails as one that has no room.
  Sort.Status = SortNoMemory;
}

void AllocateMergeBuffers() {}
void ReleaseMergeBuffers() {}
void ResetMerge() { Exhausted = false; }
bool MergeExhausted() { return Exhausted; }

bool NextMergedRecord(uint8_t*) {
  Exhausted = true;
  return false;
}
