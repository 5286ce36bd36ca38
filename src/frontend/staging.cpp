// The three staging passes. Every step that can fail is tested through
// CombinedIoResult and ends the run through EndProgram with the pass's message.
#include "frontend/staging.h"

#include "dossupport/criterr.h"
#include "frontend/driver.h"
#include "frontend/sortrecord.h"
#include "platform/dosfiles.h"
#include "platform/ownfiles.h"

namespace {

TextStream StagingFile;  // the named file of the pass
TextStream StdStream;    // standard input or output, with a buffer of its own
// Standard input and output keep a buffer apart from the shared one (both are open
// beside a staging file); a large one saves system calls.
uint8_t StdBuffer[TextBufferSize];

void BindStandard() {
  BindText(StdStream, ShortString{});
  SetTextBuffer(StdStream, StdBuffer, TextBufferSize);
}

// Binds `t` to `name`, discards a stale result and gives it the shared buffer.
void BindWithTextBuffer(TextStream& t, const ShortString& name) {
  BindText(t, name);
  CombinedIoResult();
  SetTextBuffer(t, TextBuffer, TextBufferSize);
}

}  // namespace

void StageStdin() {
  constexpr std::string_view failed = "Unable to create temp file (stdin)";
  BindWithTextBuffer(StagingFile, MakeShort(StagedInputName));
  CreateTextReplacement(StagingFile, FileOwner::Program);
  if (CombinedIoResult() != 0) EndProgram(failed);
  BindStandard();
  OpenTextRead(StdStream);
  while (!TextEof(StdStream)) {
    ReadTextLine(StdStream, LineBuffer);
    WriteText(StagingFile, LineBuffer.Chars, LineBuffer.Length);
    WriteTextLineEnd(StagingFile);
    if (CombinedIoResult() != 0) EndProgram(failed);
    ++LineCount;
  }
  CloseText(StagingFile);
  if (CombinedIoResult() != 0) EndProgram(failed);
}

void PublishStagedInput() {
  CommitReplacement();
  if (CombinedIoResult() != 0) EndProgram("Unable to create temp file (stdin)");
}

void TakeTurnInDirectory() {
  LockCurrentDirectory();
  // What a killed run (or anyone) left under the staging names must never reach the
  // output; a staging name that the command line itself names is the user's file.
  const ShortString staged[] = {MakeShort(StagedInputName), MakeShort(StagedOutputName)};
  for (const ShortString& name : staged) {
    bool named = (InputNamed && SameFile(InputName, name)) || (OutputNamed && SameFile(OutputName, name));
    if (!named) DeleteIfExists(name);
  }
}

void CountInputLines() {
  BindWithTextBuffer(StagingFile, InputName);
  OpenTextRead(StagingFile);
  if (CombinedIoResult() != 0) EndProgram("Unable to open input-file !");
  while (!TextEof(StagingFile)) {
    ReadTextLine(StagingFile, LineBuffer);
    if (CombinedIoResult() != 0) EndProgram("Read error on input-file");
    ++LineCount;
  }
  CloseText(StagingFile);
  CombinedIoResult();
}

void CopyToStdout() {
  constexpr std::string_view failed = "Unable to read temp file (stdout)";
  BindWithTextBuffer(StagingFile, MakeShort(StagedOutputName));
  OpenTextRead(StagingFile);
  if (CombinedIoResult() != 0) EndProgram(failed);
  // The sorted lines are in hand: the staging files go, and the next run that shares
  // the directory may start while this one still writes to a reader that may be it.
  DeleteIfExists(MakeShort(StagedInputName));
  DeleteIfExists(MakeShort(StagedOutputName));
  UnlockCurrentDirectory();
  BindStandard();
  CreateTextWrite(StdStream);
  while (!TextEof(StagingFile)) {
    ReadTextLine(StagingFile, LineBuffer);
    if (CombinedIoResult() != 0) EndProgram(failed);
    WriteText(StdStream, LineBuffer.Chars, LineBuffer.Length);
    WriteTextLineEnd(StdStream);
  }
  // Standard output holds lines back in its buffer, so a failure can first show on the
  // closing Ctrl-Z or the close itself; it is reported like any failed write, never as
  // a finished run.
  WriteTextChar(StdStream, '\x1A');
  CloseText(StdStream);
  if (CombinedIoResult() != 0) EndProgram(failed);
  CloseText(StagingFile);
  CombinedIoResult();
}
