// errno values as DOS's answers, for every backend: the POSIX backend's own failures and
// the fault hook's answers on any host, and the step's own answer for a failure DOS has
// no number for.
#pragma once
#include "host/hostfault.h"
#include "host/hoststatus.h"

// The one place where errno values (<cerrno>) become DOS's answers for step `op`: a DOS
// error number, a critical error, or the step's own run-time error when DOS has no
// number for the failure. 0 is HostDone.
HostStatus StatusOfErrno(HostOp op, int err);
// Step `op`'s own answer for a failure DOS has no number for (any host's).
HostStatus StepDefaultStatus(HostOp op);
// Disk full and size limits: DOS shows them only as a short byte count.
bool IsDiskFullErrno(int err);
