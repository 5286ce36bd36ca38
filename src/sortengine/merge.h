// External runs and their merge: a full table becomes a sorted run on a work file, and
// the runs are merged five at a time, the last group straight into GetRecord.
#pragma once
#include <cstdint>

void EmitRun();                // writes the sorted table as the next run
void AllocateMergeBuffers();   // the five merge-input buffers; a failure sets status 1
void ReleaseMergeBuffers();
void ResetMerge();             // first group 1, no group open, not final, not exhausted
bool MergeExhausted();         // the final merge has delivered its last record
bool NextMergedRecord(uint8_t* record); // the next record of the final merge
