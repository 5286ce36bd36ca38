// The invocation's state, its two ways out with the usage text and the notes, and the
// two steps on the staging files.
#include "frontend/invocation.h"

#include "dossupport/criterr.h"
#include "frontend/errorstream.h"
#include "frontend/messages.h"
#include "frontend/progress.h"
#include "platform/dosnames.h"
#include "platform/ownfiles.h"
#include "platform/process.h"

InvocationState Invocation;

namespace {

// Binds a file to `name`, lets `step` act on it and answers whether it did without error.
template <class Step>
bool StagingStep(const ShortString& name, Step step) {
  DosFile f;
  DiscardIoResult();
  BindFile(f, MakeShort(name.View(), MaxFileNameLength));
  step(f);
  return CombinedIoResult() == 0;
}

// The notes of the invocation, on a terminal only: a redirected error stream stays as
// it was.
void WriteNotes() {
  if (!ErrorStreamIsTerminal()) return;
  for (uint8_t i = 0; i < Invocation.SwitchNoteCount && i < MaxSwitchNotes; ++i) {
    const ShortString& typed = Invocation.SwitchNotes[i];
    WriteErrorName(FillMessage(Msg::WorkSwitchNote, {typed.View(), FromRootAsFileName(typed).View()}));
    WriteTextLineEnd(ErrorStream);
  }
  if (Invocation.ArgumentRefused) WriteErrorLine(Msg::UsagePointer);
  // Read as DOS text, Unix text is one long line: the whole file, cut at 255.
  if (Invocation.Tally.SawLf && !Invocation.Tally.SawCr) WriteErrorLine(Msg::UnixTextNote);
}

// What both ways out do first. The output is in place, or the invocation failed before
// it touched it: the files' turns go before anything is written that another invocation
// waiting for them might have to read.
void LeaveFiles() {
  GiveBackFileTurns();
  EraseProgress();
  DeleteStagedFiles(true);
  // What failed is told by the message: a failure still pending must not stop it.
  DiscardIoResult();
}

}  // namespace

bool SortsInPlace() {
  return Invocation.InputNamed && Invocation.OutputNamed && Invocation.SourceName == Invocation.InputName &&
         SameFile(Invocation.InputName, Invocation.OutputName);
}

ShortString FillMessage(std::string_view text, std::initializer_list<std::string_view> parts) {
  ShortString filled;
  const std::string_view* part = parts.begin();
  for (size_t hash = text.find('#'); hash != std::string_view::npos && part != parts.end(); hash = text.find('#')) {
    AppendShort(filled, text.substr(0, hash));
    AppendShort(filled, *part++);
    text.remove_prefix(hash + 1);
  }
  AppendShort(filled, text);
  return filled;
}

void WriteUsageText(TextStream& t) {
  for (std::string_view line : Msg::UsageLines) {
    WriteTextString(t, line);
    WriteTextLineEnd(t);
  }
}

bool DeleteIfExists(const ShortString& name) {
  return StagingStep(name, [](DosFile& f) { EraseFile(f, FileOwner::Program); });
}

void DeleteStagedFiles(bool output) {
  // The staged input is the file the sort reads when it is no name of the command line's.
  if (Invocation.SourceName != Invocation.InputName && !Invocation.SourceName.Empty()) {
    DeleteIfExists(Invocation.SourceName);
    Invocation.SourceName = Invocation.InputName;
  }
  if (output && !Invocation.StagedOutput.Empty()) {
    DeleteIfExists(Invocation.StagedOutput);
    Invocation.StagedOutput = ShortString{};
  }
}

void EndProgram(std::string_view message) {
  LeaveFiles();
  uint8_t code = ExitDone;
  if (!message.empty()) {
    WriteTextChar(ErrorStream, '\x07');
    WriteErrorLine(message);
    code = ExitError;
  }
  WriteNotes();
  Halt(code);
}

void EndWithUsage() {
  LeaveFiles();
  WriteUsageText(ErrorStream);
  WriteNotes();
  Halt(ExitUsage);
}
