// For tests only: the seams of the process module (platform/process.h), which let a test
// take the end of the run, the DOS version and the free disk space into its own hands.
// The program includes none of this.
#pragma once
#include <cstdint>

// Called by Halt, after the exit chain, instead of ending the process (it must not
// return: a test throws from it).
using HaltHook = void (*)(uint8_t code);
void SetHaltHook(HaltHook hook);
// The version DosVersion answers from now on (major in the low byte).
void SetDosVersionForTest(uint16_t version);
// With `bytes` >= 0, drive 0 and every directory report that many free bytes; -1
// restores the host's figures.
void SetDiskFreeForTest(int64_t bytes);
