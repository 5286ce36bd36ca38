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

// The sort's work files from their start to their end: StartWorkFiles records them for
// deletion on any way out of the program; DeleteLeftoverRunFiles, at the end of a sort
// that failed, deletes the disk run files the merge has not consumed.
void StartWorkFiles();
void DeleteLeftoverRunFiles();
