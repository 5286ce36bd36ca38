// The run-time's files as the layers above see them: this header gathers the modules
// that make them up.
//
//   host/hoststatus.h        DOS's error numbers, the run-time's, the critical-error codes
//   host/hostfault.h         the fault hook tests set on the host's steps
//   platform/ioresult.h      the pending I/O result
//   platform/criticalerrors.h  the critical-error vector
//   platform/dosnames.h      what names stand for, the devices
//   platform/untypedfiles.h  untyped files, the seek on a handle
//   platform/textstreams.h   text streams
//   platform/protectednames.h  the caller's files the program's own never touch
//   platform/privatefiles.h  private files, the replacement of a named output
//   platform/ownfiles.h      the record of the program's own files, work files, what
//                            dead runs left, the directory locks
#pragma once

#include "host/hostfault.h"
#include "host/hoststatus.h"
#include "platform/criticalerrors.h"
#include "platform/dosnames.h"
#include "platform/ioresult.h"
#include "platform/ownfiles.h"
#include "platform/privatefiles.h"
#include "platform/protectednames.h"
#include "platform/shortstring.h"
#include "platform/textstreams.h"
#include "platform/untypedfiles.h"
