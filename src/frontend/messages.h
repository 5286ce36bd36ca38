// Every fixed text the program says, in one table: the usage and --help texts, the
// messages that end an invocation with exit code 16 (the argument errors, the input and
// output messages, the sort's status), and the notes that follow on a terminal. Call
// sites name the entry; the comment beside an entry says where it is said. In a text
// that FillMessage (frontend/invocation.h) completes, each # stands for the next of its
// parts, a name or a figure.
//
// Left beside their layout, which their widths and order are part of: the lines of the
// trial report and of the statistics (reports.cpp), the banner's frames (driver.cpp)
// and the status line (progress.cpp); --version's line is frontend/version.h's.
#pragma once
#include <string_view>

#include "frontend/version.h"

namespace Msg {

// ---- the banner on the error stream: its two lines of text, each framed (driver.cpp) -----
inline constexpr std::string_view BannerTitle = " VEK  V " VEK_VERSION_TEXT "  ";
inline constexpr std::string_view BannerNotice = " Text-line sort filter: 50 keys, memory, EMS or disk";

// ---- the usage text: /? on the error stream (exit code 8), --help on standard output -----
inline constexpr std::string_view UsageLines[] = {
    "Usage : VEK {<}[infile] {>}[outfile] {{+|-ccc:lll}..{+|-ccc:lll}} {switches}",
    "",
    "+|- = order           to sort",
    "ccc = starting column to sort",
    "lll = length          to sort",
    "",
    "/?    This help information",
    "/R    Reversed sort             (compatible with DOS-sort)",
    "/+ccc Starting columns for sort (compatible with DOS-sort)",
    "/C    Ignore case",
    "/E    Do NOT use EMS (if present)",
    "/I    Do a trial for sort resources (no sort)",
    "/Tnnn First 5 characters for temporary work-file",
};

// ---- --help, after the usage text: the settings the environment gives -------------------
inline constexpr std::string_view EnvironmentHeading = "Environment:";
// Each setting's text follows its variable's name, in a column of its own.
inline constexpr std::string_view HeapSetting = "bytes of memory for the sort, # to # (default #)";  // VEKHEAP
inline constexpr std::string_view EmsSetting =
    "16 KB pages of expanded memory, 0 to 65535 (default #; 0: none)";  // VEKEMS
inline constexpr std::string_view WorkFileSetting =
    "the work files: [directory/]prefix of up to 5 (default VEK$$)";  // VEKTMP
inline constexpr std::string_view LineEndSetting =
    "CRLF (the default) or LF: the line ends read and written";  // VEKEOL
inline constexpr std::string_view ProgressSetting = "0: no progress line on a terminal";  // VEKPROGRESS
inline constexpr std::string_view ManualPointer = "More in the manual: man vek";  // the last line of --help

// ---- argument errors (cmdline.cpp): the first bad argument ends the invocation ----------
// A key, /R or /+ claims a column that a key claimed before it.
inline constexpr std::string_view OverlappingKeys = "Overlapping SORT-keys !";
// A key after /R or /+.
inline constexpr std::string_view KeyAfterSwitch = "Invalid combination /R, /+ and sortkey !";
// A key with no colon, nothing before its colon, or nothing after it.
inline constexpr std::string_view InvalidKey = "Invalid SORT-key !";
inline constexpr std::string_view TooManyKeys = "Too many SORT-keys !";  // a key past the 50th
// A key's start or length that is not a number.
inline constexpr std::string_view KeyNotNumeric = "SORT-key not num. !";
// A key past column 254, or that starts at 0; /+0, or /+ past column 255.
inline constexpr std::string_view KeyOutOfBounds = "SORT-key out of bounds !";
inline constexpr std::string_view ReverseAfterFileName = "Invalid combination filenames and /R !";  // /R
inline constexpr std::string_view StartAfterFileName = "Invalid combination filenames and /+ !";   // /+ccc
inline constexpr std::string_view StartNotNumeric = "/+ not numeric !";  // /+ with no number after it
// A file name after /R or /+.
inline constexpr std::string_view FileNameAfterSwitch = "Invalid combination /R, /+ and filename(s) !";
// A third file name: # is the argument as the command line takes it (upper-cased).
inline constexpr std::string_view UnknownParameter = "Unknown parameter detected <#> !";

// ---- the input and the output ------------------------------------------------------------
// On standard output (driver.cpp): the error stream, handle 2, cannot be opened.
inline constexpr std::string_view ErrorStreamFailed = "Error opening StdErr !";
// The input cannot be opened: by the count, the staging of a pipe or device, or the sort's
// read (sortpasses.cpp, staging.cpp); or its name is longer than a file name can be.
inline constexpr std::string_view CannotOpenInput = "Unable to open input-file !";
// The output cannot be opened: by the sort's write or the copy to a named pipe or device;
// or its name is too long, or the staged output would be the input itself (driver.cpp).
inline constexpr std::string_view CannotOpenOutput = "Unable to open output-file";
// The end of the sort's output fails: its Ctrl-Z or its close, which write what the buffer
// still holds (sortpasses.cpp), or the new file taking the named output's place (driver.cpp).
inline constexpr std::string_view CannotFinishOutput = "Unable to write output-file";
// The same words and " !": a write fails while the lines go out, a sorted line
// (sortpasses.cpp), or any step of the copy to a named pipe or device (staging.cpp).
inline constexpr std::string_view CannotWriteOutput = "Unable to write output-file !";
// A read of the input fails, or the input is not the file the count saw (another file
// under its name, or one changed since, or one that lost lines).
inline constexpr std::string_view InputReadError = "Read error on input-file";
// The private copy of standard input (or of a named pipe or device) cannot be made,
// written or closed, or standard input cannot be read (staging.cpp).
inline constexpr std::string_view CannotStageInput = "Unable to create temp file (stdin)";
// The staged output cannot be read back, or standard output not written (staging.cpp).
inline constexpr std::string_view CannotCopyToStdout = "Unable to read temp file (stdout)";
// The count would pass the most lines an input may hold (staging.cpp).
inline constexpr std::string_view TooManyLines = "Too many lines in input-file";
// A line of more than 255 characters in an input sorted onto itself (driver.cpp).
inline constexpr std::string_view LineTooLongInPlace = "Line too long to sort in place";
// The input has more lines than the count saw: the sort takes no more (sortpasses.cpp).
inline constexpr std::string_view CannotStowRecords = "Unable to stow records in sort-routine";

// ---- the sort's status, as RunSort answers it (driver.cpp) -------------------------------
inline constexpr std::string_view NotEnoughMemory = "Not enough memory available";  // SortNoMemory
inline constexpr std::string_view IoErrorOccurred = "I/O error occurred";           // SortIoError
inline constexpr std::string_view NotEnoughDisk = "Not enough disk-space";          // SortNoDisk
inline constexpr std::string_view EmsError = "EMS error";                           // SortEmsError

// ---- the notes that end an invocation on a terminal (invocation.cpp) ---------------------
// An argument taken for /T that holds a separator: # the argument as typed, then the
// file name it may have been meant for.
inline constexpr std::string_view WorkSwitchNote = "VEK: '#' was taken as the work-file switch /T; write # for a file";
// After an argument error.
inline constexpr std::string_view UsagePointer = "VEK: vek --help shows the usage";
// An input with LF line ends and no CR, read as CR LF text.
inline constexpr std::string_view UnixTextNote = "VEK: the input has no CR line ends; for Unix text set VEKEOL=LF";

}  // namespace Msg
