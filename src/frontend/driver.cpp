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
#include "platform/ownfiles.h"
#include "platform/process.h"
#include "sortengine/largeblocks.h"
#include "sortengine/planning.h"

ShortString InputName;
ShortString OutputName;
bool InputNamed = false;
bool OutputNamed = false;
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
  OpenFile(f, 128);
  if (CombinedIoResult() != 0) return false;
  CloseFile(f);
  CombinedIoResult();
  EraseFile(f);
  return CombinedIoResult() == 0;
}

bool RenameIfExists(const ShortString& oldName, const ShortString& newName) {
  DosFile f;
  CombinedIoResult();
  BindFile(f, MakeShort(oldName.View(), MaxFileNameLength));
  OpenFile(f, 128);
  if (CombinedIoResult() != 0) return false;
  CloseFile(f);
  CombinedIoResult();
  RenameFile(f, MakeShort(newName.View(), MaxFileNameLength));
  return CombinedIoResult() == 0;
}

void EndProgram(std::string_view message) {
  // Files of the staging names are this run's, or left over, only while the run holds
  // the directory's lock; while another run holds it they are that run's.
  if (HoldsDirectoryLock() || TryLockCurrentDirectory()) {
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
  // The run's own files (staging and work files) must never take the place of the
  // files it reads and writes, whatever those are called.
  if (InputNamed) ProtectFile(InputName);
  if (OutputNamed) ProtectFile(OutputName);
  // Standard input is read before the run waits for its turn: the run that writes it
  // may be one that shares this directory.
  if (!InputNamed) StageStdin();
  TakeTurnInDirectory();
  if (!InputNamed) PublishStagedInput();
  else CountInputLines();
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
  }
  if (!OutputNamed) {
    if (LineCount == 0) RenameIfExists(MakeShort(StagedInputName), MakeShort(StagedOutputName));
    CopyToStdout();
  }
  ShowStatistics();
  EndProgram("");
}
