// The main sequence: the road of a run, from the banner and the command line through
// staging, the sort and the copy to standard output to the statistics and the end.
#include "frontend/driver.h"

#include "dossupport/criterr.h"
#include "dossupport/handles.h"
#include "dossupport/textfmt.h"
#include "frontend/cmdline.h"
#include "frontend/limits.h"
#include "frontend/progress.h"
#include "frontend/reports.h"
#include "frontend/runstate.h"
#include "frontend/sortrecord.h"
#include "frontend/staging.h"
#include "frontend/version.h"
#include "platform/dosfiles.h"
#include "platform/limits.h"
#include "platform/ownfiles.h"
#include "platform/process.h"
#include "sortengine/sortapi.h"

namespace {


// The banner's framed lines: 58 columns of text between two 10-character frames.
constexpr std::string_view BannerTitle = " VEK  V " VEK_VERSION_TEXT "  ";
constexpr std::string_view BannerNotice = " Text-line sort filter: 50 keys, memory, EMS or disk";

void WriteFramedLine(std::string_view text) {
  static const char left[] = "\xB3\xB0\xB0\xB0\xB1\xB1\xB1\xB2\xB2\xB2";
  static const char right[] = "\xB2\xB2\xB2\xB1\xB1\xB1\xB0\xB0\xB0\xB3";
  ShortString line = MakeShort(std::string_view(left, 10));
  AppendShort(line, text);
  AppendShort(line, FillString(' ', static_cast<uint8_t>(BannerTextWidth - text.size())).View());
  AppendShort(line, std::string_view(right, 10));
  WriteErrorLine(line.View());
}

void WriteEdge(char leftCorner, char rightCorner) {
  ShortString line = MakeShort(std::string_view(&leftCorner, 1));
  AppendShort(line, FillString('\xCD', BannerEdgeWidth).View());
  AppendShort(line, std::string_view(&rightCorner, 1));
  WriteErrorLine(line.View());
}

// The settings the environment gives, as --help lists them after the usage text.
void WriteEnvironmentText(TextStream& t) {
  auto line = [&t](std::string_view name, const ShortString& text) {
    ShortString s = MakeShort(name);
    AppendShort(s, FillString(' ', static_cast<uint8_t>(EnvironmentNameWidth - name.size())).View());
    AppendShort(s, text.View());
    WriteTextString(t, s.View());
    WriteTextLineEnd(t);
  };
  WriteTextLineEnd(t);
  WriteTextString(t, "Environment:");
  WriteTextLineEnd(t);
  ShortString heap = MakeShort("bytes of memory for the sort, ");
  AppendShort(heap, LongToStr(MinHeapBytes).View());
  AppendShort(heap, " to ");
  AppendShort(heap, LongToStr(MaxHeapBytes).View());
  AppendShort(heap, " (default ");
  AppendShort(heap, LongToStr(DefaultHeapBytes).View());
  AppendShort(heap, ")");
  line("VEKHEAP", heap);
  ShortString ems = MakeShort("16 KB pages of expanded memory, 0 to 65535 (default ");
  AppendShort(ems, LongToStr(EmmDefaultPages).View());
  AppendShort(ems, "; 0: none)");
  line("VEKEMS", ems);
  line("VEKTMP", MakeShort("the work files: [directory/]prefix of up to 5 (default VEK$$)"));
  line("VEKEOL", MakeShort("CRLF (the default) or LF: the line ends read and written"));
  line("VEKPROGRESS", MakeShort("0: no progress line on a terminal"));
  WriteTextLineEnd(t);
}

// --help and --version as programs on this host answer them: on standard output,
// with nothing else shown and no file touched; 0 when written, 16 when not.
[[noreturn]] void AnswerOnStandardOutput(bool help) {
  TextStream out;
  BindText(out, ShortString{});
  CreateTextWrite(out);
  if (help) {
    WriteUsageText(out);
    WriteEnvironmentText(out);
    WriteTextString(out, "More in the manual: man vek");
  } else {
    WriteTextString(out, VersionAndLicence);
  }
  WriteTextLineEnd(out);
  CloseText(out);
  Halt(CombinedIoResult() == 0 ? ExitDone : ExitError);
}

}  // namespace

void InitFrontEnd() {
  Run = RunState{};
  Run.SelectedLess = LessExact;
  ResetColumnMap();
  if (!OpenStdHandleText(Run.ErrorStream, 2)) {
    TextStream out;
    BindText(out, ShortString{});
    CreateTextWrite(out);
    WriteTextString(out, "Error opening StdErr !");
    WriteTextLineEnd(out);
    CloseText(out);
    Halt(ExitError);
  }
  StartProgress();
}

void ShowBanner() {
  WriteEdge('\xD5', '\xB8');
  WriteFramedLine(BannerTitle);
  WriteFramedLine(BannerNotice);
  WriteEdge('\xD4', '\xBE');
}

void MainSequence() {
  // Either wins when it is the first argument; anywhere else it is an argument as any.
  ShortString first = ParamStr(1);
  if (first == "--help") AnswerOnStandardOutput(true);
  if (first == "--version") AnswerOnStandardOutput(false);
  InitFrontEnd();
  ShowBanner();
  ParseCommandLine();
  PrepareRecordCodec();
  // A name is never cut to fit: cut, it could name another file.
  if (Run.InputNameTooLong) EndProgram("Unable to open input-file !");
  if (Run.OutputNameTooLong) EndProgram("Unable to open output-file");
  // The run's own files (staging and work files) must never take the place of the
  // files it reads and writes, whatever those are called.
  if (Run.InputNamed) ProtectFile(Run.InputName);
  if (Run.OutputNamed) ProtectFile(Run.OutputName);
  Run.OutputStaged = !Run.OutputNamed || KindOfName(Run.OutputName) == NameKind::Special;
  // The staged output would be written over the very file the run reads.
  if (Run.OutputStaged && Run.InputNamed && SameFile(Run.InputName, MakeShort(StagedOutputName)))
    EndProgram("Unable to open output-file");
  // The sort's memory, set before the count: the count tallies the records' bytes run
  // by run as the sort will make them, and the trial plans with the memory the sort
  // would have (its figures are the sort's).
  Engine.SortMemoryCap = LargestFreeBlock() - MemoryLeftToFrontEnd;
  // What is read from a pipe or a device is read before the run waits for its turn:
  // the program writing it may be one that shares this directory.
  Run.SourceName = Run.InputName;
  if (!Run.InputNamed) StageStdin();
  else if (KindOfName(Run.InputName) == NameKind::Special) StageNamedInput();
  TakeTurnInDirectory();
  if (!Run.InputNamed) PublishStagedInput();
  else if (Run.SourceName == Run.InputName) CountInputLines();
  // Sorted onto itself, a line cut at 255 characters would lose the rest for good.
  if (Run.Tally.Cut && SortsInPlace()) EndProgram("Line too long to sort in place");
  if (Run.TrialOnly) {
    EraseProgress();
    ShowTrialReport();
    EndProgram("");
  }
  if (Run.LineCount > 0) {
    Run.SortStartMs = TimeOfDayMs();
    DeclareProgressTick(ShowSortProgress);
    Run.SortResult = RunSort(Run.LineCount, SortRecordSize, Run.WorkDirectory, ReadLinesToSort,
                             Run.SelectedLess, WriteSortedLines);
    Run.SortEndMs = TimeOfDayMs();
    switch (Run.SortResult) {
      case SortNoMemory: EndProgram("Not enough memory available");
      case SortIoError: EndProgram("I/O error occurred");
      case SortNoDisk: EndProgram("Not enough disk-space");
      case SortEmsError: EndProgram("EMS error");
      default: break;
    }
  } else {
    // No lines: nothing to sort, and an empty output all the same, wherever it goes.
    WriteNoLines();
  }
  // Only a sort that succeeded puts its output in the named file's place.
  if (ReplacementPending()) {
    CommitReplacement();
    if (CombinedIoResult() != 0) EndProgram("Unable to write output-file");
  }
  if (!Run.OutputNamed) CopyToStdout();
  else if (Run.OutputStaged) CopyToNamedOutput();
  EraseProgress();
  ShowStatistics();
  EndProgram("");
}
