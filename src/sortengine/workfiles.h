// Work files: the files that hold the sorted runs of an external sort.
#pragma once
#include "platform/shortstring.h"

// The first characters of every work file's name (at most 5); the run number follows.
extern ShortString WorkFilePrefix;
