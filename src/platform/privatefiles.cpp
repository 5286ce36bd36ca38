// The program's private files and the replacement of a named output.
#include "platform/privatefiles.h"

#include <cstdio>
#include <cstring>

#include "host/hostfiles.h"
#include "host/hostprocess.h"
#include "platform/failedsteps.h"
#include "platform/ioresult.h"
#include "platform/namesonhost.h"
#include "platform/ownfiles.h"

namespace {

// The replacement in progress.
struct Replacement {
  char Temp[HostPathCapacity];    // the private file; "" when none is pending
  char Target[HostPathCapacity];  // the file it is to replace (links followed)
  bool RewriteInPlace;            // the target has more than one name
  HostHandle Direct = HostNoHandle;  // a target written itself: the run's second handle
                                     // on it until the commit; HostNoHandle when none
  uint8_t Piece[RewritePiece];       // the bytes a rewrite moves a step
};
Replacement Pending;

// Makes a private file from `templ` (ending in the host's unique mark, completed in
// place) and records it as the program's own. A file the record has no room for would
// outlast every way out: it goes at once, and the make fails as a full table of files
// does (DosTooManyOpenFiles).
HostStatus MakePrivateFile(char* templ, HostNewMode mode, const HostEntry* like, HostHandle& handle) {
  HostHoldInterrupts();
  HostStatus status = HostCreateUnique(templ, mode, like, handle);
  if (!HostFailed(status) && !RecordNewOwnFile(templ, handle)) {
    handle = HostNoHandle;
    status = HostError(DosTooManyOpenFiles);
  }
  HostReleaseInterrupts();
  return status;
}

// A failure to make the private file, reported as DOS reports a failed create.
void FailCreate(HostStatus status) {
  if (FailStep(HostOp::Create, status)) SetIoResult(DosFailOnCriticalError);
}

// How far a rewrite of the target got.
enum class Rewritten : uint8_t { Not, Partly, Wholly };

// Moves the finished copy `copy` between the run's own files, which every way out
// deletes, and the kept copy, which no way out deletes and every one names, in one step
// no interruption splits.
void KeepCopy(const char* copy, bool kept) {
  HostHoldInterrupts();
  if (kept) {
    ForgetOwnFile(copy);
    RecordKeptCopy(copy);
  } else if (RecordOwnFile(copy)) {
    ForgetKeptCopy();
  }
  HostReleaseInterrupts();
}

// Copies the finished copy `copy` over the target, which keeps its inode (and every name
// it has); each step names the file it is on. The failure, if any, is pending
// afterwards. Until its first byte goes over, the copy stays one of the run's own files
// (the target is still as it was); from then on it is kept, until the target is whole
// (every byte over and the file cut to their length), when it is the run's own again.
Rewritten RewriteTarget(const char* copy) {
  std::string_view target = Pending.Target;
  HostHandle to;
  HostStatus status = HostOpen(Pending.Target, HostWriting, to);
  if (HostFailed(status)) {
    ReportFailure(HostOp::Open, status);
    return Rewritten::Not;
  }
  HostHandle from;
  status = HostOpen(copy, HostReading | HostNoLink, from);
  if (HostFailed(status)) {
    ReportFailure(HostOp::Open, status);
    // The target was opened, never written: its close loses nothing.
    static_cast<void>(HostClose(to, target));
    return Rewritten::Not;
  }
  uint8_t* piece = Pending.Piece;
  Rewritten done = Rewritten::Wholly;
  int64_t total = 0;
  bool kept = false;  // the copy is kept, no longer the run's own
  for (;;) {
    uint32_t n = 0;
    status = HostRead(from, copy, piece, RewritePiece, n);
    if (HostFailed(status)) {
      ReportFailure(HostOp::Read, status);
      done = total > 0 ? Rewritten::Partly : Rewritten::Not;
      break;
    }
    if (n == 0) break;
    if (!kept) KeepCopy(copy, true);
    kept = true;
    uint32_t put = 0;
    status = HostWrite(to, target, piece, n, put);
    total += put;
    if (put < n) {
      ReportShortWrite(status);
      done = total > 0 ? Rewritten::Partly : Rewritten::Not;
      break;
    }
  }
  if (done == Rewritten::Wholly) {
    status = HostTruncate(to, target, total);
    if (HostFailed(status) && !FailStep(HostOp::Write, status)) done = Rewritten::Partly;
  }
  // From here the file holds the whole text; a failure to force it to the disk or to
  // close it is still reported.
  if (done == Rewritten::Wholly) {
    KeepCopy(copy, false);
    status = HostSync(to, target);
    if (HostFailed(status)) ReportFailure(HostOp::Sync, status);
  }
  static_cast<void>(HostClose(from, copy));  // only read: its close loses nothing
  status = HostClose(to, target);
  if (HostFailed(status)) ReportFailure(HostOp::Close, status);
  return done;
}

// The name a finished copy keeps while the target is written over from it: the private
// name with KEPT in place of its six random characters. No clean-up of the program's
// takes a file of this name, this run's end included, unless the run records it.
bool KeptName(const char* temp, char* kept) {
  size_t n = std::strlen(temp);
  if (n < 6) return false;
  return std::snprintf(kept, HostPathCapacity, "%.*sKEPT", static_cast<int>(n - 6), temp) <
         static_cast<int>(HostPathCapacity);
}

// Renames the pending private file to `to`, in one step no interruption splits from the
// change to its record: over the target (`replace`), when it is no longer the run's
// own; or to a name of its own beside it, never over anything that stands there, when
// it stays the run's own under that name. On failure the private file goes and the
// pending result says why; false then.
bool MovePendingTo(const char* to, bool replace) {
  HostHoldInterrupts();
  HostStatus status = HostRename(Pending.Temp, to, replace);
  if (!HostFailed(status)) {
    if (replace) ForgetOwnFile(Pending.Temp);
    else RenameOwnFile(Pending.Temp, to);
    Pending.Temp[0] = '\0';
  }
  HostReleaseInterrupts();
  if (!HostFailed(status)) return true;
  if (FailStep(HostOp::Rename, status)) SetIoResult(DosFailOnCriticalError);
  DiscardReplacement();
  return false;
}

// A file of several names keeps its identity: the finished copy is written over it. The
// copy first takes its kept name, which no file may stand under (a file there that the
// run did not make stops the rewrite before it begins), so that should the rewrite stop
// part-way (a failure, an interruption, the machine itself) the whole text stays beside
// the file; it goes once the file holds it, or when the rewrite never began.
void CommitByRewrite() {
  char kept[HostPathCapacity];
  if (!KeptName(Pending.Temp, kept)) {
    SetIoResult(DosPathNotFound);
    DiscardReplacement();
    return;
  }
  if (!MovePendingTo(kept, false)) return;
  if (RewriteTarget(kept) == Rewritten::Partly) return;
  // (A copy that could not be removed goes at the way out, or is named there when it
  // is still kept: the first write failed, or the record of own files was full.)
  HostHoldInterrupts();
  if (!HostFailed(HostRemove(kept))) {
    ForgetOwnFile(kept);
    ForgetKeptCopy();
  }
  HostReleaseInterrupts();
}

// A target written itself, opened (and so emptied) at once: a second handle on it
// stays with the run until the commit, and every way out before it (a failure, an
// interruption) empties the file through that handle, so that the part of the text a
// failed run wrote never passes for the sorted output.
void WriteDirectly(TextStream& t, const char* target) {
  HostHandle handle;
  HostStatus status = HostOpen(target, HostWriting | HostCreating, handle);
  if (HostFailed(status)) {
    FailCreate(status);
    return;
  }
  HostHandle hold;
  status = HostDuplicate(handle, hold);
  if (HostFailed(status)) {
    // The failure to report is the duplicate's; nothing was written to lose.
    static_cast<void>(HostClose(handle, target));
    FailCreate(status);
    return;
  }
  std::strcpy(Pending.Target, target);
  Pending.RewriteInPlace = false;
  Pending.Direct = hold;
  RecordFileToEmpty(hold);
  OpenTextForOutput(t, handle);
}

// The directory part of host path `path` ("" for none).
void DirectoryOf(const char* path, char* dir) {
  // (A part of a host path: it fits.)
  static_cast<void>(
      std::snprintf(dir, HostPathCapacity, "%.*s", static_cast<int>(HostDirectoryPartLength(path)), path));
}

}  // namespace

void CreateTextPrivate(TextStream& t, ShortString& privateName) {
  privateName = ShortString{};
  if (t.Mode != FileMode::Closed) CloseText(t);
  t.SyncOnClose = false;
  DosNameOnHost mapped;
  MapDosName(t.Name, mapped);
  uint16_t error = mapped.Host.Error;
  if (error == 0 && mapped.Device != NoDevice) error = DosAccessDenied;
  if (error != 0) {
    SetIoResult(error);
    return;
  }
  if (!mapped.Host.Exists) HostSpellLastPart(t.Name.View(), mapped.Host);
  char temp[HostPathCapacity];
  // The file is opened again by its name, which must be one the program can hold.
  if (!PrivateTemplate(mapped.Host.Path, temp, sizeof temp) || std::strlen(temp) > MaxFileNameLength) {
    SetIoResult(DosPathNotFound);
    return;
  }
  HostHandle handle;
  HostStatus status = MakePrivateFile(temp, HostNewMode::Private, nullptr, handle);
  if (HostFailed(status)) {
    FailCreate(status);
    return;
  }
  privateName = MakeShort(temp, MaxFileNameLength);
  OpenTextForOutput(t, handle);
}

ReplaceWay CreateTextReplacement(TextStream& t, bool mustReplace) {
  if (t.Mode != FileMode::Closed) CloseText(t);
  t.SyncOnClose = false;
  DiscardReplacement();
  DosNameOnHost mapped;
  MapDosName(t.Name, mapped);
  uint16_t error = mapped.Host.Error;
  if (error == 0 && mapped.Device != NoDevice) error = DosAccessDenied;
  if (error != 0) {
    SetIoResult(error);
    return ReplaceWay::Replace;
  }
  // A name whose directory could not be listed may stand for a file spelt otherwise.
  if (HostFailed(mapped.Host.Listing)) {
    FailCreate(mapped.Host.Listing);
    return ReplaceWay::Replace;
  }
  if (!mapped.Host.Exists) HostSpellLastPart(t.Name.View(), mapped.Host);  // a new file is made as it is spelt
  char target[HostPathCapacity];
  HostStatus status = HostFollowLinks(mapped.Host.Path, target);
  if (HostFailed(status)) {
    FailCreate(status);
    return ReplaceWay::Replace;
  }
  HostEntry entry;
  status = HostExamine(target, true, entry);
  bool exists = !HostFailed(status) && entry.Kind != HostKind::Missing;
  // The user's file: only a regular one, and only one the user may write.
  if (!HostFailed(status) && exists && entry.Kind != HostKind::Regular)
    status = HostError(DosAccessDenied);
  if (!HostFailed(status) && exists) status = entry.WriteAccess;
  if (HostFailed(status)) {
    FailCreate(status);
    return ReplaceWay::Replace;
  }
  // What killed runs left beside the file goes before a new private file joins it.
  char dir[HostPathCapacity];
  DirectoryOf(target, dir);
  RemoveStaleFiles(dir);
  char temp[HostPathCapacity];
  if (!PrivateTemplate(target, temp, sizeof temp)) {
    SetIoResult(DosPathNotFound);
    return ReplaceWay::Replace;
  }
  HostHandle handle;
  status = MakePrivateFile(temp, exists ? HostNewMode::Like : HostNewMode::NewFile, &entry, handle);
  if (HostFailed(status)) {
    // A directory that takes no new file, or a file system that refuses the new file the
    // old one's permission bits, holding a file the user may write: that file is written
    // itself, its bits its own (it is then left empty should the run fail).
    bool refused = !HostIsCritical(status) && status.Code == DosAccessDenied;
    if (refused && exists && !mustReplace) {
      WriteDirectly(t, target);
      return ReplaceWay::Direct;
    }
    FailCreate(status);
    return ReplaceWay::Replace;
  }
  std::strcpy(Pending.Temp, temp);
  std::strcpy(Pending.Target, target);
  Pending.RewriteInPlace = exists && entry.Links > 1;
  OpenTextForOutput(t, handle);
  t.SyncOnClose = true;
  return ReplaceWay::Replace;
}

bool ReplacementPending() { return Pending.Temp[0] != '\0' || Pending.Direct != HostNoHandle; }

void CommitReplacement() {
  if (!ReplacementPending()) {
    SetIoResult(RtFileNotOpen);
    return;
  }
  if (Pending.Direct != HostNoHandle) {
    // The file holds the whole text already: it is only let go. Its last handle's close
    // is where a host that writes back late reports a failure to store the text.
    ForgetFileToEmpty();
    HostStatus closed = HostClose(Pending.Direct, Pending.Target);
    Pending.Direct = HostNoHandle;
    if (HostFailed(closed)) ReportFailure(HostOp::Close, closed);
    return;
  }
  if (Pending.RewriteInPlace) {
    CommitByRewrite();
    return;
  }
  if (!MovePendingTo(Pending.Target, true)) return;
  // The new text is in the file's place; a directory whose entries cannot be forced to
  // the disk may show the old file again after a crash, so the run does not end as
  // done (a run that ends with 0 promises its output is stored).
  char dir[HostPathCapacity];
  DirectoryOf(Pending.Target, dir);
  HostStatus synced = HostSyncDirectory(dir);
  if (HostFailed(synced)) ReportFailure(HostOp::Sync, synced);
}

void DiscardReplacement() {
  if (Pending.Direct != HostNoHandle) {
    HostSafeEmpty(Pending.Direct);
    ForgetFileToEmpty();
    // A file given up, left empty: its close has nothing to report.
    static_cast<void>(HostClose(Pending.Direct, Pending.Target));
    Pending.Direct = HostNoHandle;
  }
  if (Pending.Temp[0] == '\0') return;
  // A private file that does not go now stays recorded: the way out tries again.
  if (HostSafeRemove(Pending.Temp)) ForgetOwnFile(Pending.Temp);
  Pending.Temp[0] = '\0';
}
