// The engine's test seams: calls that only tests and the fuzzers make, kept out of the
// engine's headers so that no caller mistakes them for a part of its contract.
#pragma once

// The pivot generator back to its state at program start (sortengine/table), so that a
// test sees the draws a fresh program would make.
void ResetSortRandomForTest();
// Whether the sort takes its shortcuts for input in order (sortengine/table, merge): a
// table in order that the quicksort would sort written as it stands, merge groups whose
// runs follow one another chained. With them off the sort does for such input what it
// does for any: the yardstick of the shortcuts' tests.
void UseOrderShortcutsForTest(bool on);
