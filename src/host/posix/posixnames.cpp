// DOS names on POSIX: either separator, the case-blind lookup of existing entries with
// the exact name first, and no drives.
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <cstring>

#include "host/hostnames.h"
#include "host/posix/posixsteps.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Host names are UTF-8: only the ASCII letters have a case to fold; every byte of 80h
// and above belongs to a multi-byte character and stays as it is.
uint8_t UpperByte(char c) {
  uint8_t b = static_cast<uint8_t>(c);
  return b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - 32) : b;
}

// Whether host name `host` has exactly the upper-case form `upper` of `length` bytes.
bool SameUpper(const char* host, const uint8_t* upper, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (host[i] == '\0' || UpperByte(host[i]) != upper[i]) return false;
  }
  return host[length] == '\0';
}

// Appends `part` to `path` (its first `pathLength` characters: empty or ending in a
// separator) spelt as the host spells it: the exact name when it exists, else the first
// in byte order of the entries with the same upper-case form. Answers false, leaving
// the part as given, when there is none, or when the directory cannot be listed
// (`listing` then says why).
bool AppendExisting(char* path, size_t pathLength, const char* part, size_t partLength, HostStatus& listing) {
  std::memcpy(path + pathLength, part, partLength);
  path[pathLength + partLength] = '\0';
  struct stat st;
  if (lstat(path, &st) == 0) return true;

  uint8_t upper[HostPathCapacity];
  for (size_t i = 0; i < partLength; ++i) upper[i] = UpperByte(part[i]);
  path[pathLength] = '\0';
  const char* dirPath = pathLength == 0 ? "." : path;
  int err = InjectedErrno(HostOp::Stat, dirPath);
  DIR* dir = err == 0 ? opendir(dirPath) : nullptr;
  if (err == 0 && dir == nullptr) err = errno;
  listing = StatusOfErrno(HostOp::Stat, err);
  char best[HostPathCapacity];
  bool found = false;
  if (dir != nullptr) {
    while (const dirent* entry = readdir(dir)) {
      if (!SameUpper(entry->d_name, upper, partLength)) continue;
      if (!found || std::strcmp(entry->d_name, best) < 0) {
        std::memcpy(best, entry->d_name, partLength + 1);
        found = true;
      }
    }
    static_cast<void>(closedir(dir));  // only read: its close loses nothing
  }
  std::memcpy(path + pathLength, found ? best : part, partLength);
  path[pathLength + partLength] = '\0';
  return found;
}

}  // namespace

void HostMapName(std::string_view name, HostName& out) {
  out = HostName{};
  const char* text = name.data();
  size_t length = name.size() < HostPathCapacity ? name.size() : HostPathCapacity - 1;
  if (length == 0) {
    out.Error = DosFileNotFound;
    return;
  }
  uint8_t first = static_cast<uint8_t>(text[0] | 0x20);
  if (length >= 2 && text[1] == ':' && first >= 'a' && first <= 'z') {
    out.Error = DosInvalidDrive;  // the host has no drives
    return;
  }

  // Every part but the last must be an existing directory. Repeated separators count as
  // one. The path never grows past the name, so it always fits.
  size_t pathLength = 0;
  if (IsSeparator(text[0])) out.Path[pathLength++] = '/';
  size_t i = 0;
  for (;;) {
    while (i < length && IsSeparator(text[i])) ++i;
    if (i == length) break;
    size_t start = i;
    while (i < length && !IsSeparator(text[i])) ++i;
    size_t partLength = i - start;
    if (i == length) {
      out.Exists = AppendExisting(out.Path, pathLength, text + start, partLength, out.Listing);
      return;
    }
    struct stat st;
    HostStatus listing;
    if (!AppendExisting(out.Path, pathLength, text + start, partLength, listing) || stat(out.Path, &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
      out.Error = DosPathNotFound;
      return;
    }
    pathLength += partLength;
    out.Path[pathLength++] = '/';
    out.Path[pathLength] = '\0';
  }
  // The name ends in a separator: it names the directory found so far.
  out.Exists = true;
}

void HostSpellLastPart(std::string_view name, HostName& mapped) {
  size_t n = name.size();
  size_t start = n;
  while (start > 0 && name[start - 1] != '\\' && name[start - 1] != '/' && name[start - 1] != ':') --start;
  size_t len = std::strlen(mapped.Path);
  size_t part = n - start;
  // Both have the same length: the mapping changes case and separators only.
  if (part == 0 || part > len) return;
  std::memcpy(mapped.Path + len - part, name.data() + start, part);
}

// A name here is the bytes the file system holds; by convention they are UTF-8.
bool HostNamesAreUtf8() { return true; }
bool HostTwoSeparatorsStartANetworkPath() { return false; }
