// Code page 437, the character set of the names and texts the host interface carries,
// against Unicode: the DOS layer shows its texts on a terminal through it, and a host
// whose own names are Unicode converts names with it both ways.
#pragma once
#include <cstdint>

// The Unicode code point of code page 437 character `c`. The codes below 80h (control
// codes included) stand for themselves.
uint16_t Cp437ToUnicode(uint8_t c);
// The code page 437 character of Unicode code point `u` into `c`; false when the code
// page has none.
bool UnicodeToCp437(uint32_t u, uint8_t& c);
