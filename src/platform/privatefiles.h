// The program's private files: a file of its own under a hidden name beside another
// (platform/ownfiles.h names them), and the replacement of a named output through one.
#pragma once
#include <cstdint>

#include "platform/shortstring.h"
#include "platform/textstreams.h"

// A private file is one of the program's own files under a hidden name of its own,
// made new beside the name `t` is bound to (in its directory). CreateTextPrivate opens
// `t` for writing on one and answers its DOS name (empty when none could be made).
void CreateTextPrivate(TextStream& t, ShortString& privateName);

// Writing a named output without touching it until the new text is complete: the
// stream, bound to the output's name, writes to a private file beside the file the
// name stands for (a link is followed: its target is replaced, the link kept), with
// the file's permission bits, owner and group (as far as the run may set them).
// CommitReplacement, after a close without error (which forced the text to the disk),
// puts it in the file's place in one step, or gives it the name when there was no file;
// a file with more than one name is instead written over from the finished copy, so
// every name sees the new text (should that fail part-way, the copy is kept, holding
// the whole text, and every way out names it). The copy takes a name of its own for
// that, and a file that stands there, which the run did not make, stops the commit
// before the file is touched (DosAccessDenied). DiscardReplacement deletes the private
// file; so does every way out before the commit. One replacement at a time.
//   A file the user may not write is refused (DosAccessDenied). When the file's
// directory takes no new file, or its file system refuses the new file the old one's
// permission bits, but the file itself may be written, the stream writes the file
// itself (answers Direct), unless `mustReplace`: then that is refused too.
// Such a file is pending as well until the commit, which lets it be; DiscardReplacement
// and every way out before the commit leave it empty.
enum class ReplaceWay : uint8_t { Replace, Direct };
ReplaceWay CreateTextReplacement(TextStream& t, bool mustReplace);
bool ReplacementPending();
void CommitReplacement();
void DiscardReplacement();
