// What names stand for, the caller's protected files, the program's private files and
// the replacement of a named output, on the host.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dosfiles.h"
#include "platform/dosnames.h"
#include "platform/hoststeps.h"
#include "platform/ownfiles.h"

namespace {

constexpr int MaxLinkDepth = 40;  // links followed before a name counts as a loop
constexpr size_t CopyPiece = 65536;  // bytes a rewrite moves a step

// The replacement in progress.
struct Replacement {
  char Temp[HostPathCapacity];    // the private file; "" when none is pending
  char Target[HostPathCapacity];  // the file it is to replace (links followed)
  bool RewriteInPlace;            // the target has more than one name
};
Replacement Pending = {};

size_t DirectoryPartLength(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<size_t>(slash - path + 1);
}

// Follows the links of host path `path` to what they finally name (which may not
// exist: a new file is made there). False for a loop or a name too long.
bool FollowLinks(const char* path, char* out) {
  std::snprintf(out, HostPathCapacity, "%s", path);
  for (int depth = 0; depth < MaxLinkDepth; ++depth) {
    struct stat st;
    if (lstat(out, &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char link[HostPathCapacity];
    ssize_t n = readlink(out, link, sizeof link - 1);
    if (n < 0 || static_cast<size_t>(n) >= sizeof link - 1) return false;
    link[n] = '\0';
    char next[HostPathCapacity];
    size_t dir = link[0] == '/' ? 0 : DirectoryPartLength(out);
    if (std::snprintf(next, sizeof next, "%.*s%s", static_cast<int>(dir), out, link) >=
        static_cast<int>(sizeof next))
      return false;
    std::strcpy(out, next);
  }
  return false;
}

// The mode a new file gets from the process's file-creation mask.
mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Makes a private file from `templ` (ending in XXXXXX, completed in place): its
// descriptor, or -1 with `err` set. The file is recorded as the program's own.
int MakePrivateFile(char* templ, int& err) {
  err = Injected(HostOp::Create, templ);
  if (err != 0) return -1;
  HoldInterrupts();
  int fd = mkostemp(templ, O_CLOEXEC);  // permissions 0600, a name no one else has
  if (fd >= 0) RecordOwnFile(templ);
  else err = errno;
  ReleaseInterrupts();
  if (fd < 0) return -1;
  fd = KeepOffStandardHandles(fd, err);
  if (fd < 0) {  // made, but no descriptor could be kept for it
    unlink(templ);
    ForgetOwnFile(templ);
  }
  return fd;
}

// A failure to make the private file, reported as DOS reports a failed create.
void FailCreate(int err) {
  if (FailStep(HostOp::Create, err)) SetIoResult(DosFailOnCriticalError);
}

// Copies the finished private file over the target, which keeps its inode (and every
// name it has). False with the failure pending.
bool RewriteTarget() {
  ShortString name = MakeShort(Pending.Target);
  int err;
  int to = HostOpen(HostOp::Open, Pending.Target, O_WRONLY, err);
  if (to < 0) {
    FailStep(HostOp::Open, err);
    return false;
  }
  int from = HostOpen(HostOp::Open, Pending.Temp, O_RDONLY | O_NOFOLLOW, err);
  if (from < 0) {
    FailStep(HostOp::Open, err);
    close(to);
    return false;
  }
  static uint8_t piece[CopyPiece];
  bool good = true;
  off_t total = 0;
  for (;;) {
    ssize_t n = HostRead(from, name, piece, sizeof piece, err);
    if (n == 0) break;
    if (n < 0) {
      FailStep(HostOp::Read, err);
      good = false;
      break;
    }
    size_t put = HostWrite(to, name, piece, static_cast<size_t>(n), err);
    if (put < static_cast<size_t>(n)) {
      FailShortWrite(err);
      good = false;
      break;
    }
    total += n;
  }
  if (good) {
    err = Injected(HostOp::Write, name);
    if (err == 0 && ftruncate(to, total) != 0) err = errno;
    if (err != 0) good = FailStep(HostOp::Write, err);
  }
  if (good) good = HostSync(to, name);
  close(from);
  HostClose(to, name);
  return good && PendingResult == 0;
}

// Forces the directory entries of `path`'s directory to the disk. A file system that
// cannot has nothing more to give; the file itself is complete either way.
void SyncDirectoryOf(const char* path) {
  char dir[HostPathCapacity];
  size_t n = DirectoryPartLength(path);
  std::snprintf(dir, sizeof dir, "%.*s", static_cast<int>(n), n == 0 ? "." : path);
  if (Injected(HostOp::Sync, dir) != 0) return;
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

NameKind KindOfName(const ShortString& name) {
  HostName host;
  MapDosName(name, host);
  if (host.Error != 0) return NameKind::Invalid;
  if (host.Device == NulDevice) return NameKind::NulDevice;
  if (host.Device != NoDevice) return NameKind::Device;
  if (!host.Exists) return NameKind::Missing;
  struct stat st;
  int err = Injected(HostOp::Stat, host.Path);
  if (err == 0 && stat(host.Path, &st) != 0) err = errno;
  if (err == ENOENT) return NameKind::Missing;  // a link to nothing: a new file goes there
  if (err != 0) return NameKind::Invalid;
  if (S_ISREG(st.st_mode)) return NameKind::DiskFile;
  if (S_ISDIR(st.st_mode)) return NameKind::Directory;
  return NameKind::Special;
}

bool SameFile(const ShortString& a, const ShortString& b) {
  HostName ha, hb;
  MapDosName(a, ha);
  MapDosName(b, hb);
  if (ha.Error != 0 || hb.Error != 0 || !ha.Exists || !hb.Exists) return false;
  if (ha.Device != NoDevice || hb.Device != NoDevice) return false;
  struct stat sa, sb;
  if (stat(ha.Path, &sa) != 0 || stat(hb.Path, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void ProtectFile(const ShortString& name) {
  HostName host;
  MapDosName(name, host);
  if (host.Error != 0 || host.Device != NoDevice) return;
  if (!host.Exists) ExactLastPart(name, host.Path);  // it will be made as the name is spelt
  ProtectPath(host.Path);
}

bool IsProtectedName(const ShortString& name) {
  HostName host;
  MapDosName(name, host);
  return host.Error == 0 && host.Device == NoDevice && IsProtectedPath(host.Path);
}

void CreateTextPrivate(TextStream& t, ShortString& privateName) {
  privateName = ShortString{};
  if (t.Mode != FileMode::Closed) CloseText(t);
  t.SyncOnClose = false;
  HostName host;
  MapDosName(t.Name, host);
  uint16_t error = host.Error;
  if (error == 0 && host.Device != NoDevice) error = DosAccessDenied;
  if (error != 0) {
    SetIoResult(error);
    return;
  }
  if (!host.Exists) ExactLastPart(t.Name, host.Path);
  char temp[HostPathCapacity];
  // The file is opened again by its name, which must be one the program can hold.
  if (!PrivateTemplate(host.Path, temp, sizeof temp) || std::strlen(temp) > MaxFileNameLength) {
    SetIoResult(DosPathNotFound);
    return;
  }
  int err;
  int fd = MakePrivateFile(temp, err);
  if (fd < 0) {
    FailCreate(err);
    return;
  }
  privateName = MakeShort(temp, MaxFileNameLength);
  OpenTextForOutput(t, fd);
}

ReplaceWay CreateTextReplacement(TextStream& t, bool mustReplace) {
  if (t.Mode != FileMode::Closed) CloseText(t);
  t.SyncOnClose = false;
  DiscardReplacement();
  HostName host;
  MapDosName(t.Name, host);
  uint16_t error = host.Error;
  if (error == 0 && host.Device != NoDevice) error = DosAccessDenied;
  if (error != 0) {
    SetIoResult(error);
    return ReplaceWay::Replace;
  }
  if (!host.Exists) ExactLastPart(t.Name, host.Path);  // a new file is made as it is spelt
  char target[HostPathCapacity];
  if (!FollowLinks(host.Path, target)) {
    SetIoResult(DosPathNotFound);
    return ReplaceWay::Replace;
  }
  struct stat st;
  int err = Injected(HostOp::Stat, target);
  bool exists = err == 0 && stat(target, &st) == 0;
  if (err == 0 && !exists && errno != ENOENT) err = errno;
  // The user's file: only a regular one, and only one the user may write.
  if (err == 0 && exists && !S_ISREG(st.st_mode)) err = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
  if (err == 0 && exists && access(target, W_OK) != 0) err = errno;
  if (err != 0) {
    FailCreate(err);
    return ReplaceWay::Replace;
  }
  // What killed runs left beside the file goes before a new private file joins it.
  char dir[HostPathCapacity];
  std::snprintf(dir, sizeof dir, "%.*s", static_cast<int>(DirectoryPartLength(target)), target);
  RemoveStaleFiles(dir);
  char temp[HostPathCapacity];
  if (!PrivateTemplate(target, temp, sizeof temp)) {
    SetIoResult(DosPathNotFound);
    return ReplaceWay::Replace;
  }
  int fd = MakePrivateFile(temp, err);
  if (fd < 0) {
    // A directory that takes no new file, holding a file the user may write: that file
    // is written itself (it is then left without its end should the run fail).
    bool refused = err == EACCES || err == EPERM;
    if (refused && exists && !mustReplace) {
      CreateTextWrite(t);
      return ReplaceWay::Direct;
    }
    FailCreate(err);
    return ReplaceWay::Replace;
  }
  fchmod(fd, exists ? (st.st_mode & 07777) : NewFileMode());
  // The owner and group as far as the run may set them (all of it as root; else the
  // group when the user is one of it).
  if (exists && fchown(fd, st.st_uid, st.st_gid) != 0) {
    if (fchown(fd, static_cast<uid_t>(-1), st.st_gid) == 0) fchmod(fd, st.st_mode & 07777);
  }
  std::strcpy(Pending.Temp, temp);
  std::strcpy(Pending.Target, target);
  Pending.RewriteInPlace = exists && st.st_nlink > 1;
  OpenTextForOutput(t, fd);
  t.SyncOnClose = true;
  return ReplaceWay::Replace;
}

bool ReplacementPending() { return Pending.Temp[0] != '\0'; }

void CommitReplacement() {
  if (!ReplacementPending()) {
    SetIoResult(RtFileNotOpen);
    return;
  }
  if (Pending.RewriteInPlace) {
    bool good = RewriteTarget();
    HoldInterrupts();
    // A rewrite that failed part-way has spoilt the target; the private copy holds the
    // whole text and is kept.
    if (good) unlink(Pending.Temp);
    ForgetOwnFile(Pending.Temp);
    Pending.Temp[0] = '\0';
    ReleaseInterrupts();
    return;
  }
  int err = Injected(HostOp::Rename, Pending.Temp);
  HoldInterrupts();
  if (err == 0 && rename(Pending.Temp, Pending.Target) != 0) err = errno;
  if (err == 0) {
    ForgetOwnFile(Pending.Temp);
    Pending.Temp[0] = '\0';
  }
  ReleaseInterrupts();
  if (err != 0) {
    if (FailStep(HostOp::Rename, err)) SetIoResult(DosFailOnCriticalError);
    DiscardReplacement();
    return;
  }
  SyncDirectoryOf(Pending.Target);
}

void DiscardReplacement() {
  if (!ReplacementPending()) return;
  unlink(Pending.Temp);
  ForgetOwnFile(Pending.Temp);
  Pending.Temp[0] = '\0';
}

bool HostDirectoryOf(const ShortString& name, char* dir, unsigned capacity) {
  HostName host;
  MapDosName(name, host);
  if (host.Error != 0) return false;
  size_t n = DirectoryPartLength(host.Path);
  return std::snprintf(dir, capacity, "%.*s", static_cast<int>(n), host.Path) < static_cast<int>(capacity);
}

void RemoveStaleFilesBeside(const ShortString& name) {
  char dir[HostPathCapacity];
  if (HostDirectoryOf(name, dir, sizeof dir)) RemoveStaleFiles(dir);
}

void RecordWorkFiles(const ShortString& directory, const ShortString& prefix) {
  // The work files' directory is the directory part of directory + prefix, mapped as
  // any DOS name; the rest of the prefix is taken as spelt, as the files are made.
  ShortString full = MakeShort(directory.View(), MaxFileNameLength);
  AppendShort(full, prefix.View(), MaxFileNameLength);
  size_t base = full.Length;
  while (base > 0 && full.Chars[base - 1] != '\\' && full.Chars[base - 1] != '/') --base;
  char hostPrefix[HostPathCapacity] = "";
  if (base > 0) {
    HostName host;
    MapDosName(MakeShort(full.View().substr(0, base)), host);
    if (host.Error != 0 || host.Device != NoDevice) {
      RecordNumberedFiles("");
      return;
    }
    std::snprintf(hostPrefix, sizeof hostPrefix, "%s", host.Path);
  }
  size_t len = std::strlen(hostPrefix);
  if (len > 0 && hostPrefix[len - 1] != '/') hostPrefix[len++] = '/';
  if (len + (full.Length - base) >= sizeof hostPrefix) {
    RecordNumberedFiles("");
    return;
  }
  std::memcpy(hostPrefix + len, full.Chars + base, full.Length - base);
  hostPrefix[len + full.Length - base] = '\0';
  RecordNumberedFiles(hostPrefix);
}
