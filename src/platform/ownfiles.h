// The program's own files: the staging files, the private files (a staged input, the
// new copy of a file being replaced) and the numbered work files of a sort. While they
// exist their host paths are recorded here, so that every way out deletes what would
// otherwise be left behind: the end of the run, an internal fault and an interrupting
// signal (DeleteOwnFiles takes only the host's signal-safe steps). The same ways out
// empty a file of the user's that a failed run wrote itself, and name the copy a
// rewrite that stopped part-way keeps.
//
// A private file's name carries the id of the process that made it,
// ".BASE.VEK$<pid>.XXXXXX", and a sort that puts work files in a directory leaves a
// marker there, ".PREFIX.VEK$<pid>.RUNS", while they exist, which holds the start time
// of its process. A run that was killed outright (SIGKILL, a power cut) cannot delete
// its files; the next run in that directory finds them by these names, sees that their
// maker is gone (no process has its id, or the one that has it started at another
// time), and removes them. A marker goes only once no file it names is left.
#pragma once
#include <cstdint>

#include "platform/fileturns.h"
#include "platform/limits.h"
#include "platform/protectednames.h"
#include "platform/shortstring.h"

// Records a host path; false when the record is full (the file is then not recorded).
[[nodiscard]] bool RecordOwnFile(const char* hostPath);
// Records the program's own file just made at `hostPath`, open on host handle `handle`.
// A file the record has no room for would outlast every way out: it is closed and
// removed at once, and the answer is false.
[[nodiscard]] bool RecordNewOwnFile(const char* hostPath, int32_t handle);
void ForgetOwnFile(const char* hostPath);
void RenameOwnFile(const char* fromHostPath, const char* toHostPath);
// The numbered files `hostPrefix` + n, for n from first to last (none when first >
// last): the work files of the sort in progress. The marker of the directory is made
// before the first of them (MarkWorkFiles) and removed after the last is gone.
void RecordNumberedFiles(const char* hostPrefix);
void SetNumberedRange(uint16_t first, uint16_t last);
// The host prefix given is the directory and the work-file prefix; the sort's own part,
// "-<pid>-<token>-" (the token drawn anew), follows it in every name. False when the
// marker cannot be made; a marker name that is taken (another sort's stem) draws a new
// token, a few times, before it gives up. Nothing that stands under a name is removed.
[[nodiscard]] bool MarkWorkFiles();
// The host path of the engine's work file DOS name `name` (the recorded directory and
// prefix, then run number `run`), spelt as the sort names it on the host. False when
// `name` is none of the sort's; true with "" when the sort's names cannot be made on
// the host.
[[nodiscard]] bool WorkFileOnHost(const ShortString& name, char* hostPath, unsigned capacity, uint16_t& run);
// The sort made run `run`'s file (RunMade): only such a file is ever opened, removed or
// looked for as the sort's; under a number whose make was refused stands another's.
void NoteRunMade(uint16_t run);
[[nodiscard]] bool RunMade(uint16_t run);
void ForgetNumberedFiles();  // and removes the marker, unless a file of the range is left
// Deletes every recorded file and forgets it. Files the caller protects (its input and
// output) are never deleted, whatever name they are reached by. Then empties the file
// recorded to be emptied and names the kept copy (below), and forgets both.
void DeleteOwnFiles();

// ---- what every way out does to the user's files -------------------------------------------

// A file of the user's that the run writes itself (its directory takes no new file):
// until ForgetFileToEmpty, every way out empties it through `handle`, the run's own
// handle on it, so that the part a failed run wrote never passes for the sorted output.
void RecordFileToEmpty(int32_t handle);
void ForgetFileToEmpty();
// The copy a rewrite in place keeps on purpose while the file written over from it
// stands part-way: no way out deletes it, and every way out names it on standard error
// (KeptCopyNote, the host path, a line end), so that the user finds the sorted lines.
constexpr const char* KeptCopyNote = "The sorted lines are kept in ";
void RecordKeptCopy(const char* hostPath);
void ForgetKeptCopy();

// Records the work files of a sort: `directory` (a DOS directory ending in '\', or
// empty) plus `prefix` plus a run number, as the engine names them, for the numbers of
// SetNumberedRange; on the host each is the directory, the prefix, the sort's own part
// and the number (WorkFileOnHost).
void RecordWorkFiles(const ShortString& directory, const ShortString& prefix);

// ---- private names and what dead runs left ----------------------------------------------

// The template of a new private file beside host path `beside` (in its directory):
// ".BASE.VEK$<pid>." and the host's unique mark. False when it would not fit `capacity`.
[[nodiscard]] bool PrivateTemplate(const char* beside, char* out, unsigned capacity);
// Whether the last part of `path` is one of the program's private names.
[[nodiscard]] bool IsPrivateName(const char* path);
// Removes, in host directory `dir` ("" for the current one), the private files and the
// work files of runs of this user that no longer exist (work files only where the
// dead run's marker names them; the marker goes after them, and stays while one is
// left).
void RemoveStaleFiles(const char* dir);
// The same in the directory of DOS name `name` (nothing when it cannot be mapped); and
// in the directories of the program's own files `names` (at most two), each directory once (a name
// whose directory maps to the same host path as an earlier one's adds none).
void RemoveStaleFilesBeside(const ShortString& name);
void RemoveStaleFilesBeside(const ShortString* names, int count);
