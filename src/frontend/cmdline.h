// The command line and the sort keys: VEKTMP and the arguments become the invocation's
// settings, its key list and the ColumnMap, the order in which a line's columns are
// laid out in a sort record (key columns first, in key order, then every other column).
#pragma once
#include <cstdint>

#include "frontend/limits.h"

// One column key: columns Start .. Start + Length - 1 of the line.
struct SortKey {
  uint16_t Start;   // first column, 1-based
  uint16_t Length;  // columns in the key; 0 claims none
  bool Ascending;   // + (true) or - (false)
};

// The keys in order of significance, key 1 the most significant.
struct KeyList {
  uint8_t KeyCount;          // keys 1..KeyCount are set
  SortKey Key[MaxKeys + 1];  // Key[k]: key k (index 0 unused)
};

// What the parse leaves: the key list and the record layout the keys give.
struct CommandLineState {
  KeyList Keys;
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
