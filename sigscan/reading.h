// Reading a block once its sync byte is found: cell by cell through the
// channel's cell reader, each cell's bit and soft value into the store,
// the bytes through the block's layout until the layout, the signal or
// the recording ends.
#pragma once

#include "sigscan/channel.h"
#include "sigscan/store.h"

enum : uint32_t {
  SoftReach = 12,  // cells beyond a byte on either side that its soft values look at
  SoftRing = 64,   // cells kept for them, a power of two
};

// What a cell's soft value is made from, in units of 1/256 of the
// leader's typical |m|.
struct CellMeasure {
  int32_t m;       // first half's integral minus the second's, polarity undone
  uint32_t noise;  // (q1 - q2)^2 + (q3 - q4)^2
};

// The block being read from one channel of a take.
struct BlockReader {
  bool open;
  Reading* reading;
  Channel* channel;
  uint32_t decoded;   // bytes read after the sync
  uint32_t kept;      // of them, the ones the reading keeps
  uint32_t expected;  // bytes the layout says the block has, 0 while unknown
  bool raw;           // the layout does not hold: the block ends with its signal
  bool pictured;      // its cells go to the page
  uint32_t bits, byte;
  int32_t byteWeakest;
  int32_t weakest;      // the least |m| of any cell so far
  int32_t level;        // recent |m|, for the signal's end
  int32_t unit;         // 2^24 / the leader's typical |m|: the scale of CellMeasure
  // Soft values come a byte at a time, SoftReach cells behind the cells read.
  uint32_t cells;       // cells read
  uint32_t softDone;    // cells with a soft value
  CellMeasure ring[SoftRing];
};

// Starts a reading of the block whose sync the channel's cell reader has
// just passed; false when the store has no room for it.
bool BeginReading(BlockReader* b, Store* s, Channel* c, DWORD take, DWORD channel);

// Reads the block's cells as far as the channel's sums reach (frames);
// the reader closes when the block ends.
void ReadBlock(BlockReader* b, Store* s, uint64_t frames);

// Ends the reading where it stands.
void EndReading(BlockReader* b, Store* s, DWORD end);
