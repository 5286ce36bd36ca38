// The two reports on the error stream: the trial report of /I, which prints the
// planner's figures for the counted lines, and the statistics that end every run.
#include "frontend/reports.h"

#include "dossupport/textfmt.h"
#include "frontend/limits.h"
#include "frontend/runstate.h"
#include "frontend/sortrecord.h"
#include "platform/dosfiles.h"
#include "sortengine/sortapi.h"

namespace {


void WriteLine(std::string_view label, std::string_view value) {
  WriteTextString(Run.ErrorStream, label);
  WriteTextString(Run.ErrorStream, value);
  WriteTextLineEnd(Run.ErrorStream);
}

void WriteFigure(std::string_view label, int64_t value) {
  WriteLine(label, PadLeft(LongToStr(value), FigureWidth).View());
}

// A name as a report shows it: upper-cased as the command line takes names, and a
// staging file's name standing for redirection.
ShortString ShownName(const ShortString& name, std::string_view staged, std::string_view shown) {
  ShortString upper = UpCaseName(name);
  return upper == staged ? MakeShort(shown, MaxFileNameLength) : upper;
}

}  // namespace

void ShowTrialReport() {
  SortPlan plan;
  Run.SortResult = PlanSort(Run.LineCount, SortRecordSize, plan);
  ShortString input = ShownName(Run.InputName, StagedInputName, "<Redirected");
  WriteLine("", "");
  WriteLine("Information on sort for file : ", input.View());
  WriteLine("", "");
  WriteFigure("EMS         needed in 16K-pages : ", plan.EmsPagesNeeded);
  WriteFigure("Diskspace   needed in bytes     : ", plan.DiskBytesNeeded);
  WriteFigure("Filehandles needed (max)        : ", plan.HandlesNeeded);
  WriteFigure("Max num. of records in mem.     : ", plan.MaxRecordsInMemory);
  WriteFigure("Bytes used for input  buffers   : ", plan.InputBufferBytes);
  WriteFigure("Bytes used for output buffers   : ", plan.OutputBufferBytes);
  WriteLine("Incore sort                     :        ", plan.InCore ? "Yes" : " No");
  WriteLine("Sort result                     : ", Run.SortResult == 0 ? "   Success" : "Out of Mem");
}

void ShowStatistics() {
  if (Run.SortEndMs < Run.SortStartMs) Run.SortEndMs += MsPerDay;
  ShortString input = ShownName(Run.InputName, StagedInputName, "<Redirected");
  ShortString output = ShownName(Run.OutputName, StagedOutputName, ">Redirected");
  WriteLine("", "");
  WriteLine("Input  filename         : ", FileNamePart(input).View());
  WriteLine("Input  filesize         : ", LongToStr(Run.InputSize).View());
  WriteLine("", "");
  WriteLine("Memory available to sort: ", LongToStr(LargestFreeBlock()).View());
  WriteLine("Number of records sorted: ", LongToStr(Run.LineCount).View());
  WriteLine("", "");
  WriteLine("Output filename         : ", FileNamePart(output).View());
  WriteLine("Sort elapsed time       : ",
            FormatTime(MakeShort("hh:mm:ss"), (Run.SortEndMs - Run.SortStartMs) / 1000).View());
}
