// The status line of a long invocation on a terminal: what VEK is doing, the records done and
// how far that is, on one line of the error stream that carriage returns rewrite. It
// shows only when the error stream is a terminal (so redirected output stays byte for
// byte) and VEKPROGRESS is not 0, and only once the invocation has lasted a second; it
// is written at most ten times a second and erased before anything else is shown, and
// when an interruption ends the invocation.
#pragma once
#include <cstdint>
#include <string_view>

// At the start of the invocation: whether the line may show, and the clock it counts from.
void StartProgress();
// The passes call these every few thousand lines: the line shows `what` and `done`
// records, and the share of `total` when that is not 0.
void ShowProgress(std::string_view what, int64_t done, int64_t total);
// What the sort engine is doing (it calls this while it merges on its own, and so do
// the front end's callbacks).
void ShowSortProgress();
// Erases the line, if it shows, before the error stream gets anything else.
void EraseProgress();
