// The engine's test seams: calls that only tests and the fuzzers make, kept out of the
// engine's headers so that no caller mistakes them for a part of its contract.
#pragma once

// The pivot generator back to its state at program start (sortengine/table), so that a
// test sees the draws a fresh program would make.
void ResetSortRandomForTest();
