// The reading and the writing pass of the sort. Both end the invocation through
// EndProgram with the pass's message when a step on their file fails, except where the
// sort itself has failed: RunSort then answers why.
#include "frontend/sortpasses.h"

#include "dossupport/criterr.h"
#include "dossupport/handles.h"
#include "frontend/invocation.h"
#include "frontend/messages.h"
#include "frontend/progress.h"
#include "frontend/sortrecord.h"
#include "frontend/textpass.h"
#include "platform/dosfiles.h"
#include "sortengine/sortapi.h"

namespace {

// The record first, on a cache line's boundary: the codec and the engine copy it whole,
// a record a line.
struct SortPassState {
  alignas(64) uint8_t RecordBuffer[SortRecordSize];  // the record handed to PutRecord,
                                                     // filled by GetRecord
  TextStream DataStream;  // the input file, later the output file; never both open
};
SortPassState Passes;

// Ends the invocation unless the input stream's file is the one the count saw, as it
// saw it.
void ExpectSourceAsCounted() {
  FileStamp now;
  TextStream& t = Passes.DataStream;
  if (!StampOfHandle(t.Handle, t.Name, now) || CombinedIoResult() != 0 || now != Invocation.SourceStamp)
    EndProgram(Msg::InputReadError);
}

// A named file is written anew beside the old one, which it replaces only once the sort
// has succeeded: a failure on the way leaves the old file (the input itself, sorted onto
// itself) as it was; one written itself, where no file can be made beside it, is left
// empty. A device has nothing to replace; a staged output is the program's.
void OpenOutput(TextStream& t) {
  if (Invocation.OutputStaged) {
    CreateTextPrivate(t, Invocation.StagedOutput);
    return;
  }
  NameKind kind = KindOfName(Invocation.OutputName);
  if (kind == NameKind::NulDevice || kind == NameKind::Device) {
    CreateTextWrite(t);
    return;
  }
  CreateTextReplacement(t, SortsInPlace());
}

void OpenSortedOutput() {
  OpenPass(Passes.DataStream, Invocation.OutputStaged ? MakeShort(StagedOutputName) : Invocation.OutputName,
           OpenOutput, Msg::CannotOpenOutput);
}

// The end of the output after `written` lines: the Ctrl-Z says the text is complete,
// so a sort that failed on the way leaves a device it writes without it. (A file it
// writes itself, in a directory that takes no new file, is left empty by every way out
// before the commit, the Ctrl-Z or not.)
void FinishSortedOutput(int32_t written) {
  if (written == Invocation.LineCount) {
    WriteTextEnd(Passes.DataStream);
    if (CombinedIoResult() != 0) EndProgram(Msg::CannotFinishOutput);
  }
  CloseText(Passes.DataStream);
  // A sort that stopped short has failed and RunSort answers why: a critical error its
  // own steps left recorded must not pass for a failure of this file.
  if (written != Invocation.LineCount) {
    DiscardIoResult();
    return;
  }
  if (CombinedIoResult() != 0) EndProgram(Msg::CannotFinishOutput);
}

}  // namespace

void ReadLinesToSort() {
  FileOwner owner = Invocation.SourceName == Invocation.InputName ? FileOwner::Caller : FileOwner::Program;
  OpenPass(Passes.DataStream, Invocation.SourceName, [owner](TextStream& t) { OpenTextRead(t, owner); },
           Msg::CannotOpenInput);
  // The file counted, as it was counted, before a line is read and after the last:
  // another file under the name, or one changed since, would be sorted for the input.
  ExpectSourceAsCounted();
  int32_t lines = 0;
  bool sortFailed = false;  // the engine refused a record it was promised: it has failed
  ForEachLine(Passes.DataStream, Msg::InputReadError, [&lines, &sortFailed] {
    EncodeLine(TextPass.Line, Passes.RecordBuffer);
    if (!PutRecord(Passes.RecordBuffer)) {
      // Past the count the input has grown since it was counted; within it the sort
      // has failed (a work file, memory, EMS) and RunSort answers why, as it does when
      // the sort fails while the sorted lines are written.
      if (lines >= Invocation.LineCount) EndProgram(Msg::CannotStowRecords);
      sortFailed = true;
      return false;
    }
    if (++lines % ProgressEveryLines == 0) ShowSortProgress();
    return true;
  });
  // An input that lost lines since they were counted cannot be sorted whole.
  if (!sortFailed) {
    if (lines != Invocation.LineCount) EndProgram(Msg::InputReadError);
    ExpectSourceAsCounted();
  }
  Invocation.InputSize = Invocation.SourceStamp.Size;
  CloseText(Passes.DataStream);
  DiscardIoResult();
}

void WriteSortedLines() {
  OpenSortedOutput();
  // The record holds the line's characters as they stand, or it is decoded first.
  const bool asTheyStand = RecordsHoldLines();
  uint8_t* record = Passes.RecordBuffer;
  int32_t written = 0;
  while (GetRecord(record)) {
    if (asTheyStand) {
      WriteTextLine(Passes.DataStream, record, record[LengthOffset]);
    } else {
      DecodeRecord(record, TextPass.Line);
      WriteTextLine(Passes.DataStream, TextPass.Line.Chars, TextPass.Line.Length);
    }
    if (CombinedIoResult() != 0) EndProgram(Msg::CannotWriteOutput);
    if (++written % ProgressEveryLines == 0) ShowSortProgress();
  }
  FinishSortedOutput(written);
}

void WriteNoLines() {
  OpenSortedOutput();
  FinishSortedOutput(0);
}
