// The program's own files: the staging files, the private files (a staged input, the
// new copy of a file being replaced) and the numbered work files of a sort. While they
// exist their host paths are recorded here, so that every way out deletes what would
// otherwise be left behind: the end of the run, an internal fault and an interrupting
// signal (DeleteOwnFiles uses nothing but unlink, which a signal handler may call).
//
// A private file's name carries the id of the process that made it,
// ".BASE.VEK$<pid>.XXXXXX", and a sort that puts work files in a directory leaves a
// marker there, ".PREFIX.VEK$<pid>.RUNS", while they exist. A run that was killed
// outright (SIGKILL, a power cut) cannot delete its files; the next run in that
// directory finds them by these names, sees that their maker is gone, and removes them.
//
// Also the locks on the run's directories that make runs sharing a directory take
// turns with its fixed file names.
#pragma once
#include <cstdint>

constexpr int MaxOwnFiles = 8;

// Records a host path; false when the record is full (the file is then not recorded).
bool RecordOwnFile(const char* hostPath);
void ForgetOwnFile(const char* hostPath);
void RenameOwnFile(const char* fromHostPath, const char* toHostPath);
// The numbered files `hostPrefix` + n, for n from first to last (none when first >
// last): the work files of the sort in progress. The marker of the directory is made
// before the first of them (MarkWorkFiles) and removed after the last is gone.
void RecordNumberedFiles(const char* hostPrefix);
void SetNumberedRange(uint16_t first, uint16_t last);
bool MarkWorkFiles();  // false when the marker cannot be made
void ForgetNumberedFiles();  // and removes the marker
// Deletes every recorded file and forgets it. Files the caller protects (its input and
// output) are never deleted, whatever name they are reached by.
void DeleteOwnFiles();
// The caller's files that the program's own files must never replace or delete.
void ProtectPath(const char* hostPath);
bool IsProtectedPath(const char* hostPath);
void ForgetProtectedPaths();
// Holds back the interrupting signals while a file is made or renamed and its record
// changed with it, so that no interruption falls between the two.
void HoldInterrupts();
void ReleaseInterrupts();
// The signals that end a run through its exit chain.
constexpr int InterruptSignalCount = 10;
extern const int InterruptSignals[InterruptSignalCount];

// ---- private files ------------------------------------------------------------------

// The template of a new private file beside host path `beside` (in its directory):
// ".BASE.VEK$<pid>.XXXXXX", for mkostemp. False when it would not fit `capacity`.
bool PrivateTemplate(const char* beside, char* out, unsigned capacity);
// Whether the last part of `path` is one of the program's private names.
bool IsPrivateName(const char* path);
// Removes, in host directory `dir` ("" for the current one), the private files and the
// work files of runs of this user that no longer exist (work files only where the
// dead run's marker names them).
void RemoveStaleFiles(const char* dir);

// ---- the directory locks ------------------------------------------------------------

// Takes the advisory locks of host directories `dirs` (the same directory named twice
// counts once), in a fixed order (by device and inode) so that two runs never wait for
// each other. LockDirectories waits; TryLockDirectories takes them only when all are
// free at once. Both answer whether this run holds them now.
bool LockDirectories(const char* const* dirs, int count);
bool TryLockDirectories(const char* const* dirs, int count);
void UnlockDirectories();
bool HoldsDirectoryLock();
