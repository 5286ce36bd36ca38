// Code page 437: the character set of every text the system shows and of the names it
// holds. Upper-casing (used for arguments and for matching host file names) and the
// translation to UTF-8 used when a terminal shows the error stream.
#pragma once
#include <cstddef>
#include <cstdint>

// The code page 437 upper-case form: a-z become A-Z; 81h-A7h follow the code page's
// table (letters with a capital get it, accented letters without one lose the accent);
// every other code is returned unchanged.
uint8_t Cp437UpCase(uint8_t c);
// a-z become A-Z; every other code is returned unchanged.
inline uint8_t AsciiUpCase(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

// Writes the UTF-8 form of code page 437 character `c` (1 to 3 bytes) to `out` and
// answers its length. Control codes 0-31 and 127 stay as they are.
size_t Cp437ToUtf8(uint8_t c, char out[3]);

// The length of the longest start of `bytes` (of `count`) that is well-formed UTF-8:
// every sequence complete, in its shortest form, no surrogate and nothing past U+10FFFF.
// `count` itself when the whole is.
size_t Utf8PrefixLength(const uint8_t* bytes, size_t count);
