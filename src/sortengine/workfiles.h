// Work files: the files that hold one sorted run each, on disk or EMS-resident, and the
// buffered transfer of whole records in and out of them. Both kinds offer the same
// operations; callers never ask which kind a RunFile is. Failures only set the engine's
// status (2 I/O error, 4 EMS error); callers look at it at their own check points.
#pragma once
#include <cstdint>

#include "platform/shortstring.h"
#include "sortengine/limits.h"
#include "sortengine/runfile.h"

// The output buffer (slot 0) and the five input buffers (1..5). The sort's set-up
// gives them memory; InputBufferSize 0 or OutputBufferSize 0 means none.
void SetOutputBuffer(uint8_t* buffer, uint16_t size);
void SetInputBuffer(uint8_t slot, uint8_t* buffer, uint16_t size); // marks it empty

// A work file's name: Engine.WorkFilePrefix (at most 5 characters), then the run number.
ShortString RunFileName(uint16_t run);        // prefix + run number, e.g. VEK$$7
// WorkDirectory + name, cut to 79 (no disk work file is made under a cut name).
ShortString RunFilePath(const ShortString& name);
void CreateRunFile(RunFile& file, uint16_t run, int64_t expectedSize);
void PutRunRecord(RunFile& file, const uint8_t* record);
void FinishRunFile(RunFile& file);
int64_t OpenRunGroup(RunFile* files, uint16_t first, uint16_t last); // files[1..]
bool GetRunRecord(uint8_t* record, RunFile& file, uint8_t slot);
void CloseRunGroup(RunFile* files, uint16_t first, uint16_t last);

// One input at a time, for a merge input that is a chain of runs read in turn:
// OpenRunInSlot opens run `run` as input `slot` (1..5) and answers its bytes;
// CloseRunInSlot closes the slot's run and deletes its disk file; ForgetConsumedRuns
// then moves the live runs (those a failure deletes) past every run consumed.
// CloseRunGroup is CloseRunInSlot for each of its inputs, then ForgetConsumedRuns.
int64_t OpenRunInSlot(RunFile& file, uint8_t slot, uint16_t run);
void CloseRunInSlot(RunFile& file);
void ForgetConsumedRuns();
// A run number that never has a file of its own (a chain of earlier runs' files).
void MarkRunWithoutFile(uint16_t run);

// The entries of packed runs as they stand, without making the whole record: the next
// entry's form of input `slot` and its length (a form in the slot's input buffer stays
// there until the slot's next read; without buffers it lies in Scratch.EntryScratch
// until any next read); and an entry appended from a form. Only while a packing is in
// use (Sorter.Pack).
bool GetRunForm(const uint8_t*& form, uint16_t& length, RunFile& file, uint8_t slot);
void PutRunForm(RunFile& file, const uint8_t* form, uint16_t length);

// The sort's work files from their start to their end: StartWorkFiles records them for
// deletion on any way out of the program; DeleteLeftoverRunFiles, at the end of a sort
// that failed, deletes the disk run files the merge has not consumed.
void StartWorkFiles();
void DeleteLeftoverRunFiles();
