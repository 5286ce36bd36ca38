// DOS names on Windows: names between code page 437 and UTF-16, Windows's device names,
// and the mapping of a DOS name, where drives, '\' and the case-blind lookup are the
// host's own: the file system finds a name whatever its case, and the mapping only
// takes the spelling the entry has.
#include <cstring>

#include "host/hostcharset.h"
#include "host/hostnames.h"
#include "host/windows/winsteps.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

uint8_t UpperAscii(char c) {
  uint8_t b = static_cast<uint8_t>(c);
  return b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - 32) : b;
}

// Whether part `part` of `length` bytes is "." or "..".
bool IsDots(const char* part, size_t length) {
  return (length == 1 && part[0] == '.') || (length == 2 && part[0] == '.' && part[1] == '.');
}

bool HasRefusedCharacter(const char* part, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (IsRefusedInName(part[i])) return true;
  return false;
}

// What a look at the single entry `path` found.
struct Look {
  bool Found = false;
  bool Directory = false;
  HostStatus Failure;  // why the entry could not be looked at (it may exist unseen)
  char Spelling[HostPathCapacity] = {};  // the entry's own name, when it differs in case only
};

// Looks at the entry `path`, whose last part is `part` (`length` bytes), without a
// listing: the file system finds it whatever the case.
Look LookAt(const char* path, const char* part, size_t length) {
  Look look;
  wchar_t wide[WidePathCapacity];
  if (!WidenText(path, wide, WidePathCapacity)) return look;
  if (IsDots(part, length)) {
    DWORD attributes = GetFileAttributesW(wide);
    look.Found = attributes != INVALID_FILE_ATTRIBUTES;
    look.Directory = look.Found && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return look;
  }
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(wide, FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME ||
        err == ERROR_NO_MORE_FILES)
      return look;
    // The directory may not be listed, and the entry still be there to look at.
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (GetFileAttributesExW(wide, GetFileExInfoStandard, &attributes)) {
      look.Found = true;
      look.Directory = (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      return look;
    }
    look.Failure = StatusOfWin32(HostOp::Stat, err);
    return look;
  }
  static_cast<void>(FindClose(find));  // only read: its close loses nothing
  look.Found = true;
  look.Directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // The entry's own spelling, when it is the given name in another case (not a short
  // name, not a name the host trimmed of dots and spaces) and the code page holds it.
  wchar_t given[WidePathCapacity];
  char own[HostPathCapacity];
  std::memcpy(own, part, length);
  own[length] = '\0';
  if (WidenText(own, given, WidePathCapacity) &&
      CompareStringOrdinal(given, -1, data.cFileName, -1, TRUE) == CSTR_EQUAL &&
      NarrowText(data.cFileName, own, sizeof own) && std::strlen(own) == length &&
      std::strchr(own, '?') == nullptr)
    std::memcpy(look.Spelling, own, length + 1);
  return look;
}

// Appends `part` to `path` (its first `pathLength` characters: empty, a drive, or ending
// in a separator) spelt as the entry there is spelt; answers what the look found.
Look AppendExisting(char* path, size_t pathLength, const char* part, size_t partLength) {
  std::memcpy(path + pathLength, part, partLength);
  path[pathLength + partLength] = '\0';
  if (HasRefusedCharacter(part, partLength)) return Look{};  // no entry has such a name
  Look look = LookAt(path, part, partLength);
  if (look.Spelling[0] != '\0') std::memcpy(path + pathLength, look.Spelling, partLength);
  return look;
}

}  // namespace

// ---- names between code page 437 and UTF-16 ---------------------------------------------------

bool WidenText(const char* text, wchar_t* wide, size_t capacity) {
  size_t n = 0;
  for (; text[n] != '\0'; ++n) {
    if (n + 1 >= capacity) return false;
    wide[n] = static_cast<wchar_t>(Cp437ToUnicode(static_cast<uint8_t>(text[n])));
  }
  wide[n] = L'\0';
  return true;
}

bool NarrowText(const wchar_t* wide, char* out, size_t capacity) {
  size_t n = 0;
  for (size_t i = 0; wide[i] != L'\0'; ++i) {
    if (n + 1 >= capacity) {
      out[n] = '\0';
      return false;
    }
    uint32_t u = static_cast<uint16_t>(wide[i]);
    if (u >= 0xD800 && u <= 0xDBFF && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (static_cast<uint16_t>(wide[i + 1]) - 0xDC00);
      ++i;
    }
    uint8_t c;
    out[n++] = UnicodeToCp437(u, c) && c != 0 ? static_cast<char>(c) : '?';
  }
  out[n] = '\0';
  return true;
}

bool IsRefusedInName(char c) {
  uint8_t b = static_cast<uint8_t>(c);
  return b < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*';
}

bool IsDeviceNamespace(const char* path) {
  return (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/') && (path[2] == '.' || path[2] == '?') &&
         (path[3] == '\\' || path[3] == '/');
}

bool IsPipeName(const char* path) {
  if (!IsDeviceNamespace(path) || path[2] != '.') return false;
  const char* p = path + 4;
  return UpperAscii(p[0]) == 'P' && UpperAscii(p[1]) == 'I' && UpperAscii(p[2]) == 'P' && UpperAscii(p[3]) == 'E' &&
         (p[4] == '\\' || p[4] == '/');
}

bool IsWindowsDeviceName(const char* path) {
  if (IsDeviceNamespace(path)) return true;
  const char* part = path;
  for (const char* p = path; *p != '\0'; ++p)
    if (IsSeparator(*p) || *p == ':') part = p + 1;
  // The name before its extension, without the spaces the host trims.
  size_t length = 0;
  while (part[length] != '\0' && part[length] != '.' && part[length] != ':') ++length;
  while (length > 0 && part[length - 1] == ' ') --length;
  char upper[8];
  if (length < 3 || length > 7) return false;
  for (size_t i = 0; i < length; ++i) upper[i] = static_cast<char>(UpperAscii(part[i]));
  upper[length] = '\0';
  static const char* const plain[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* d : plain)
    if (std::strcmp(upper, d) == 0) return true;
  return length == 4 && (std::strncmp(upper, "COM", 3) == 0 || std::strncmp(upper, "LPT", 3) == 0) &&
         upper[3] >= '1' && upper[3] <= '9';
}

// ---- the mapping --------------------------------------------------------------------------------

void HostMapName(std::string_view name, HostName& out) {
  StopIfEnding();
  out = HostName{};
  const char* text = name.data();
  size_t length = name.size() < HostPathCapacity ? name.size() : HostPathCapacity - 1;
  if (length == 0) {
    out.Error = DosFileNotFound;
    return;
  }
  size_t i = 0;
  size_t pathLength = 0;
  uint8_t letter = UpperAscii(text[0]);
  if (length >= 2 && text[1] == ':' && letter >= 'A' && letter <= 'Z') {
    if ((GetLogicalDrives() & (1u << (letter - 'A'))) == 0) {
      out.Error = DosInvalidDrive;
      return;
    }
    out.Path[pathLength++] = text[0];
    out.Path[pathLength++] = ':';
    i = 2;
  }
  if (i < length && IsSeparator(text[i])) {
    if (i == 0 && length >= 2 && IsSeparator(text[1])) {
      // A network path: the server and share are the host's to find.
      size_t start = 2, parts = 0;
      out.Path[pathLength++] = '\\';
      out.Path[pathLength++] = '\\';
      i = 2;
      while (parts < 2) {
        while (i < length && !IsSeparator(text[i])) out.Path[pathLength++] = text[i++];
        if (i == start) break;
        ++parts;
        if (i < length) out.Path[pathLength++] = '\\';
        while (i < length && IsSeparator(text[i])) ++i;
        start = i;
      }
      if (parts < 2) {
        out.Error = DosPathNotFound;
        return;
      }
      out.Path[pathLength] = '\0';
    } else {
      out.Path[pathLength++] = '\\';
    }
  }
  // Every part but the last must be an existing directory. Repeated separators count as
  // one. The path never grows past the name, so it always fits.
  for (;;) {
    while (i < length && IsSeparator(text[i])) ++i;
    if (i == length) break;
    size_t start = i;
    while (i < length && !IsSeparator(text[i])) ++i;
    size_t partLength = i - start;
    const char* part = text + start;
    // A colon inside a name would name a stream of a file: no DOS name does.
    if (std::memchr(part, ':', partLength) != nullptr) {
      out.Error = DosPathNotFound;
      return;
    }
    if (i == length) {
      std::memcpy(out.Path + pathLength, part, partLength);
      out.Path[pathLength + partLength] = '\0';
      if (IsWindowsDeviceName(out.Path)) {
        out.Exists = true;  // the host's own device, as spelt
        return;
      }
      Look look = AppendExisting(out.Path, pathLength, part, partLength);
      out.Exists = look.Found;
      out.Listing = look.Failure;
      return;
    }
    out.Path[pathLength + partLength] = '\0';
    std::memcpy(out.Path + pathLength, part, partLength);
    if (IsWindowsDeviceName(out.Path)) {
      out.Error = DosPathNotFound;
      return;
    }
    Look look = AppendExisting(out.Path, pathLength, part, partLength);
    if (!look.Found || !look.Directory) {
      out.Error = DosPathNotFound;
      return;
    }
    pathLength += partLength;
    out.Path[pathLength++] = '\\';
    out.Path[pathLength] = '\0';
  }
  // The name ends in a separator (or is a drive alone): it names that directory.
  out.Path[pathLength] = '\0';
  out.Exists = true;
}

void HostSpellLastPart(std::string_view name, HostName& mapped) {
  size_t n = name.size();
  size_t start = n;
  while (start > 0 && !IsSeparator(name[start - 1]) && name[start - 1] != ':') --start;
  size_t part = n - start;
  size_t len = std::strlen(mapped.Path);
  size_t at = len;
  while (at > 0 && !IsSeparator(mapped.Path[at - 1]) && mapped.Path[at - 1] != ':') --at;
  if (part == 0 || at + part >= HostPathCapacity) return;
  std::memcpy(mapped.Path + at, name.data() + start, part);
  mapped.Path[at + part] = '\0';
}

// Names arrive in code page 437 from the Unicode command line, environment and listings.
bool HostNamesAreUtf8() { return false; }
bool HostTwoSeparatorsStartANetworkPath() { return true; }
