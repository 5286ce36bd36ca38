// Names and directories of the host: the mapping of a DOS name onto a host path, the
// listing of a directory's entries, and the turns on files that runs reading and
// replacing one file take. Every call that reads the file system asks the fault hook
// first, as host/hostfiles.h says; HostMapName asks only before the listings it makes.
#pragma once
#include <cstdint>
#include <string_view>

#include "host/hostfiles.h"

// ---- directories --------------------------------------------------------------------------------

// A listing of a directory's entries, "." and ".." left out.
struct HostListing {
  void* Directory = nullptr;
};
// Starts a listing of `dir` ("" the current one) (asks Stat, with the directory).
HostStatus HostOpenListing(const char* dir, HostListing& listing);
const char* HostNextEntry(HostListing& listing);  // the next name; nullptr at the end
void HostCloseListing(HostListing& listing);


// ---- turns on files ---------------------------------------------------------------------

// Files one set of turns holds: the run's named input and its named output.
constexpr int HostMaxFileTurns = 2;

struct HostTurnFile {
  const char* Path;  // a host path; links are followed as an open follows them
  bool Writing;      // the run replaces or rewrites the file: it takes the turn alone
};
// Takes the turns of the regular files at `files` (at most HostMaxFileTurns), keyed by
// each file's identity (its volume and serial, the same through every name it has):
// a reader's turn is shared with other readers where the host can share it (POSIX: an
// advisory lock of the file, shared or exclusive), a writer's is its alone; a file
// named twice is one turn, its own alone when either name writes. The turns are taken
// in increasing order of identity, as found on the open file, so that two runs never
// wait for each other; once all are taken, every name must still lead to the file
// whose turn it took (or still to nothing), else all are given back and taken anew.
// With `wait` it waits for them; without, it takes them only when all are free at once
// and answers false, holding none, when another holds one. Nothing is taken for a name
// that leads to nothing, to no regular file (a pipe or device is never opened), or to
// a file this user can open neither to read nor to write (the run can then neither
// read nor write it either); a file system that keeps no such locks leaves the run as
// the only one it can know of: all count as taken. One set at a time: while a set is
// held, a call keeps it and answers true (asks Lock, per file, with its path).
[[nodiscard]] bool HostTakeFileTurns(const HostTurnFile* files, int count, bool wait);
void HostGiveFileTurns();

// ---- DOS names ----------------------------------------------------------------------------------

struct HostName {
  char Path[HostPathCapacity] = {};  // the host path, NUL-terminated; relative stays relative
  uint16_t Error = 0;                // 0, or why the name cannot be mapped
  bool Exists = false;               // the last part names an existing entry, spelt as on the host
  // Done, or why the last part's directory could not be listed when the last part was
  // not there as spelt: an entry of another spelling may then exist unseen.
  HostStatus Listing;
};
// Maps DOS name `name` (without NUL characters) onto the host. The host's rules: on
// POSIX '\' and '/' separate directories, repeated ones count as one, and a leading one
// starts at the root; every part is looked up as it is spelt first, and only when no
// entry has that exact name whatever the case of its ASCII letters (the first of such
// entries in byte order; host names are UTF-8, whose other bytes have no case); every
// part but the last must be an existing directory (DosPathNotFound); the last part
// stays as given when nothing has its name; a name that ends in a separator names its
// directory, and its path ends in one; a drive prefix ("C:") names a drive the host
// does not have (DosInvalidDrive); the empty name names nothing (DosFileNotFound).
//   Asks Stat, with the directory's path, before each listing it reads to find a name
// spelt otherwise. A part but the last whose directory cannot be listed is not found
// (DosPathNotFound); a last part keeps the spelling given, with the failure in Listing.
void HostMapName(std::string_view name, HostName& out);
// Puts the last part of `name` as it is spelt in place of the entry the mapping found
// (a name made anew is made exactly as the program spells it).
void HostSpellLastPart(std::string_view name, HostName& mapped);

// ---- how names are written ----------------------------------------------------------------------

// Whether the names this interface carries (arguments, the environment, listings) are
// the host's own bytes, UTF-8 by its convention (POSIX), rather than code page 437
// converted from the host's Unicode names (Windows).
bool HostNamesAreUtf8();
// Whether a name that begins with two separators names a network path (a server and a
// share, Windows) rather than the root, the separator repeated counting as one (POSIX).
bool HostTwoSeparatorsStartANetworkPath();
