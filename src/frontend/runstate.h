// The front end's state of one run, its staging files' names, and its single way out:
// the bottom of the front end, which every other front-end module reads. InitFrontEnd
// and ParseCommandLine set the state; the passes and reports read it; EndProgram ends
// every run.
#pragma once
#include <cstdint>
#include <string_view>

#include "frontend/limits.h"
#include "platform/dosfiles.h"
#include "platform/shortstring.h"
#include "sortengine/sortapi.h"

// The staging files, in the current directory.
constexpr std::string_view StagedInputName = "VEK$$$$$.INP";
constexpr std::string_view StagedOutputName = "VEK$$$$$.OUT";
// The work files' prefix when nothing else names it.
constexpr std::string_view DefaultWorkFilePrefix = "VEK$$";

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
  TextStream ErrorStream;     // handle 2: every message and report
  // Notes that end a run on a terminal, after the statistics or the message:
  bool ArgumentRefused;       // the run ends on a bad argument
  uint8_t SwitchNoteCount;    // arguments taken for /T that hold a separator (noted:
  ShortString SwitchNotes[MaxSwitchNotes];  // the first of them, as typed)
};

extern RunState Run;

// Whether the output is the input itself (by any name or spelling): sorted in place.
bool SortsInPlace();

// A line of text and CR LF on the error stream.
void WriteErrorLine(std::string_view text);
// Whether the error stream shows `name` (a name or argument as typed) as it is: it is
// a terminal that shows the host's names, and the name is UTF-8 with characters beyond
// ASCII. Code page 437 would show such a name's bytes as other characters.
bool ShownAsTyped(const ShortString& name);
// Writes text that holds a name on the error stream: as it is where ShownAsTyped,
// otherwise as any text.
void WriteErrorName(const ShortString& name);
// The thirteen lines of the usage text on stream `t`.
void WriteUsageText(TextStream& t);

// Deletes both staging files, then ends: "" exit code 0, "?" the usage text and 8,
// any other message BEL, the message, CR LF and 16. On a terminal the notes of the run
// follow, each a line of its own that begins "VEK: ".
[[noreturn]] void EndProgram(std::string_view message);

// The staging files are the program's: neither deletes nor renames a file that the
// command line names, nor another user's, and neither opens what it looks at. Both
// answer whether the step was done.
bool DeleteIfExists(const ShortString& name);
bool RenameIfExists(const ShortString& oldName, const ShortString& newName);
