// How a backend keeps the text it found for HostMachineIdentity: the same characters on
// every host, so that the markers of one machine read alike whoever wrote them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/hostprocess.h"

// Keeps of `from` (`n` bytes) the identity's characters up to the first that is none (a
// blank, a line end, a NUL, a character outside printable ASCII), at most
// HostMachineIdentityLength of them, NUL-ended in `text`; answers how many.
uint32_t KeepMachineIdentity(const char* from, size_t n, char (&text)[HostMachineIdentityLength + 1]);
