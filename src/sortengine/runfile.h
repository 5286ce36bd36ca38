// A work file as the engine's state holds it: one sorted run, on disk or EMS-resident.
// A type of the engine's inside, below every module (the state holds the run being
// written and the inputs of the open group); sortengine/workfiles does the transfers.
#pragma once
#include <cstdint>

#include "platform/dosfiles.h"

// The mode word tells the kinds apart; an EMS-resident file counts as one only while
// EMS is active for the sort. The values are the old run-time's file modes.
constexpr uint16_t RunFileClosed = 0xD7B0;  // disk file, closed
constexpr uint16_t RunFileOpen = 0xD7B3;    // disk file, open for reading and writing
constexpr uint16_t RunFileInEms = 0xD7BF;   // EMS-resident

struct RunFile {
  uint16_t Mode = RunFileClosed;
  DosFile Disk;            // disk kind: the file, record length 1
  int64_t Position = 0;    // bytes transferred since created or opened (both kinds)
  int64_t Size = 0;        // bytes the file holds (disk: its length when opened)
  uint16_t EmsHandle = 0;  // EMS kind
  uint16_t RunNumber = 0;  // the run it holds (EMS kind: its entry in the EmsFileTable)
  int32_t Records = 0;     // records put since created, or got since opened
  int32_t Expected = 0;    // opened: the records the run was finished with
};
