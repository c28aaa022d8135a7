// Reading a block once its sync byte is found: cell by cell through the
// channel's cell reader, each cell's bit and soft value into the store,
// the bytes through the block's layout until the layout, the signal or
// the recording ends.
#pragma once

#include "sigscan/channel.h"
#include "sigscan/soft.h"
#include "sigscan/store.h"
#include "tapeblock/tapeblock.h"

struct Page;  // the listener, listener.h

enum : uint32_t {
  SignalCells = 16,     // cells over which a raw block's signal is told from noise
  NewLeaderCells = 64,  // loud cells of one bit that make a new leader, or strong ones in a raw block after a fade
  BreakCells = 16,      // cells after a fade within which a new recording's leader begins
  PullCells = 64,       // cells after a fade over which the timing loop's pull is summed
  FadeCells = 2756,     // cells a laid-out block may stay faded (two seconds at 1,378 bits a second)
  TailCells = 24,   // cells read past a block's layout to see its carrier end
};


// The block being read from one channel of a take.
struct BlockReader {
  bool open;
  Reading* reading;
  Channel* channel;
  uint32_t decoded;   // bytes read after the sync
  uint32_t kept;      // of them, the ones the reading keeps
  TapeBlockCheck layout;
  bool raw;           // the layout does not hold: the block ends with its signal
  uint32_t rawFrom;   // the cell it was found raw at
  bool rawSoft;       // a raw block keeps its soft values
  Page* listener;     // hears its cells, or null
  uint32_t tail;      // cells read past the layout
  int32_t tailMagnitude[TailCells];
  uint32_t bits, byte;
  int32_t byteWeakest;
  int32_t weakest;      // the least |m| of any cell so far
  int32_t level;        // recent |m|
  // m^2 and (q1 - q2)^2 + (q3 - q4)^2 of the last SignalCells cells, and their sums.
  int64_t power[SignalCells], noise[SignalCells];
  int64_t powerSum, noiseSum;
  int64_t bytePower, byteNoise;  // of the cells of the byte being read
  bool gone;          // the cells no longer stand out of their noise
  // Once the level has fallen far below the block's own (a fade) or risen
  // far above it, a new leader may begin: a run of loud cells of one bit,
  // or after a fade a leader and its sync off the block's grid.
  bool watching;
  uint32_t anomalyByte;  // the bytes kept when that began
  uint32_t fadedSince;   // the cell the present fade began at, or NotFaded
  uint32_t muteFrom, muteTo;  // the longest fade so far, in cells
  uint32_t putIn;             // unknown cells put in where a mute lost some
  // For a while after a fade: the cells as read against the cells read
  // half a cell off, sixteen at a time.
  uint32_t sinceFade;
  int32_t previousHalf;
  int32_t aligned[16], shifted[16];
  int32_t alignedSum, shiftedSum;
  uint32_t fadeByte;
  uint32_t lastFaded;    // the last cell read in a fade, or NotFaded
  uint32_t run, runBit;
  uint64_t runFrame;     // where the run began
  SyncSight sight;       // the sync watches, from the first fade on
  int64_t pull;          // how far the timing loop moved the cells since the last fade
  uint32_t pulled;       // over so many cells
  uint32_t cells;       // cells read
  SoftPipe soft;
};

// Starts a reading of the block whose sync the channel's cell reader has
// just passed; false when the store has no room for it.  Every block keeps
// its cells' soft values: a raw one's tell how far its bytes can be trusted.
bool BeginReading(BlockReader* b, Store* s, Channel* c, DWORD take, DWORD channel);

// Reads the block's cells as far as the channel's sums reach (frames);
// the reader closes when the block ends.
void ReadBlock(BlockReader* b, Store* s, uint64_t frames);

// Ends the reading where it stands.
void EndReading(BlockReader* b, Store* s, DWORD end);
