// Staging of standard input and output: the engine must know the record count before
// it starts and reads its input by name, so standard input is first copied into a file
// and counted, a named input is counted in a pass of its own, and a result bound for
// standard output waits in a private file beside "VEK$$$$$.OUT" until it is copied
// there.
//
// The same goes for a named input or output that is a pipe or a device: such a file can
// be read only once, and it may be another program at the other end, so it is staged
// like standard input and output.
#pragma once

// Invocations that share a directory share no file name of their own: each names its
// staging files and work files by its own process id and a token of its own, so they
// run side by side. Invocations that share a file take turns with it: each waits for
// the turns of its named input (which readers share) and of its named output (which it
// has alone), and holds them until its output is in place. Nothing that may wait for
// another program (standard input, a pipe) is read while an invocation holds them, and
// nothing is written to such a file before they are given back.
void TakeFileTurnsOfRun();  // removes what killed invocations left behind; then waits

// The counts of the first two and the last end the invocation with "Too many lines in
// input-file" once they would pass MaxLineCount.
void StageStdin();           // standard input -> a private copy (SourceName), counted
void StageNamedInput();      // the named input (a pipe, a device) -> a private copy
void CountInputLines();      // LineCount from the file InputName, and its stamp
// The staged output -> standard output, then one Ctrl-Z; the file turns are given back
// first. CopyToNamedOutput does the same for a named output that
// is a pipe or a device.
void CopyToStdout();
void CopyToNamedOutput();
