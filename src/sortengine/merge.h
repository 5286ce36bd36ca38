// External runs and their merge. A full table becomes a sorted run on a work file; after
// input the runs are merged five at a time, each group of the five oldest unmerged runs
// into a new run appended at the end, until five or fewer remain; that last group is
// merged straight into GetRecord and never written.
#pragma once
#include <cstdint>

void EmitRun();                // writes the sorted table as the next run
void AllocateMergeBuffers();   // the five input buffers and five head buffers
void ReleaseMergeBuffers();
void ResetMerge();             // first group 1; no group open; not final; not exhausted
bool MergeExhausted();         // the final group has given up its last record
// The merge branch of GetRecord: the next record of the final group, after every
// intermediate merge; false at the end or on a failure.
bool NextMergedRecord(uint8_t* record);
