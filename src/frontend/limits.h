// The front end's figures, each defined once with why it has its value. All are fixed
// by the design of the system: the record layout, the reports and the command line
// that scripts rely on depend on them.
#pragma once
#include <cstdint>

// ---- lines, keys and records -------------------------------------------------------------
constexpr uint8_t LineColumns = 255;     // a line keeps its first 255 characters
constexpr uint8_t LastKeyColumn = 254;   // a key ends at column 254 at the latest (the bound
                                         // test of a key is start + length - 1 <= 254)
constexpr uint8_t MaxKeys = 50;          // keys on one command line
constexpr uint16_t SortRecordSize = 256; // a record: the 255 columns, then the length
constexpr uint8_t LengthOffset = 255;    // the record's last byte: the line length
// The lines an input may hold: its line count is the sort's record count and the
// figure the reports print, both 32-bit signed. An input of more lines is refused
// before anything is written. The test build of the limits (VEK_SHRUNK_LIMITS, the
// program vek_limits that only tests run) takes a few thousand, so that its tests pass
// the limit in milliseconds where the real one needs 2 GB of input.
#if defined(VEK_SHRUNK_LIMITS)
constexpr int32_t MaxLineCount = 3000;
#else
constexpr int32_t MaxLineCount = 2147483647;
#endif

// ---- memory ------------------------------------------------------------------------------
// Heap kept back from the sort's memory cap: what the front end itself needs while the
// engine runs (its callbacks' streams open no more than that).
constexpr int32_t MemoryLeftToFrontEnd = 50000;
// The stream buffer of the named files: large, so that a pass makes few system calls.
constexpr uint32_t TextBufferSize = 65536;

// ---- reports -----------------------------------------------------------------------------
constexpr uint8_t BannerTextWidth = 58;  // text between the banner's two 10-column frames
constexpr uint8_t BannerEdgeWidth = 76;  // the edges' inner row of double lines
constexpr uint8_t FigureWidth = 10;      // every trial figure ends in column 44
constexpr uint8_t EnvironmentNameWidth = 13;  // --help: VEKPROGRESS and two blanks
constexpr int32_t MsPerDay = 86400000;   // a sort that runs past midnight

// ---- notes on a terminal ----------------------------------------------------------------
// Arguments taken for /T that hold a separator, noted at the end: an input and an
// output name typed from the root are the mistakes such a note is for.
constexpr uint8_t MaxSwitchNotes = 2;

// ---- the status line on a terminal -------------------------------------------------------
constexpr int32_t ProgressDelayMs = 1000;     // an invocation shows it once it has lasted a second
constexpr int32_t ProgressIntervalMs = 100;   // ... and rewrites it at most ten times a second
constexpr int32_t ProgressEveryLines = 4096;  // the passes look at the clock this often
