// The status line: when it may show, when it is due, what it says, and its erasure.
#include "frontend/progress.h"

#include "dossupport/handles.h"
#include "dossupport/textfmt.h"
#include "frontend/errorstream.h"
#include "frontend/limits.h"
#include "platform/process.h"
#include "sortengine/sortapi.h"

namespace {

struct ProgressState {
  bool Enabled;        // the error stream is a terminal and VEKPROGRESS is not 0
  int32_t StartMs;     // time of day when the invocation started
  int32_t LastMs;      // ... when the line was last written (-1: never)
  uint8_t Shown;       // characters of the line on the terminal now (0: none)
};
ProgressState Progress = {};

// Milliseconds since the invocation started, across midnight.
int32_t Elapsed() {
  int32_t ms = TimeOfDayMs() - Progress.StartMs;
  return ms < 0 ? ms + MsPerDay : ms;
}

void Append(ShortString& line, int64_t value) { AppendShort(line, LongToStr(value).View()); }

}  // namespace

void StartProgress() {
  ShortString setting = GetEnvVar("VEKPROGRESS");
  Progress = ProgressState{ErrorStreamIsTerminal() && !(setting == "0"), TimeOfDayMs(), -1, 0};
}

void ShowProgress(std::string_view what, int64_t done, int64_t total) {
  if (!Progress.Enabled) return;
  int32_t now = Elapsed();
  if (now < ProgressDelayMs) return;
  if (Progress.LastMs >= 0 && now - Progress.LastMs < ProgressIntervalMs) return;
  Progress.LastMs = now;
  ShortString line = MakeShort("\rvek: ");
  AppendShort(line, what);
  AppendShort(line, ", ");
  Append(line, done);
  AppendShort(line, " records");
  if (total > 0) {
    AppendShort(line, ", ");
    Append(line, done >= total ? 100 : done * 100 / total);
    AppendShort(line, "%");
  }
  // The line may be shorter than the one it rewrites: blanks cover the rest.
  uint8_t length = static_cast<uint8_t>(line.Length - 1);
  for (uint8_t i = length; i < Progress.Shown; ++i) AppendShort(line, " ");
  // While it is written, an interruption blanks out the wider of the two.
  SetStatusLineShown(length > Progress.Shown ? length : Progress.Shown);
  WriteTextString(ErrorStream, line.View());
  Progress.Shown = length;
  SetStatusLineShown(length);
}

void ShowSortProgress() {
  if (!Progress.Enabled) return;
  SortProgress p = SortProgressNow();
  ShortString what;
  switch (p.Phase) {
    case SortCollecting: what = MakeShort("sorting run "); break;
    case SortMerging: what = MakeShort("merging pass "); break;
    case SortDelivering: ShowProgress("writing", p.Done, p.Total); return;
    default: return;
  }
  AppendShort(what, LongToStr(p.Step).View());
  AppendShort(what, " of ");
  AppendShort(what, LongToStr(p.Steps).View());
  ShowProgress(what.View(), p.Done, p.Total);
}

void EraseProgress() {
  if (Progress.Shown == 0) return;
  ShortString blank = MakeShort("\r");
  for (uint8_t i = 0; i < Progress.Shown; ++i) AppendShort(blank, " ");
  AppendShort(blank, "\r");
  WriteTextString(ErrorStream, blank.View());
  Progress.Shown = 0;
  SetStatusLineShown(0);
}
