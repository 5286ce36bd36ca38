// The staging passes. Every step that can fail is tested through CombinedIoResult and
// ends the run through EndProgram with the pass's message.
#include "frontend/staging.h"

#include "dossupport/criterr.h"
#include "frontend/driver.h"
#include "frontend/sortrecord.h"
#include "platform/dosfiles.h"
#include "platform/ownfiles.h"
#include "sortengine/workfiles.h"

namespace {

constexpr std::string_view StageFailed = "Unable to create temp file (stdin)";

TextStream StagingFile;  // the named file of the pass
TextStream StdStream;    // standard input or output, or a named pipe; a buffer of its own
// Standard input and output keep a buffer apart from the shared one (both are open
// beside a staging file); a large one saves system calls.
uint8_t StdBuffer[TextBufferSize];

void BindStandard(const ShortString& name) {
  BindText(StdStream, name);
  SetTextBuffer(StdStream, StdBuffer, TextBufferSize);
}

// Binds `t` to `name`, discards a stale result and gives it the shared buffer.
void BindWithTextBuffer(TextStream& t, const ShortString& name) {
  BindText(t, name);
  CombinedIoResult();
  SetTextBuffer(t, TextBuffer, TextBufferSize);
}

// A private copy beside the staged input's name, which becomes the file the input
// callback reads.
void CreateStagedCopy() {
  BindWithTextBuffer(StagingFile, MakeShort(StagedInputName));
  CreateTextPrivate(StagingFile, SourceName);
  if (CombinedIoResult() != 0) EndProgram(StageFailed);
}

// The lines of open stream `from` into the staged copy, counted. `readFailed` is the
// message for a failed read; with none, a failed read counts as a failed copy.
void CopyLinesToStage(TextStream& from, std::string_view readFailed) {
  while (!TextEof(from)) {
    ReadTextLine(from, LineBuffer);
    if (!readFailed.empty() && CombinedIoResult() != 0) EndProgram(readFailed);
    WriteText(StagingFile, LineBuffer.Chars, LineBuffer.Length);
    WriteTextLineEnd(StagingFile);
    if (CombinedIoResult() != 0) EndProgram(StageFailed);
    ++LineCount;
  }
  if (!readFailed.empty() && CombinedIoResult() != 0) EndProgram(readFailed);
  CloseText(StagingFile);
  if (CombinedIoResult() != 0) EndProgram(StageFailed);
}

// The host directory the work files go to, from the prefix (which may name one).
bool WorkDirectory(char* dir, unsigned capacity) {
  ShortString first = MakeShort(WorkFilePrefix.View(), MaxPrefixLength);
  AppendShort(first, "1");
  return HostDirectoryOf(first, dir, capacity);
}

// Copies VEK$$$$$.OUT to StdStream, which `open` opens once the locks are given back;
// every failure ends the run with `failed`.
void CopyStaged(void (*open)(), std::string_view openFailed, std::string_view failed) {
  BindWithTextBuffer(StagingFile, MakeShort(StagedOutputName));
  OpenTextRead(StagingFile, FileOwner::Program);
  if (CombinedIoResult() != 0) EndProgram(failed);
  // The sorted lines are in hand: the staging files go, and the next run that shares
  // the directory may start while this one still writes to a reader that may be it.
  DeleteIfExists(MakeShort(StagedInputName));
  DeleteIfExists(MakeShort(StagedOutputName));
  UnlockDirectories();
  open();
  if (CombinedIoResult() != 0) EndProgram(openFailed);
  while (!TextEof(StagingFile)) {
    ReadTextLine(StagingFile, LineBuffer);
    if (CombinedIoResult() != 0) EndProgram(failed);
    WriteText(StdStream, LineBuffer.Chars, LineBuffer.Length);
    WriteTextLineEnd(StdStream);
  }
  // The output holds lines back in its buffer, so a failure can first show on the
  // closing Ctrl-Z or the close itself; it is reported like any failed write, never as
  // a finished run.
  WriteTextChar(StdStream, '\x1A');
  CloseText(StdStream);
  if (CombinedIoResult() != 0) EndProgram(failed);
  CloseText(StagingFile);
  CombinedIoResult();
}

}  // namespace

void StageStdin() {
  CreateStagedCopy();
  BindStandard(ShortString{});
  OpenTextRead(StdStream);
  // A failed read leaves its result pending, the write does nothing, and the test
  // after it reports both.
  CopyLinesToStage(StdStream, "");
}

void StageNamedInput() {
  BindStandard(InputName);
  OpenTextRead(StdStream, FileOwner::Caller, true);
  if (CombinedIoResult() != 0) EndProgram("Unable to open input-file !");
  CreateStagedCopy();
  CopyLinesToStage(StdStream, "Read error on input-file");
  CloseText(StdStream);
  CombinedIoResult();
}

void PublishStagedInput() {
  // Under the staging name the copy is what other runs and the user expect to see; a
  // name that is the user's (the named output) or another user's keeps it private.
  DosFile f;
  BindFile(f, SourceName);
  CombinedIoResult();
  RenameFile(f, MakeShort(StagedInputName), FileOwner::Program);
  if (CombinedIoResult() == 0) SourceName = MakeShort(StagedInputName);
}

void TakeTurnInDirectory() {
  char work[256];
  const char* dirs[2] = {"", work};
  int count = WorkDirectory(work, sizeof work) && work[0] != '\0' ? 2 : 1;
  LockDirectories(dirs, count);
  // What killed runs of this user left here goes first; then whatever stands under the
  // staging names (a killed run's, or anyone's) and is neither named on the command
  // line nor another user's: it must never reach the output.
  RemoveStaleFilesBeside(MakeShort(StagedInputName));
  if (count == 2) RemoveStaleFilesBeside(MakeShort(WorkFilePrefix.View(), MaxPrefixLength));
  DeleteIfExists(MakeShort(StagedInputName));
  DeleteIfExists(MakeShort(StagedOutputName));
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
  CopyStaged([] {
    BindStandard(ShortString{});
    CreateTextWrite(StdStream);
  }, failed, failed);
}

void CopyToNamedOutput() {
  CopyStaged([] {
    BindStandard(OutputName);
    CreateTextWrite(StdStream, FileOwner::Caller, true);
  }, "Unable to open output-file", "Unable to write output-file !");
}
