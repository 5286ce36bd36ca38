// For the POSIX backend's modules: host errno values as DOS's answers, and new
// descriptors kept off the standard ones.
#pragma once
#include "host/backend.h"
#include "host/hoststatus.h"

// The one place where errno values (the host's, and the fault hook's) become DOS's
// answers for step `op`: a DOS error number, a critical error, or the step's own
// run-time error when DOS has no number for the failure. 0 is HostDone.
HostStatus StatusOfErrno(HostOp op, int err);
// Disk full and size limits: DOS shows them only as a short byte count.
bool IsDiskFull(int err);
// Moves a new descriptor to 3 or above (closing the old one); -1 with `err` set on failure.
int KeepOffStandardHandles(int fd, int& err);
