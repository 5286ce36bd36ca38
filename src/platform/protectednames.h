// The caller's own files of the run (its input and output): a program file or work
// file is never made, replaced or deleted under their names, however the names are
// spelt or whatever other name reaches the same file.
#pragma once

#include "platform/shortstring.h"

// Names a protected file; such a step on it fails with DosAccessDenied. At most two
// (MaxProtectedFiles); a name that cannot be mapped or names a device is left out.
void ProtectFile(const ShortString& name);
bool IsProtectedName(const ShortString& name);

// ---- for the platform's files ------------------------------------------------------------

// The same by host path. IsProtectedPath uses only the host's signal-safe steps and
// plain comparisons: a signal handler may ask.
void ProtectPath(const char* hostPath);
bool IsProtectedPath(const char* hostPath);
void ForgetProtectedPaths();
