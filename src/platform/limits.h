// The platform's figures, each written once with why it is what it is. "Fixed" marks a
// figure the system's design rests on (record layouts, the old machine's memory model,
// DOS's own limits): changing it changes what the program is. "Chosen" marks a figure
// of this implementation that could be otherwise without changing what the program does.
#pragma once
#include <cstdint>

// ---- text and names -------------------------------------------------------------------

constexpr uint8_t MaxShortLength = 255;     // fixed: a ShortString's length is one byte (lines, messages, arguments)
constexpr uint8_t MaxFileNameLength = 79;   // fixed: a DOS path as the program holds it
constexpr uint8_t MaxPrefixLength = 5;      // fixed: the work-file prefix, before the run number
constexpr uint16_t TextOwnBufferSize = 128; // fixed: a text stream's own buffer, as the run-time gives every file
constexpr uint16_t DefaultRecordSize = 128; // fixed: an untyped file's record size until an open says otherwise
constexpr uint16_t Utf8Piece = 512;         // chosen: characters shown as UTF-8 on a terminal per host write

// ---- devices ----------------------------------------------------------------------------

constexpr uint8_t MaxDeviceName = 8;  // fixed: DOS device names have at most eight characters
constexpr uint8_t MaxDevices = 8;     // chosen: devices the program may register (it registers one)
// A device file has no host handle; its handle is DeviceHandleBase + its device number.
constexpr int32_t DeviceHandleBase = 0x40000000;  // chosen: above every handle a host gives out

// ---- the heap ---------------------------------------------------------------------------

constexpr uint32_t DefaultHeapBytes = 33554432;  // chosen: VEKHEAP when unset, 32 MB
constexpr uint32_t MinHeapBytes = 1024;          // chosen: the smallest VEKHEAP taken
constexpr uint32_t MaxHeapBytes = 2147483647;    // fixed: heap addresses are 32-bit, kept positive
constexpr uint16_t MaxOrdinaryBlock = 65521;     // fixed: the largest block GetMem gives (64 KB less 15)
constexpr uint32_t FreeListWindow = 65536;       // fixed: the free-list table stays in the heap's last 64 KB
constexpr uint32_t FreeListEntryBytes = 8;       // fixed: an entry is two 32-bit addresses
constexpr uint16_t MaxFreeListEntries = 8191;    // fixed: what the 64 KB window holds, less one entry
constexpr uint32_t HeapRegionOrigin = 16;        // fixed: the first heap address; 0 stays the null pointer
constexpr uint32_t OrdinaryRounding = 8;         // chosen: GetMem rounds sizes up to this, so blocks stay 8-aligned

// ---- the expanded-memory manager ---------------------------------------------------------

constexpr uint32_t EmmPageBytes = 16384;     // fixed: an expanded-memory page
constexpr uint8_t EmmPhysicalPages = 4;      // fixed: windows of the 64 KB page frame
constexpr uint16_t EmmDefaultPages = 2048;   // chosen: VEKEMS when unset, 32 MB
constexpr uint16_t EmmMaxHandles = 255;      // fixed: handles 1..255; 0 is never given out

// ---- the program's own files --------------------------------------------------------------

constexpr int MaxOwnFiles = 8;             // chosen: own files recorded at once, more than a run has
constexpr int MaxProtectedFiles = 2;       // fixed: the run's input and output
constexpr int MaxOwnDirectories = 2;       // fixed: the current directory and the work files'
constexpr uint32_t MaxWorkFileNumber = 65535;  // fixed: a work file is named by its 16-bit run number
constexpr uint32_t RewritePiece = 65536;   // chosen: bytes a rewrite in place moves a step

// ---- DOS ----------------------------------------------------------------------------------

constexpr uint16_t ReportedDosVersion = 0x0003;  // fixed: DOS 3.00, major in the low byte

static_assert(MaxFreeListEntries == FreeListWindow / FreeListEntryBytes - 1);
static_assert(EmmPhysicalPages * EmmPageBytes == 65536);
static_assert(MaxFileNameLength < MaxShortLength);
