// What the fuzz targets share: failing loudly, reading the fuzzer's bytes, a private
// directory to work in, catching the program's end, and the reference models the
// targets check the program against (the text-file rules, the record layout, the
// command line).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// ---- failing -----------------------------------------------------------------------

// Prints the message on the original standard error and aborts, so that the fuzzer
// keeps the input.
#if defined(_WIN32)
[[noreturn]] void Fail(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
#else
[[noreturn]] void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif
#define FUZZ_CHECK(cond, ...)                                           \
  do {                                                                  \
    if (!(cond)) ::fuzz::Fail("check failed: " #cond ": " __VA_ARGS__); \
  } while (0)

// Once per process, before anything else: keeps a descriptor on the original standard
// error for Fail and the sanitizers, makes the private directory (below), and, when
// the fuzzer is given no -artifact_prefix, gives it the current directory as an
// absolute one (a crash inside a run finds the run's directory current).
void InitFuzzProcess(int* argc = nullptr, char*** argv = nullptr);
int ReportDescriptor();

// ---- the fuzzer's bytes ----------------------------------------------------------

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  bool Empty() const { return pos_ >= size_; }
  std::string Rest() {
    std::string s(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
    pos_ = size_;
    return s;
  }
 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// ---- files and directories ---------------------------------------------------------
// (Listing, reading and writing whole files: tests/support/testsupport.h.)

// The private directory of this process (under TMPDIR), and within it "run", the
// current directory of every run; both are removed at exit.
const std::string& BaseDir();
const std::string& RunDir();
// Makes RunDir current while it lives; the directory current before comes back after.
class InRunDir {
 public:
  InRunDir();
  ~InRunDir();
  InRunDir(const InRunDir&) = delete;
  InRunDir& operator=(const InRunDir&) = delete;
};
void RemoveAllIn(const std::string& dir);  // files and subdirectories

// Points descriptor `fd` at the new file `path` until Stop, which puts the old one
// back and answers what was written meanwhile.
class Capture {
 public:
  Capture(int fd, const std::string& path);
  ~Capture() { Stop(); }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::string Stop();
 private:
  int fd_;
  int saved_ = -1;
  std::string path_;
  std::string text_;
};

// The message of a run that ended with an error: after `skipLines` lines (the banner)
// the error stream must hold BEL, the message and CR LF, and nothing more. Answers
// "<no message>" when it does not.
std::string ErrorMessage(const std::string& errorText, int skipLines);

// ---- the program's end -------------------------------------------------------------

// Sets the platform's arguments (InitPlatform with these, after the program name),
// keeping the fault handlers of the sanitizers and the fuzzer in force, and starts
// the run as a new process would: no I/O result pending, the pivot generator reset.
void StartPlatform(const std::vector<std::string>& args);
// Runs `body` with the halt hook set: -1 when it returned, else the exit code with
// which it ended the program. Exit codes other than 0, 8 and 16 (run-time errors,
// internal faults) fail the input.
int RunUntilHalt(void (*body)());

// ---- reference models --------------------------------------------------------------

// The lines a text file holds: a line ends at CR, a LF right after the CR belongs to
// the line end, each line keeps its first 255 characters, a Ctrl-Z ends the text, a
// last line without CR counts.
std::vector<std::string> ModelTextLines(const std::string& bytes);
// The lines of `bytes` under Unix line ends: a line ends at LF, every other byte (CR and
// Ctrl-Z among them) is a character; cut to 255 characters.
std::vector<std::string> ModelUnixTextLines(const std::string& bytes);

struct ModelKey {
  uint16_t Start;
  uint16_t Length;
  bool Ascending;
};

// The columns record positions 1..255 hold: the key columns in key order, then every
// other column ascending.
std::vector<int> ModelLayout(const std::vector<ModelKey>& keys);
// The 256-byte record of a line under `keys`: the key columns in key order, then every
// other column ascending (0 past the line's end, 255 minus the value in a descending
// key's column), the length last; when `fold`, each character a-z of the line taken as
// A-Z before it is placed (the length is never folded).
class RecordModel {
 public:
  RecordModel(const std::vector<ModelKey>& keys, bool fold);
  std::string Record(const std::string& line) const;
 private:
  std::vector<int> order_;
  bool descending_[256] = {};
  bool fold_;
};

// What the command line of a run is, built from the fuzzer's bytes out of a small
// alphabet of keys and switches, and what the program must make of it.
struct ArgScript {
  std::vector<std::string> Args;
  int FileNames = 0;          // file-name arguments
  // The outcome the parse must have.
  int ExitCode = -1;          // -1: accepted; 8: the usage text; 16: an error
  std::string Message;        // with 16: the message
  std::vector<ModelKey> Keys; // when accepted
  bool IgnoreCase = false;
  bool NoEms = false;
  bool TrialOnly = false;
  bool PrefixSet = false;     // /T gave the work-file prefix
  std::string Prefix;         // ... this one
};

// Reads up to 63 tokens. `fileName(i)` gives the i-th file-name argument (0-based).
ArgScript BuildArgs(ByteReader& in, std::string (*fileName)(int index));

// Checks the parser's results (key list, ColumnMap, switches) against `script`.
void CheckParsedAgainst(const ArgScript& script);

// A line made of arbitrary bytes, cut to 255, for the codec checks.
std::string CutLine(const std::string& s);

}  // namespace fuzz

// A target's two entry points for the fuzzer: the process set up, then `setUp()`; each
// input to `oneInput`. Left out where a target is compiled into the tests.
#ifndef VEK_FUZZ_NO_ENTRY
#define VEK_FUZZ_TARGET(oneInput, setUp)                                   \
  extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {           \
    ::fuzz::InitFuzzProcess(argc, argv);                                   \
    setUp();                                                               \
    return 0;                                                              \
  }                                                                        \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
    return oneInput(data, size);                                           \
  }
#else
#define VEK_FUZZ_TARGET(oneInput, setUp)
#endif
