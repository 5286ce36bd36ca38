// Failed host steps, reported to the pending result and the critical-error vector.
#include "platform/failedsteps.h"

#include "platform/criticalvector.h"
#include "platform/ioresult.h"

namespace {

// Whether DOS flags the step as a write to the disk. Only an open for writing meets a
// write-protected disk.
bool IsWriteStep(HostOp op, uint8_t critical) {
  switch (op) {
    case HostOp::Read:
    case HostOp::Seek:
    case HostOp::Stat: return false;
    case HostOp::Open: return critical == CritWriteProtected;
    default: return true;
  }
}

}  // namespace

bool FailStep(HostOp op, HostStatus status) {
  if (!HostIsCritical(status)) {
    SetIoResult(status.Code);
    return false;
  }
  uint8_t flags = IsWriteStep(op, status.Critical) ? 1 : 0;
  CriticalErrorVector handler = GetCriticalErrorVector();
  uint8_t answer = handler != nullptr ? handler(flags, 0, status.Critical) : static_cast<uint8_t>(CritFail);
  if (answer == CritIgnore) return true;
  SetIoResult(DosFailOnCriticalError);
  return false;
}

bool FailShortWrite(HostStatus status) {
  if (HostFailed(status)) return FailStep(HostOp::Write, status);
  SetIoResult(RtDiskWriteError);
  return false;
}

void ReportFailure(HostOp op, HostStatus status) { static_cast<void>(FailStep(op, status)); }
void ReportShortWrite(HostStatus status) { static_cast<void>(FailShortWrite(status)); }
