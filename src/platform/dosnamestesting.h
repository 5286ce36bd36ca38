// For tests only: the host path a DOS name resolves to, so that a test (or the fault
// sweep's runner) can find the file the program reaches by a name. The program includes
// none of this.
#pragma once
#include "platform/shortstring.h"

// Empty when the name cannot be resolved or names a device.
ShortString ResolveDosName(const ShortString& name);
