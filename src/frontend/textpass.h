// What the front end's passes over text files share: the one stream buffer of the named
// files, the current line, the opening of a file that ends the invocation with the
// pass's message when it fails, and the loop over a file's lines.
#pragma once
#include <cstdint>
#include <string_view>

#include "dossupport/criterr.h"
#include "frontend/invocation.h"
#include "frontend/limits.h"
#include "platform/dosfiles.h"

struct TextPassState {
  // The stream buffer of the named files: every named text file the front end opens has
  // it; two are never open at once (standard input and output have their own). On a
  // cache line's boundary: the lines are read out of it and written into it.
  alignas(64) uint8_t Buffer[TextBufferSize];
  ShortString Line;  // the current line: the one read, or the one to write
};
extern TextPassState TextPass;

// Binds `t` to `name`, discards a stale result, gives it `buffer`, lets `open` open it
// (`open(t)`), and ends the invocation with `failed` when that did not succeed.
template <class Open>
void OpenPass(TextStream& t, const ShortString& name, Open open, std::string_view failed,
              uint8_t* buffer = TextPass.Buffer, uint32_t size = TextBufferSize) {
  BindText(t, name);
  DiscardIoResult();
  SetTextBuffer(t, buffer, size);
  open(t);
  if (CombinedIoResult() != 0) EndProgram(failed);
}

// Reads each line of `t` into TextPass.Line and calls `line()`, until the text ends or
// `line()` answers false. A failed read ends the invocation with `readFailed`; with none,
// the failure stays pending for the caller's own test after the line (a write that
// follows then does nothing and that test reports both). The end-of-file test answers false
// while a failure is pending, so no failed read passes for the end of the text.
template <class Line>
void ForEachLine(TextStream& t, std::string_view readFailed, Line line) {
  while (!TextEof(t)) {
    ReadTextLine(t, TextPass.Line);
    if (!readFailed.empty() && CombinedIoResult() != 0) EndProgram(readFailed);
    if (!line()) return;
  }
}
