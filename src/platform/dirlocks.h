// The run's turns: the locks on its directories, which make runs that share a directory
// take turns with its fixed file names, and the turns on the files it reads and
// replaces, which make runs that share a file (by any name or path) take turns with it.
#pragma once
#include "platform/shortstring.h"

// Takes the advisory locks of the directories of DOS names `names`' last parts: the
// program's own files (at most two; a name that cannot be mapped holds none of the
// run's files and is left out; the same directory named twice counts once), in a fixed
// order so that two runs never wait for each other. LockDirectories waits until this
// run holds them; TryLockDirectories takes them only when all are free at once and
// answers whether this run holds them now. While the run holds a set, another call
// keeps it (and answers true). UnlockDirectories gives back the file turns too.
void LockDirectories(const ShortString* names, int count);
[[nodiscard]] bool TryLockDirectories(const ShortString* names, int count);
void UnlockDirectories();
bool HoldsDirectoryLock();

// Waits for the turns of the files DOS names `names` stand for (at most two; `writing`
// says which the run will replace or rewrite): a reader shares its file's turn with
// other readers where the host lets it, a writer has it alone. A name that stands for
// nothing, a device or anything but a regular file has no turn. Taken only while the
// directory locks are held, after them, so that a run holding a file's turn never
// waits for a directory's: the order is the same for every run. Held until
// GiveBackFileTurns or UnlockDirectories (or the end of the process).
void TakeFileTurns(const ShortString* names, const bool* writing, int count);
void GiveBackFileTurns();
