// The main sequence: the road of an invocation, from the banner and the command line
// through staging, the sort and the copy to standard output to the statistics and the
// end.
#include "frontend/driver.h"

#include "dossupport/criterr.h"
#include "dossupport/handles.h"
#include "dossupport/textfmt.h"
#include "frontend/cmdline.h"
#include "frontend/errorstream.h"
#include "frontend/invocation.h"
#include "frontend/limits.h"
#include "frontend/messages.h"
#include "frontend/progress.h"
#include "frontend/reports.h"
#include "frontend/sortpasses.h"
#include "frontend/sortrecord.h"
#include "frontend/staging.h"
#include "frontend/version.h"
#include "platform/dosfiles.h"
#include "platform/limits.h"
#include "platform/ownfiles.h"
#include "platform/process.h"
#include "sortengine/sortapi.h"

namespace {

// A framed line of the banner: 58 columns of text between two 10-character frames.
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

// The settings the environment gives, as --help lists them after the usage text: each
// variable's name, then its text in a column of its own.
void WriteEnvironmentText(TextStream& t) {
  auto line = [&t](std::string_view name, const ShortString& text) {
    ShortString s = MakeShort(name);
    AppendShort(s, FillString(' ', static_cast<uint8_t>(EnvironmentNameWidth - name.size())).View());
    AppendShort(s, text.View());
    WriteTextString(t, s.View());
    WriteTextLineEnd(t);
  };
  WriteTextLineEnd(t);
  WriteTextString(t, Msg::EnvironmentHeading);
  WriteTextLineEnd(t);
  line("VEKHEAP", FillMessage(Msg::HeapSetting, {LongToStr(MinHeapBytes).View(), LongToStr(MaxHeapBytes).View(),
                                                 LongToStr(DefaultHeapBytes).View()}));
  line("VEKEMS", FillMessage(Msg::EmsSetting, {LongToStr(EmmDefaultPages).View()}));
  line("VEKTMP", MakeShort(Msg::WorkFileSetting));
  line("VEKEOL", MakeShort(Msg::LineEndSetting));
  line("VEKPROGRESS", MakeShort(Msg::ProgressSetting));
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
    WriteTextString(out, Msg::ManualPointer);
  } else {
    WriteTextString(out, VersionAndLicence);
  }
  WriteTextLineEnd(out);
  CloseText(out);
  Halt(CombinedIoResult() == 0 ? ExitDone : ExitError);
}

}  // namespace

void ResetFrontEndState() {
  Invocation = InvocationState{};
  Invocation.SelectedLess = LessExact;
  ResetCommandLine();
}

void InitFrontEnd() {
  ResetFrontEndState();
  if (!OpenErrorStream()) {
    TextStream out;
    BindText(out, ShortString{});
    CreateTextWrite(out);
    WriteTextString(out, Msg::ErrorStreamFailed);
    WriteTextLineEnd(out);
    CloseText(out);
    Halt(ExitError);
  }
  StartProgress();
}

void ShowBanner() {
  WriteEdge('\xD5', '\xB8');
  WriteFramedLine(Msg::BannerTitle);
  WriteFramedLine(Msg::BannerNotice);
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
  PrepareRecordCodec(CommandLine.Keys, CommandLine.ColumnMap);
  // A name is never cut to fit: cut, it could name another file.
  if (Invocation.InputNameTooLong) EndProgram(Msg::CannotOpenInput);
  if (Invocation.OutputNameTooLong) EndProgram(Msg::CannotOpenOutput);
  // The program's own files (staging and work files) must never take the place of the
  // files it reads and writes, whatever those are called.
  if (Invocation.InputNamed) ProtectFile(Invocation.InputName);
  if (Invocation.OutputNamed) ProtectFile(Invocation.OutputName);
  Invocation.OutputStaged = !Invocation.OutputNamed || KindOfName(Invocation.OutputName) == NameKind::Special;
  // The sort's memory, set before the count: the count tallies the records' bytes run
  // by run as the sort will make them, and the trial plans with the memory the sort
  // would have (its figures are the sort's).
  Engine.SortMemoryCap = LargestFreeBlock() - MemoryLeftToFrontEnd;
  // What is read from a pipe or a device is read before the invocation waits for its turn:
  // the program writing it may be one that shares this directory.
  Invocation.SourceName = Invocation.InputName;
  if (!Invocation.InputNamed) StageStdin();
  else if (KindOfName(Invocation.InputName) == NameKind::Special) StageNamedInput();
  TakeFileTurnsOfRun();
  if (Invocation.InputNamed && Invocation.SourceName == Invocation.InputName) CountInputLines();
  // Sorted onto itself, a line cut at 255 characters would lose the rest for good.
  if (Invocation.Tally.Cut && SortsInPlace()) EndProgram(Msg::LineTooLongInPlace);
  if (Invocation.TrialOnly) {
    EraseProgress();
    ShowTrialReport();
    EndProgram("");
  }
  if (Invocation.LineCount > 0) {
    Invocation.SortStartMs = TimeOfDayMs();
    DeclareProgressTick(ShowSortProgress);
    Invocation.SortResult = RunSort(Invocation.LineCount, SortRecordSize, Invocation.WorkDirectory, ReadLinesToSort,
                             Invocation.SelectedLess, WriteSortedLines);
    Invocation.SortEndMs = TimeOfDayMs();
    switch (Invocation.SortResult) {
      case SortNoMemory: EndProgram(Msg::NotEnoughMemory);
      case SortIoError: EndProgram(Msg::IoErrorOccurred);
      case SortNoDisk: EndProgram(Msg::NotEnoughDisk);
      case SortEmsError: EndProgram(Msg::EmsError);
      default: break;
    }
  } else {
    // No lines: nothing to sort, and an empty output all the same, wherever it goes.
    WriteNoLines();
  }
  // Only a sort that succeeded puts its output in the named file's place.
  if (ReplacementPending()) {
    CommitReplacement();
    if (CombinedIoResult() != 0) EndProgram(Msg::CannotFinishOutput);
  }
  if (!Invocation.OutputNamed) CopyToStdout();
  else if (Invocation.OutputStaged) CopyToNamedOutput();
  EraseProgress();
  ShowStatistics();
  EndProgram("");
}
