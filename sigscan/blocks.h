// The blocks a run reports: each gathers the readings of one block on the
// tape, at most one per take, and what was made of them.
#pragma once

#include "sigscan/check.h"
#include "sigscan/store.h"

enum : DWORD { NoReading = 0xFFFFFFFFu };

// Where a block's bytes came from.
enum BlockSource : DWORD { FromOneTake, FromCombining };

struct Block {
  DWORD reading[MaxTakes];  // its reading in each take, or NoReading
  DWORD readings;           // how many takes hold it
  DWORD first;              // the reading its time, polarity and cell come from
  DWORD source;             // a BlockSource
  Verdict verdict;
  const unsigned char* bytes;  // what its file holds
  uint32_t count;
  uint64_t weakestFrame;
  uint64_t changedFrame[MostMended];
};

struct Blocks {
  DWORD count;
  DWORD tally[BlockWords];
  DWORD fromOneTake, fromCombining, fromMending;
  Block block[MaxBlocks];
  int16_t soft[8 * TapeLongestBlock];     // the soft values of the block being judged
  unsigned char bytes[TapeLongestBlock];  // and its bytes, which mending may change
  CheckWork work;
};

// Gathers the readings of the takes (whose sample rates rates gives)
// into blocks, in the order of the tape, leaving out echoes, and judges
// each: from the take that reads it whole, else from all of them
// combined, mended where that is safe.
void GatherBlocks(Blocks* out, Store* s, DWORD takes, const DWORD* rates);

// Judges a reading alone as soon as it ends: one whose bytes are sure
// without any other take gives its soft values back to the store, as
// nothing another take holds could change its verdict.
void SettleReading(Blocks* all, Store* s, Reading* r);
