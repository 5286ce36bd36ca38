// The run's turns on the files it reads and replaces, which make runs that share a file
// (by any name or path) take turns with it. Runs that share only a directory need no
// turn: the program's own files there are named by each run's process id and a token
// of its own (platform/ownfiles.h), so no two runs meet on a name.
#pragma once
#include "platform/shortstring.h"

// Waits for the turns of the files DOS names `names` stand for (at most two; `writing`
// says which the run will replace or rewrite): a reader shares its file's turn with
// other readers where the host lets it, a writer has it alone. A name that stands for
// nothing, a device or anything but a regular file has no turn. The host takes them in
// one order for every run, so that two runs never wait for each other. Held until
// GiveBackFileTurns (or the end of the process).
void TakeFileTurns(const ShortString* names, const bool* writing, int count);
void GiveBackFileTurns();
