// For the POSIX backend's modules: host errno values as DOS's answers, and new
// descriptors kept off the standard ones.
#pragma once
#include "host/backend.h"
#include "host/hosterrno.h"
#include "host/hoststatus.h"

// errno values, the host's and the fault hook's, become DOS's answers through
// StatusOfErrno and IsDiskFullErrno (host/hosterrno.h).
// Moves a new descriptor to 3 or above (closing the old one); -1 with `err` set on failure.
int KeepOffStandardHandles(int fd, int& err);
