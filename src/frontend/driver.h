// The program's main sequence and its single way out, and the run state that the
// front end's modules share for one run.
#pragma once
#include <cstdint>

#include "platform/dosfiles.h"
#include "platform/shortstring.h"
#include "sortengine/sortapi.h"

// The staging files, in the current directory.
constexpr std::string_view StagedInputName = "VEK$$$$$.INP";
constexpr std::string_view StagedOutputName = "VEK$$$$$.OUT";

// Run state, set by InitFrontEnd and ParseCommandLine, read by the other modules.
// The file names as typed; the reports show them upper-cased, as names fold here.
extern ShortString InputName;   // the file the lines are read from (at most 79)
extern ShortString OutputName;  // the file the sorted lines go to (at most 79)
extern bool InputNamed;         // a first file name was given
extern bool OutputNamed;        // a second file name was given
extern bool InputNameTooLong;   // ... longer than a file name can be (never cut)
extern bool OutputNameTooLong;
extern ShortString SourceName;  // the file the input callback reads: InputName or a
                                // staged copy (of standard input, or of a pipe named)
extern bool OutputStaged;       // the sorted lines wait in VEK$$$$$.OUT: no output is
                                // named, or the one named is a pipe or a device
extern bool TrialOnly;          // /I: report the plan, do not sort
extern bool ReverseGiven;       // /R
extern bool StartColumnGiven;   // /+ccc
extern LessFunc SelectedLess;   // LessExact, or LessIgnoreCase under /C
extern int32_t LineCount;       // input lines: the record count of the sort
extern int32_t SortStartMs;     // time of day around RunSort
extern int32_t SortEndMs;
extern int64_t InputSize;       // bytes of the file the input callback read
extern uint8_t SortResult;      // what RunSort (or, under /I, PlanSort) answered
extern TextStream ErrorStream;  // handle 2: every message and report

// The main sequence: never returns.
[[noreturn]] void MainSequence();
// Deletes both staging files, then ends: "" exit code 0, "?" the usage text and 8,
// any other message BEL, the message, CR LF and 16.
[[noreturn]] void EndProgram(std::string_view message);
void InitFrontEnd();
void ShowBanner();
// The staging files are the program's: neither deletes nor renames a file that the
// command line names, nor another user's, and neither opens what it looks at.
bool DeleteIfExists(const ShortString& name);
bool RenameIfExists(const ShortString& oldName, const ShortString& newName);
