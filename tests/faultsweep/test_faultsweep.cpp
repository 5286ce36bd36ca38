// The fault sweep: every host step of a run, failed in every way that step can fail.
// For each run of a small matrix (the ways in and out of the program, each sorted in
// memory, through work files on disk and through expanded memory) the sweep runner
// (runner/sweeprunner.cpp) first runs without a fault and lists its host steps; then
// once more for every step k and every kind of fault that fits step k. Each faulted run
// must keep the promise that no run loses or corrupts data and none leaves litter:
//   - it ends with exit 0 and the whole sorted output, or with exit 16 and exactly one
//     of the program's messages (BEL, the message, CR LF) after the banner;
//   - the input file is as it was, unless it is the target of a sort onto itself that
//     succeeded;
//   - a named output and the target of a sort onto itself are complete or exactly as
//     before (the old bytes, or still absent);
//   - standard output after exit 0 is the whole sorted output;
//   - the run's directory (and the work directory) holds nothing but the files the
//     user named.
// A fault that deletes a file (vanish) makes "absent" one more way of being as before
// for that file; an interruption (SIGTERM before the step) may also end the run with
// 128 + 15, its files kept as after a failure; a file the host refused to erase may
// stay. Every call of every expanded-memory service is refused in turn as well, and a
// target with a second name must show the same text under both; the copy its rewrite
// keeps may stay only when the rewrite stopped part-way, whole and named by the run.
//
// VEK_SWEEP_LARGE=1 (make faultsweep) sweeps more lines, every kind and more runs.
// VEK_SWEEP_ONLY="<k> <kind>" or "ems <service> <n>" runs one combination and prints
// the steps of the run without a fault and what the faulted run did.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "faultsweep/sweepfaults.h"
#include "host/hostfault.h"
#include "support/testsupport.h"

#if !defined(_WIN32)
extern char** environ;
#endif

namespace {

using testsupport::AfterBanner;
using testsupport::FileExists;
using testsupport::ListDir;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// ---- the matrix ---------------------------------------------------------------------

constexpr int RunTimeoutSeconds = 20;  // a run that takes longer hangs
constexpr int DefaultLines = 64;
constexpr int LargeLines = 100;
constexpr int LinkedLines = 7000;  // more than one 64 KB piece of rewriting
// Heaps of these sizes leave the sort room for a handful of records: 64 lines make ten
// runs and two intermediate merges on disk, and a dozen runs beside the table of
// expanded-memory files.
constexpr const char* SmallHeap = "VEKHEAP=53000";
constexpr const char* SmallHeapWithEms = "VEKHEAP=54000";
// Three 16 KB pages hold the first three runs; the later ones go to disk.
constexpr const char* FewEmsPages = "VEKEMS=3";

enum class Way : uint8_t {
  Filter,           // standard input to standard output
  NamedToNew,       // IN to OUT, which does not exist
  NamedToExisting,  // IN to OUT, which holds other text
  InPlace,          // IN onto itself
  NamedToStdout,    // IN to standard output
  StdinToNamed,     // standard input to OUT, opened by the shell as standard output
};
enum class Storage : uint8_t { Core, Disk, Ems };

struct SweepCase {
  const char* Name;
  Way Through;
  Storage Store;
  std::vector<std::string> Switches;  // /C, keys
  std::string WorkPrefix;             // VEKTMP; "" for the default
  bool LargeOnly = false;
  // The names as the command line spells them ("" for IN and OUT); the files on disk
  // are IN and OutputPath.
  std::string InputArg = "";
  std::string OutputArg = "";
  std::string OutputPath = "OUT";     // in the run's directory; a directory part is made
  bool LinkedTarget = false;          // the target has a second name, LINK, beside it
  int Lines = 0;                      // lines of input; 0 for the sweep's usual number
  friend std::ostream& operator<<(std::ostream& os, const SweepCase& c) { return os << c.Name; }
};

bool Large() {
  const char* v = std::getenv("VEK_SWEEP_LARGE");
  return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

// Whether the sweep faults a sample of the steps only: on Windows, where every run is a
// process started under wine (some ten times what it costs on Linux), unless
// VEK_SWEEP_ALL=1. The sample keeps every kind of step (its operation and the general
// form of its path): each kind's first two steps, every sixteenth, and its last.
bool Sampled() {
#if defined(_WIN32)
  const char* v = std::getenv("VEK_SWEEP_ALL");
  return v == nullptr || *v == '\0' || std::strcmp(v, "0") == 0;
#else
  return false;
#endif
}
constexpr int SampleStride = 16;

bool NamedInput(Way w) { return w != Way::Filter && w != Way::StdinToNamed; }
bool NamedOutput(Way w) { return w == Way::NamedToNew || w == Way::NamedToExisting || w == Way::InPlace; }
bool ToStdoutPipe(Way w) { return w == Way::Filter || w == Way::NamedToStdout; }

// The file the sorted lines end up in, in the run's directory ("" for the pipe).
std::string TargetFile(const SweepCase& c) {
  if (c.Through == Way::InPlace) return "IN";
  if (c.Through == Way::NamedToNew || c.Through == Way::NamedToExisting) return c.OutputPath;
  if (c.Through == Way::StdinToNamed) return "OUT";
  return "";
}

// The directory part of a path in the run's directory ("" for none).
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// ---- the input and the order it must come out in -----------------------------------

// Short lines with duplicates and mixed case; no two lines differ in case alone, so that
// every order here, /C too, has exactly one right result.
std::vector<std::string> FixtureLines(int n) {
  static const char* const words[] = {"pear", "Fig", "kiwi", "PLUM", "lime", "Date", "apple", "quince", "Yam", "olive"};
  std::vector<std::string> lines;
  std::map<std::string, std::string> byFolded;
  uint64_t x = 20261224;
  for (int i = 0; i < n; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    std::string line = words[(x >> 40) % 10];
    line += " " + std::to_string((x >> 20) % 23);
    if ((x >> 12) % 3 == 0) line += " x" + std::to_string((x >> 5) % 7);
    std::string folded = line;
    for (char& c : folded) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto [it, fresh] = byFolded.emplace(folded, line);
    lines.push_back(fresh ? line : it->second);
  }
  return lines;
}

struct OrderKey {
  int Start;
  int Length;
  bool Ascending;
};

// Parses the keys and /C of a case's switches.
void OrderOf(const std::vector<std::string>& switches, std::vector<OrderKey>& keys, bool& fold) {
  keys.clear();
  fold = false;
  for (const std::string& s : switches) {
    if (s == "/C" || s == "/c") fold = true;
    if ((s[0] == '+' || s[0] == '-') && s.find(':') != std::string::npos) {
      size_t colon = s.find(':');
      keys.push_back({std::stoi(s.substr(1, colon - 1)), std::stoi(s.substr(colon + 1)), s[0] == '+'});
    }
  }
}

// The record the program sorts on: the key columns, then every other column in order,
// zeros past the line's end, descending keys complemented, the length last; /C folds
// a-z onto A-Z.
std::string RecordOf(const std::string& line, const std::vector<OrderKey>& keys, bool fold) {
  std::vector<int> order;
  bool claimed[256] = {};
  std::vector<bool> descending(256, false);
  for (const OrderKey& k : keys) {
    for (int c = k.Start; c < k.Start + k.Length; ++c) {
      order.push_back(c);
      claimed[c] = true;
      descending[c] = !k.Ascending;
    }
  }
  for (int c = 1; c <= 255; ++c)
    if (!claimed[c]) order.push_back(c);
  std::string r(256, '\0');
  for (size_t p = 0; p < 255; ++p) {
    int c = order[p];
    uint8_t v = c <= static_cast<int>(line.size()) ? static_cast<uint8_t>(line[c - 1]) : 0;
    if (descending[c]) v = static_cast<uint8_t>(255 - v);
    r[p] = static_cast<char>(v);
  }
  r[255] = static_cast<char>(line.size());
  if (fold) {
    for (char& b : r)
      if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
  }
  return r;
}

std::string Text(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

std::string SortedOutput(std::vector<std::string> lines, const std::vector<std::string>& switches) {
  std::vector<OrderKey> keys;
  bool fold;
  OrderOf(switches, keys, fold);
  std::stable_sort(lines.begin(), lines.end(), [&](const std::string& a, const std::string& b) {
    return RecordOf(a, keys, fold) < RecordOf(b, keys, fold);
  });
  return Text(lines) + "\x1A";
}

// ---- one run ---------------------------------------------------------------------------

const std::vector<std::string> Messages = {
    "Unable to open input-file !",      "Read error on input-file",
    "Unable to stow records in sort-routine", "Unable to open output-file",
    "Unable to write output-file !",    "Unable to write output-file",
    "Unable to create temp file (stdin)", "Unable to read temp file (stdout)",
    "Not enough memory available",      "I/O error occurred",
    "Not enough disk-space",            "EMS error",
};

constexpr const char* OldOutput = "old line 2\r\nold line 1\r\n\x1A";

// The beginning of the line that names the copy a rewrite that stopped part-way keeps.
constexpr const char* KeptNote = "The sorted lines are kept in ";

struct Fixture {
  const SweepCase* Case = nullptr;
  std::string Base;   // the sweep's own files: the listing, standard input and error
  std::vector<std::string> Args;
  std::vector<std::string> Env;
  std::string Input;  // the input's bytes
  std::string Expected;
  std::string WorkDir;  // the work files' directory inside the run's, or ""
  bool StdinPipe = false;  // standard input is a pipe that holds the whole input
};

struct RunOutcome {
  int ExitCode = -1;   // the exit code; 128 + the signal; -1 when it hung and was killed
  std::string Stdout;
  std::string Stderr;
  std::string Listing;
};

struct Step {
  HostOp Op;
  bool Existed;
  std::string Path;
};

#if !defined(_WIN32)
double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
#endif

// The environment of a run: this process's, without any VEK setting, plus `extra`.
std::vector<std::string> RunEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
#if defined(_WIN32)
  char** all = _environ;
#else
  char** all = environ;
#endif
  for (char** e = all; *e != nullptr; ++e)
    if (std::strncmp(*e, "VEK", 3) != 0) env.push_back(*e);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Runs the sweep runner in `dir`: standard input from the file `stdinPath`; standard
// output to a pipe, or to the file `stdoutFile` when given; standard error to a file of
// the sweep's own (the runner tells its writes apart by that file's size).
#if defined(_WIN32)
RunOutcome RunOnce(const Fixture& fx, const std::string& dir, const std::string& stdoutFile,
                   const std::vector<std::string>& env) {
  RunOutcome r;
  std::string errPath = fx.Base + "/stderr";
  std::string countPath = fx.Base + "/count";
  std::remove(countPath.c_str());
  testsupport::Redirected run;
  run.Program = VEK_SWEEP_RUNNER;
  run.Args = fx.Args;
  run.Cwd = dir;
  run.Env = RunEnvironment(env);
  run.Env.push_back("VEK_SWEEP_COUNT=" + countPath);
  run.StdinPath = fx.Base + "/stdin";
  run.StdinPipe = fx.StdinPipe;
  run.StdoutFile = stdoutFile;
  run.StderrPath = errPath;
  run.TimeoutSeconds = RunTimeoutSeconds;
  testsupport::RunResult done = testsupport::RunRedirected(run);
  r.ExitCode = done.ExitCode;
  r.Stdout = done.Stdout;
  r.Stderr = ReadFile(errPath);
  r.Listing = ReadFile(countPath);
  return r;
}
#else
RunOutcome RunOnce(const Fixture& fx, const std::string& dir, const std::string& stdoutFile,
                   const std::vector<std::string>& env) {
  RunOutcome r;
  std::string errPath = fx.Base + "/stderr";
  std::string stdinPath = fx.Base + "/stdin";
  std::string countPath = fx.Base + "/count";
  unlink(countPath.c_str());
  std::vector<std::string> fullEnv = RunEnvironment(env);
  fullEnv.push_back("VEK_SWEEP_COUNT=" + countPath);
  std::vector<char*> envp;
  for (std::string& e : fullEnv) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = VEK_SWEEP_RUNNER;
  std::vector<std::string> args = fx.Args;
  std::vector<char*> argv;
  argv.push_back(program.data());
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int inFd = -1;
  if (fx.StdinPipe) {
    // Filled before the run starts and closed: every read then gets what it asks for
    // or the rest, the same in every run.
    int in[2];
    if (pipe2(in, O_CLOEXEC) == 0) {
      std::string bytes = ReadFile(stdinPath);
      if (fcntl(in[1], F_SETPIPE_SZ, static_cast<int>(bytes.size()) + 4096) < 0 && bytes.size() > 65536) {
        ADD_FAILURE() << "the input does not fit in a pipe";
      }
      if (write(in[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) ADD_FAILURE() << "pipe write";
      close(in[1]);
      inFd = in[0];
    }
  } else {
    inFd = open(stdinPath.c_str(), O_RDONLY | O_CLOEXEC);
  }
  int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int outFile = -1;
  if (!stdoutFile.empty()) outFile = open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int outPipe[2];
  if (inFd < 0 || errFd < 0 || (!stdoutFile.empty() && outFile < 0) || pipe2(outPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "cannot set up a run: " << std::strerror(errno);
    return r;
  }
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    dup2(inFd, 0);
    dup2(outFile >= 0 ? outFile : outPipe[1], 1);
    dup2(errFd, 2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(inFd);
  close(errFd);
  if (outFile >= 0) close(outFile);
  close(outPipe[1]);
  double deadline = Now() + RunTimeoutSeconds;
  bool killed = false;
  pollfd pfd = {outPipe[0], POLLIN, 0};
  char buf[65536];
  for (;;) {
    int wait = static_cast<int>((deadline - Now()) * 1000);
    if (wait <= 0) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    int n = poll(&pfd, 1, wait);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    ssize_t got = read(outPipe[0], buf, sizeof buf);
    if (got > 0) {
      r.Stdout.append(buf, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    break;  // the pipe closed: the run (and anything it started) is done writing
  }
  close(outPipe[0]);
  // A run may close standard output and go on: it must still end in time. (The run is
  // the leader of a process group of its own, which a kill before the wait ends whole.)
  int status = 0;
  for (;;) {
    pid_t w = waitpid(pid, &status, killed ? 0 : WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) break;
    if (Now() > deadline && !killed) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      killed = true;
      continue;
    }
    if (!killed) usleep(1000);
  }
  if (killed) r.ExitCode = -1;
  else if (WIFEXITED(status)) r.ExitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) r.ExitCode = 128 + WTERMSIG(status);
  r.Stderr = ReadFile(errPath);
  r.Listing = ReadFile(countPath);
  return r;
}
#endif

std::vector<Step> ParseListing(const std::string& listing) {
  std::vector<Step> steps;
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("calls ", 0) == 0 || line.rfind("fault ", 0) == 0 || line.rfind("ems ", 0) == 0) continue;
    size_t a = line.find(' ');
    if (a == std::string::npos || a + 2 >= line.size()) continue;
    Step s;
    if (!sweep::ParseOp(line.substr(0, a), s.Op)) continue;
    s.Existed = line[a + 1] == '1';
    s.Path = line.substr(a + 3);
    steps.push_back(s);
  }
  return steps;
}

// The calls of each expanded-memory service the runner counted.
std::vector<std::pair<std::string, long>> EmsCalls(const std::string& listing) {
  std::vector<std::pair<std::string, long>> calls;
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("ems ", 0) != 0) continue;
    std::istringstream fields(line.substr(4));
    std::string service;
    long n = 0;
    fields >> service >> n;
    calls.emplace_back(service, n);
  }
  return calls;
}

// Whether a run hung before it got to say anything, under wine: wine stalls a process
// now and then (once in some ten thousand runs on a loaded machine here, and not again
// when the same run is repeated), so such a run is tried once more and counts only if
// it hangs again.
// A run that hangs on Linux, or twice, breaks the promise as any other.
bool HungUnderTheEmulator(const RunOutcome& r) {
#if defined(_WIN32)
  return r.ExitCode == -1 && r.Listing.find("\nfault ") == std::string::npos;
#else
  (void)r;
  return false;
#endif
}

// What the runner says of the fault: applied, unfit or unreached.
std::string FaultOutcome(const std::string& listing) {
  size_t at = listing.rfind("\nfault ");
  if (at == std::string::npos) return "no listing";
  std::string line = listing.substr(at + 1);
  line = line.substr(0, line.find('\n'));
  return line.substr(line.rfind(' ') + 1);
}

// ---- the invariant ---------------------------------------------------------------------

std::string Shown(const std::string& bytes, size_t limit = 80) {
  std::string s;
  for (char c : bytes.substr(0, limit)) {
    if (c == '\r') s += "\\r";
    else if (c == '\n') s += "\\n";
    else if (c == '\a') s += "\\a";
    else if (c == '\x1A') s += "^Z";
    else if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) >= 127) s += '?';
    else s += c;
  }
  if (bytes.size() > limit) s += "...";
  return s;
}

// A path with its changing parts made general, for grouping: either separator, the
// sort's own part of a work file's name and the run numbers, the random part of a
// private file's name.
std::string GeneralPath(const std::string& path, const std::string& prefix) {
  std::string p = path;
  for (char& ch : p)
    if (ch == '\\') ch = '/';
  size_t last = p.rfind('/') == std::string::npos ? 0 : p.rfind('/') + 1;
  p = p.substr(0, last) + testsupport::ShownRunName(p.substr(last));
  std::string pre = prefix;
  for (char& ch : pre)
    if (ch == '\\') ch = '/';
  pre += "-*-";
  size_t dollar = p.find(".VEK$");
  if (dollar != std::string::npos) p = p.substr(0, dollar + 5) + "*";  // process number, random part
  size_t at = p.rfind(pre);
  if (!pre.empty() && at != std::string::npos && at + pre.size() < p.size()) {
    bool digits = true;
    for (size_t i = at + pre.size(); i < p.size(); ++i) digits = digits && std::isdigit(static_cast<unsigned char>(p[i]));
    if (digits) p = p.substr(0, at + pre.size()) + "n";
  }
  return p;
}

// One break of the invariant: a general form that groups runs broken the same way, and
// the particulars of this run.
struct Break {
  std::string General;
  std::string Detail;
};

// How a file's bytes stand against what they may be: a general word and the figures.
// `old` is what the file held before the run (null: it did not exist).
Break Describe(const std::string& path, const std::string& expected, const std::string* old) {
  if (!FileExists(path)) return {"absent", "absent"};
  std::string have = ReadFile(path);
  if (have == expected) return {"complete", "complete"};
  if (old != nullptr && have == *old) return {"the old text", "the old text"};
  size_t lines = static_cast<size_t>(std::count(have.begin(), have.end(), '\n'));
  size_t want = static_cast<size_t>(std::count(expected.begin(), expected.end(), '\n'));
  std::string general = have.empty() ? "empty" : have.size() < expected.size() ? "cut short" : "wrong";
  return {general, std::to_string(have.size()) + " bytes, " + std::to_string(lines) + " of " + std::to_string(want) +
                       " lines" + (have.empty() || have.back() != '\x1A' ? ", no Ctrl-Z" : "")};
}

struct RunSetup {
  Way Through;
  bool OutputExisted;  // OUT held other text before the run
  std::string Target;  // TargetFile of the case
  bool Linked;         // LINK is a second name of the target
};

constexpr const char* LinkName = "LINK";

// What a fault did to the run's files beyond its own step: the host file a vanish fault
// deleted, or the one whose erasing the host refused (it may stay).
struct FaultEffect {
  std::string Vanished;
  std::string EraseRefused;
  bool Interrupted = false;  // the run was sent SIGTERM: it may end with that signal's code
};

std::string Upper(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

// The entry of `dir` that `path` (relative, '/' between parts) names whatever the case
// of its last part: the program makes a new file under the name as the command line
// spells it. `path` itself when there is none.
std::string CaseBlind(const std::string& dir, const std::string& path) {
  if (path.empty()) return path;
  std::string sub = DirectoryOf(path);
  std::string base = sub.empty() ? path : path.substr(sub.size() + 1);
  // The listing, not a look by name: a host that finds names whatever their case would
  // find the entry under the spelling asked for.
  std::vector<std::string> names = ListDir(sub.empty() ? dir : dir + "/" + sub);
  for (const std::string& name : names)
    if (name == base) return path;
  for (const std::string& name : names)
    if (Upper(name) == Upper(base)) return sub.empty() ? name : sub + "/" + name;
  return path;
}

// The breaks of the invariant in one run.
std::vector<Break> Breaks(const Fixture& fx, const RunSetup& setup, const std::string& dir, const RunOutcome& r,
                          const FaultEffect& effect, const std::string& prefix) {
  std::vector<Break> broken;
  auto add = [&](const std::string& general, const std::string& detail) { broken.push_back({general, detail}); };
  Way w = setup.Through;
  std::string code = "exit " + std::to_string(r.ExitCode);
  bool interrupted = effect.Interrupted && r.ExitCode == sweep::InterruptedExit;
  if (r.ExitCode == -1) add("hung", "hung (killed after " + std::to_string(RunTimeoutSeconds) + " s)");
  else if (r.ExitCode >= 128 && !interrupted) add("ended by signal " + std::to_string(r.ExitCode - 128), "ended by a signal");
  else if (r.ExitCode != 0 && r.ExitCode != 16 && !interrupted) add(code, "exit code " + std::to_string(r.ExitCode));
  // No run acts on a file by a plain staging name: what stands there is the user's (or
  // an older build's run's), never this run's own.
  std::istringstream listing(r.Listing);
  for (std::string line; std::getline(listing, line);) {
    if (line.rfind("unheld ", 0) != 0) continue;
    std::string op = line.substr(7, line.find(' ', 7) - 7);
    add(code + ", " + op + " by a plain staging name", line.substr(7) + ": no run's own file has that name");
  }
  bool ok = r.ExitCode == 0;
  // A run that failed or was interrupted: its target complete or as before.
  bool failed = r.ExitCode == 16 || interrupted;

  std::string after = AfterBanner(r.Stderr);
  // The line that names a kept copy comes last; it is checked with the copy below.
  std::string note;
  size_t noteAt = after.find(KeptNote);
  if (noteAt != std::string::npos) {
    note = after.substr(noteAt);
    after = after.substr(0, noteAt);
  }
  if (ok && after.find('\a') != std::string::npos) add("exit 0 with an error message", "error text '" + Shown(after) + "'");
  if (r.ExitCode == 16) {
    bool known = false;
    for (const std::string& m : Messages) known = known || after == "\a" + m + "\r\n";
    if (!known) add("exit 16 with error text '" + Shown(after) + "'", "error stream: '" + Shown(r.Stderr, 400) + "'");
  }

  // Standard output.
  if (ToStdoutPipe(w) && ok && r.Stdout != fx.Expected) {
    Break d = {r.Stdout.empty() ? "empty" : r.Stdout.size() < fx.Expected.size() ? "cut short" : "wrong",
               std::to_string(r.Stdout.size()) + " bytes: '" + Shown(r.Stdout, 40) + "'"};
    add("exit 0, standard output " + d.General, "standard output " + d.Detail);
  }
  if (!ToStdoutPipe(w) && !r.Stdout.empty())
    add("standard output carries text", "standard output carries " + std::to_string(r.Stdout.size()) + " bytes");

  auto vanishedHere = [&](const std::string& name) { return Upper(effect.Vanished) == Upper(name); };
  // The input: the caller's, unchanged (a sort onto itself is checked as the target).
  if (NamedInput(w) && w != Way::InPlace) {
    std::string path = dir + "/IN";
    bool asBefore = FileExists(path) ? ReadFile(path) == fx.Input : vanishedHere("IN");
    if (!asBefore) {
      Break d = Describe(path, fx.Expected, &fx.Input);
      add(code + ", IN changed: " + d.General, "IN is " + d.Detail);
    }
  }
  // The target: after exit 0 complete; after a failure complete or as before. A target
  // with a second name is written over from the finished copy: should that stop part-way,
  // the copy stays beside it, whole, as .NAME.VEK$<pid>.KEPT, and that is allowed.
  std::string target = CaseBlind(dir, setup.Target);
  std::string keptCopy;  // the kept copy, when one stands beside the target
  if (!target.empty()) {
    std::string path = dir + "/" + target;
    bool exists = FileExists(path);
    std::string have = exists ? ReadFile(path) : "";
    bool complete = exists && have == fx.Expected;
    bool existedBefore = w == Way::InPlace || setup.OutputExisted;
    std::string before = w == Way::InPlace ? fx.Input : setup.OutputExisted ? OldOutput : "";
    Break d = Describe(path, fx.Expected, existedBefore ? &before : nullptr);
    // Deleted while the run went on, the target lives on under its second name.
    bool goneButLinked = setup.Linked && !exists && vanishedHere(target) && FileExists(dir + "/" + LinkName) &&
                         (ReadFile(dir + "/" + LinkName) == fx.Expected || (failed && ReadFile(dir + "/" + LinkName) == before));
    if (setup.Linked && failed) {
      std::string sub = DirectoryOf(target);
      std::string base = sub.empty() ? target : target.substr(sub.size() + 1);
      for (const std::string& name : ListDir(sub.empty() ? dir : dir + "/" + sub)) {
        bool isKept = name.rfind("." + base + ".VEK$", 0) == 0 && name.size() > 5 &&
                      name.compare(name.size() - 5, 5, ".KEPT") == 0;
        if (isKept) keptCopy = sub.empty() ? name : sub + "/" + name;
      }
      if (!keptCopy.empty() && ReadFile(dir + "/" + keptCopy) != fx.Expected)
        add(code + ", the kept copy is not the whole text", keptCopy + " does not hold the sorted text");
    }
    // A copy stays only when the run names it, as its last line; and a copy it names is there.
    std::string named;  // the last part of the name on the note's line
    if (!note.empty()) {
      std::string shown = note.substr(std::strlen(KeptNote));
      bool line = shown.size() > 2 && shown.compare(shown.size() - 2, 2, "\r\n") == 0;
      shown = line ? shown.substr(0, shown.size() - 2) : "";
      size_t part = shown.find_last_of("/\\");
      named = shown.substr(part == std::string::npos ? 0 : part + 1);
      if (named.empty()) add(code + ", a kept copy named badly", "note '" + Shown(note) + "'");
    }
    std::string keptName = keptCopy.substr(keptCopy.rfind('/') == std::string::npos ? 0 : keptCopy.rfind('/') + 1);
    if (!keptCopy.empty() && named != keptName)
      add(code + ", a kept copy the run does not name", keptCopy + " stays; error text '" + Shown(after + note) + "'");
    if (keptCopy.empty() && !note.empty()) add(code + ", names a kept copy that is not there", "note '" + Shown(note) + "'");
    if (goneButLinked || !keptCopy.empty()) {
      // nothing lost: the target lives on under its second name, or the whole text is
      // in the kept copy
    } else if (ok && !complete) {
      add("exit 0, " + target + " " + d.General, target + " is " + d.Detail);
    } else if (failed && NamedOutput(w) && !complete) {
      bool asBefore = existedBefore ? (exists ? have == before : vanishedHere(target)) : !exists;
      if (!asBefore) {
        add(code + ", " + target + " " + d.General + " (was " + (existedBefore ? "the old text" : "absent") + ")",
            target + " is " + d.Detail);
      }
    }
  }
  // A second name of the target shows what the target shows (a file with two names is
  // rewritten, not replaced), or still the old text when the target vanished.
  if (setup.Linked) {
    std::string link = dir + "/" + LinkName;
    std::string targetPath = dir + "/" + target;
    std::string linkNow = FileExists(link) ? ReadFile(link) : "<absent>";
    std::string targetNow = FileExists(targetPath) ? ReadFile(targetPath) : "<absent>";
    std::string old = w == Way::InPlace ? fx.Input : OldOutput;
    // The target deleted and made anew under its name: the second name keeps its file.
    bool same = linkNow == targetNow || (vanishedHere(target) && (linkNow == old || linkNow == fx.Expected));
    if (!same) {
      Break d = Describe(link, fx.Expected, &old);
      add(code + ", LINK " + d.General + ", not what " + target + " holds", "LINK is " + d.Detail);
    }
  }
  // Litter: the general form names each kind of file once.
  std::vector<std::string> left, leftGeneral;
  auto look = [&](const std::string& sub) {
    for (const std::string& name : ListDir(sub.empty() ? dir : dir + "/" + sub)) {
      std::string shown = sub.empty() ? name : sub + "/" + name;
      bool allowed = (sub.empty() && NamedInput(w) && name == "IN") || (!target.empty() && shown == target) ||
                     (setup.Linked && shown == LinkName) ||
                     (sub.empty() && (name == fx.WorkDir || name == DirectoryOf(target)));
      allowed = allowed || (!keptCopy.empty() && shown == keptCopy);
      // The host kept the file whose erasing it refused (named with this run's process
      // number where the listing run had its own).
      bool refused = !effect.EraseRefused.empty() &&
                     (shown == effect.EraseRefused || GeneralPath(shown, prefix) == GeneralPath(effect.EraseRefused, prefix));
      if (allowed || refused) continue;
      left.push_back(shown);
      std::string g = GeneralPath(shown, prefix);
      if (std::find(leftGeneral.begin(), leftGeneral.end(), g) == leftGeneral.end()) leftGeneral.push_back(g);
    }
  };
  look("");
  if (!fx.WorkDir.empty()) look(fx.WorkDir);
  std::string outDir = DirectoryOf(target);
  if (!outDir.empty() && outDir != fx.WorkDir) look(outDir);
  if (!left.empty()) {
    std::string g, d;
    for (const std::string& n : leftGeneral) g += (g.empty() ? "" : ", ") + n;
    for (const std::string& n : left) d += (d.empty() ? "" : ", ") + n;
    add(code + ", left " + g + " behind", "left " + d);
  }
  return broken;
}

// ---- the order of the steps that make a replacement last ------------------------------
//
// The new text of the target reaches the disk before it takes the target's place: the
// private file is synced after its last write and before its rename, and the directory
// that holds the target after the rename that put the new entry there. A target with a
// second name is written over from the kept copy, which goes only once the rewritten
// text is on the disk. Leaving out a step changes nothing a run leaves behind, only what
// a crash of the machine would: the listing of the run without a fault shows the order.

// The last part of a path in the listing (either separator).
std::string LastPart(const std::string& path) {
  size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

// A directory as a step names it, made general: either separator, no "./" before it nor
// a separator after it, "." for the current one, upper case.
std::string GeneralDirectory(std::string dir) {
  for (char& ch : dir)
    if (ch == '\\') ch = '/';
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  if (dir.rfind("./", 0) == 0) dir = dir.substr(2);
  return dir.empty() ? "." : Upper(dir);
}

// Whether the file last written between steps `from` and `to` (indices, both outside) is
// synced after that write and before step `to`.
bool SyncedBefore(const std::vector<Step>& steps, size_t from, size_t to) {
  size_t write = to;
  for (size_t k = from + 1; k < to; ++k)
    if (steps[k].Op == HostOp::Write && steps[k].Path.rfind('<', 0) != 0) write = k;
  if (write == to) return false;
  for (size_t k = write + 1; k < to; ++k)
    if (steps[k].Op == HostOp::Sync && steps[k].Path == steps[write].Path) return true;
  return false;
}

// What is out of order in the steps of a run that replaced or rewrote its target.
std::vector<std::string> OrderBreaks(const std::vector<Step>& steps, const RunSetup& setup) {
  std::vector<std::string> broken;
  std::string mark = "." + Upper(LastPart(setup.Target)) + ".VEK$";  // the private file beside it
  size_t none = steps.size(), create = none, rename = none, erase = none;
  for (size_t k = 0; k < steps.size(); ++k) {
    std::string name = Upper(LastPart(steps[k].Path));
    if (name.rfind(mark, 0) != 0) continue;
    bool kept = name.size() > 5 && name.compare(name.size() - 5, 5, ".KEPT") == 0;
    if (steps[k].Op == HostOp::Create) create = k;
    if (steps[k].Op == HostOp::Rename && create != none) rename = k;
    if (steps[k].Op == HostOp::Erase && kept) erase = k;
  }
  auto step = [](size_t k) { return "step " + std::to_string(k + 1); };
  if (create == none || rename == none) {
    broken.push_back("no private file beside " + setup.Target + " is made and renamed");
    return broken;
  }
  if (!SyncedBefore(steps, create, rename))
    broken.push_back("the private file is not synced between its last write and its rename (" + step(rename) + ")");
  if (setup.Linked) {
    if (erase == none || erase < rename) broken.push_back("the kept copy is not removed after the rewrite");
    else if (!SyncedBefore(steps, rename, erase))
      broken.push_back("the kept copy goes (" + step(erase) + ") before the rewritten target is synced");
  } else {
    bool synced = false;
    for (size_t k = rename + 1; k < steps.size() && !synced; ++k)
      synced = steps[k].Op == HostOp::Sync && GeneralDirectory(steps[k].Path) == GeneralDirectory(DirectoryOf(setup.Target));
    if (!synced) broken.push_back("the target's directory is not synced after the rename (" + step(rename) + ")");
  }
  return broken;
}

// ---- the sweep ---------------------------------------------------------------------------

// The kinds of fault the sweep tries at a step, given what the run without a fault
// listed for it.
std::vector<sweep::Kind> KindsFor(const Step& s, bool large) {
  std::vector<sweep::Kind> kinds;
  for (sweep::Kind k : sweep::AllKinds) {
    if (!large && k == sweep::Kind::TooBig) continue;  // shows as nospace does
    if (!sweep::KindFitsOp(k, s.Op)) continue;
    if (s.Path == sweep::StderrName) continue;  // the error stream carries the verdict
    bool unnamed = s.Path == sweep::StdinName || s.Path == sweep::StdoutName || s.Path == sweep::StdHandleName ||
                   s.Path == sweep::UnnamedName;
    if (unnamed && (k == sweep::Kind::Vanish || k == sweep::Kind::Denied)) continue;
    if (k == sweep::Kind::Vanish && !s.Existed) continue;  // nothing there to delete
    kinds.push_back(k);
  }
  return kinds;
}

// The file a step names, as a name in the run's directory (the input and the target are
// upper case on disk; the program may spell them otherwise).
std::string LocalName(const std::string& path, const std::string& target) {
  std::string p = path;
  for (char& ch : p)
    if (ch == '\\') ch = '/';
  if (p.rfind("./", 0) == 0) p = p.substr(2);
  std::string upper = p;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (upper == "IN" || upper == target) return upper;
  return p;
}

// VEK_SWEEP_ONLY="<k> <kind>" (or "ems <service> <n>"): the one combination to run and
// tell all about; Set is false without it.
struct OnlyOne {
  bool Set = false;
  std::string A, B;  // the step number and the kind, or "ems" and the service
  long N = 0;        // the call of the service
  bool Ems() const { return A == "ems"; }
};

OnlyOne OnlyFromEnvironment() {
  OnlyOne only;
  const char* text = std::getenv("VEK_SWEEP_ONLY");
  if (text == nullptr) return only;
  only.Set = true;
  std::istringstream in(text);
  in >> only.A >> only.B >> only.N;
  return only;
}

// The sweep of one case of the matrix, in the order of its steps: the run without a
// fault, the checks that the matrix still makes that run the one it is meant to be,
// every host step failed in every way that fits it, every call of the expanded-memory
// services refused, and the report of the faulted runs that broke the promise.
class CaseSweep {
 public:
  explicit CaseSweep(const SweepCase& c) : c_(c), large_(Large()), only_(OnlyFromEnvironment()) {
    fx_.Base = base_.Path();
    std::vector<std::string> lines = FixtureLines(c.Lines != 0 ? c.Lines : large_ ? LargeLines : DefaultLines);
    fx_.Input = Text(lines);
    fx_.Expected = SortedOutput(lines, c.Switches);
    fx_.Case = &c;
    std::string inArg = c.InputArg.empty() ? "IN" : c.InputArg;
    std::string outArg = c.OutputArg.empty() ? (c.Through == Way::InPlace ? "IN" : "OUT") : c.OutputArg;
    if (NamedInput(c.Through)) fx_.Args.push_back(inArg);
    if (NamedOutput(c.Through)) fx_.Args.push_back(outArg);
    fx_.StdinPipe = c.Through == Way::Filter;
    if (c.Store == Storage::Disk) fx_.Args.push_back("/E");
    fx_.Args.insert(fx_.Args.end(), c.Switches.begin(), c.Switches.end());
    if (c.Store != Storage::Core) fx_.Env.push_back(c.Store == Storage::Ems ? SmallHeapWithEms : SmallHeap);
    if (c.Store == Storage::Ems) fx_.Env.push_back(FewEmsPages);
    if (!c.WorkPrefix.empty()) {
      fx_.Env.push_back("VEKTMP=" + c.WorkPrefix);
      prefix_ = c.WorkPrefix;
      size_t sep = c.WorkPrefix.find('\\');
      if (sep != std::string::npos) fx_.WorkDir = c.WorkPrefix.substr(0, sep);
    }
    WriteFile(fx_.Base + "/stdin", NamedInput(c.Through) ? "" : fx_.Input);
    setup_ = RunSetup{c.Through, c.Through == Way::NamedToExisting, TargetFile(c), c.LinkedTarget};
  }

  // The run without a fault: it must keep the promise itself, and it lists the steps.
  void CleanRun() {
    std::string dir = Prepare();
    clean_ = RunOnce(fx_, dir, StdoutFile(dir), fx_.Env);
    std::string broken;
    for (const Break& b : Breaks(fx_, setup_, dir, clean_, FaultEffect{}, prefix_)) broken += "\n  " + b.Detail;
    if (clean_.ExitCode != 0) broken += "\n  exit " + std::to_string(clean_.ExitCode) + ": " + Shown(AfterBanner(clean_.Stderr));
    Remove(dir);
    ASSERT_TRUE(broken.empty()) << c_.Name << " without a fault:" << broken;
    steps_ = ParseListing(clean_.Listing);
    ASSERT_FALSE(steps_.empty()) << "the runner listed no host steps";
    // A replacement that lasts: its steps in the order that makes it last.
    if (NamedOutput(c_.Through)) {
      std::string order;
      for (const std::string& b : OrderBreaks(steps_, setup_)) order += "\n  " + b;
      ASSERT_TRUE(order.empty()) << c_.Name << " without a fault, out of order:" << order;
    }
    if (only_.Set) {
      std::printf("the run without a fault, step by step:\n");
      for (size_t k = 1; k <= steps_.size(); ++k)
        std::printf("%5zu %s %s\n", k, std::string(HostOpName(steps_[k - 1].Op)).c_str(), steps_[k - 1].Path.c_str());
    }
  }

  // The matrix still bites: the run without a fault is the one the case is meant to be.
  void CheckTheRunIsTheOneMeant() const {
    // A step that forces entries to the disk names what it forces: an empty name is a
    // directory that is never synced.
    for (size_t k = 1; k <= steps_.size(); ++k) {
      EXPECT_FALSE(steps_[k - 1].Op == HostOp::Sync && steps_[k - 1].Path == sweep::UnnamedName)
          << c_.Name << ": step " << k << " syncs a directory with an empty name";
    }
    // Work files on disk, ten runs or so and an intermediate merge; with expanded memory
    // the first runs there, later ones on disk.
    if (c_.Store != Storage::Core) {
      std::vector<std::string> created;
      bool mergedBeforeLastCreate = false, opened = false;
      int firstNumber = 0;
      for (const Step& s : steps_) {
        std::string g = GeneralPath(s.Path, prefix_);
        if (g == s.Path || g.back() != 'n') continue;
        if (s.Op == HostOp::Create) {
          created.push_back(s.Path);
          if (opened) mergedBeforeLastCreate = true;
          // The run number: the digits that end the name (its run's own part before
          // them varies in length with the process id).
          size_t digits = s.Path.find_last_not_of("0123456789") + 1;
          if (firstNumber == 0) firstNumber = std::atoi(s.Path.substr(digits).c_str());
        }
        if (s.Op == HostOp::Open) opened = true;
      }
      if (c_.Store == Storage::Disk) {
        EXPECT_GE(created.size(), 7u) << "the run makes too few work files: the heap setting no longer fits";
        EXPECT_TRUE(mergedBeforeLastCreate) << "no intermediate merge: the heap setting no longer fits";
      } else {
        EXPECT_FALSE(created.empty()) << "no run went to disk: the expanded-memory setting no longer fits";
        EXPECT_GT(firstNumber, 1) << "no run went to expanded memory: the setting no longer fits";
      }
    }
    // A target with a second name is written over from its kept copy, which its own steps
    // name: the sweep fails those steps on the copy, never on the target.
    if (c_.LinkedTarget) {
      int copyReads = 0;
      for (const Step& s : steps_)
        if (s.Op == HostOp::Read && s.Path.find(".VEK$") != std::string::npos && s.Path.find(".KEPT") != std::string::npos)
          ++copyReads;
      EXPECT_GE(copyReads, 2) << "the reads of the kept copy are not listed under its name";
    }
  }

  // Every host step of the run (of the sample, under the emulator), failed in every way
  // that fits it.
  void SweepHostSteps() {
    std::vector<bool> inSample = Sample();
    for (size_t k = 1; k <= steps_.size(); ++k) {
      const Step& s = steps_[k - 1];
      if (only_.Set && (only_.Ems() || std::atol(only_.A.c_str()) != static_cast<long>(k))) continue;
      if (!only_.Set && !inSample[k]) continue;
      for (sweep::Kind kind : KindsFor(s, large_)) {
        if (only_.Set && sweep::KindName(kind) != only_.B) continue;
        std::string fault = std::to_string(k) + " " + std::string(sweep::KindName(kind));
        FaultEffect effect;
        if (kind == sweep::Kind::Vanish) effect.Vanished = LocalName(s.Path, setup_.Target);
        if (s.Op == HostOp::Erase && kind != sweep::Kind::Vanish && kind != sweep::Kind::Interrupt)
          effect.EraseRefused = LocalName(s.Path, setup_.Target);
        effect.Interrupted = kind == sweep::Kind::Interrupt;
        std::string op = std::string(HostOpName(s.Op));
        SweepOne("VEK_SWEEP_FAULT=" + fault, "step " + std::to_string(k) + " (" + op + " " + s.Path + ") " +
                 std::string(sweep::KindName(kind)), op + " " + GeneralPath(s.Path, prefix_) + " " +
                 std::string(sweep::KindName(kind)), effect, true);
      }
    }
  }

  // Every call of every expanded-memory service, refused in turn.
  void SweepEmsCalls() {
    for (const auto& [service, calls] : EmsCalls(clean_.Listing)) {
      if (only_.Set && (!only_.Ems() || only_.B != service)) continue;
      for (long n = 1; n <= calls; ++n) {
        if (only_.Set && n != only_.N) continue;
        if (!only_.Set && Sampled() && n > 2 && n % SampleStride != 0 && n != calls) continue;
        std::string fault = service + " " + std::to_string(n);
        SweepOne("VEK_SWEEP_EMS=" + fault, "expanded memory: call " + std::to_string(n) + " of " + service + " refused",
                 "expanded memory: " + service + " refused", FaultEffect{}, false);
      }
    }
  }

  // The faulted runs that broke the promise, one example of each kind of break.
  void Report() const {
    std::ostringstream report;
    for (const auto& [signature, f] : bySignature_)
      report << "\n  [" << f.Count << "x] " << signature << "\n    e.g. " << f.Example;
    EXPECT_EQ(breaking_, 0) << c_.Name << ": " << breaking_ << " of " << runs_ << " faulted runs break the promise ("
                            << steps_.size() << " host steps, " << bySignature_.size()
                            << " distinct faults):" << report.str();
    EXPECT_EQ(notApplied_, 0) << "faults that were not applied: the runs are not repeatable step for step";
    ::testing::Test::RecordProperty("faulted_runs", runs_);
  }

 private:
  struct Found {
    int Count = 0;
    std::string Example;
  };

  // A fresh directory for a run, with the files the user has there.
  std::string Prepare() {
    std::string dir = fx_.Base + "/run" + std::to_string(++runNumber_);
    mkdir(dir.c_str(), 0700);
    if (NamedInput(c_.Through)) WriteFile(dir + "/IN", fx_.Input);
    if (!fx_.WorkDir.empty()) mkdir((dir + "/" + fx_.WorkDir).c_str(), 0700);
    if (!DirectoryOf(setup_.Target).empty()) mkdir((dir + "/" + DirectoryOf(setup_.Target)).c_str(), 0700);
    if (setup_.OutputExisted) WriteFile(dir + "/" + setup_.Target, OldOutput);
    if (setup_.Linked && !testsupport::HardLink(dir + "/" + setup_.Target, dir + "/" + LinkName))
      ADD_FAILURE() << "cannot link the target: " << std::strerror(errno);
    return dir;
  }

  std::string StdoutFile(const std::string& dir) const {
    return c_.Through == Way::StdinToNamed ? dir + "/OUT" : std::string();
  }

  void Remove(const std::string& dir) const {
    for (const std::string& sub : {fx_.WorkDir, DirectoryOf(setup_.Target), std::string()}) {
      std::string d = sub.empty() ? dir : dir + "/" + sub;
      for (const std::string& name : ListDir(d)) {
        std::string p = d + "/" + name;
        struct stat st;
#if defined(_WIN32)
        if (stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) std::remove(p.c_str());
#else
        if (lstat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(p.c_str());
#endif
      }
      if (!sub.empty()) rmdir(d.c_str());
    }
    rmdir(dir.c_str());
  }

  // The steps of the sample (every step when the sweep is whole): of each kind of step
  // (its operation and the general form of its path) the first two, every sixteenth and
  // the last.
  std::vector<bool> Sample() const {
    std::vector<bool> inSample(steps_.size() + 1, !Sampled());
    if (!Sampled()) return inSample;
    std::map<std::string, std::vector<size_t>> byKind;
    for (size_t k = 1; k <= steps_.size(); ++k)
      byKind[std::string(HostOpName(steps_[k - 1].Op)) + " " + GeneralPath(steps_[k - 1].Path, prefix_)].push_back(k);
    for (const auto& [kind, ks] : byKind)
      for (size_t i = 0; i < ks.size(); ++i) inSample[ks[i]] = i < 2 || i % SampleStride == 0 || i + 1 == ks.size();
    return inSample;
  }

  // One faulted run: `setting` the runner's fault variable, `label` the fault as shown,
  // `group` its general form.
  void SweepOne(const std::string& setting, const std::string& label, const std::string& group,
                const FaultEffect& effect, bool hostStep) {
    std::vector<std::string> env = fx_.Env;
    env.push_back(setting);
    std::string dir = Prepare();
    RunOutcome r = RunOnce(fx_, dir, StdoutFile(dir), env);
    ++runs_;
    if (HungUnderTheEmulator(r)) {
      Remove(dir);
      dir = Prepare();
      r = RunOnce(fx_, dir, StdoutFile(dir), env);
    }
    std::vector<Break> broken = Breaks(fx_, setup_, dir, r, effect, prefix_);
    if (only_.Set) {
      std::printf("%s: exit %d\nerror stream after the banner: '%s'\nfiles left:", label.c_str(), r.ExitCode,
                  Shown(AfterBanner(r.Stderr), 400).c_str());
      for (const std::string& n : ListDir(dir)) std::printf(" %s", n.c_str());
      std::printf("\nlisting:\n%s", r.Listing.c_str());
    }
    Remove(dir);
    std::string outcome = hostStep ? FaultOutcome(r.Listing) : "applied";
    if (outcome != "applied") {
      ++notApplied_;
      broken.push_back({"the fault was " + outcome, "the run took another way than without the fault"});
    }
    if (broken.empty()) return;
    ++breaking_;
    std::string what, detail;
    for (const Break& b : broken) {
      what += (what.empty() ? "" : "; ") + b.General;
      detail += "\n      " + b.Detail;
    }
    Found& f = bySignature_[group + ": " + what];
    if (f.Count++ == 0) {
      f.Example = label + detail + "\n      again: VEK_SWEEP_ONLY='" + setting.substr(setting.find('=') + 1) +
                  "' tests/test_faultsweep --gtest_filter='*/" + c_.Name + "'";
      if (!hostStep) f.Example.replace(f.Example.find("ONLY='") + 6, 0, "ems ");
    }
  }

  const SweepCase& c_;
  bool large_;
  OnlyOne only_;
  TempDir base_;
  Fixture fx_;
  RunSetup setup_;
  std::string prefix_ = "VEK$$";
  int runNumber_ = 0;
  RunOutcome clean_;
  std::vector<Step> steps_;
  std::map<std::string, Found> bySignature_;
  int runs_ = 0, breaking_ = 0, notApplied_ = 0;
};

class FaultSweep : public ::testing::TestWithParam<SweepCase> {
 protected:
#if !defined(_WIN32)
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }
#endif
};

TEST_P(FaultSweep, EveryFaultKeepsTheData) {
  const SweepCase& c = GetParam();
  if (c.LargeOnly && !Large()) GTEST_SKIP() << "in the large sweep only (VEK_SWEEP_LARGE=1)";
  CaseSweep sweep(c);
  sweep.CleanRun();
  if (HasFatalFailure()) return;
  sweep.CheckTheRunIsTheOneMeant();
  sweep.SweepHostSteps();
  sweep.SweepEmsCalls();
  sweep.Report();
}

const std::vector<SweepCase>& Cases() {
  static const std::vector<SweepCase> cases = {
      {"FilterCore", Way::Filter, Storage::Core, {}, ""},
      {"FilterDisk", Way::Filter, Storage::Disk, {"/C"}, ""},
      {"FilterEms", Way::Filter, Storage::Ems, {}, ""},
      {"NamedToNewCore", Way::NamedToNew, Storage::Core, {}, ""},
      {"NamedToNewDisk", Way::NamedToNew, Storage::Disk, {}, ""},
      {"NamedToNewEms", Way::NamedToNew, Storage::Ems, {"+3:4"}, ""},
      {"NamedToExistingCore", Way::NamedToExisting, Storage::Core, {}, "", false, "in", "out"},
      {"NamedToExistingDisk", Way::NamedToExisting, Storage::Disk, {}, "W\\T"},
      {"NamedToExistingEms", Way::NamedToExisting, Storage::Ems, {}, "", false, "", "d\\out", "D/OUT"},
      {"InPlaceCore", Way::InPlace, Storage::Core, {"/C"}, "", false, "in", "IN"},
      {"InPlaceDisk", Way::InPlace, Storage::Disk, {}, ""},
      {"InPlaceEms", Way::InPlace, Storage::Ems, {}, ""},
      {"NamedToStdoutCore", Way::NamedToStdout, Storage::Core, {}, ""},
      {"NamedToStdoutDisk", Way::NamedToStdout, Storage::Disk, {"-1:2", "+5:3"}, ""},
      {"NamedToStdoutEms", Way::NamedToStdout, Storage::Ems, {}, ""},
      {"StdinToNamedCore", Way::StdinToNamed, Storage::Core, {}, ""},
      {"StdinToNamedDisk", Way::StdinToNamed, Storage::Disk, {}, ""},
      {"StdinToNamedEms", Way::StdinToNamed, Storage::Ems, {"/C"}, ""},
      // A target with a second name is rewritten where it stands: enough lines for the
      // rewrite to take more than one piece.
      {"InPlaceCoreLinked", Way::InPlace, Storage::Core, {}, "", false, "", "", "OUT", true, LinkedLines},
      {"NamedToExistingCoreLinked", Way::NamedToExisting, Storage::Core, {}, "", false, "", "", "OUT", true,
       LinkedLines},
      // The large sweep only: more ways with a work directory, keys, case and names.
      {"InPlaceDiskWorkDir", Way::InPlace, Storage::Disk, {"+2:3", "/C"}, "W\\T", true},
      {"FilterEmsWorkDir", Way::Filter, Storage::Ems, {"-1:4"}, "W\\T", true},
      {"NamedToNewDiskPrefix", Way::NamedToNew, Storage::Disk, {"/C"}, "ZZ", true, "", "d/out", "D/OUT"},
      {"StdinToNamedDiskKeys", Way::StdinToNamed, Storage::Disk, {"+4:2", "-1:3"}, "", true},
      {"InPlaceEmsNames", Way::InPlace, Storage::Ems, {}, "", true, "in", ".\\In"},
  };
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Matrix, FaultSweep, ::testing::ValuesIn(Cases()),
                         [](const auto& p) { return std::string(p.param.Name); });

}  // namespace
