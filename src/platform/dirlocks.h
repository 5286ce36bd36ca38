// The locks on the run's directories, which make runs that share a directory take
// turns with its fixed file names.
#pragma once

// Takes the advisory locks of host directories `dirs` (at most two; "" the current
// one; the same directory named twice counts once), in a fixed order so that two runs
// never wait for each other. LockDirectories waits; TryLockDirectories takes them only
// when all are free at once. Both answer whether this run holds them now; while it
// holds a set, another call keeps it and answers true.
bool LockDirectories(const char* const* dirs, int count);
bool TryLockDirectories(const char* const* dirs, int count);
void UnlockDirectories();
bool HoldsDirectoryLock();
