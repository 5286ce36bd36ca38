// For tests only (and the fuzz targets and the fault sweep's runner): setting the fault
// hook of the host interface (host/hostfault.h). The program includes none of this.
#pragma once
#include "host/hostfault.h"

// nullptr: no step is asked about.
void SetHostFaultHook(HostFaultHook hook);
