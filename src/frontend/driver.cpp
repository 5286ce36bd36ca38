// The main sequence and EndProgram, the one way out of every run; the banner, the
// usage text and the deletion and renaming of the staging files.
#include "frontend/driver.h"

#include "dossupport/criterr.h"
#include "dossupport/handles.h"
#include "dossupport/textfmt.h"
#include "frontend/cmdline.h"
#include "frontend/reports.h"
#include "frontend/sortrecord.h"
#include "frontend/staging.h"
#include "frontend/version.h"
#include "platform/dosfiles.h"
#include "platform/ownfiles.h"
#include "platform/process.h"
#include "sortengine/largeblocks.h"
#include "sortengine/planning.h"

ShortString InputName;
ShortString OutputName;
bool InputNamed = false;
bool OutputNamed = false;
bool InputNameTooLong = false;
bool OutputNameTooLong = false;
ShortString SourceName;
bool OutputStaged = false;
bool TrialOnly = false;
bool ReverseGiven = false;
bool StartColumnGiven = false;
LessFunc SelectedLess = LessExact;
int32_t LineCount = 0;
int32_t SortStartMs = 0;
int32_t SortEndMs = 0;
int64_t InputSize = 0;
uint8_t SortResult = 0;
TextStream ErrorStream;

namespace {

constexpr int32_t MemoryLeftToFrontEnd = 50000; // heap kept back from the sort

// Thirteen lines, each followed by CR LF.
constexpr std::string_view UsageText[] = {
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

// The banner's framed lines: 58 columns of text between two 10-character frames.
constexpr std::string_view BannerTitle = " VEK  V " VEK_VERSION_TEXT "  ";
constexpr std::string_view BannerNotice = " Text-line sort filter: 50 keys, memory, EMS or disk";
constexpr uint8_t BannerTextWidth = 58;
constexpr uint8_t BannerEdgeWidth = 76;

void WriteLine(std::string_view text) {
  WriteTextString(ErrorStream, text);
  WriteTextLineEnd(ErrorStream);
}

void WriteFramedLine(std::string_view text) {
  static const char left[] = "\xB3\xB0\xB0\xB0\xB1\xB1\xB1\xB2\xB2\xB2";
  static const char right[] = "\xB2\xB2\xB2\xB1\xB1\xB1\xB0\xB0\xB0\xB3";
  ShortString line = MakeShort(std::string_view(left, 10));
  AppendShort(line, text);
  AppendShort(line, FillString(' ', static_cast<uint8_t>(BannerTextWidth - text.size())).View());
  AppendShort(line, std::string_view(right, 10));
  WriteLine(line.View());
}

void WriteEdge(char leftCorner, char rightCorner) {
  ShortString line = MakeShort(std::string_view(&leftCorner, 1));
  AppendShort(line, FillString('\xCD', BannerEdgeWidth).View());
  AppendShort(line, std::string_view(&rightCorner, 1));
  WriteLine(line.View());
}

}  // namespace

void InitFrontEnd() {
  InputNamed = false;
  OutputNamed = false;
  InputNameTooLong = false;
  OutputNameTooLong = false;
  SourceName = ShortString{};
  OutputStaged = false;
  ReverseGiven = false;
  StartColumnGiven = false;
  TrialOnly = false;
  SelectedLess = LessExact;
  LineCount = 0;
  ResetColumnMap();
  if (!OpenStdHandleText(ErrorStream, 2)) {
    TextStream out;
    BindText(out, ShortString{});
    CreateTextWrite(out);
    WriteTextString(out, "Error opening StdErr !");
    WriteTextLineEnd(out);
    CloseText(out);
    Halt(16);
  }
}

void ShowBanner() {
  WriteEdge('\xD5', '\xB8');
  WriteFramedLine(BannerTitle);
  WriteFramedLine(BannerNotice);
  WriteEdge('\xD4', '\xBE');
}

bool DeleteIfExists(const ShortString& name) {
  DosFile f;
  CombinedIoResult();
  BindFile(f, name);
  EraseFile(f, FileOwner::Program);
  return CombinedIoResult() == 0;
}

bool RenameIfExists(const ShortString& oldName, const ShortString& newName) {
  DosFile f;
  CombinedIoResult();
  BindFile(f, MakeShort(oldName.View(), MaxFileNameLength));
  RenameFile(f, MakeShort(newName.View(), MaxFileNameLength), FileOwner::Program);
  return CombinedIoResult() == 0;
}

void EndProgram(std::string_view message) {
  // Files of the staging names are this run's, or left over, only while the run holds
  // the directory's lock; while another run holds it they are that run's.
  const char* current[] = {""};
  if (HoldsDirectoryLock() || TryLockDirectories(current, 1)) {
    DeleteIfExists(MakeShort(StagedInputName));
    DeleteIfExists(MakeShort(StagedOutputName));
  }
  if (message.empty()) Halt(0);
  if (message == "?") {
    for (std::string_view line : UsageText) WriteLine(line);
    Halt(8);
  }
  WriteTextChar(ErrorStream, '\x07');
  WriteLine(message);
  Halt(16);
}

void MainSequence() {
  InitFrontEnd();
  ShowBanner();
  ParseCommandLine();
  // A name is never cut to fit: cut, it could name another file.
  if (InputNameTooLong) EndProgram("Unable to open input-file !");
  if (OutputNameTooLong) EndProgram("Unable to open output-file");
  // The run's own files (staging and work files) must never take the place of the
  // files it reads and writes, whatever those are called.
  if (InputNamed) ProtectFile(InputName);
  if (OutputNamed) ProtectFile(OutputName);
  OutputStaged = !OutputNamed || KindOfName(OutputName) == NameKind::Special;
  // The staged output would be written over the very file the run reads.
  if (OutputStaged && InputNamed && SameFile(InputName, MakeShort(StagedOutputName)))
    EndProgram("Unable to open output-file");
  // What is read from a pipe or a device is read before the run waits for its turn:
  // the program writing it may be one that shares this directory.
  SourceName = InputName;
  if (!InputNamed) StageStdin();
  else if (KindOfName(InputName) == NameKind::Special) StageNamedInput();
  TakeTurnInDirectory();
  if (!InputNamed) PublishStagedInput();
  else if (SourceName == InputName) CountInputLines();
  if (TrialOnly) {
    ShowTrialReport();
    EndProgram("");
  }
  if (LineCount > 0) {
    SortStartMs = TimeOfDayMs();
    SortMemoryCap = LargestFreeBlock() - MemoryLeftToFrontEnd;
    SortResult = RunSort(LineCount, SortRecordSize, ShortString{}, ReadLinesToSort,
                         SelectedLess, WriteSortedLines);
    SortEndMs = TimeOfDayMs();
    switch (SortResult) {
      case SortNoMemory: EndProgram("Not enough memory available");
      case SortIoError: EndProgram("I/O error occurred");
      case SortNoDisk: EndProgram("Not enough disk-space");
      case SortEmsError: EndProgram("EMS error");
      default: break;
    }
    // Only a sort that succeeded puts its output in the named file's place.
    if (ReplacementPending()) {
      CommitReplacement();
      if (CombinedIoResult() != 0) EndProgram("Unable to write output-file");
    }
  }
  if (!OutputNamed) {
    if (LineCount == 0 && !InputNamed) RenameIfExists(SourceName, MakeShort(StagedOutputName));
    CopyToStdout();
  } else if (OutputStaged && LineCount > 0) {
    CopyToNamedOutput();
  }
  ShowStatistics();
  EndProgram("");
}
