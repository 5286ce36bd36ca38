// Staging of standard input and output: the engine must know the record count before
// it starts and reads its input by name, so standard input is first copied into
// "VEK$$$$$.INP" and counted, a named input is counted in a pass of its own, and a
// result bound for standard output waits in "VEK$$$$$.OUT" until it is copied there.
#pragma once

void StageStdin();       // standard input -> VEK$$$$$.INP, counting LineCount
void CountInputLines();  // LineCount from the file InputName
void CopyToStdout();     // VEK$$$$$.OUT -> standard output, then one Ctrl-Z
