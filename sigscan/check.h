// Judging a block from its cells: its layout, its checksum, and how far
// its bytes can be trusted; mending a block whose checksum fails when one
// change of its least sure cells is overwhelmingly the likeliest.
#pragma once

#include "sigscan/units.h"
#include "sigscan/words.h"
#include "sigscan/mass.h"
#include "tapeblock/tapeblock.h"

enum : uint32_t {
  MostMended = 4,       // cells one mend may change
  MendCandidates = 24,  // the least sure cells a mend is looked for among
  MostSpecial = 8,      // cells whose every combination is weighed on its own
  MostFlips = 12,       // flips of one class counted; what lies beyond is bounded
};

// Room for judging one block: for each bit weight of a data byte, what
// every net count of flips (ups minus downs, -MostFlips to MostFlips)
// weighs.
struct CheckWork {
  Mass net[8][2 * MostFlips + 1];
};

// A block's cells as read or combined: the bytes they make and each
// cell's soft value (8 per byte, the first cell the byte's top bit).
struct BlockCells {
  unsigned char* bytes;  // mending changes them
  const int16_t* soft;
  uint32_t count;        // bytes
  DWORD end;             // how its reading ended (a ReadingEnd)
  uint32_t weakestCell;  // where the signal was weakest, for when every cell is sure
  bool lengthShown;      // the carrier ended right behind the checksum
};

struct Verdict {
  DWORD word;
  bool whole;            // its bytes are wrong with a chance below one in a million
  TapeBlock layout;
  uint32_t weakestCell;  // the least sure cell of a BAD block, or its weakest
  uint32_t doubtful;     // cells wrong with a chance above one in a million
  uint32_t odds;         // a weak block's bytes are wrong once in this many
  uint32_t changed;      // cells mending changed
  uint32_t changedCell[MostMended];
};

// What the block is: its layout and its word, mended where it can be.
Verdict CheckBlock(BlockCells* b, CheckWork* w);
