// The layout of a tape block as it follows the sync byte: the start and
// end address (high byte first), the data (end - start + 1 bytes), up to
// two zero bytes, the marker 0xE6 and the data's checksum (high byte
// first).  sigscan reads blocks so and writes them to their files; binsig
// checks such files before it records them.
#pragma once

#include <cstdint>

enum TapeBlockKind : uint32_t {
  TapeBlockOk,     // the layout holds and the checksum agrees
  TapeBlockBad,    // the layout holds and the checksum does not
  TapeBlockRaw,    // no layout: the end address lies below the start, or no marker
  TapeBlockShort,  // the bytes end before the layout does
};

struct TapeBlockLayout {
  uint32_t kind;
  uint32_t start, end;  // the addresses, once there are four bytes
  uint32_t dataBytes;   // end - start + 1, when end >= start
  uint32_t zeros;       // zero bytes before the marker
  uint32_t length;      // bytes from the start address through the checksum
  uint16_t stored, computed;
};

enum : uint32_t {
  TapeBlockHeaderBytes = 4,
  TapeBlockMarker = 0xE6,
  TapeBlockMostZeros = 2,
  TapeBlockLongest = TapeBlockHeaderBytes + 65536 + TapeBlockMostZeros + 3,
};

// Reads the layout of the count bytes that followed a sync byte.
TapeBlockLayout TapeBlockRead(const unsigned char* bytes, uint32_t count);
