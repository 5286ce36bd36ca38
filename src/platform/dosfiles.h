// The run-time's files as the layers above see them: this header gathers the modules
// that make them up.
//
//   platform/ioresult.h        the pending I/O result; DOS's numbers for its codes
//   platform/criticalvector.h  the critical-error vector
//   platform/dosnames.h        what names stand for, the devices
//   platform/untypedfiles.h    untyped files, the seek on a handle
//   platform/textstreams.h     text streams
//   platform/protectednames.h  the caller's files the program's own never touch
//   platform/privatefiles.h    private files, the replacement of a named output
//   platform/ownfiles.h        the record of the program's own files, work files, what
//                              dead runs left, the file turns (fileturns.h)
//
// None of them brings a header of the host's interface: the rooms above speak DOS
// names and DOS's numbers (host/doserrors.h, which ioresult.h names its codes by) and
// nothing else of the host. The platform's own side (host paths, failed host steps)
// is in its internal headers, platform/namesonhost.h and platform/failedsteps.h.
#pragma once

#include "platform/criticalvector.h"
#include "platform/dosnames.h"
#include "platform/ioresult.h"
#include "platform/ownfiles.h"
#include "platform/privatefiles.h"
#include "platform/protectednames.h"
#include "platform/shortstring.h"
#include "platform/textstreams.h"
#include "platform/untypedfiles.h"
