// The front end's state of one run, its staging files' names, and its single way out:
// the bottom of the front end, which every other front-end module reads. InitFrontEnd
// and ParseCommandLine set the state; the passes and reports read it; EndProgram ends
// every run.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/dosfiles.h"
#include "platform/shortstring.h"
#include "sortengine/sortapi.h"

// The staging files, in the current directory.
constexpr std::string_view StagedInputName = "VEK$$$$$.INP";
constexpr std::string_view StagedOutputName = "VEK$$$$$.OUT";

struct RunState {
  // The file names as typed; the reports show them upper-cased, as names fold here.
  ShortString InputName;      // the file the lines are read from (at most 79)
  ShortString OutputName;     // the file the sorted lines go to (at most 79)
  bool InputNamed;            // a first file name was given
  bool OutputNamed;           // a second file name was given
  bool InputNameTooLong;      // ... longer than a file name can be (never cut)
  bool OutputNameTooLong;
  ShortString SourceName;     // the file the input callback reads: InputName or a
                              // staged copy (of standard input, or of a pipe named)
  bool OutputStaged;          // the sorted lines wait in VEK$$$$$.OUT: no output is
                              // named, or the one named is a pipe or a device
  bool TrialOnly;             // /I: report the plan, do not sort
  bool ReverseGiven;          // /R
  bool StartColumnGiven;      // /+ccc
  LessFunc SelectedLess;      // LessExact, or LessIgnoreCase under /C
  int32_t LineCount;          // input lines: the record count of the sort
  int32_t SortStartMs;        // time of day around RunSort
  int32_t SortEndMs;
  FileStamp SourceStamp;      // the file the input callback reads, as the count (or
                              // the staging) left it: the sort reads only that file
  int64_t InputSize;          // bytes of the file the input callback read
  uint8_t SortResult;         // what RunSort (or, under /I, PlanSort) answered
  TextStream ErrorStream;     // handle 2: every message and report
};

extern RunState Run;

// A line of text and CR LF on the error stream.
void WriteErrorLine(std::string_view text);
// The thirteen lines of the usage text on stream `t`.
void WriteUsageText(TextStream& t);

// Deletes both staging files, then ends: "" exit code 0, "?" the usage text and 8,
// any other message BEL, the message, CR LF and 16.
[[noreturn]] void EndProgram(std::string_view message);

// The staging files are the program's: neither deletes nor renames a file that the
// command line names, nor another user's, and neither opens what it looks at. Both
// answer whether the step was done.
bool DeleteIfExists(const ShortString& name);
bool RenameIfExists(const ShortString& oldName, const ShortString& newName);
