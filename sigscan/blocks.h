// The blocks a run reports: each gathers the readings of one block on the
// tape, at most one per take, and what was made of them.
#pragma once

#include "sigscan/check.h"
#include "sigscan/store.h"

enum : DWORD { NoReading = 0xFFFFFFFFu };

struct Block {
  DWORD reading[MaxTakes];  // its reading in each take, or NoReading
  DWORD first;              // the reading its time, polarity and cell come from
  Verdict verdict;
  const unsigned char* bytes;  // what its file holds
  uint32_t count;
  uint64_t weakestFrame;
  uint64_t changedFrame[MostMended];
};

struct Blocks {
  DWORD count;
  DWORD tally[BlockWords];
  Block block[MaxBlocks];
  int16_t soft[8 * TapeBlockLongest];  // the soft values of the block being judged
  unsigned char bytes[TapeBlockLongest];  // and its bytes, which mending may change
  CheckWork work;
};

// Gathers the readings of the takes into blocks and judges each.
void GatherBlocks(Blocks* out, Store* s, DWORD takes);
