// The program's main sequence: the top of the front end.
#pragma once

// The main sequence: never returns (it ends in EndProgram, frontend/runstate).
[[noreturn]] void MainSequence();
// The run state at its start, the column map the identity, the error stream open.
void InitFrontEnd();
void ShowBanner();
