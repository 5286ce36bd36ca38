// Files on POSIX: descriptors and their transfers, looks at entries, removal, renaming,
// the private files' creation, directory listings, and the quiet steps.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "host/hostnames.h"
#include "host/posix/posixsteps.h"

namespace {

constexpr int FirstOwnDescriptor = 3;  // 0, 1 and 2 belong to the standard handles
constexpr int MaxLinkDepth = 40;       // links followed before a name counts as a loop

int OpenFlags(uint8_t how) {
  bool reading = (how & HostReading) != 0;
  bool writing = (how & HostWriting) != 0;
  int flags = reading && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY;
  if ((how & HostCreating) != 0) flags |= O_CREAT | O_TRUNC;
  if ((how & HostNoLink) != 0) flags |= O_NOFOLLOW;
  return flags;
}

// Opens `path` as step `op`, keeps the descriptor off 0..2 and refuses a directory, and
// without `mayWait` anything but a regular file (the open itself never waits then).
HostStatus OpenDescriptor(HostOp op, const char* path, int flags, mode_t mode, bool mayWait, HostHandle& handle) {
  handle = HostNoHandle;
  int err = InjectedErrno(op, path);
  if (err != 0) return StatusOfErrno(op, err);
  int fd;
  do fd = open(path, flags | O_CLOEXEC | (mayWait ? 0 : O_NONBLOCK), mode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return StatusOfErrno(op, errno);
  fd = KeepOffStandardHandles(fd, err);
  if (fd < 0) return StatusOfErrno(op, err);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    err = errno;
    CloseQuietly(fd);
    return StatusOfErrno(op, err);
  }
  // The host opens a directory; DOS does not. And a run that may not wait takes only
  // a regular file: a pipe or a device could keep it waiting for another program.
  if (S_ISDIR(st.st_mode) || (!mayWait && !S_ISREG(st.st_mode))) {
    CloseQuietly(fd);
    return StatusOfErrno(op, S_ISDIR(st.st_mode) ? EISDIR : EACCES);
  }
  // The open that could not wait leaves a descriptor like any other: one whose flags
  // cannot be read or set back is not handed on.
  if (!mayWait) {
    int status = fcntl(fd, F_GETFL);  // the descriptor's status flags
    if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
      err = errno;
      CloseQuietly(fd);
      return StatusOfErrno(op, err);
    }
  }
  handle = fd;
  return HostDone;
}

HostKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return HostKind::Regular;
  if (S_ISDIR(mode)) return HostKind::Directory;
  if (S_ISLNK(mode)) return HostKind::Link;
  if (S_ISFIFO(mode) || S_ISSOCK(mode)) return HostKind::Pipe;
  return HostKind::Device;
}

// What `st` says, into `entry`. Uses nothing a signal handler may not call.
void Describe(const struct stat& st, HostEntry& entry) {
  entry = HostEntry{};
  entry.Kind = KindOf(st.st_mode);
  entry.Mine = st.st_uid == geteuid();
  entry.Links = static_cast<uint32_t>(st.st_nlink);
  entry.Size = static_cast<int64_t>(st.st_size);
  entry.Modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + static_cast<int64_t>(st.st_mtim.tv_nsec);
  entry.Volume = static_cast<uint64_t>(st.st_dev);
  entry.Serial = static_cast<uint64_t>(st.st_ino);
  entry.Mode = static_cast<uint32_t>(st.st_mode);
  entry.Owner = static_cast<uint32_t>(st.st_uid);
  entry.Group = static_cast<uint32_t>(st.st_gid);
}

// lstat or stat of `path` into `entry`; the errno of a failure, 0 when done. Uses
// nothing a signal handler may not call.
int Look(const char* path, bool followLinks, HostEntry& entry) {
  entry = HostEntry{};
  struct stat st;
  if ((followLinks ? stat(path, &st) : lstat(path, &st)) != 0) return errno;
  Describe(st, entry);
  return 0;
}

// Whether this user may follow link `link` (its lstat in `st`) by the kernel's rule for
// links in sticky directories: a link in a sticky directory that everyone may write (a
// /tmp) is followed only when its owner is this user or the directory's owner, so that
// a link another user planted there never leads the run to a file of that user's
// choosing. The links are followed here by hand, where the kernel never sees them, so
// the rule is applied here, and whatever the machine's fs.protected_symlinks says: a
// run that follows fewer links than the shell would is on the safe side. (The links
// among the directories of a name are the kernel's to follow, under its own setting, as
// for every program.)
bool MayFollow(const char* link, const struct stat& st) {
  if (st.st_uid == geteuid()) return true;
  char dir[HostPathCapacity] = ".";
  uint32_t n = HostDirectoryPartLength(link);
  // (A part of a path of at most HostPathCapacity bytes: it fits.)
  if (n > 0) static_cast<void>(std::snprintf(dir, sizeof dir, "%.*s", static_cast<int>(n), link));
  struct stat d;
  if (stat(dir, &d) != 0) return false;
  bool guarded = (d.st_mode & S_ISVTX) != 0 && (d.st_mode & S_IWOTH) != 0;
  return !guarded || d.st_uid == st.st_uid;
}

// The mode a new file gets from the process's file-creation mask. (umask cannot fail:
// its answer is the mask it replaced, which the second call puts back.)
mode_t NewFileMode() {
  mode_t mask = umask(0);
  static_cast<void>(umask(mask));
  return 0666 & ~mask;
}

// Gives the private file of descriptor `fd` the permissions `mode` asks for; the errno
// of a refusal that must stop the make, 0 when done.
int GiveAttributes(int fd, HostNewMode mode, const HostEntry* like) {
  if (mode == HostNewMode::Private) return 0;  // mkostemp made it 0600
  if (mode == HostNewMode::NewFile || like == nullptr) {
    // A file system that refuses the bits (one with the same bits for every file, as
    // a FAT disk's mount gives them) makes every new file with its own: the file then
    // has what any new file there has, and the make goes on.
    static_cast<void>(fchmod(fd, NewFileMode()));
    return 0;
  }
  // Giving the file away takes the superuser; a user who is one of the group may give
  // it the group. Neither is a refusal: the owner and group are the old file's as far
  // as the run may set them. The bits go on after them, which a change of owner or
  // group may clear some of.
  if (fchown(fd, static_cast<uid_t>(like->Owner), static_cast<gid_t>(like->Group)) != 0)
    static_cast<void>(fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(like->Group)));
  mode_t bits = static_cast<mode_t>(like->Mode & 07777);
  if (fchmod(fd, bits) == 0) return 0;
  // The file would take the old one's place with other bits than it had (0600, for
  // this user alone): refused, unless the file system gave it those bits by itself.
  int err = errno;
  struct stat st;
  if (fstat(fd, &st) == 0 && (st.st_mode & 07777) == bits) return 0;
  return err;
}

}  // namespace

int KeepOffStandardHandles(int fd, int& err) {
  if (fd < FirstOwnDescriptor) {
    // The process started with a standard descriptor closed: keep the file off it, or
    // what the program writes to standard output would land in the file.
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, FirstOwnDescriptor);
    int dupErr = errno;
    CloseQuietly(fd);  // nothing was written through it: its copy, or the failure, counts
    if (moved < 0) {
      err = dupErr;
      return -1;
    }
    fd = moved;
  }
  return fd;
}

// ---- descriptors -----------------------------------------------------------------------------

HostStatus HostOpen(const char* path, uint8_t how, HostHandle& handle) {
  HostOp op = (how & HostCreating) != 0 ? HostOp::Create : HostOp::Open;
  return OpenDescriptor(op, path, OpenFlags(how), 0666, (how & HostMayWait) != 0, handle);
}

HostStatus HostCreateNew(const char* path, uint8_t how, HostHandle& handle) {
  int flags = OpenFlags(how & (HostReading | HostWriting)) | O_CREAT | O_EXCL | O_NOFOLLOW;
  return OpenDescriptor(HostOp::Create, path, flags, 0600, false, handle);
}

HostStatus HostRead(HostHandle handle, std::string_view name, uint8_t* bytes, uint32_t want, uint32_t& got) {
  got = 0;
  int err = AskTransferHook(HostOp::Read, name, want);
  if (err != 0) return StatusOfErrno(HostOp::Read, err);
  ssize_t n;
  do n = read(handle, bytes, want);
  while (n < 0 && errno == EINTR);
  if (n < 0) return StatusOfErrno(HostOp::Read, errno);
  got = static_cast<uint32_t>(n);
  return HostDone;
}

HostStatus HostWrite(HostHandle handle, std::string_view name, const uint8_t* bytes, uint32_t want, uint32_t& put) {
  put = 0;
  while (put < want) {
    uint32_t piece = want - put;
    int err = AskTransferHook(HostOp::Write, name, piece);
    if (err == 0) {
      ssize_t n = write(handle, bytes + put, piece);
      if (n > 0) {
        put += static_cast<uint32_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      err = n < 0 ? errno : 0;
    }
    // A full disk and a size limit show only in the count, as they do on DOS.
    return err == 0 || IsDiskFullErrno(err) ? HostDone : StatusOfErrno(HostOp::Write, err);
  }
  return HostDone;
}

HostStatus HostSeek(HostHandle handle, std::string_view name, int64_t distance, HostSeekFrom from,
                    int64_t& position) {
  static constexpr int Whence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
  position = 0;
  int err = InjectedErrno(HostOp::Seek, name);
  if (err != 0) return StatusOfErrno(HostOp::Seek, err);
  off_t at = lseek(handle, static_cast<off_t>(distance), Whence[static_cast<int>(from)]);
  if (at >= 0) {
    position = static_cast<int64_t>(at);
    return HostDone;
  }
  // A pipe or terminal is what DOS calls a character device: it answers 0.
  return errno == ESPIPE ? HostDone : StatusOfErrno(HostOp::Seek, errno);
}

HostStatus HostSizeOf(HostHandle handle, std::string_view name, int64_t& bytes) {
  bytes = 0;
  int err = InjectedErrno(HostOp::Seek, name);
  struct stat st;
  if (err == 0 && fstat(handle, &st) != 0) err = errno;
  if (err != 0) return StatusOfErrno(HostOp::Seek, err);
  bytes = static_cast<int64_t>(st.st_size);
  return HostDone;
}

HostStatus HostTruncate(HostHandle handle, std::string_view name, int64_t bytes) {
  int err = InjectedErrno(HostOp::Write, name);
  if (err == 0 && ftruncate(handle, static_cast<off_t>(bytes)) != 0) err = errno;
  return StatusOfErrno(HostOp::Write, err);
}

HostStatus HostSync(HostHandle handle, std::string_view name) {
  int err = InjectedErrno(HostOp::Sync, name);
  if (err == 0 && fsync(handle) != 0) err = errno;
  // A file system that cannot sync (a pipe, some special ones) has nothing to lose.
  if (err == EINVAL || err == EROFS) return HostDone;
  return StatusOfErrno(HostOp::Sync, err);
}

HostStatus HostClose(HostHandle handle, std::string_view name) {
  int err = InjectedErrno(HostOp::Close, name);
  // The descriptor is gone after close() whatever it answers (also after EINTR).
  if (close(handle) != 0 && err == 0 && errno != EINTR) err = errno;
  return StatusOfErrno(HostOp::Close, err);
}

bool HostHandleIsOpen(HostHandle handle) { return handle >= 0 && fcntl(handle, F_GETFD) != -1; }

HostStatus HostDuplicate(HostHandle handle, HostHandle& copy) {
  copy = HostNoHandle;
  int fd = fcntl(handle, F_DUPFD_CLOEXEC, FirstOwnDescriptor);
  if (fd < 0) return StatusOfErrno(HostOp::Open, errno);
  copy = fd;
  return HostDone;
}

// ---- entries -------------------------------------------------------------------------------

HostStatus HostExamine(const char* path, bool followLinks, HostEntry& entry) {
  entry = HostEntry{};
  int err = InjectedErrno(HostOp::Stat, path);
  if (err == 0) err = Look(path, followLinks, entry);
  if (err == ENOENT) {
    entry = HostEntry{};  // nothing there: a new file goes there
    return HostDone;
  }
  if (err != 0) return StatusOfErrno(HostOp::Stat, err);
  if (entry.Kind == HostKind::Regular && access(path, W_OK) != 0) entry.WriteAccess = StatusOfErrno(HostOp::Open, errno);
  return HostDone;
}

HostStatus HostExamineHandle(HostHandle handle, std::string_view name, HostEntry& entry) {
  entry = HostEntry{};
  int err = InjectedErrno(HostOp::Stat, name);
  struct stat st;
  if (err == 0 && fstat(handle, &st) != 0) err = errno;
  if (err != 0) return StatusOfErrno(HostOp::Stat, err);
  Describe(st, entry);
  if (entry.Kind != HostKind::Regular && entry.Kind != HostKind::Directory) {
    HostKind kind = entry.Kind;
    entry = HostEntry{};
    entry.Kind = kind;
  }
  return HostDone;
}

HostStatus HostFollowLinks(const char* path, char* target) {
  int err = InjectedErrno(HostOp::Stat, path);
  if (err != 0) return StatusOfErrno(HostOp::Stat, err);
  if (std::snprintf(target, HostPathCapacity, "%s", path) >= HostPathCapacity) return HostError(DosPathNotFound);
  for (int depth = 0; depth < MaxLinkDepth; ++depth) {
    struct stat st;
    if (lstat(target, &st) != 0 || !S_ISLNK(st.st_mode)) return HostDone;
    if (!MayFollow(target, st)) return HostError(DosAccessDenied);
    char link[HostPathCapacity];
    ssize_t n = readlink(target, link, sizeof link - 1);
    if (n < 0 || static_cast<size_t>(n) >= sizeof link - 1) return HostError(DosPathNotFound);
    link[n] = '\0';
    char next[HostPathCapacity];
    uint32_t dir = link[0] == '/' ? 0 : HostDirectoryPartLength(target);
    if (std::snprintf(next, sizeof next, "%.*s%s", static_cast<int>(dir), target, link) >=
        static_cast<int>(sizeof next))
      return HostError(DosPathNotFound);
    std::strcpy(target, next);
  }
  return HostError(DosPathNotFound);
}

HostStatus HostRemove(const char* path) {
  int err = InjectedErrno(HostOp::Erase, path);
  if (err == 0 && unlink(path) != 0) err = errno;
  return StatusOfErrno(HostOp::Erase, err);
}

HostStatus HostRename(const char* from, const char* to, bool replace) {
  int err = InjectedErrno(HostOp::Rename, from);
  if (err == 0 && replace && rename(from, to) != 0) err = errno;
  if (err == 0 && !replace && renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) != 0) {
    err = errno;
    // A file system without the no-replace flag: the new name is made as a second link,
    // which nothing under it survives either, and the old one goes. Without links as
    // well, only a name found free is taken.
    if (err == EINVAL || err == ENOSYS) {
      if (link(from, to) == 0) {
        // The file is under the new name: the step is done. Should the old name not go,
        // it stays a second name of the file: a private name of the program's (only
        // those are renamed without replacing), which a later run removes once this
        // process is gone.
        static_cast<void>(unlink(from));
        err = 0;
      } else if (errno != EEXIST) {
        struct stat st;
        err = lstat(to, &st) == 0 ? EEXIST : rename(from, to) == 0 ? 0 : errno;
      } else {
        err = EEXIST;
      }
    }
  }
  return StatusOfErrno(HostOp::Rename, err);
}

HostStatus HostSyncDirectory(const char* dir) {
  const char* path = *dir == '\0' ? "." : dir;
  int err = InjectedErrno(HostOp::Sync, path);
  if (err == 0) {
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return HostDone;  // not this user's to open: nothing it can force
    if (fsync(fd) != 0) err = errno;
    CloseQuietly(fd);  // only read: its close loses nothing
  }
  // A file system that cannot sync a directory has nothing to lose.
  if (err == EINVAL || err == EROFS) return HostDone;
  return StatusOfErrno(HostOp::Sync, err);
}

HostStatus HostCreateUnique(char* path, HostNewMode mode, const HostEntry* like, HostHandle& handle) {
  handle = HostNoHandle;
  int err = InjectedErrno(HostOp::Create, path);
  if (err != 0) return StatusOfErrno(HostOp::Create, err);
  int fd = mkostemp(path, O_CLOEXEC);  // permissions 0600, a name no one else has
  if (fd < 0) return StatusOfErrno(HostOp::Create, errno);
  fd = KeepOffStandardHandles(fd, err);
  if (fd == -1 || (err = GiveAttributes(fd, mode, like)) != 0) {
    // Made, but no descriptor could be kept for it, or not with the permissions it must
    // have: it goes. (A private name that does not go is one a later run removes once
    // this process is gone.)
    if (fd != -1) CloseQuietly(fd);
    static_cast<void>(unlink(path));
    return StatusOfErrno(HostOp::Create, err);
  }
  handle = fd;
  return HostDone;
}

void HostUniqueCharacters(char* out, uint32_t count) {
  static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // The kernel's random bytes; should they not come, the time and the process id seed
  // a small generator, which still tells two processes apart that start together.
  uint8_t bytes[64] = {};
  if (count > sizeof bytes) count = sizeof bytes;
  if (getentropy(bytes, count) != 0) {
    struct timespec now = {};
    static_cast<void>(clock_gettime(CLOCK_REALTIME, &now));
    uint64_t seed = (static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec)) ^
                    (static_cast<uint64_t>(getpid()) << 40);
    for (uint32_t i = 0; i < count; ++i) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      bytes[i] = static_cast<uint8_t>(seed >> 33);
    }
  }
  for (uint32_t i = 0; i < count; ++i) out[i] = Alphabet[bytes[i] % (sizeof Alphabet - 1)];
}

uint32_t HostDirectoryPartLength(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<uint32_t>(slash - path + 1);
}

// ---- directories ------------------------------------------------------------------------------

HostStatus HostOpenListing(const char* dir, HostListing& listing) {
  listing.Directory = nullptr;
  const char* path = *dir == '\0' ? "." : dir;
  int err = InjectedErrno(HostOp::Stat, path);
  if (err != 0) return StatusOfErrno(HostOp::Stat, err);
  DIR* d = opendir(path);
  if (d == nullptr) return StatusOfErrno(HostOp::Stat, errno);
  listing.Directory = d;
  return HostDone;
}

const char* HostNextEntry(HostListing& listing) {
  if (listing.Directory == nullptr) return nullptr;
  while (const dirent* entry = readdir(static_cast<DIR*>(listing.Directory))) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) return name;
  }
  return nullptr;
}

void HostCloseListing(HostListing& listing) {
  // Only read: its close loses nothing.
  if (listing.Directory != nullptr) static_cast<void>(closedir(static_cast<DIR*>(listing.Directory)));
  listing.Directory = nullptr;
}

// ---- quiet steps -------------------------------------------------------------------------------

bool HostSafeExamine(const char* path, bool followLinks, HostEntry& entry) {
  int err = Look(path, followLinks, entry);
  if (err != 0) entry = HostEntry{};
  return err == 0 || err == ENOENT;
}

bool HostSafeRemove(const char* path) { return unlink(path) == 0 || errno == ENOENT; }

void HostSafeEmpty(HostHandle handle) {
  if (handle < FirstOwnDescriptor) return;
  // Tried again only when a signal broke it off: a file the host will not cut stays as
  // it is, since a way out has no step left to take about it.
  while (ftruncate(handle, 0) != 0 && errno == EINTR) {
  }
}
