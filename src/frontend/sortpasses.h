// The sort's two passes over text, the engine's input and output callbacks: the pass
// that reads the lines to sort, coded, into the engine, and the pass that writes the
// sorted lines, decoded, to the output it chooses (the named file anew beside the old
// one, a device, or the staged output).
#pragma once

void ReadLinesToSort();   // input: every line of the input, coded, to PutRecord
void WriteSortedLines();  // output: every record from GetRecord, decoded, to the output
// The output of an input without lines, written as the sort's would be: its end alone.
void WriteNoLines();
