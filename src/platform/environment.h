// The environment's settings the platform starts with: VEKEOL (the line ends), VEKHEAP
// (the heap's size) and VEKEMS (the expanded-memory pages), each read and checked here.
// The start-up (InitPlatform, platform/process.h) reads them and hands the figures to
// the modules they set, which never read the environment themselves: the heap, the
// manager and the text streams take plain figures, and need nothing of the process.
#pragma once
#include <cstdint>

#include "platform/textstreams.h"  // LineEnds

// A setting given as a plain decimal number: `fallback` when the variable is not set;
// false when it is set to anything but digits with a value from `minimum` to `maximum`.
bool EnvironmentNumber(const char* name, uint32_t minimum, uint32_t maximum, uint32_t fallback,
                       uint32_t& value);

// The line ends VEKEOL asks for: unset or CRLF, CR LF; LF, LF (either in any case);
// false for any other value.
bool LineEndsFromEnvironment(LineEnds& ends);
// The heap size VEKHEAP asks for (DefaultHeapBytes when unset); false when it is set but
// not a decimal number of bytes from 1024 to 2147483647.
bool HeapBytesFromEnvironment(uint32_t& bytes);
// The pages VEKEMS asks for (EmmDefaultPages when unset); false when it is set but not
// a plain decimal number from 0 to 65535.
bool EmmPagesFromEnvironment(uint16_t& pages);
