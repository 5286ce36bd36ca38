// For the POSIX backend's modules: host errno values as DOS's answers, and new
// descriptors kept off the standard ones.
#pragma once
#include <unistd.h>

#include "host/backend.h"
#include "host/hosterrno.h"
#include "host/hoststatus.h"

// errno values, the host's and the fault hook's, become DOS's answers through
// StatusOfErrno and IsDiskFullErrno (host/hosterrno.h).
// Moves a new descriptor to 3 or above (closing the old one); -1 with `err` set on failure.
int KeepOffStandardHandles(int fd, int& err);

// Closes a descriptor whose close has nothing to tell: one only read or looked at, or
// one given up on a path that already fails. The descriptor is gone whatever close
// answers, and no byte written through it is at stake.
inline void CloseQuietly(int fd) { static_cast<void>(close(fd)); }
