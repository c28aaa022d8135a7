// A block as the tape carries it after the sync byte, and the limits of
// the signal that carries it.  sigscan checks the blocks it reads and
// binsig the block files it writes with the same rules, so that what the
// one writes the other reads back alike.
//
// The layout: start and end address (high byte first), end - start + 1
// data bytes, 0 to 2 zero bytes, the marker (the sync byte again) and the
// data's checksum (high byte first).  A block whose end address lies
// below its start, or whose trailer is not there, has no layout: raw.
#pragma once

#include <cstdint>

#include "checksum/checksum.h"

inline constexpr uint32_t TapeSyncByte = 0xE6;  // ends the leader; also marks the trailer
inline constexpr uint32_t TapeHeaderBytes = 4;   // the two addresses
inline constexpr uint32_t TapeTrailerBytes = 3;  // the marker and the checksum, after the zeros
// The longest laid-out block: the addresses, 65,536 data bytes, two zeros, the trailer.
inline constexpr uint32_t TapeLongestBlock = TapeHeaderBytes + 65536 + 2 + TapeTrailerBytes;

// What sigscan finds and reads, so what binsig may write.
inline constexpr uint32_t TapeMinBitRate = 300;    // the slowest leader it hunts for, in bits a second, at any rate
inline constexpr uint32_t TapeMinCellSamples = 4;  // the shortest cell binsig writes (sigscan reads from 3 up)
inline constexpr uint32_t TapeMinLeaderBytes = 8;  // the shortest leader it finds, at every cell length

enum TapeBlockKind : uint32_t {
  TapeOk,   // layout and checksum agree
  TapeRaw,  // no layout
  TapeBad,  // the layout holds, the checksum does not
};

// The check of a block as its bytes arrive, one at a time.
struct TapeBlockCheck {
  uint32_t state;
  uint32_t taken;   // bytes taken, those after the layout's end included
  uint32_t length;  // bytes through the checksum, once the layout is complete
  uint32_t start, end;
  uint32_t dataLeft;
  uint32_t zeros;  // trailer zeros so far
  ChecksumRun sum;
  uint32_t stored;
};

void TapeCheckStart(TapeBlockCheck* check);

// Takes the next byte; true when it was the checksum's low byte, which
// completes the layout.  Bytes after that are counted and nothing more.
bool TapeCheckTake(TapeBlockCheck* check, unsigned byte);

// What a block is, as a whole.
struct TapeBlock {
  TapeBlockKind kind;
  bool unfinished;      // raw only because the bytes end inside a layout that still holds
  uint32_t start, end;  // addresses (ok, BAD, and unfinished past the addresses)
  uint32_t dataBytes;   // end - start + 1 (the same)
  uint32_t length;      // bytes through the checksum; every byte of a raw block
  uint16_t stored, computed;  // checksums (ok and BAD)
};

// The verdict on the bytes taken so far.  A block with bytes after its
// checksum is ok or BAD with a length short of the bytes taken.
TapeBlock TapeCheckResult(const TapeBlockCheck* check);

// The same for a block held whole in a buffer.
TapeBlock TapeBlockOf(const unsigned char* bytes, uint32_t count);
