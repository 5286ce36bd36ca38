// The sweep runner: the program's own main (src/frontend/main.cpp, compiled in here
// under another name) with a host fault hook set up from the environment. Built with
// the tests only.
//
//   VEK_SWEEP_FAULT="<k> <kind>"  the k-th host step (counted from 1) meets fault
//                                 <kind> (see sweepfaults.h); a kind that does not fit
//                                 the step leaves it alone
//   VEK_SWEEP_EMS="<service> <n>" the n-th call of expanded-memory service <service>
//                                 (frame, free, allocate, map, deallocate) is refused
//   VEK_SWEEP_COUNT=<file>        at the end, however the run ends, <file> gets the
//                                 number of host steps and one line a step:
//                                 "<op> <existed> <path>", existed 1 when a file stood
//                                 under the path as the step was asked; a line
//                                 "ems <service> <calls>" for each service; a line
//                                 "unheld <op> <path>" for each step that named a
//                                 staging file while the run did not hold its turn in
//                                 the directory; and a last line
//                                 "fault <k> <kind> <applied|unfit|unreached>"
//   VEK_SWEEP_HOLD="<op> <part> <flag>"  at the first step <op> (Open, Read, ... as the
//                                 listing names them) on a path that holds <part>, the
//                                 run makes the file <flag>.held and waits until the
//                                 file <flag> exists (at most HoldSeconds), then goes
//                                 on: tests hold a run at a chosen step this way, or
//                                 see it get there (a flag made beforehand). Up to
//                                 MaxHolds holds, ';' between them
//
// The platform names the standard descriptors with an empty name. The listing tells
// them apart: a read is standard input; a write is standard error when descriptor 2
// (a regular file in the sweep) grew by the next step, standard output otherwise.
// Other steps without a name are listed as "<unnamed>".
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "faultsweep/sweepfaults.h"
#include "frontend/invocation.h"
#include "host/hostfaulttesting.h"
#include "platform/fileturns.h"
#include "platform/dosfiles.h"
#include "platform/dosnamestesting.h"
#include "platform/emm.h"
#include "platform/emmtesting.h"
#include "platform/process.h"
#if defined(_WIN32)
#include "host/windows/wintesting.h"
#endif

// The program's start-up as it stands, renamed.
#define main VekProgramMain
#include "frontend/main.cpp"
#undef main

namespace {

// The steps the listing can hold; a run of the sweep makes a few hundred.
constexpr int MaxListedSteps = 20000;
constexpr int PathRoom = 96;
// The longest a held run waits for its flag: a test that forgets it fails, never hangs.
constexpr int HoldSeconds = 30;
constexpr int MaxHolds = 4;

// A step to hold the run at, until it is reached.
struct HoldPoint {
  HostOp Op = HostOp::Open;
  std::string Part;  // what the step's path must hold
  std::string Flag;  // the file the run waits for
  bool Reached = false;
};
constexpr int MaxUnheldSteps = 16;  // steps by a staging name the listing names; one is a fault

struct ListedStep {
  HostOp Op;
  bool Existed;
  char Path[PathRoom];
};

struct SweepState {
  long FaultAt = 0;            // 0: no fault
  sweep::Kind FaultKind = sweep::Kind::Io;
  const char* FaultKindName = "";
  const char* Outcome = "unreached";
  const char* CountPath = nullptr;
  long Steps = 0;
  bool EmsFaultSet = false;    // the expanded-memory fault is set at the first host step
  ListedStep Listed[MaxListedSteps];
  ListedStep Unheld[MaxUnheldSteps];  // steps by a plain staging name
  int UnheldCount = 0;
  int PendingStdWrite = -1;    // listing index of an unnamed write not yet told apart
  off_t ErrSizeBefore = 0;     // descriptor 2's size when that write was asked
  ExitProcedure SavedExitLink = nullptr;
  HoldPoint Holds[MaxHolds];
  int HoldCount = 0;
};
SweepState State;

off_t ErrSize() {
  struct stat st;
  return fstat(2, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
}

// Settles which descriptor the last unnamed write went to.
void SettleStdWrite() {
  if (State.PendingStdWrite < 0) return;
  off_t now = ErrSize();
  const std::string_view name = now < 0 ? sweep::StdHandleName
                                : now > State.ErrSizeBefore ? sweep::StderrName
                                                            : sweep::StdoutName;
  std::snprintf(State.Listed[State.PendingStdWrite].Path, PathRoom, "%.*s", static_cast<int>(name.size()),
                name.data());
  State.PendingStdWrite = -1;
}

bool Exists(const char* path) {
  struct stat st;
#if defined(_WIN32)
  return path[0] != '\0' && stat(path, &st) == 0;  // no links to tell apart
#else
  return path[0] != '\0' && lstat(path, &st) == 0;
#endif
}

// Deletes the file a step names: a host path, or a file's name as the program bound it
// (either separator, any case), looked up in the run's directory.
void DeleteNamed(const char* path) {
  if (path[0] == '\0') return;
  ShortString host = ResolveDosName(MakeShort(path));
  std::string target = host.Empty() ? std::string(path) : std::string(host.View());
  struct stat st;
#if defined(_WIN32)
  if (stat(target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(target.c_str());
#else
  if (lstat(target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(target.c_str());
#endif
}

// Whether step `op` on `path` acts on a staging file by its name (an open, a create, an
// erase or a rename; not a step on a file already open, nor a look).
bool NamesStagingFile(HostOp op, const char* path) {
  if (op != HostOp::Open && op != HostOp::Create && op != HostOp::Erase && op != HostOp::Rename) return false;
  const char* last = path;
  for (const char* p = path; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\') last = p + 1;
  auto same = [last](std::string_view name) {
    if (std::strlen(last) != name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(last[i])) != static_cast<unsigned char>(name[i])) return false;
    return true;
  };
  return same(StagedInputName) || same(StagedOutputName);
}

void SetUpEmsFault();

// The hold: says it is held, then waits for its flag.
void Hold(const HoldPoint& hold) {
  std::string held = hold.Flag + ".held";
#if defined(_WIN32)
  int fd = open(held.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, 0600);
#else
  int fd = open(held.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
#endif
  if (fd >= 0) close(fd);
  struct stat st;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(HoldSeconds);
  while (stat(hold.Flag.c_str(), &st) != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

int SweepHook(HostOp op, const char* path) {
  // The platform is up by the first host step (its start-up clears the manager's
  // counters and faults), and no expanded memory is asked for before it.
  if (!State.EmsFaultSet) {
    State.EmsFaultSet = true;
    SetUpEmsFault();
  }
  SettleStdWrite();
  ++State.Steps;
  if (State.Steps <= MaxListedSteps) {
    ListedStep& s = State.Listed[State.Steps - 1];
    s.Op = op;
    s.Existed = Exists(path);
    if (path[0] != '\0') {
      std::snprintf(s.Path, PathRoom, "%s", path);
    } else if (op == HostOp::Read) {
      std::snprintf(s.Path, PathRoom, "%s", sweep::StdinName.data());
    } else if (op == HostOp::Write) {
      State.PendingStdWrite = static_cast<int>(State.Steps - 1);
      State.ErrSizeBefore = ErrSize();
      std::snprintf(s.Path, PathRoom, "%s", sweep::StdHandleName.data());
    } else {
      std::snprintf(s.Path, PathRoom, "%s", sweep::UnnamedName.data());
    }
  }
  for (int i = 0; i < State.HoldCount; ++i) {
    HoldPoint& hold = State.Holds[i];
    if (hold.Reached || op != hold.Op || std::strstr(path, hold.Part.c_str()) == nullptr) continue;
    hold.Reached = true;
    Hold(hold);
  }
  // No run makes or removes a file under a plain staging name: one that stands there is
  // the user's, or another run's of an older build.
  if (NamesStagingFile(op, path) && State.UnheldCount < MaxUnheldSteps) {
    ListedStep& u = State.Unheld[State.UnheldCount++];
    u.Op = op;
    std::snprintf(u.Path, PathRoom, "%s", path);
  }
  if (State.Steps != State.FaultAt) return 0;
  if (!sweep::KindFitsOp(State.FaultKind, op)) {
    State.Outcome = "unfit";
    return 0;
  }
  State.Outcome = "applied";
  switch (State.FaultKind) {
    case sweep::Kind::Short: return HostShortTransfer;
    case sweep::Kind::Vanish: DeleteNamed(path); return 0;
#if defined(_WIN32)
    case sweep::Kind::Interrupt: RaiseInterruptForTest(sweep::InterruptSignal); return 0;  // held back, it comes later
#else
    case sweep::Kind::Interrupt: raise(sweep::InterruptSignal); return 0;  // held back, it comes later
#endif
    default: return sweep::KindErrno(State.FaultKind);
  }
}

// Writes the listing with plain host calls, past the hook.
void WriteListing() {
  if (State.CountPath == nullptr) return;
  SettleStdWrite();
#if defined(_WIN32)
  int fd = open(State.CountPath, O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, 0600);
#else
  int fd = open(State.CountPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
#endif
  if (fd < 0) return;
  std::string text = "calls " + std::to_string(State.Steps) + "\n";
  long listed = State.Steps < MaxListedSteps ? State.Steps : MaxListedSteps;
  for (long i = 0; i < listed; ++i) {
    const ListedStep& s = State.Listed[i];
    text += HostOpName(s.Op);
    text += s.Existed ? " 1 " : " 0 ";
    text += s.Path;
    text += '\n';
  }
  for (int i = 0; i < State.UnheldCount; ++i) {
    text += "unheld ";
    text += HostOpName(State.Unheld[i].Op);
    text += ' ';
    text += State.Unheld[i].Path;
    text += '\n';
  }
  for (int i = 0; i < EmmServiceCount; ++i) {
    text += "ems " + std::string(sweep::EmsServiceNames[i]) + " " +
            std::to_string(EmmCallCount(static_cast<EmmService>(i))) + "\n";
  }
  if (State.FaultAt > 0) {
    text += "fault " + std::to_string(State.FaultAt) + " " + State.FaultKindName + " " + State.Outcome + "\n";
  }
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(fd, p, static_cast<unsigned>(left));
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  close(fd);
}

// On the exit chain, registered first so that it runs last: every way out of the
// program (Halt, a run-time error, an interrupting signal) passes it.
void SweepExitProcedure() {
  SetExitProc(State.SavedExitLink);
  WriteListing();
}

void SetUpSweep() {
  State.CountPath = std::getenv("VEK_SWEEP_COUNT");
  if (const char* fault = std::getenv("VEK_SWEEP_FAULT")) {
    char kind[16] = "";
    long k = 0;
    static char kindName[16];
    if (std::sscanf(fault, "%ld %15s", &k, kind) == 2 && k > 0 && sweep::ParseKind(kind, State.FaultKind)) {
      State.FaultAt = k;
      std::snprintf(kindName, sizeof kindName, "%s", kind);
      State.FaultKindName = kindName;
    } else {
      std::fprintf(stderr, "VEK_SWEEP_FAULT must be \"<k> <kind>\"\n");
      _exit(99);
    }
  }
  if (const char* holds = std::getenv("VEK_SWEEP_HOLD")) {
    std::string all = holds;
    for (size_t at = 0; at <= all.size();) {
      size_t end = all.find(';', at);
      if (end == std::string::npos) end = all.size();
      std::string one = all.substr(at, end - at);
      at = end + 1;
      char op[16] = "", part[PathRoom] = "";
      int taken = 0;
      HoldPoint hold;
      if (State.HoldCount == MaxHolds || std::sscanf(one.c_str(), "%15s %95s %n", op, part, &taken) != 2 ||
          taken == 0 || one[static_cast<size_t>(taken)] == '\0' || !sweep::ParseOp(op, hold.Op)) {
        std::fprintf(stderr, "VEK_SWEEP_HOLD must be \"<op> <part> <flag>\", ';' between at most %d\n", MaxHolds);
        _exit(99);
      }
      hold.Part = part;
      hold.Flag = one.substr(static_cast<size_t>(taken));
      State.Holds[State.HoldCount++] = hold;
    }
  }
  State.SavedExitLink = GetExitProc();
  SetExitProc(SweepExitProcedure);
  SetHostFaultHook(SweepHook);
}

// The refused expanded-memory call.
void SetUpEmsFault() {
  const char* fault = std::getenv("VEK_SWEEP_EMS");
  if (fault == nullptr) return;
  char service[16] = "";
  long n = 0;
  EmmService which;
  if (std::sscanf(fault, "%15s %ld", service, &n) != 2 || n < 1 || n > 65535 ||
      !sweep::ParseEmsService(service, which)) {
    std::fprintf(stderr, "VEK_SWEEP_EMS must be \"<service> <n>\"\n");
    _exit(99);
  }
  SetEmmFaultForTest(which, static_cast<uint16_t>(n));
}

}  // namespace

int main(int argc, char** argv) {
  SetUpSweep();
  VekProgramMain(argc, argv);
  // The program ends through Halt; should it ever return, the listing still goes.
  WriteListing();
  return 0;
}
