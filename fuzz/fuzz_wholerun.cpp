// Fuzz target: a whole run of the program in this process. The fuzzer's bytes pick the
// environment (heap, expanded memory, VEKTMP, the free disk space, at times one host
// fault: a refusal, a short transfer or a file that vanishes), the file names, whether
// a file of the output's name is there before, and a script of keys and switches; the
// rest is the input. The run's main sequence goes as in the program, in a private
// directory, until it ends; then:
//   - the exit code and the message are those the command line calls for (the model
//     of the parse), and an accepted command line with room to sort sorts;
//   - after exit 0 the output holds exactly the input's lines by the text-file rules,
//     each with CR LF, then one Ctrl-Z, in the order of the selected comparison (the
//     model's records and the program's own), the heap is as before and no file is
//     left open;
//   - after exit 16 from a fault the message is one of the program's own;
//   - the input is unchanged unless it was sorted onto itself; a named output and the
//     target of a sort onto itself are either complete or exactly as before (the old
//     text, or still absent) whatever the end, and a file of the output's name that the
//     command line does not name is left alone; a file a fault deleted may be absent;
//   - no file is left behind but the input and the output; no expanded memory stays
//     allocated and the exit chain has run.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "dossupport/criterr.h"
#include "frontend/cmdline.h"
#include "frontend/driver.h"
#include "frontend/invocation.h"
#include "frontend/sortrecord.h"
#include "fuzzsupport.h"
#include "host/hostfaulttesting.h"
#include "platform/dosnamestesting.h"
#include "platform/emmtesting.h"
#include "platform/processtesting.h"
#include "support/testsupport.h"
#include "platform/dosfiles.h"
#include "platform/emm.h"
#include "platform/heap.h"
#include "platform/heaptesting.h"
#include "platform/ownfiles.h"
#include "platform/process.h"
#include "sortengine/emsaccess.h"
#include "sortengine/largeblocks.h"

namespace {

// File names: the input as the command line spells it and as it stands on disk.
struct InputChoice {
  const char* Argument;
  const char* OnDisk;
};
constexpr InputChoice InputNames[] = {{"IN", "IN"}, {"in", "IN"}, {"W1", "W1"}, {"w1", "W1"}};
InputChoice Input = InputNames[0];
// The output: OUT, the input itself (sorted in place), the device NUL, or W2 (the name
// of the second work file under the prefix W).
enum : uint8_t { ToOut, ToInput, ToNul, ToW2 };
uint8_t OutputChoice = ToOut;

std::string FileName(int index) {
  if (index == 0) return Input.Argument;
  if (index == 1) {
    switch (OutputChoice) {
      case ToOut: return "out";
      case ToInput: return Input.OnDisk;
      case ToNul: return "NUL";
      default: return "W2";
    }
  }
  return "X3";
}

// One host fault: the `FaultCountdown`-th step of kind `FaultOp` (any kind when
// FaultAnyOp) fails with `FaultErrno`, moves fewer bytes than asked (a read or write),
// or finds the file it names deleted just before (the step then goes on).
constexpr int FaultAnyOp = -1;
constexpr int HostOpKinds = 11;  // Open .. Lock
enum class FaultEffect : uint8_t { Refuse, Short, Vanish };
int FaultCountdown = 0;
int FaultOp = FaultAnyOp;
int FaultErrno = 0;
FaultEffect Effect = FaultEffect::Refuse;

bool FaultsWanted = false;
bool FaultFired = false;
HostOp FaultHit = HostOp::Open;
std::string Vanished;  // the run directory's entry a vanish fault deleted
bool FaultOnStandard = false;  // the fault hit a write to standard output or error

std::string UpperName(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Deletes the file a step names (a host path, or a name as the program bound it),
// when it is a file of the run's directory.
void DeleteNamed(const char* path) {
  if (path[0] == '\0') return;
  ShortString host = ResolveDosName(MakeShort(path));
  std::string target = host.Empty() ? std::string(path) : std::string(host.View());
  std::string base = target.substr(target.find_last_of('/') + 1);
  for (const std::string& name : testsupport::ListDir(fuzz::RunDir())) {
    if (UpperName(name) != UpperName(base)) continue;
    struct stat st;
    std::string full = fuzz::RunDir() + "/" + name;
#if defined(_WIN32)
    if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(full.c_str()) == 0) Vanished = name;
#else
    if (lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(full.c_str()) == 0) Vanished = name;
#endif
    return;
  }
}

int InjectFault(HostOp op, const char* path) {
  if (FaultCountdown <= 0) return 0;
  if (FaultOp != FaultAnyOp && static_cast<int>(op) != FaultOp) return 0;
  if (--FaultCountdown != 0) return 0;
  FaultOnStandard = op == HostOp::Write && path[0] == '\0';
  switch (Effect) {
    case FaultEffect::Short:
      if (op != HostOp::Read && op != HostOp::Write) return 0;  // moves no bytes: no fault
      FaultFired = true;
      FaultHit = op;
      return HostShortTransfer;
    case FaultEffect::Vanish:
      FaultFired = true;
      FaultHit = op;
      DeleteNamed(path);
      return 0;
    default:
      FaultFired = true;
      FaultHit = op;
      return FaultErrno;
  }
}

// The messages a run that failed through a fault may end with.
constexpr const char* RunMessages[] = {
    "Unable to open input-file !", "Read error on input-file", "Unable to stow records in sort-routine",
    "Unable to open output-file", "Unable to write output-file !", "Unable to write output-file",
    "Unable to create temp file (stdin)", "Unable to read temp file (stdout)", "Not enough memory available",
    "I/O error occurred", "Not enough disk-space", "EMS error", "Line too long to sort in place",
};

bool IsRunMessage(const std::string& message) {
  for (const char* m : RunMessages)
    if (message == m) return true;
  return false;
}

// Whether a line of CR LF text (up to its Ctrl-Z, each ended by a CR and the LF after
// it) has more than the 255 characters a line keeps: the count then finds a line cut.
bool AnyLineCut(const std::string& bytes) {
  std::string text = bytes.substr(0, bytes.find('\x1A'));
  for (size_t start = 0; start < text.size();) {
    size_t cr = text.find('\r', start);
    size_t end = cr == std::string::npos ? text.size() : cr;
    if (end - start > 255) return true;
    start = end + 1;
    if (start < text.size() && text[start] == '\n') ++start;
  }
  return false;
}

// The text a file of the output's name holds before the run, when there is one.
constexpr const char* OldOutput = "old line 2\r\nold line 1\r\n\x1A";

// The entry of the run's directory named `name` in any case; "" when there is none.
std::string EntryNamed(const std::string& name) {
  for (const std::string& entry : testsupport::ListDir(fuzz::RunDir()))
    if (UpperName(entry) == UpperName(name)) return entry;
  return "";
}

void SetOrClear(const char* name, const char* value) {
  if (value != nullptr) setenv(name, value, 1);
  else unsetenv(name);
}

// The descriptors open now (the host's handles of files, pipes and devices).
std::vector<int> OpenDescriptors() { return testsupport::OpenHandles(); }

// A descriptor open now that was not open before the run; -1 when there is none. (A
// run may close descriptors that an earlier run in this process left open with its
// streams, as the end of that run's process would have.)
int NewDescriptor(const std::vector<int>& before) {
  for (int fd : OpenDescriptors())
    if (std::find(before.begin(), before.end(), fd) == before.end()) return fd;
  return -1;
}

std::string Rendered(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& line : lines) s += line + "\r\n";
  return s + '\x1A';
}

// The lines of program output: each ends with CR LF and one Ctrl-Z ends the text.
bool SplitOutput(const std::string& text, std::vector<std::string>& lines) {
  lines.clear();
  if (text.empty() || text.back() != '\x1A') return false;
  size_t at = 0, end = text.size() - 1;
  while (at < end) {
    size_t cr = text.find("\r\n", at);
    if (cr == std::string::npos || cr >= end) return false;
    lines.push_back(text.substr(at, cr - at));
    at = cr + 2;
  }
  return true;
}

// Whether `output` is the input's lines in the selected order: "" when it is, else what
// is wrong.
std::string SortedOutputFault(const std::string& output, const std::vector<std::string>& input,
                              const fuzz::ArgScript& script);

void CheckSortedOutput(const std::string& output, const std::vector<std::string>& input,
                       const fuzz::ArgScript& script) {
  std::string fault = SortedOutputFault(output, input, script);
  FUZZ_CHECK(fault.empty(), "%s", fault.c_str());
}

std::string SortedOutputFault(const std::string& output, const std::vector<std::string>& input,
                              const fuzz::ArgScript& script) {
  fuzz::RecordModel model(script.Keys, script.IgnoreCase);
  std::vector<std::pair<std::string, std::string>> keyed;
  for (const std::string& line : input) keyed.emplace_back(model.Record(line), line);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return std::memcmp(a.first.data(), b.first.data(), SortRecordSize) < 0;
  });
  if (!script.IgnoreCase) {
    // Every line has its own record: there is one right order.
    std::vector<std::string> expected;
    for (const auto& k : keyed) expected.push_back(k.second);
    if (output != Rendered(expected)) return "the output is not the sorted input (" + std::to_string(input.size()) + " lines)";
    return "";
  }
  std::vector<std::string> lines;
  if (!SplitOutput(output, lines)) return "the output is not lines with CR LF and one Ctrl-Z";
  std::vector<std::string> have = lines, want = input;
  std::sort(have.begin(), have.end());
  std::sort(want.begin(), want.end());
  if (have != want) {
    return "the output lines are not the input lines (" + std::to_string(lines.size()) + ", expected " +
           std::to_string(input.size()) + ")";
  }
  uint8_t previous[SortRecordSize];
  for (size_t i = 0; i < lines.size(); ++i) {
    uint8_t coded[SortRecordSize];
    EncodeLine(MakeShort(lines[i]), coded);
    if (i > 0) {
      std::string at = std::to_string(i) + " and " + std::to_string(i + 1);
      if (Invocation.SelectedLess(coded, previous)) return "output lines " + at + " are out of order";
      if (std::memcmp(model.Record(lines[i]).data(), model.Record(lines[i - 1]).data(), SortRecordSize) < 0)
        return "output lines " + at + " are out of the model's order";
    }
    std::memcpy(previous, coded, SortRecordSize);
  }
  return "";
}

[[noreturn]] void RunProgram() { MainSequence(); }

// The program keeps a work file from taking the place of the run's input or output
// (a name such as "W1" under /TW) by a list of the caller's files that it fills once a
// process and never empties. In this process that list holds the names of the first
// run with file names, so that later runs whose work files could bear such names
// ("W1", "W2": the prefix W) would neither have their own names kept nor be free to
// use those; they are left out once a run with file names has been made. The
// regression inputs of such names run first in a process of their own.
bool CallerNamesListed = false;

bool PrefixIsW(const std::string& prefix) { return prefix == "W" || prefix == "w"; }

// Whether `name` is `prefix` followed by a run number, in any case.
bool NamesAWorkFile(const std::string& name, const std::string& prefix) {
  if (name.size() <= prefix.size() || name[prefix.size()] == '0') return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (i >= prefix.size()) {
      if (c < '0' || c > '9') return false;
    } else if (std::toupper(static_cast<unsigned char>(c)) != std::toupper(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// Standard input read from the file `path` while the object lives.
#if defined(_WIN32)
class StdinFrom {
 public:
  explicit StdinFrom(const std::string& path) {
    int32_t file = testsupport::OpenForReading(path);
    FUZZ_CHECK(file >= 0, "standard input from %s", path.c_str());
    saved_ = testsupport::ReplaceStandardHandle(0, file);
  }
  ~StdinFrom() { testsupport::RestoreStandardHandle(0, saved_); }
  StdinFrom(const StdinFrom&) = delete;
  StdinFrom& operator=(const StdinFrom&) = delete;
 private:
  int32_t saved_;
};
#else
class StdinFrom {
 public:
  explicit StdinFrom(const std::string& path) {
    saved_ = fcntl(0, F_DUPFD_CLOEXEC, 10);
    int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    FUZZ_CHECK(saved_ >= 0 && file >= 0 && dup2(file, 0) == 0, "standard input from %s", path.c_str());
    close(file);
  }
  ~StdinFrom() {
    dup2(saved_, 0);
    close(saved_);
  }
  StdinFrom(const StdinFrom&) = delete;
  StdinFrom& operator=(const StdinFrom&) = delete;
 private:
  int saved_;
};
#endif

// The program's run: the platform started with `args`, the modules that hook the exit
// chain installed as at start-up, standard input from `stdinPath`; answers the exit
// code, and what went to standard output and error.
int RunOnce(const std::vector<std::string>& args, const std::string& stdinPath, std::string& out, std::string& err,
            void (*beforeMain)() = nullptr) {
  fuzz::StartPlatform(args);
  InstallCriticalErrorTrap();
  InstallEmsExitHook();
  if (beforeMain != nullptr) beforeMain();
  StdinFrom input(stdinPath);
  fuzz::Capture errCapture(2, fuzz::BaseDir() + "/stderr.out");
  fuzz::Capture outCapture(1, fuzz::BaseDir() + "/stdout.out");
  int code = fuzz::RunUntilHalt(RunProgram);
  out = outCapture.Stop();
  err = errCapture.Stop();
  GiveBackFileTurns();
  return code;
}

// A run that ends inside its input or output leaves the program's streams open with
// text held for that run's descriptors, where a process would simply end. One plain
// sort from standard input to standard output binds and closes every one of them, so
// that nothing is carried into the next run.
void SettleStreams() {
  std::string path = fuzz::BaseDir() + "/settle.in";
  testsupport::WriteFile(path, "b\r\na\r\n");
  unsetenv("VEKHEAP");
  unsetenv("VEKEMS");
  unsetenv("VEKTMP");
  std::string out, err;
  int code = RunOnce({}, path, out, err);
  FUZZ_CHECK(code == 0 && out == "a\r\nb\r\n\x1A", "a plain run after a failed one ends with %d '%s'", code,
             fuzz::ErrorMessage(err, 4).c_str());
  fuzz::RemoveAllIn(fuzz::RunDir());
  unlink(path.c_str());
}

}  // namespace

int WholeRunOneInput(const uint8_t* data, size_t size) {
  fuzz::InRunDir inRunDir;
  static const char* const heaps[] = {nullptr, "200000", "120000", "90000", "65536", "1024", "400000", "1000000"};
  static const char* const ems[] = {nullptr, "0", "1", "2", "4", "16", "64", "0"};
  static const char* const temps[] = {nullptr, "", "abcdefg", "W", "IN", "w", "VEK$$", "Z"};
  static const int errnos[] = {EIO, ENOSPC, EACCES, EROFS, ENOENT, EMFILE, EFBIG, ENXIO};
  // The op of a fault: (kind >> 3) % 12 picks Open .. Lock, or any step for 8. Values
  // up to 8 keep the meaning they had before Stat, Sync and Lock came.
  static const int faultOps[12] = {0, 1, 2, 3, 4, 5, 6, 7, FaultAnyOp, 8, 9, 10};
  static_assert(static_cast<int>(HostOp::Lock) + 1 == HostOpKinds);
  fuzz::ByteReader in(data, size);
  uint8_t env = in.Byte();
  uint8_t names = in.Byte();
  const char* heap = heaps[env & 7];
  SetOrClear("VEKHEAP", heap);
  SetOrClear("VEKEMS", ems[(env >> 3) & 7]);
  int64_t diskFree = (env >> 6) == 2 ? 300000 : (env >> 6) == 3 ? 0 : -1;
  // With the disk as it is (bit 7 clear), bit 6 puts a file of the output's name there
  // before the run.
  bool outputThere = (env >> 6) == 1;
  const char* vektmp = temps[names & 7];
  SetOrClear("VEKTMP", vektmp);
  Input = InputNames[(names >> 3) & 3];
  OutputChoice = static_cast<uint8_t>((names >> 5) & 3);
  bool faulty = (names & 0x80) != 0;
  FaultCountdown = 0;
  FaultFired = false;
  Vanished.clear();
  FaultOnStandard = false;
  Effect = FaultEffect::Refuse;
  if (faulty) {
    // Bit 7 of the countdown byte: a short transfer (kind & 7 below 4) or a vanishing
    // file in place of a refusal.
    uint8_t countdown = in.Byte();
    FaultCountdown = 1 + (countdown & 0x7F) % 24;
    uint8_t kind = in.Byte();
    FaultErrno = errnos[kind & 7];
    FaultOp = faultOps[(kind >> 3) % 12];
    if ((countdown & 0x80) != 0) Effect = (kind & 7) < 4 ? FaultEffect::Short : FaultEffect::Vanish;
  }
  fuzz::ArgScript script = fuzz::BuildArgs(in, FileName);
  std::string inputBytes = in.Rest();
  std::vector<std::string> lines = fuzz::ModelTextLines(inputBytes);

  bool namedInput = script.FileNames >= 1;
  bool namedOutput = script.FileNames >= 2;
  bool inPlace = namedOutput && OutputChoice == ToInput;
  bool toNul = namedOutput && OutputChoice == ToNul;
  // The output's name on disk in upper case (the program makes a new file as the command
  // line spells it, and finds an existing one in any case).
  std::string outputName = OutputChoice == ToW2 ? "W2" : "OUT";
  bool namedTarget = namedOutput && !inPlace && !toNul;  // the output is a file of its own
  std::string prefix = script.PrefixSet ? script.Prefix
                       : vektmp != nullptr && *vektmp != '\0' ? std::string(vektmp).substr(0, 5)
                                                              : "VEK$$";
  // A work file would bear the name of the input or the output.
  bool namesOfWorkFiles = (namedInput && NamesAWorkFile(Input.OnDisk, prefix)) ||
                          (namedOutput && !inPlace && NamesAWorkFile(outputName, prefix));
  if (CallerNamesListed && PrefixIsW(prefix)) return 0;
  if (script.ExitCode == -1 && namedInput) CallerNamesListed = true;
  const std::string& run = fuzz::RunDir();
  std::string stdinPath = fuzz::BaseDir() + "/stdin.in";
  std::string inputPath = namedInput ? run + "/" + Input.OnDisk : stdinPath;
  testsupport::WriteFile(inputPath, inputBytes);
  // A run that names its input never reads standard input: it is then an empty file, not
  // the input, which held open as standard input could not be replaced on every host
  // when it is sorted onto itself.
  if (namedInput) testsupport::WriteFile(stdinPath, "");
  // A file of the output's name: the old output, or a file of the user's that the run
  // does not name. A work file's name is the program's own to use; no such file then.
  if (outputThere && !namedTarget && NamesAWorkFile(outputName, prefix)) outputThere = false;
  if (outputThere) testsupport::WriteFile(run + "/" + outputName, OldOutput);

  // The baseline is taken once the platform has started, just before the main sequence.
  static HeapPtr heapTop;
  static uint16_t freeEntries;
  static std::vector<int> descriptors;
  static int64_t diskFreeSetting;
  diskFreeSetting = diskFree;
  FaultsWanted = faulty;
  std::string out, err;
  int code = RunOnce(script.Args, stdinPath, out, err, [] {
    heapTop = HeapTop();
    freeEntries = FreeListCount();
    descriptors = OpenDescriptors();
    SetDiskFreeForTest(diskFreeSetting);
    SetHostFaultHook(FaultsWanted ? InjectFault : nullptr);
  });
  SetHostFaultHook(nullptr);
  SetDiskFreeForTest(-1);

  std::string message = code == 16 ? fuzz::ErrorMessage(err, 4) : "";
  if (std::getenv("VEK_FUZZ_TRACE") != nullptr) {
    std::string trace = "run:";
    for (const std::string& a : script.Args) trace += " " + a;
    trace += " | heap " + std::string(heap != nullptr ? heap : "-") + " | " + std::to_string(lines.size()) +
             " lines | exit " + std::to_string(code) + " '" + message + "' | model " +
             std::to_string(script.ExitCode) + (faulty ? " | fault" : "") + "\n";
    if (write(fuzz::ReportDescriptor(), trace.data(), static_cast<unsigned>(trace.size())) < 0) {
      // a trace is only a help
    }
  }

  // Whatever the end: the exit chain ran, nothing of expanded memory is left.
  FUZZ_CHECK(code != -1, "the main sequence returned");
  FUZZ_CHECK(GetExitProc() == nullptr, "the exit chain did not run to its end");
  FUZZ_CHECK(GetCriticalErrorVector() == nullptr, "the critical-error vector was not put back");
  FUZZ_CHECK(EmmHandlesAllocated() == 0, "%u expanded-memory handles left", EmmHandlesAllocated());

  // A fault ends a run with one of the program's messages (unless it was the error
  // stream that failed).
  bool errorStreamIntact = !(FaultFired && FaultOnStandard && Effect == FaultEffect::Refuse);
  if (faulty && code == 16 && script.ExitCode == -1 && errorStreamIntact)
    FUZZ_CHECK(IsRunMessage(message), "a fault ended the run with '%s'", message.c_str());

  // The exit code and the message the command line calls for.
  if (script.ExitCode != -1) {
    FUZZ_CHECK(code == script.ExitCode, "exit code %d, expected %d ('%s')", code, script.ExitCode,
               script.Message.c_str());
    if (code == 16 && !faulty)
      FUZZ_CHECK(message == script.Message, "message '%s', expected '%s'", message.c_str(), script.Message.c_str());
  } else if (!faulty) {
    bool constrained = (heap != nullptr && std::strtol(heap, nullptr, 10) < 1000000) || diskFree >= 0;
    if (inPlace && AnyLineCut(inputBytes)) {
      // Sorted onto itself, a line cut at 255 characters would lose the rest for good.
      FUZZ_CHECK(code == 16 && message == "Line too long to sort in place", "exit %d '%s' with a long line in place",
                 code, message.c_str());
    } else if (namesOfWorkFiles) {
      // The caller's file is kept: the sort fails when it needs that work file on disk.
      FUZZ_CHECK(code == 0 || message == "I/O error occurred" || message == "Unable to stow records in sort-routine" ||
                     (constrained && (message == "Not enough memory available" || message == "Not enough disk-space")),
                 "exit %d '%s' with a file of a work file's name", code, message.c_str());
    } else if (constrained) {
      FUZZ_CHECK(code == 0 || message == "Not enough memory available" || message == "Not enough disk-space",
                 "exit %d '%s' with little memory or disk", code, message.c_str());
    } else {
      FUZZ_CHECK(code == 0, "exit %d '%s' with room to sort %zu lines", code, message.c_str(), lines.size());
    }
  }

  // The output after a successful run.
  bool sorted = code == 0 && script.ExitCode == -1 && !script.TrialOnly;
  if (namedOutput) FUZZ_CHECK(out.empty(), "standard output carries something with a named output");
  if (sorted) {
    std::string output;
    if (!namedOutput) {
      output = out;
      FUZZ_CHECK(lines.empty() ? output == "\x1A" : true, "an empty input gives more than a Ctrl-Z");
    } else if (!toNul && !lines.empty()) {
      std::string path = inPlace ? inputPath : run + "/" + EntryNamed(outputName);
      FUZZ_CHECK(testsupport::FileExists(path), "no output file");
      output = testsupport::ReadFile(path);
    }
    if (!lines.empty() && !toNul) CheckSortedOutput(output, lines, script);
    // No lines: the output is an empty text, its Ctrl-Z alone, in place of a file that
    // was there (the input itself, sorted onto itself), as any sorted output is.
    if ((namedTarget || inPlace) && lines.empty()) {
      std::string entry = inPlace ? "" : EntryNamed(outputName);
      std::string path = inPlace ? inputPath : run + "/" + entry;
      FUZZ_CHECK((inPlace || !entry.empty()) && testsupport::FileExists(path), "no output file from no lines");
      FUZZ_CHECK(testsupport::ReadFile(path) == "\x1A", "an input without lines gives more than a Ctrl-Z");
    }
    FUZZ_CHECK(HeapTop() == heapTop && FreeListCount() == freeEntries, "the heap is not as it was");
    int leaked = NewDescriptor(descriptors);
    FUZZ_CHECK(leaked < 0, "descriptor %d left open", leaked);
  }
  if (code == 0 && script.TrialOnly) FUZZ_CHECK(out.empty(), "the plan wrote to standard output");

  // The input is the caller's: unchanged unless sorted onto itself; a run sorting it
  // onto itself that fails leaves it as it was or complete. A fault may have deleted it.
  bool rewritten = inPlace && sorted;
  if (!rewritten) {
    bool exists = testsupport::FileExists(inputPath);
    std::string now = exists ? testsupport::ReadFile(inputPath) : "";
    bool asBefore = exists ? now == inputBytes : namedInput && UpperName(Vanished) == Input.OnDisk;
    bool complete = inPlace && exists && !lines.empty() && SortedOutputFault(now, lines, script).empty();
    FUZZ_CHECK(asBefore || complete, "the input file was changed (exit %d '%s')", code, message.c_str());
  }

  // A named output is complete or as before whatever the end; a file of its name that
  // is not the run's output is left alone.
  std::string outputEntry = EntryNamed(outputName);
  std::string outputNow = outputEntry.empty() ? "" : testsupport::ReadFile(run + "/" + outputEntry);
  bool outputAsBefore = outputThere ? (!outputEntry.empty() ? outputNow == OldOutput : UpperName(Vanished) == outputName)
                                    : outputEntry.empty();
  if (namedTarget && !sorted) {
    bool complete = !outputEntry.empty() && !lines.empty() && SortedOutputFault(outputNow, lines, script).empty();
    FUZZ_CHECK(outputAsBefore || complete, "the output is neither complete nor as before (exit %d '%s'): %zu bytes",
               code, message.c_str(), outputNow.size());
  }
  if (!namedTarget && outputThere)
    FUZZ_CHECK(outputAsBefore, "the file %s that the run does not name was changed", outputName.c_str());

  // Nothing left behind but the input and the output; only a work file that the host
  // refused to delete may stay.
  bool eraseRefused = FaultFired && FaultHit == HostOp::Erase;
  for (const std::string& name : testsupport::ListDir(run)) {
    bool allowed = (namedInput && name == Input.OnDisk) || ((namedTarget || outputThere) && name == outputEntry) ||
                   (eraseRefused && NamesAWorkFile(name, prefix));
    FUZZ_CHECK(allowed, "the run left '%s' behind (exit %d)", name.c_str(), code);
  }
  fuzz::RemoveAllIn(run);
  unlink(inputPath.c_str());
  if (faulty || (code == 16 && script.ExitCode == -1)) SettleStreams();
  return 0;
}

VEK_FUZZ_TARGET(WholeRunOneInput, [] {})
