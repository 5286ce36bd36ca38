// The process on POSIX: ids, the machine's identity, arguments and environment, the clock,
// free space, the error stream's terminal and the end.
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/hostidentity.h"
#include "host/hostprocess.h"
#include "host/posix/posixsteps.h"

namespace {

struct ArgumentState {
  int Count = 0;
  char** Vector = nullptr;
};
ArgumentState Arguments;

// Whether the locale of the environment encodes characters as UTF-8. The program itself
// keeps the "C" locale; the environment's is looked at and put back at once.
bool LocaleIsUtf8() {
  const char* previous = setlocale(LC_CTYPE, nullptr);
  char saved[64] = "C";
  // (A locale's name longer than the room is cut, and the one put back is then "C"'s
  // neighbour at worst: the program itself keeps "C" all along.)
  if (previous != nullptr) static_cast<void>(std::snprintf(saved, sizeof saved, "%s", previous));
  bool utf8 = false;
  if (setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  }
  // The locale that was in force is taken back: a host that knew it a moment ago does.
  static_cast<void>(setlocale(LC_CTYPE, saved));
  return utf8;
}

// The start time of process `pid`: field 22 of /proc/<pid>/stat, in clock ticks from
// the boot; 0 where it cannot be read (no such process, no /proc). The second field,
// the command's name in parentheses, may itself hold blanks and parentheses: the fields
// are counted from the last ')'.
int64_t StartTimeOf(pid_t pid) {
  char path[40];
  static_cast<void>(std::snprintf(path, sizeof path, "/proc/%ld/stat", static_cast<long>(pid)));  // fits: 40 > 6 + 20 + 5
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[1024];
  ssize_t n = read(fd, text, sizeof text - 1);
  CloseQuietly(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  const char* p = std::strrchr(text, ')');
  if (p == nullptr) return 0;
  ++p;
  for (int field = 3; field <= 22; ++field) {
    while (*p == ' ') ++p;
    if (field == 22) break;
    while (*p != ' ' && *p != '\0') ++p;
  }
  int64_t ticks = 0;
  for (; *p >= '0' && *p <= '9' && ticks < INT64_MAX / 10 - 9; ++p) ticks = ticks * 10 + (*p - '0');
  return ticks;
}

}  // namespace

uint32_t HostMachineIdentity(char (&text)[HostMachineIdentityLength + 1]) {
  text[0] = '\0';
  // The machine's id is set once at its installation and stays; an empty file (a system
  // image that makes it at the first boot) says none, and the host's name stands in.
  int fd = open("/etc/machine-id", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char line[HostMachineIdentityLength + 1];
    ssize_t n;
    do {
      n = read(fd, line, sizeof line);
    } while (n < 0 && errno == EINTR);
    CloseQuietly(fd);
    uint32_t kept = n > 0 ? KeepMachineIdentity(line, static_cast<size_t>(n), text) : 0;
    if (kept > 0) return kept;
  }
  // A name longer than the room is cut, and may then lack its NUL.
  char name[256];
  if (gethostname(name, sizeof name) != 0) return 0;
  name[sizeof name - 1] = '\0';
  return KeepMachineIdentity(name, std::strlen(name), text);
}

int64_t HostProcessId() { return static_cast<int64_t>(getpid()); }

int64_t HostProcessStartTime() { return StartTimeOf(getpid()); }

bool HostProcessGone(int64_t pid, int64_t startTime) {
  if (pid <= 0 || pid > INT32_MAX) return false;
  if (pid == HostProcessId()) {
    int64_t own = HostProcessStartTime();
    return startTime != 0 && own != 0 && startTime != own;
  }
  // A process of another user answers EPERM: it exists.
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
  if (startTime == 0) return false;
  int64_t started = StartTimeOf(static_cast<pid_t>(pid));
  return started != 0 && started != startTime;
}

void HostTakeArguments(int argc, char** argv) {
  Arguments.Count = argc;
  Arguments.Vector = argv;
}

uint32_t HostArgumentCount() { return Arguments.Count > 0 ? static_cast<uint32_t>(Arguments.Count) : 0; }

const char* HostArgument(uint32_t index) {
  if (index >= HostArgumentCount() || Arguments.Vector[index] == nullptr) return "";
  return Arguments.Vector[index];
}

const char* HostEnvironment(const char* name) { return std::getenv(name); }

void HostTimeOfDay(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths) {
  // A clock that cannot be read, or a time that cannot be shown as local, reads as
  // midnight.
  timespec ts = {};
  tm local = {};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || localtime_r(&ts.tv_sec, &local) == nullptr) {
    ts = timespec{};
    local = tm{};
  }
  hour = static_cast<uint8_t>(local.tm_hour);
  minute = static_cast<uint8_t>(local.tm_min);
  second = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  hundredths = static_cast<uint8_t>(ts.tv_nsec / 10000000);
}

HostStatus HostFreeSpaceOf(const char* dir, HostFreeSpace& space) {
  space = HostFreeSpace{};
  const char* path = *dir == '\0' ? "." : dir;
  int err = InjectedErrno(HostOp::Stat, path);
  struct statvfs fs;
  if (err == 0 && statvfs(path, &fs) != 0) err = errno;
  if (err != 0) return StatusOfErrno(HostOp::Stat, err);
  // The file system's fragment size a unit: the product is the free space in bytes.
  space.BytesPerUnit = fs.f_frsize;
  space.FreeUnits = fs.f_bavail;
  space.TotalUnits = fs.f_blocks;
  return HostDone;
}

// Names here have no drive part: a drive letter names nothing.
HostStatus HostFreeSpaceOfDrive(char, HostFreeSpace& space) {
  space = HostFreeSpace{};
  return HostError(DosInvalidDrive);
}

bool HostErrorStreamIsTerminal() { return isatty(2) == 1; }
bool HostErrorStreamIsUtf8Terminal() { return HostErrorStreamIsTerminal() && LocaleIsUtf8(); }

void HostWriteStdErr(const char* text) {
  size_t n = std::strlen(text);
  while (n > 0) {
    ssize_t w = write(2, text, n);
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

void HostExit(uint8_t code) { _exit(code); }
