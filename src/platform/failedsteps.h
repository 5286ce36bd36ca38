// For the platform's files only: how a failed host step reaches the program, as a plain
// error in the pending I/O result (platform/ioresult.h) or as a critical error that the
// handler on the critical-error vector (platform/criticalvector.h) answers first.
#pragma once
#include "host/hostfault.h"
#include "host/hoststatus.h"

// Puts failed host step `op` (answered `status`) in the pending result. A critical error
// goes to the handler first: answers true when it said ignore, and the caller then
// carries on as if the step had succeeded. With no handler, or any other answer, the
// step fails.
[[nodiscard]] bool FailStep(HostOp op, HostStatus status);
// Reports a write that stopped short: a failure through FailStep, a short count without
// one (a full disk, a size limit) as a write error. Answers true when it is ignored.
[[nodiscard]] bool FailShortWrite(HostStatus status);
// The same for a step after which the caller goes on one way whatever the handler
// answers (a close, a sync, a transfer it stops at): the step is over, ignored or not.
void ReportFailure(HostOp op, HostStatus status);
void ReportShortWrite(HostStatus status);
