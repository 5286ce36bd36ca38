// The command line and the sort keys: VEKTMP and the arguments become the invocation's
// settings, its key list and the ColumnMap, the order in which a line's columns are
// laid out in a sort record (key columns first, in key order, then every other column).
#pragma once
#include <cstdint>

#include "frontend/limits.h"
#include "frontend/sortrecord.h"

// What the parse leaves: the key list and the record layout the keys give.
struct CommandLineState {
  KeyList Keys;                        // the sort keys
  int16_t ColumnUse[LineColumns + 1];  // [c]: c while column c is free, -1 once a key
                                       // has claimed it (1..255)
  uint8_t ColumnMap[LineColumns + 1];  // [p]: the line column that record position p
                                       // holds (1..255)
  uint8_t Position;                    // during the parse: ColumnMap positions filled
};

extern CommandLineState CommandLine;

// No keys, every column free, position p holding column p: the state before a parse.
void ResetCommandLine();
// Reads VEKTMP and every argument; returns with the settings made, or ends the invocation
// (EndWithUsage for /?, EndProgram with a message for the first bad argument).
void ParseCommandLine();
