// The run state, EndProgram with its usage text, and the two steps on the staging files.
#include "frontend/runstate.h"

#include "dossupport/criterr.h"
#include "frontend/progress.h"
#include "platform/codepage.h"
#include "platform/dosnames.h"
#include "platform/ownfiles.h"
#include "platform/process.h"

RunState Run;

namespace {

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

// Binds a file to `name`, lets `step` act on it and answers whether it did without error.
template <class Step>
bool StagingStep(const ShortString& name, Step step) {
  DosFile f;
  DiscardIoResult();
  BindFile(f, MakeShort(name.View(), MaxFileNameLength));
  step(f);
  return CombinedIoResult() == 0;
}

// The notes of the run, on a terminal only: a redirected error stream stays as it was.
void WriteNotes() {
  if (!ErrorStreamIsTerminal()) return;
  for (uint8_t i = 0; i < Run.SwitchNoteCount && i < MaxSwitchNotes; ++i) {
    const ShortString& typed = Run.SwitchNotes[i];
    ShortString note = MakeShort("VEK: '");
    AppendShort(note, typed.View());
    AppendShort(note, "' was taken as the work-file switch /T; write ");
    AppendShort(note, FromRootAsFileName(typed).View());
    AppendShort(note, " for a file");
    WriteErrorName(note);
    WriteTextLineEnd(Run.ErrorStream);
  }
  if (Run.ArgumentRefused) WriteErrorLine("VEK: vek --help shows the usage");
  // Read as DOS text, Unix text is one long line: the whole file, cut at 255.
  if (Run.Tally.SawLf && !Run.Tally.SawCr) WriteErrorLine("VEK: the input has no CR line ends; for Unix text set VEKEOL=LF");
}

}  // namespace

bool SortsInPlace() {
  return Run.InputNamed && Run.OutputNamed && Run.SourceName == Run.InputName && SameFile(Run.InputName, Run.OutputName);
}

void WriteErrorLine(std::string_view text) {
  WriteTextString(Run.ErrorStream, text);
  WriteTextLineEnd(Run.ErrorStream);
}

bool ShownAsTyped(const ShortString& name) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(name.Chars);
  bool beyondAscii = false;
  for (uint8_t i = 0; i < name.Length; ++i) beyondAscii = beyondAscii || bytes[i] >= 0x80;
  return beyondAscii && ShowsHostNames(Run.ErrorStream) && Utf8PrefixLength(bytes, name.Length) == name.Length;
}

void WriteErrorName(const ShortString& name) {
  if (ShownAsTyped(name)) WriteTextAsIs(Run.ErrorStream, name.Chars, name.Length);
  else WriteTextString(Run.ErrorStream, name.View());
}

void WriteUsageText(TextStream& t) {
  for (std::string_view line : UsageText) {
    WriteTextString(t, line);
    WriteTextLineEnd(t);
  }
}

bool DeleteIfExists(const ShortString& name) {
  return StagingStep(name, [](DosFile& f) { EraseFile(f, FileOwner::Program); });
}

bool RenameIfExists(const ShortString& oldName, const ShortString& newName) {
  ShortString to = MakeShort(newName.View(), MaxFileNameLength);
  return StagingStep(oldName, [&to](DosFile& f) { RenameFile(f, to, FileOwner::Program); });
}

void EndProgram(std::string_view message) {
  // The output is in place, or the run failed before it touched it: the files' turns go
  // before anything is written that a run waiting for them might have to read.
  GiveBackFileTurns();
  EraseProgress();
  // Files of the staging names are this run's, or left over, only while the run holds
  // the directory's lock; while another run holds it they are that run's.
  ShortString staged[] = {MakeShort(StagedInputName)};
  if (HoldsDirectoryLock() || TryLockDirectories(staged, 1)) {
    DeleteIfExists(MakeShort(StagedInputName));
    DeleteIfExists(MakeShort(StagedOutputName));
  }
  uint8_t code = ExitDone;
  if (message == "?") {
    WriteUsageText(Run.ErrorStream);
    code = ExitUsage;
  } else if (!message.empty()) {
    WriteTextChar(Run.ErrorStream, '\x07');
    WriteErrorLine(message);
    code = ExitError;
  }
  WriteNotes();
  Halt(code);
}
