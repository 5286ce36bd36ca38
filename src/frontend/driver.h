// The program's main sequence: the top of the front end.
#pragma once

// The main sequence: never returns (it ends in EndProgram, frontend/invocation).
[[noreturn]] void MainSequence();
// The front end's state as a new invocation finds it: the invocation's settings empty
// and its comparison LessExact, no keys, the column map the identity. The other
// modules' states need no reset: each is set whole by the step that starts it
// (StartProgress, PrepareRecordCodec, a stream bound anew by each pass that opens it).
// Tests that parse a command line of their own start with it.
void ResetFrontEndState();
// ResetFrontEndState, then the error stream opened and the status line started.
void InitFrontEnd();
void ShowBanner();
