// What the front end's passes over text files share: the one stream buffer of the named
// files, the current line, the opening of a file that ends the run with the pass's
// message when it fails, and the loop over a file's lines.
#pragma once
#include <cstdint>
#include <string_view>

#include "dossupport/criterr.h"
#include "frontend/limits.h"
#include "frontend/runstate.h"
#include "platform/dosfiles.h"

// The stream buffer of the named files (TextBufferSize bytes): every named text file
// the front end opens has it; two are never open at once.
extern uint8_t TextBuffer[TextBufferSize];
extern ShortString LineBuffer;  // the current line

// Binds `t` to `name`, discards a stale result, gives it `buffer`, lets `open` open it
// (`open(t)`), and ends the run with `failed` when that did not succeed.
template <class Open>
void OpenPass(TextStream& t, const ShortString& name, Open open, std::string_view failed,
              uint8_t* buffer = TextBuffer, uint32_t size = TextBufferSize) {
  BindText(t, name);
  DiscardIoResult();
  SetTextBuffer(t, buffer, size);
  open(t);
  if (CombinedIoResult() != 0) EndProgram(failed);
}

// Reads each line of `t` into LineBuffer and calls `line()`, until the text ends or
// `line()` answers false. A failed read ends the run with `readFailed`; with none, the
// failure stays pending for the caller's own test after the line (a write that follows
// then does nothing and that test reports both). The end-of-file test answers false
// while a failure is pending, so no failed read passes for the end of the text.
template <class Line>
void ForEachLine(TextStream& t, std::string_view readFailed, Line line) {
  while (!TextEof(t)) {
    ReadTextLine(t, LineBuffer);
    if (!readFailed.empty() && CombinedIoResult() != 0) EndProgram(readFailed);
    if (!line()) return;
  }
}
