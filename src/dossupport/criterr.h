// The critical-error trap and the combined I/O result. For the whole run the program's
// own handler sits on the critical-error vector: it records the code of a hardware-level
// failure and lets the failing call return, so the user is never prompted. The record
// is folded into the run-time I/O result by CombinedIoResult, which every I/O check of
// the front end reads.
#pragma once
#include <cstdint>

// Puts CriticalErrorHandler on the critical-error vector and registers
// RestoreCriticalErrorVector on the exit chain. Called once at start-up; a second call
// while the trap is in force does nothing.
void InstallCriticalErrorTrap();

// The handler on the vector: records `code` (a later one overwrites an earlier one) and
// answers fail, or ignore under DOS versions before 3.00.
uint8_t CriticalErrorHandler(uint8_t flags, uint8_t drive, uint8_t code);

// The exit procedure: puts the saved exit link back, then the previous vector; clears
// the record.
void RestoreCriticalErrorVector();

// The run-time I/O result, with a recorded critical error in the high byte (code 0 as
// 13); 0 exactly when all went well. Consumes both.
[[nodiscard]] uint16_t CombinedIoResult();
// Reads the combined result and throws it away: done after naming a file and before
// opening it, so that a stale failure does not count against the open, and after a
// step whose failure is not reported.
inline void DiscardIoResult() { static_cast<void>(CombinedIoResult()); }
