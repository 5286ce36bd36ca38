// The two reports on the error stream: the trial report of /I, which prints the
// planner's figures for the counted lines, and the statistics that end every invocation
// that succeeds.
#include "frontend/reports.h"

#include "dossupport/textfmt.h"
#include "frontend/errorstream.h"
#include "frontend/invocation.h"
#include "frontend/limits.h"
#include "platform/codepage.h"
#include "platform/dosfiles.h"
#include "sortengine/sortapi.h"

namespace {


void WriteLine(std::string_view label, std::string_view value) {
  WriteTextString(ErrorStream, label);
  WriteTextString(ErrorStream, value);
  WriteTextLineEnd(ErrorStream);
}

void WriteFigure(std::string_view label, int64_t value) {
  WriteLine(label, PadLeft(LongToStr(value), FigureWidth).View());
}

// A line whose value is a name: written as the error stream shows names.
void WriteNameLine(std::string_view label, const ShortString& name) {
  WriteTextString(ErrorStream, label);
  WriteErrorName(name);
  WriteTextLineEnd(ErrorStream);
}

// A name as a report shows it: upper-cased as the command line takes names, and a
// staging file's name standing for redirection. A name that the terminal shows as it
// is (UTF-8 beyond ASCII, ShownAsTyped) keeps its case too: with only its ASCII
// letters upper-cased it would be neither its own spelling nor an upper-case one.
ShortString ShownName(const ShortString& name, std::string_view staged, std::string_view shown) {
  if (ShownAsTyped(name)) return name;
  ShortString upper = UpCaseName(name);
  return upper == staged ? MakeShort(shown, MaxFileNameLength) : upper;
}

// The file-name part of a name as the statistics show it, by the same rule: the part
// of a name shown as it is is shown as it is when it holds characters beyond ASCII
// (cut to its length, it ends on a whole character), else upper-cased.
ShortString ShownNamePart(const ShortString& name, std::string_view staged, std::string_view shown) {
  ShortString upper = UpCaseName(name);
  if (upper == staged) return MakeShort(shown, MaxFileNameLength);
  if (!ShownAsTyped(name)) return FileNamePart(upper);
  ShortString part = FileNamePart(name);
  CutShort(part, static_cast<uint8_t>(Utf8PrefixLength(reinterpret_cast<const uint8_t*>(part.Chars), part.Length)));
  return ShownAsTyped(part) ? part : UpCaseName(part);
}

}  // namespace

void ShowTrialReport() {
  SortPlan plan;
  Invocation.SortResult = PlanSort(Invocation.LineCount, SortRecordSize, plan);
  ShortString input = ShownName(Invocation.InputName, StagedInputName, "<Redirected");
  WriteLine("", "");
  WriteNameLine("Information on sort for file : ", input);
  WriteLine("", "");
  WriteFigure("EMS         needed in 16K-pages : ", plan.EmsPagesNeeded);
  WriteFigure("Diskspace   needed in bytes     : ", plan.DiskBytesNeeded);
  WriteFigure("Filehandles needed (max)        : ", plan.HandlesNeeded);
  WriteFigure("Max num. of records in mem.     : ", plan.MaxRecordsInMemory);
  WriteFigure("Bytes used for input  buffers   : ", plan.InputBufferBytes);
  WriteFigure("Bytes used for output buffers   : ", plan.OutputBufferBytes);
  WriteLine("Incore sort                     :        ", plan.InCore ? "Yes" : " No");
  WriteLine("Sort result                     : ", Invocation.SortResult == 0 ? "   Success" : "Out of Mem");
}

void ShowStatistics() {
  if (Invocation.SortEndMs < Invocation.SortStartMs) Invocation.SortEndMs += MsPerDay;
  WriteLine("", "");
  WriteNameLine("Input  filename         : ", ShownNamePart(Invocation.InputName, StagedInputName, "<Redirected"));
  WriteLine("Input  filesize         : ", LongToStr(Invocation.InputSize).View());
  WriteLine("", "");
  WriteLine("Memory available to sort: ", LongToStr(LargestFreeBlock()).View());
  WriteLine("Number of records sorted: ", LongToStr(Invocation.LineCount).View());
  WriteLine("", "");
  WriteNameLine("Output filename         : ", ShownNamePart(Invocation.OutputName, StagedOutputName, ">Redirected"));
  WriteLine("Sort elapsed time       : ",
            FormatTime(MakeShort("hh:mm:ss"), (Invocation.SortEndMs - Invocation.SortStartMs) / 1000).View());
}
