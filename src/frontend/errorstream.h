// The error stream, handle 2: every message, note, report and the status line goes
// there, and the rule by which a name is written on it.
#pragma once
#include <string_view>

#include "platform/dosfiles.h"
#include "platform/shortstring.h"

// The front end's only stream that stays open for the whole invocation: opened by
// OpenErrorStream at the start, never closed (the exit leaves handle 2 to the host).
extern TextStream ErrorStream;

// Opens the stream on handle 2, each character going out as it is written; false when
// it cannot be opened.
bool OpenErrorStream();
// A line of text and CR LF on the error stream.
void WriteErrorLine(std::string_view text);
// Whether the error stream shows `name` (a name or argument as typed) as it is: it is
// a terminal that shows the host's names, and the name is UTF-8 with characters beyond
// ASCII. Code page 437 would show such a name's bytes as other characters.
bool ShownAsTyped(const ShortString& name);
// Writes text that holds a name on the error stream: as it is where ShownAsTyped,
// otherwise as any text.
void WriteErrorName(const ShortString& name);
