// The front end's state of one invocation of the program, its staging files' names, and
// its single way out: the bottom of the front end, which every other front-end module
// reads. ResetFrontEndState (driver.h) and ParseCommandLine set the state; the passes
// and reports read it; EndProgram or EndWithUsage ends every invocation.
//
// "Run" in the front end means what it means in the engine: a sorted run of records.
// One start of the program, with its arguments and environment, is an invocation.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "frontend/limits.h"
#include "platform/dosfiles.h"
#include "platform/shortstring.h"
#include "sortengine/sortapi.h"

// The staging files' names, in the current directory: the reports' marks of standard
// input and output, and the names the staging files' private names are made beside
// (".VEK$$$$$.OUT.VEK$<pid>.XXXXXX"); no file is made under them.
inline constexpr std::string_view StagedInputName = "VEK$$$$$.INP";
inline constexpr std::string_view StagedOutputName = "VEK$$$$$.OUT";
// The work files' prefix when nothing else names it.
inline constexpr std::string_view DefaultWorkFilePrefix = "VEK$$";

struct InvocationState {
  // The file names as typed; the reports show them upper-cased, as names fold here.
  ShortString InputName;      // the file the lines are read from (at most 79)
  ShortString OutputName;     // the file the sorted lines go to (at most 79)
  bool InputNamed;            // a first file name was given
  bool OutputNamed;           // a second file name was given
  bool InputNameTooLong;      // ... longer than a file name can be (never cut)
  bool OutputNameTooLong;
  ShortString SourceName;     // the file the input callback reads: InputName or a
                              // staged copy (of standard input, or of a pipe named)
  bool OutputStaged;          // the sorted lines wait in a private file: no output is
                              // named, or the one named is a pipe or a device
  ShortString StagedOutput;   // ... that file, beside VEK$$$$$.OUT; empty while none
  ShortString WorkDirectory;  // the work files' directory from VEKTMP or /T, as typed and
                              // ending in its separator; "": the prefix alone (with any
                              // directory in it) names them
  bool TrialOnly;             // /I: report the plan, do not sort
  bool ReverseGiven;          // /R
  bool StartColumnGiven;      // /+ccc
  LessFunc SelectedLess;      // LessExact, or LessIgnoreCase under /C
  int32_t LineCount;          // input lines: the record count of the sort
  LineTally Tally;            // what the count saw of the lines: their characters, a cut
                              // line, the line ends the text holds
  int32_t SortStartMs;        // time of day around RunSort
  int32_t SortEndMs;
  FileStamp SourceStamp;      // the file the input callback reads, as the count (or
                              // the staging) left it: the sort reads only that file
  int64_t InputSize;          // bytes of the file the input callback read
  uint8_t SortResult;         // what RunSort (or, under /I, PlanSort) answered
  // Notes that end the invocation on a terminal, after the statistics or the message:
  bool ArgumentRefused;       // it ends on a bad argument
  uint8_t SwitchNoteCount;    // arguments taken for /T that hold a separator (noted:
  ShortString SwitchNotes[MaxSwitchNotes];  // the first of them, as typed)
};

extern InvocationState Invocation;

// Whether the output is the input itself (by any name or spelling): sorted in place.
bool SortsInPlace();

// A text of the message table (frontend/messages.h) with each # in it replaced by the
// next of `parts`, cut to a ShortString's length as appending cuts it.
ShortString FillMessage(std::string_view text, std::initializer_list<std::string_view> parts);
// The thirteen lines of the usage text on stream `t`.
void WriteUsageText(TextStream& t);

// Both end the invocation: they delete the staging files, then EndProgram ends with exit
// code 0 when `message` is empty, else with BEL, the message, CR LF and 16; EndWithUsage
// writes the usage text and ends with 8. On a terminal the notes of the invocation
// follow, each a line of its own that begins "VEK: ".
[[noreturn]] void EndProgram(std::string_view message);
[[noreturn]] void EndWithUsage();

// The staging files are the program's: it never deletes a file that the command line
// names, nor another user's, and never opens what it looks at. Answers whether the step
// was done.
bool DeleteIfExists(const ShortString& name);
// Deletes the staged input (a private copy of standard input or of a pipe named), and
// with `output` the staged output, and forgets their names.
void DeleteStagedFiles(bool output);
