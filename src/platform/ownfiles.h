// The program's own files: the staging files, the new copy of a file sorted onto
// itself, and the numbered work files of a sort. While they exist their host paths are
// recorded here, so that every way out deletes what would otherwise be left behind:
// the end of the run, an internal fault and an interrupting signal (DeleteOwnFiles
// uses nothing but unlink, which a signal handler may call).
//
// Also the lock on the current directory that makes runs sharing a directory take
// turns with its fixed file names.
#pragma once
#include <cstdint>

constexpr int MaxOwnFiles = 8;

// Records a host path; false when the record is full (the file is then not recorded).
bool RecordOwnFile(const char* hostPath);
void ForgetOwnFile(const char* hostPath);
void RenameOwnFile(const char* fromHostPath, const char* toHostPath);
// The numbered files `hostPrefix` + n, for n from first to last (none when first >
// last): the work files of the sort in progress.
void RecordNumberedFiles(const char* hostPrefix);
void SetNumberedRange(uint16_t first, uint16_t last);
void ForgetNumberedFiles();
// Deletes every recorded file and forgets it. Files the caller protects (its input and
// output) are never deleted, whatever name they are reached by.
void DeleteOwnFiles();
// The caller's files that the program's own files must never replace or delete.
void ProtectPath(const char* hostPath);
bool IsProtectedPath(const char* hostPath);
// Holds back the interrupting signals while a file is made or renamed and its record
// changed with it, so that no interruption falls between the two.
void HoldInterrupts();
void ReleaseInterrupts();

// The advisory lock on the current directory: LockCurrentDirectory waits until no
// other run holds it. Both answer whether this run holds it now.
bool LockCurrentDirectory();
bool TryLockCurrentDirectory();
void UnlockCurrentDirectory();
bool HoldsDirectoryLock();
