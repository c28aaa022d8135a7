// Judging a block from its cells: its layout, its checksum, and how far
// its bytes can be trusted.
#pragma once

#include "sigscan/limits.h"
#include "tapeblock/tapeblock.h"

// A block's cells as read or combined: the bytes they make and each
// cell's soft value (8 per byte, the first cell the byte's top bit).
struct BlockCells {
  unsigned char* bytes;
  const int16_t* soft;
  uint32_t count;  // bytes
  DWORD end;       // how its reading ended (a ReadingEnd)
  uint32_t weakestCell;  // where the signal was weakest, for when every cell is sure
};

struct Verdict {
  DWORD word;
  TapeBlockLayout layout;
  uint32_t weakestCell;  // the least sure cell of a BAD block, or its weakest
};

// What the block is: its layout, and its word.
Verdict CheckBlock(BlockCells* b);

// What the reading's bytes alone say, before any judging of its cells.
struct Store;
struct Reading;
DWORD PlainWord(const Store* s, const Reading* r);
