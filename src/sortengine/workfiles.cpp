// Work files: the names of run files. Runs are not written to files yet.
#include "sortengine/workfiles.h"

ShortString WorkFilePrefix = MakeShort("STEMP");
RunFile RunOutputFile;
RunFile MergeInputFiles[MergeOrder + 1];
