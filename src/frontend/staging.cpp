// The staging passes. Every step that can fail is tested through CombinedIoResult and
// ends the invocation through EndProgram with the pass's message.
#include "frontend/staging.h"

#include "dossupport/criterr.h"
#include "frontend/invocation.h"
#include "frontend/limits.h"
#include "frontend/messages.h"
#include "frontend/progress.h"
#include "frontend/textpass.h"
#include "platform/dosfiles.h"
#include "platform/ownfiles.h"
#include "sortengine/sortapi.h"

namespace {

struct StagingState {
  // Standard input and output keep a buffer apart from the shared one (both are open
  // beside a staging file); a large one saves system calls. On a cache line's boundary,
  // as the shared one.
  alignas(64) uint8_t StdBuffer[TextBufferSize];
  TextStream StagingFile;  // the named file of the pass
  TextStream StdStream;    // standard input or output, or a named pipe; a buffer of its own
};
StagingState Staging;

// The most lines the next step of a counting pass takes: up to the next progress
// report, and never across the end of a run of the sort, whose bytes are counted run
// by run.
uint32_t NextCountingStep() {
  uint32_t step = ProgressEveryLines - static_cast<uint32_t>(Invocation.LineCount % ProgressEveryLines);
  uint32_t toRunEnd = RecordsToRunEnd();
  return toRunEnd < step ? toRunEnd : step;
}

// Adds the `more` lines a step of a counting pass found to the line count, and the
// characters they brought (beyond `before`) to the sort's count of its records' bytes;
// a count that would pass MaxLineCount ends the invocation before anything is written
// (it cannot be the sort's record count).
void CountLines(uint32_t more, int64_t before) {
  if (more > static_cast<uint32_t>(MaxLineCount - Invocation.LineCount)) EndProgram(Msg::TooManyLines);
  Invocation.LineCount += static_cast<int32_t>(more);
  // A record's form on a work file is its line's characters.
  CountRecords(more, Invocation.Tally.Characters - before);
}

// Opens Staging.StdStream on `name` (empty: standard input or output) with its own buffer.
template <class Open>
void OpenStandard(const ShortString& name, Open open, std::string_view failed) {
  OpenPass(Staging.StdStream, name, open, failed, Staging.StdBuffer, TextBufferSize);
}

// The lines of open stream `from` into a private copy beside the staged input's name,
// counted; the copy becomes the file the input callback reads. `readFailed` is the
// message for a failed read; with none, a failed read counts as a failed copy.
void StageLinesOf(TextStream& from, std::string_view readFailed) {
  TextStream& copy = Staging.StagingFile;
  OpenPass(copy, MakeShort(StagedInputName), [](TextStream& t) { CreateTextPrivate(t, Invocation.SourceName); },
           Msg::CannotStageInput);
  StartRecordCount(SortRecordSize);
  while (!TextEof(from)) {
    bool failedReading = false;
    int64_t before = Invocation.Tally.Characters;
    uint32_t copied = CopyTextLines(from, copy, NextCountingStep(), failedReading, Invocation.Tally);
    if (CombinedIoResult() != 0) EndProgram(failedReading && !readFailed.empty() ? readFailed : Msg::CannotStageInput);
    CountLines(copied, before);
    if (Invocation.LineCount % ProgressEveryLines == 0) ShowProgress("reading", Invocation.LineCount, 0);
  }
  // The sort must read the copy as it was made: its stamp, with every line in it.
  FlushText(copy);
  bool stamped = CombinedIoResult() == 0 && StampOfHandle(copy.Handle, copy.Name, Invocation.SourceStamp);
  CloseText(copy);
  if (CombinedIoResult() != 0 || !stamped) EndProgram(Msg::CannotStageInput);
}

// The work files' directory and prefix together: what their names begin with.
ShortString WorkFileStem() {
  ShortString stem = Invocation.WorkDirectory;
  AppendShort(stem, MakeShort(Engine.WorkFilePrefix.View(), MaxPrefixLength).View());
  return stem;
}

// The name of the first work file: the directory and the prefix (which may name one
// too) and run number 1.
ShortString FirstWorkFile() {
  ShortString first = WorkFileStem();
  AppendShort(first, "1");
  return first;
}

// Copies the staged output to Staging.StdStream, which `open` opens on `name` once the
// file turns are given back; every failure but the open's ends the invocation with
// `failed`.
template <class Open>
void CopyStaged(const ShortString& name, Open open, std::string_view openFailed, std::string_view failed) {
  TextStream& staged = Staging.StagingFile;
  TextStream& out = Staging.StdStream;
  OpenPass(staged, Invocation.StagedOutput, [](TextStream& t) { OpenTextRead(t, FileOwner::Program); }, failed);
  // The sorted lines are in hand (open here): the staging files go, and an invocation
  // waiting for the turn of a file this one read may start while this one still writes
  // to a reader that may be it.
  DeleteStagedFiles(true);
  GiveBackFileTurns();
  OpenStandard(name, open, openFailed);
  // The staged output holds lines this invocation wrote, each ended as it ends them:
  // copied as they stand, they are what the sort wrote, a piece at a time.
  int32_t copied = 0;
  while (!TextEof(staged)) {
    int32_t before = copied;
    copied += static_cast<int32_t>(CopyTextPiece(staged, out));
    if (CombinedIoResult() != 0) EndProgram(failed);
    if (copied / ProgressEveryLines != before / ProgressEveryLines)
      ShowProgress("writing", copied, Invocation.LineCount);
  }
  // The output holds lines back in its buffer, so a failure can first show on the
  // closing Ctrl-Z (CR LF text) or the close itself; it is reported like any failed
  // write, never as a finished invocation.
  WriteTextEnd(out);
  CloseText(out);
  if (CombinedIoResult() != 0) EndProgram(failed);
  CloseText(staged);
  DiscardIoResult();
}

}  // namespace

void StageStdin() {
  OpenStandard(ShortString{}, [](TextStream& t) { OpenTextRead(t); }, Msg::CannotStageInput);
  StageLinesOf(Staging.StdStream, "");
}

void StageNamedInput() {
  OpenStandard(Invocation.InputName, [](TextStream& t) { OpenTextRead(t, FileOwner::Caller, true); },
               Msg::CannotOpenInput);
  StageLinesOf(Staging.StdStream, Msg::InputReadError);
  CloseText(Staging.StdStream);
  DiscardIoResult();
}

void TakeFileTurnsOfRun() {
  // The directories of the program's own files: the staging files' (the current one)
  // and the work files', when a work file can be made there under its whole name. What
  // killed invocations of this user left there goes first; a live invocation's files,
  // whose names no other shares, are not touched.
  ShortString own[2] = {MakeShort(StagedInputName), FirstWorkFile()};
  int count = WorkFilesFitIn(Invocation.WorkDirectory) ? 2 : 1;
  RemoveStaleFilesBeside(own, count);
  // Then the turns of the files themselves, whatever names and paths other invocations
  // reach them by: the named input read in place (shared with other readers), and the
  // named output the sort will replace (this invocation's alone; one turn when it is the
  // input).
  ShortString names[2];
  bool writing[2];
  int files = 0;
  if (Invocation.InputNamed && Invocation.SourceName == Invocation.InputName) {
    names[files] = Invocation.InputName;
    writing[files++] = false;
  }
  if (Invocation.OutputNamed && !Invocation.OutputStaged) {
    names[files] = Invocation.OutputName;
    writing[files++] = true;
  }
  TakeFileTurns(names, writing, files);
}

void CountInputLines() {
  OpenPass(Staging.StagingFile, Invocation.InputName, [](TextStream& t) { OpenTextRead(t); },
           Msg::CannotOpenInput);
  // What the count saw: the sort reads the same file, unchanged, or fails.
  TextStream& t = Staging.StagingFile;
  if (!StampOfHandle(t.Handle, t.Name, Invocation.SourceStamp) || CombinedIoResult() != 0)
    EndProgram(Msg::InputReadError);
  // The lines are only counted, never read out: the sort reads them again.
  StartRecordCount(SortRecordSize);
  while (!TextEof(Staging.StagingFile)) {
    int64_t before = Invocation.Tally.Characters;
    uint32_t skipped = SkipTextLines(Staging.StagingFile, NextCountingStep(), Invocation.Tally);
    if (CombinedIoResult() != 0) EndProgram(Msg::InputReadError);
    CountLines(skipped, before);
    if (Invocation.LineCount % ProgressEveryLines == 0)
      ShowProgress("reading and counting", Invocation.LineCount, 0);
  }
  CloseText(Staging.StagingFile);
  DiscardIoResult();
}

void CopyToStdout() {
  CopyStaged(ShortString{}, [](TextStream& t) { CreateTextWrite(t); }, Msg::CannotCopyToStdout,
             Msg::CannotCopyToStdout);
}

void CopyToNamedOutput() {
  CopyStaged(Invocation.OutputName, [](TextStream& t) { CreateTextWrite(t, FileOwner::Caller, true); },
             Msg::CannotOpenOutput, Msg::CannotWriteOutput);
}
