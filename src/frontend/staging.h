// Staging of standard input and output: the engine must know the record count before
// it starts and reads its input by name, so standard input is first copied into
// "VEK$$$$$.INP" and counted, a named input is counted in a pass of its own, and a
// result bound for standard output waits in "VEK$$$$$.OUT" until it is copied there.
#pragma once

// Runs that share a directory share the staging and work file names, so they take
// turns: a run waits for the directory's lock before it makes or deletes any file of
// those names, and holds it until its files are gone.
void TakeTurnInDirectory();  // waits for the lock; deletes leftover staging files

void StageStdin();           // standard input -> a new file that becomes VEK$$$$$.INP
void PublishStagedInput();   // ... once this run has the lock
void CountInputLines();      // LineCount from the file InputName
void CopyToStdout();         // VEK$$$$$.OUT -> standard output, then one Ctrl-Z
