// hexlist: a checksummed hexadecimal listing of any binary file.
#pragma once

#include "frame/frame.h"

// A number read by ParseHex and the byte where reading stopped.
struct HexNumber {
  DWORD value;
  char* stop;
};

// Reads hexadecimal digits after any blanks; no digits give 0.
HexNumber ParseHex(char* text);

// Writes value as two uppercase hexadecimal digits; returns the cursor after them.
char* AppendHexByte(char* cursor, unsigned value);

// The 16-bit checksum that ends the line of a 16-byte record.
uint16_t LineChecksum(const unsigned char* record);

// The run sequence: command line, files, listing, Finish.
[[noreturn]] void HexlistMain();
