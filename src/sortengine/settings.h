// The engine's settings that outlive a sort: what the caller may set before sorting
// (whether EMS may be used, the memory cap, the work files' prefix) and what a sort
// sets for its own duration (the record limit, the in-core mode).
#pragma once
#include <cstdint>

#include "platform/shortstring.h"
#include "sortengine/limits.h"

struct EngineSettings {
  uint8_t UseEms = 1;                           // EMS may hold work files (/E clears it)
  int32_t SortMemoryCap = DefaultSortMemoryCap; // the most memory a sort plans with
  ShortString WorkFilePrefix = MakeShort("STEMP"); // first characters of work-file names
  int32_t RecordLimit = NoRecordLimit;          // records PutRecord accepts: N in a sort
  bool InCore = false;                          // the sort's mode; false between sorts
};

extern EngineSettings Engine;
