// The command line and the sort keys: VEKTMP and the arguments become the run's
// settings, its key list and the ColumnMap, the order in which a line's columns are
// laid out in a sort record (key columns first, in key order, then every other column).
#pragma once
#include <cstdint>

#include "frontend/limits.h"


// The key list, keys 1..KeyCount (index 0 unused); key 1 is the most significant.
extern uint8_t KeyCount;
extern uint16_t KeyStart[MaxKeys + 1];
extern uint16_t KeyLength[MaxKeys + 1];
extern uint16_t KeyAscending[MaxKeys + 1]; // 1 ascending (+), 0 descending (-)

// ColumnUse[c]: c while column c is free, -1 once a key has claimed it (1..255).
extern int16_t ColumnUse[LineColumns + 1];
// ColumnMap[p]: the line column that record position p holds (1..255).
extern uint8_t ColumnMap[LineColumns + 1];

// Both tables back to the identity: every column free, position p holds column p.
void ResetColumnMap();
// Reads VEKTMP and every argument; returns with the settings made, or ends the run
// through EndProgram ("?" for /?, a message for the first bad argument).
void ParseCommandLine();
