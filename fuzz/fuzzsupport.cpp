// The fuzz targets' shared pieces: failure reports, the private directory, the halt
// hook, the platform's arguments and the reference models.
#include "fuzzsupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#endif

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "dossupport/criterr.h"
#include "frontend/cmdline.h"
#include "frontend/invocation.h"
#include "frontend/sortrecord.h"
#include "host/hostprocess.h"
#include "platform/dosfiles.h"
#include "platform/ownfiles.h"
#include "platform/process.h"
#include "platform/processtesting.h"
#include "sortengine/enginetesting.h"
#include "sortengine/planning.h"
#include "sortengine/sortapi.h"
#include "sortengine/table.h"
#include "sortengine/workfiles.h"
#include "support/testsupport.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature and GCC through __SANITIZE_ADDRESS__, so both tests are
// needed to learn that the address sanitizer is built in.
#define VEK_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VEK_FUZZ_ASAN 1
#endif
#if defined(VEK_FUZZ_ASAN)
// The sanitizer takes the descriptor number in the guise of a pointer. InitFuzzProcess passes it
// the copy of descriptor 2, so that its reports do not land in a file that a Capture has put
// there.
extern "C" void __sanitizer_set_report_fd(void* fd);
#endif

namespace fuzz {

namespace {

int ReportFd = 2;
std::string Base;
std::string RunPath;
std::string Home;  // the directory current before a run; "" between runs

// Calls RemoveAllIn for a directory and is called back for each entry, so that rmdir finds the
// directory empty. A path that does not exist is passed over. With lstat a symbolic link is
// unlinked itself and what it points to is left alone.
void RemoveTree(const std::string& path) {
  struct stat st;
#if defined(_WIN32)
  if (stat(path.c_str(), &st) != 0) return;  // no links to keep apart here
#else
  if (lstat(path.c_str(), &st) != 0) return;
#endif
  if (S_ISDIR(st.st_mode)) {
    RemoveAllIn(path);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// Removes the private directory; a run inside it first gives it up.
void RemoveBase() {
  // When the way back fails, the tree stays where it is rather than being deleted around the
  // current directory.
  if (!Home.empty() && chdir(Home.c_str()) != 0) return;
  Home.clear();
  // Base is still empty when a failure comes before the directory was made; there is then nothing
  // to remove.
  if (!Base.empty()) RemoveTree(Base);
}

using testsupport::Halted;
using testsupport::ThrowOnHalt;

// Only a to z change, whatever the locale: 'a' is 97 and becomes 65. Other bytes pass as they are.
std::string Upper(const std::string& s) {
  std::string u = s;
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return u;
}

}  // namespace

// ---- failing -----------------------------------------------------------------------

void Fail(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  // A message longer than 2047 characters is cut here, still with its terminating zero.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::string line = std::string("VEK FUZZ FAILURE: ") + text + "\n";
  // The line goes straight to the descriptor, since abort need not flush stdio buffers. ReportFd
  // is used because descriptor 2 may be captured at this moment.
  if (write(ReportFd, line.data(), static_cast<unsigned>(line.size())) < 0) {
    // nothing more to be done: the abort below still keeps the input
  }
  // The abort skips the exit's clean-up; the fuzzer keeps the input by itself.
  RemoveBase();
  std::abort();
}

// Takes effect once a process; later calls return at once. Null arguments are accepted and leave
// the command line alone. The directories must exist before an InRunDir or a Capture under BaseDir
// is made.
void InitFuzzProcess(int* argc, char*** argv) {
  static bool done = false;
  if (done) return;
  done = true;
  if (argc != nullptr && argv != nullptr) {
    bool given = false;
    // 17 is the length of "-artifact_prefix=", so any value after it counts as given. Without the
    // flag the fuzzer would write its findings relative to the current directory, which during a
    // run is the private one that RemoveBase deletes.
    for (int i = 1; i < *argc; ++i) given = given || std::strncmp((*argv)[i], "-artifact_prefix=", 17) == 0;
    char cwd[4096];
    if (!given && getcwd(cwd, sizeof cwd) != nullptr) {
      // Static, because the caller's argv points into both after this function has returned.
      static std::vector<char*> extended;
      static std::string flag;
      flag = std::string("-artifact_prefix=") + cwd + "/";
      extended.assign(*argv, *argv + *argc);
      // The flag goes right behind the program's name. The null pointer added next keeps
      // argv[argc] null and is not counted in argc.
      extended.insert(extended.begin() + 1, flag.data());
      extended.push_back(nullptr);
      *argc += 1;
      *argv = extended.data();
    }
  }
#if defined(_WIN32)
  // The run-time's descriptor 2 keeps the error stream the process started with, whatever
  // standard handle a capture puts in its place.
  const char* tmp = std::getenv("TEMP");
  std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : ".") + "\\vekfuzz.XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (_mktemp_s(buf.data(), buf.size()) != 0 || _mkdir(buf.data()) != 0) Fail("cannot make %s", tmpl.c_str());
  char absolute[4096];
  // The path must be absolute: with TEMP unset it starts from ".", which would mean another place
  // once InRunDir has changed the directory.
  Base = _fullpath(absolute, buf.data(), sizeof absolute) != nullptr ? absolute : buf.data();
#else
  // The copy gets a number of 10 or more, clear of the standard descriptors that captures replace.
  // If no copy can be made, reports stay on descriptor 2.
  int fd = fcntl(2, F_DUPFD_CLOEXEC, 10);
  if (fd >= 0) ReportFd = fd;
#if defined(VEK_FUZZ_ASAN)
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(ReportFd)));
#endif
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vekfuzz.XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) Fail("mkdtemp %s failed", tmpl.c_str());
  // An absolute path still holds after a change of directory. realpath allocates its result, hence
  // the free below; if it fails, the name as made is used and freeing null does nothing.
  char* absolute = realpath(buf.data(), nullptr);
  Base = absolute != nullptr ? absolute : buf.data();
  std::free(absolute);
#endif
  RunPath = Base + "/run";
  if (mkdir(RunPath.c_str(), 0700) != 0) Fail("cannot make %s", RunPath.c_str());
  std::atexit(RemoveBase);
}

int ReportDescriptor() { return ReportFd; }

// ---- files and directories ---------------------------------------------------------

const std::string& BaseDir() { return Base; }
const std::string& RunDir() { return RunPath; }

// Home is set before the change of directory, so that a failure from then on can still find its
// way out. There is one Home for the process, so these objects must not nest: the inner one's end
// would clear it and the outer one could not go back.
InRunDir::InRunDir() {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) Fail("getcwd failed");
  Home = cwd;
  if (chdir(RunPath.c_str()) != 0) Fail("cannot enter %s", RunPath.c_str());
}

InRunDir::~InRunDir() {
  if (chdir(Home.c_str()) != 0) Fail("cannot go back to %s", Home.c_str());
  Home.clear();
}

// Empties the directory but keeps it, as RunPath must still be there for the next InRunDir.
void RemoveAllIn(const std::string& dir) {
  for (const std::string& name : testsupport::ListDir(dir)) RemoveTree(dir + "/" + name);
}

#if defined(_WIN32)
// Windows: the standard handle itself is put elsewhere (the program writes through
// GetStdHandle), and put back.
Capture::Capture(int fd, const std::string& path) : fd_(fd), path_(path) {
  int32_t file = testsupport::OpenForWriting(path);
  if (file < 0) Fail("cannot capture handle %d", fd);
  // The handle that stood here before is kept for Stop, which must put it back before it reads and
  // deletes the file.
  saved_ = testsupport::ReplaceStandardHandle(fd, file);
}

std::string Capture::Stop() {
  if (path_.empty()) return text_;  // stopped already
  testsupport::RestoreStandardHandle(fd_, saved_);
  text_ = testsupport::ReadFile(path_);
  unlink(path_.c_str());
  path_.clear();
  return text_;
}
#else
Capture::Capture(int fd, const std::string& path) : fd_(fd), path_(path) {
  // The old descriptor must be copied before dup2 closes it; otherwise Stop would have nothing to
  // put back. After dup2 the standard descriptor refers to the file by itself, so `file` can be
  // closed.
  saved_ = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  int file = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (saved_ < 0 || file < 0 || dup2(file, fd) < 0) Fail("cannot capture descriptor %d", fd);
  close(file);
}

std::string Capture::Stop() {
  // A saved_ below zero marks a capture already stopped: a second call answers the text kept from
  // the first and touches no descriptor.
  if (saved_ < 0) return text_;
  if (dup2(saved_, fd_) < 0) Fail("cannot restore descriptor %d", fd_);
  close(saved_);
  saved_ = -1;
  text_ = testsupport::ReadFile(path_);
  unlink(path_.c_str());
  return text_;
}
#endif

// Skips `skipLines` lines ended by CR LF, then expects all the rest to be a BEL, the message and a
// CR LF. After the skipped lines, "\x07EMS error\r\n" has 12 characters and yields the 9 of "EMS
// error". Too few lines or another form gives "<no message>", which a caller can tell from an
// empty message.
std::string ErrorMessage(const std::string& errorText, int skipLines) {
  size_t at = 0;
  for (int i = 0; i < skipLines; ++i) {
    size_t end = errorText.find("\r\n", at);
    if (end == std::string::npos) return "<no message>";
    at = end + 2;
  }
  std::string rest = errorText.substr(at);
  if (rest.size() < 3 || rest[0] != '\x07' || rest.compare(rest.size() - 2, 2, "\r\n") != 0)
    return "<no message>";
  return rest.substr(1, rest.size() - 3);
}

// ---- the program's end -------------------------------------------------------------

void StartPlatform(const std::vector<std::string>& args) {
  // The strings and the pointer array outlive this call and hold until the next one, which
  // rebuilds both.
  static std::vector<std::string> store;
  static std::vector<char*> pointers;
  store.assign(1, "vek");
  store.insert(store.end(), args.begin(), args.end());
  pointers.clear();
  // The pointers are taken only after the last insertion, because a growing vector may move its
  // strings and leave earlier pointers dangling.
  for (std::string& s : store) pointers.push_back(s.data());
  pointers.push_back(nullptr);
#if defined(_WIN32)
  // No fuzzer runs here (the inputs are replayed, a process each): the platform's own
  // handlers may stay.
  InitPlatform(static_cast<int>(store.size()), pointers.data());
  static_cast<void>(IoResult());
  static_cast<void>(CombinedIoResult());
  DiscardReplacement();
  ResetSortRandomForTest();
#else
  // The platform puts its own handlers on faults and interruptions; the sanitizers'
  // and the fuzzer's must stay in charge of those, so they are put back.
  // (The fuzzer times its inputs with SIGALRM and stops on SIGUSR1.) The interruptions
  // are held back meanwhile, so that an alarm that comes while the platform's handlers
  // are in place waits for the fuzzer's.
  static std::vector<int> kept = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
  // The list starts with four fault signals and gets the interruptions on the first call; the size
  // test keeps later calls from adding them again.
  if (kept.size() == 4) kept.insert(kept.end(), InterruptSignals, InterruptSignals + InterruptSignalCount);
  sigset_t interruptions, before;
  sigemptyset(&interruptions);
  for (int i = 0; i < InterruptSignalCount; ++i) sigaddset(&interruptions, InterruptSignals[i]);
  sigprocmask(SIG_BLOCK, &interruptions, &before);
  std::vector<struct sigaction> saved(kept.size());
  // With a null new action sigaction only reads the handler in force.
  for (size_t i = 0; i < kept.size(); ++i) sigaction(kept[i], nullptr, &saved[i]);
  std::terminate_handler terminate = std::get_terminate();
  InitPlatform(static_cast<int>(store.size()), pointers.data());
  // A new process has no I/O result pending, no replacement of a file pending (a run
  // that failed before its commit leaves that record behind, its file deleted), and its
  // pivot generator at the start.
  static_cast<void>(IoResult());
  static_cast<void>(CombinedIoResult());
  DiscardReplacement();
  ResetSortRandomForTest();
  // The handlers go back before the mask does. In the other order a signal held back meanwhile
  // would be delivered to the platform's handler.
  for (size_t i = 0; i < kept.size(); ++i) sigaction(kept[i], &saved[i], nullptr);
  std::set_terminate(terminate);
  sigprocmask(SIG_SETMASK, &before, nullptr);
#endif
}

// The hook turns the program's halt into an exception that unwinds `body` and carries the exit
// code here. The answer is -1 when `body` returns without halting, which callers can test for; a
// halt with a code other than 0, 8 or 16 is a failure, save -1 itself, which reads as a return.
int RunUntilHalt(void (*body)()) {
  SetHaltHook(ThrowOnHalt);
  int code = -1;
  try {
    body();
  } catch (const Halted& h) {
    code = h.Code;
  }
  SetHaltHook(nullptr);
  if (code != -1 && code != 0 && code != 8 && code != 16) Fail("the program ended with exit code %d", code);
  return code;
}

// ---- reference models --------------------------------------------------------------

std::vector<std::string> ModelTextLines(const std::string& bytes) {
  // Without a Ctrl-Z find answers npos, and substr then takes the whole text. For "a\r\nb\rc\x1A"
  // and anything after it, the lines are "a", "b" and "c": a CR alone ends a line, and an LF is
  // dropped only right behind a CR. A final CR LF adds no empty line.
  std::string text = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < text.size()) {
    size_t cr = text.find('\r', i);
    std::string line;
    if (cr == std::string::npos) {
      line = text.substr(i);
      i = text.size();
    } else {
      line = text.substr(i, cr - i);
      i = cr + 1;
      if (i < text.size() && text[i] == '\n') ++i;
    }
    lines.push_back(CutLine(line));
  }
  return lines;
}

// Here LF alone ends a line, while CR and Ctrl-Z are ordinary characters. "a\n\nb" gives "a", an
// empty line and "b"; a final LF adds no further line.
std::vector<std::string> ModelUnixTextLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < bytes.size()) {
    size_t lf = bytes.find('\n', i);
    std::string line = bytes.substr(i, lf == std::string::npos ? std::string::npos : lf - i);
    i = lf == std::string::npos ? bytes.size() : lf + 1;
    lines.push_back(CutLine(line));
  }
  return lines;
}

// With at most 255 characters the length fits the single byte that RecordModel::Record keeps for
// it.
std::string CutLine(const std::string& s) { return s.substr(0, 255); }

// Puts the key columns first, in the order of the keys, then the other columns in ascending order.
// Keys 5:2 and 1:1 give 5, 6, 1, 2, 3, 4, 7 and so on to 255. The keys must lie within 1 to 255; a
// key of length 0 adds nothing.
std::vector<int> ModelLayout(const std::vector<ModelKey>& keys) {
  bool claimed[256] = {};
  std::vector<int> order;
  for (const ModelKey& k : keys) {
    for (int c = k.Start; c < k.Start + k.Length; ++c) {
      order.push_back(c);
      claimed[c] = true;
    }
  }
  for (int c = 1; c <= 255; ++c)
    if (!claimed[c]) order.push_back(c);
  // A column claimed by two keys would be listed twice and make the count exceed 255.
  if (order.size() != 255) Fail("model: the key columns do not make a layout");
  return order;
}

RecordModel::RecordModel(const std::vector<ModelKey>& keys, bool fold)
    : order_(ModelLayout(keys)), fold_(fold) {
  for (const ModelKey& k : keys)
    for (int c = k.Start; c < k.Start + k.Length; ++c) descending_[c] = !k.Ascending;
}

// Builds 256 bytes that compare with memcmp as the lines should sort: the 255 columns in layout
// order, then the length. The line must already be cut to 255 characters.
std::string RecordModel::Record(const std::string& line) const {
  std::string record(256, '\0');
  for (size_t p = 0; p < 255; ++p) {
    int c = order_[p];
    // A column past the end of the line counts as 0, so in an ascending key a shorter line comes
    // before a longer one that begins with it.
    uint8_t v = c <= static_cast<int>(line.size()) ? static_cast<uint8_t>(line[static_cast<size_t>(c - 1)]) : 0;
    if (fold_ && v >= 'a' && v <= 'z') v = static_cast<uint8_t>(v - 32);
    // Folding has to come first: 'a' (97) becomes 65 and then 190, the same as 'A'. A missing
    // column turns into 255 and so sorts last in a descending key.
    if (descending_[c]) v = static_cast<uint8_t>(255 - v);
    record[p] = static_cast<char>(v);
  }
  // The length parts lines that differ only by zero characters at the end. It stays ascending even
  // when the keys descend.
  record[255] = static_cast<char>(line.size());
  return record;
}

namespace {

// The whole-number conversion of the command line: trailing and leading blanks, an
// optional sign, '$' and hexadecimal digits or decimal digits to the end; the low 16
// bits of the value.
bool ModelNumber(const std::string& text, uint16_t& value) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  size_t i = 0;
  while (i < end && text[i] == ' ') ++i;
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  if (i < end && text[i] == '$') {
    hex = true;
    ++i;
  }
  // A sign or a '$' with no digit behind it is not a number.
  if (i >= end) return false;
  uint64_t v = 0;
  for (; i < end; ++i) {
    char c = text[i];
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return false;
    v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
    // Tested at each digit, so the 64-bit value cannot overflow however long the text. The limit
    // holds before the sign is applied: "-2147483648" is refused as well.
    if (v > (hex ? 0xFFFFFFFFull : 2147483647ull)) return false;
  }
  uint32_t word = static_cast<uint32_t>(v);
  if (negative) word = 0u - word;
  // "65537" and "$10001" both give 1, and "-1" gives 65535. The bounds are left to the caller.
  value = static_cast<uint16_t>(word & 0xFFFFu);
  return true;
}

// The parse as the program must make it, argument by argument, on the script's own
// alphabet (ASCII only, so upper-casing is plain).
void ModelParse(ArgScript& s) {
  // Fills in the script's expected result from its arguments. The first error ends the parse, so
  // the order of the tests decides which message is expected.
  bool reverse = false, startColumn = false;
  int names = 0;
  bool claimed[256] = {};
  auto fail = [&](const std::string& message) {
    s.ExitCode = 16;
    s.Message = message;
  };
  // Claims start..start+length-1; false (and the message) on an overlap.
  auto claim = [&](uint16_t start, uint16_t length) {
    // The counter has 32 bits so that start plus length cannot wrap. Callers check the bounds
    // first, as `claimed` ends at column 255; a length of 0 claims nothing.
    for (uint32_t c = start; c < static_cast<uint32_t>(start) + length; ++c) {
      if (claimed[c]) {
        fail("Overlapping SORT-keys !");
        return false;
      }
      claimed[c] = true;
    }
    return true;
  };
  for (const std::string& raw : s.Args) {
    std::string a = Upper(raw);
    if (a.empty()) continue;
    // Ends the parse at once: errors further on do not count, but one found earlier has already
    // won.
    if (a == "/?") {
      s.ExitCode = 8;
      return;
    }
    if (a == "/C") {
      s.IgnoreCase = true;
    } else if (a == "/E") {
      s.NoEms = true;
    } else if (a == "/I") {
      s.TrialOnly = true;
    } else if (a.size() > 2 && a.compare(0, 2, "/T") == 0) {
      s.PrefixSet = true;
      // At most five characters are kept, in upper case: "/tabcdefgh" gives "ABCDE".
      s.Prefix = a.substr(2, 5);
    } else if (a == "/R") {
      if (names > 0) return fail("Invalid combination filenames and /R !");
      reverse = true;
      // Without a start column /R makes one descending key of columns 1 to 254. A second /R, or an
      // earlier key that holds a column, therefore ends in the overlap message. After /+ the
      // existing key is only turned around.
      if (!startColumn) {
        if (!claim(1, 254)) return;
        s.Keys = {{1, 254, false}};
      }
      s.Keys[0].Ascending = false;
    } else if (a.size() > 2 && a.compare(0, 2, "/+") == 0) {
      if (names > 0) return fail("Invalid combination filenames and /+ !");
      uint16_t start;
      if (!ModelNumber(a.substr(2), start)) return fail("/+ not numeric !");
      if (start == 0 || start > 255) return fail("SORT-key out of bounds !");
      startColumn = true;
      // /+ replaces every key before it, so the old claims are dropped and the new claim cannot
      // overlap. "/+10" takes 245 columns, 10 to 254; "/+255" takes none. An earlier /R still
      // makes the key descending.
      std::fill(std::begin(claimed), std::end(claimed), false);
      uint16_t length = static_cast<uint16_t>(255 - start);
      claim(start, length);
      s.Keys = {{start, length, !reverse}};
    } else if (a[0] == '-' || a[0] == '+') {
      if (reverse || startColumn) return fail("Invalid combination /R, /+ and sortkey !");
      size_t colon = a.find(':');
      // A colon at position 1 means that the start is absent. The form is tested before the number
      // of keys, and that before the digits, the bounds and the overlap.
      if (colon == std::string::npos || colon == 1) return fail("Invalid SORT-key !");
      if (colon + 1 >= a.size()) return fail("Invalid SORT-key !");
      if (s.Keys.size() == 50) return fail("Too many SORT-keys !");
      uint16_t start, length;
      if (!ModelNumber(a.substr(1, colon - 1), start)) return fail("SORT-key not num. !");
      if (!ModelNumber(a.substr(colon + 1), length)) return fail("SORT-key not num. !");
      // Both the 16-bit end and the true sum must fit. Start 65535 with length 3 wraps to 1, yet
      // the true end is 65537 and the key is refused. With length 0 only the wrapped end counts:
      // 1:0 passes with end 0, while 0:0 wraps to 65535 and fails.
      uint16_t last16 = static_cast<uint16_t>(start + length - 1);
      bool inBounds = last16 <= 254 && (length == 0 || (start >= 1 && start + length - 1 <= 254));
      if (!inBounds) return fail("SORT-key out of bounds !");
      if (!claim(start, length)) return;
      s.Keys.push_back({start, length, a[0] == '+'});
    } else {
      if (reverse || startColumn) return fail("Invalid combination /R, /+ and filename(s) !");
      if (names == 2) return fail("Unknown parameter detected <" + a + "> !");
      ++names;
    }
  }
}

// A number as the script writes it: one of several spellings of `v`, or a value
// beyond the columns.
std::string Number(uint8_t form, uint8_t v) {
  static const char* const big[] = {"65536", "65537",     "65790", "2147483647",
                                    "2147483648", "$FE", "-1",    "$10001"};
  // Bit 5 of the form swaps the value for an entry of the table, and the low two bits choose the
  // padding. Form 0x21 with v = 1 gives "0065537", which the parse reads as 1; zeros before "-1"
  // or "$FE" make it no number.
  std::string digits = (form & 0x20) != 0 ? big[v % 8] : std::to_string(v);
  switch (form % 4) {
    case 1: return "00" + digits;
    case 2: return " " + digits;
    case 3: return digits + " ";
    default: return digits;
  }
}

// Takes three bytes from the input whatever the form. Form 0x84 with start 1 and length 3 gives
// "+0065537:3": shifted by 2 it is 0x21 for the start, shifted by 4 it is 8 for the length. The
// second shift leaves at most 15, so the length is not drawn from the table.
std::string KeyToken(char sign, ByteReader& in) {
  uint8_t form = in.Byte();
  uint8_t start = in.Byte();
  uint8_t length = in.Byte();
  std::string s(1, sign);
  std::string first = Number(static_cast<uint8_t>(form >> 2), start);
  std::string second = Number(static_cast<uint8_t>(form >> 4), length);
  // One form value in four yields a malformed key.
  if ((form & 0xC0) == 0xC0) {
    switch (form % 4) {
      case 0: return s + first;               // no colon
      case 1: return s + ":" + second;        // no start
      case 2: return s + first + ":";         // no length
      default: return s + first + ":" + second + "X";  // not a number
    }
  }
  return s + first + ":" + second;
}

}  // namespace

// Draws up to 63 arguments and stops early when the bytes run out; the caller can take what is
// left as the input. Of 16 kinds, six are sort keys and three are file names, and bit 7 puts
// switches in lower case.
ArgScript BuildArgs(ByteReader& in, std::string (*fileName)(int index)) {
  static const char* const prefixes[] = {"AB", "w", "W", "VEK$$", "abcdefgh", "IN", "OUT", "x.y"};
  ArgScript s;
  int count = in.Byte() % 64;
  for (int i = 0; i < count && !in.Empty(); ++i) {
    uint8_t t = in.Byte();
    bool lower = (t & 0x80) != 0;
    std::string arg;
    switch (t % 16) {
      case 0:
      case 1:
      case 2: arg = KeyToken('+', in); break;
      case 3:
      case 4:
      case 5: arg = KeyToken('-', in); break;
      case 6: arg = lower ? "/c" : "/C"; break;
      case 7: arg = lower ? "/e" : "/E"; break;
      case 8: arg = lower ? "/r" : "/R"; break;
      case 9: {
        uint8_t form = in.Byte();
        // Read even when the form asks for "/+X", so that each such argument uses the same number
        // of bytes.
        uint8_t v = in.Byte();
        arg = (form & 0xC0) == 0xC0 ? "/+X" : "/+" + Number(form, v);
        break;
      }
      case 10: arg = (lower ? "/t" : "/T") + std::string(prefixes[in.Byte() % 8]); break;
      case 11: arg = (t & 0x40) != 0 ? "/I" : "/C"; break;
      case 12: arg = (t & 0x40) != 0 ? "/?" : "/E"; break;
      // Every name in the script is counted, also those behind an argument that ends the parse;
      // FileNames describes the run only when the command line is accepted.
      default: arg = fileName(s.FileNames++); break;
    }
    s.Args.push_back(arg);
  }
  ModelParse(s);
  return s;
}

// Compares the program's own parse results with the model's, so it must follow a parse of the same
// arguments that was accepted.
void CheckParsedAgainst(const ArgScript& s) {
  const KeyList& keys = CommandLine.Keys;
  FUZZ_CHECK(keys.KeyCount == s.Keys.size(), "KeyCount %u, expected %zu", keys.KeyCount, s.Keys.size());
  for (size_t k = 0; k < s.Keys.size(); ++k) {
    const ModelKey& m = s.Keys[k];
    // The program counts keys from 1 and the model from 0; the same holds for ColumnMap and the
    // layout below.
    const SortKey& key = keys.Key[k + 1];
    FUZZ_CHECK(key.Start == m.Start && key.Length == m.Length && key.Ascending == m.Ascending,
               "key %zu is %u:%u/%d, expected %u:%u/%d", k + 1, key.Start, key.Length, key.Ascending, m.Start,
               m.Length, m.Ascending);
  }
  std::vector<int> layout = ModelLayout(s.Keys);
  for (int p = 1; p <= 255; ++p)
    FUZZ_CHECK(CommandLine.ColumnMap[p] == layout[static_cast<size_t>(p - 1)], "ColumnMap[%d] = %u, expected %d",
               p, CommandLine.ColumnMap[p], layout[static_cast<size_t>(p - 1)]);
  LessFunc expectedLess = s.IgnoreCase ? LessIgnoreCase : LessExact;
  FUZZ_CHECK(Invocation.SelectedLess == expectedLess, "the comparison does not follow /C");
  FUZZ_CHECK(Engine.UseEms == (s.NoEms ? 0 : 1), "UseEms %u", Engine.UseEms);
  FUZZ_CHECK(Invocation.TrialOnly == s.TrialOnly, "TrialOnly %d", Invocation.TrialOnly);
  // Without /T the model has no prefix to compare with.
  if (s.PrefixSet)
    FUZZ_CHECK(Engine.WorkFilePrefix == s.Prefix, "prefix '%.*s', expected '%s'", Engine.WorkFilePrefix.Length,
               Engine.WorkFilePrefix.Chars, s.Prefix.c_str());
  FUZZ_CHECK(Invocation.InputNamed == (s.FileNames >= 1) && Invocation.OutputNamed == (s.FileNames >= 2), "file names");
}

}  // namespace fuzz
