// The blocks a run reports: each gathers the readings of one block on the
// tape, at most one per take, and what judging made of them.  Every
// take's readings are placed on one time line of the tape, and readings
// at one place are one block.
#pragma once

#include "sigscan/check.h"
#include "sigscan/store.h"

enum : DWORD { NoReading = 0xFFFFFFFFu };

// Where a block's bytes came from.
enum BlockSource : DWORD { FromOneTake, FromCombining };

// Another take's reading of a block in conflict: whole by itself, and
// other than the first one's.
struct OtherVersion {
  DWORD take;            // whose file <prefix>NN-tK.bin holds it
  bool combined;         // several takes' cells together, from that take on, made it
  const unsigned char* bytes;
  uint32_t count;
  uint16_t sum;          // its checksum
  uint32_t firstDifference;  // the first byte it differs in
};

struct Block {
  DWORD reading[MaxTakes];  // its reading in each take, or NoReading
  DWORD readings;           // how many takes hold it
  DWORD first;              // the reading its time, polarity and cell come from
  int64_t place;            // where its first cell lies on the time line, in the first take's frames
  uint32_t cell;            // its cell length there, in 1/65536 frame
  // What judging made of it (judge.h).
  DWORD source;             // a BlockSource
  Verdict verdict;
  const unsigned char* bytes;  // what its file holds
  uint32_t count;
  uint64_t weakestFrame;
  uint64_t changedFrame[MostMended];
  DWORD others;                         // in conflict: the takes that read it otherwise
  OtherVersion other[MaxTakes];
};

struct Blocks {
  DWORD count;
  DWORD tally[BlockWords];  // blocks of each word, and where the whole ones came from
  DWORD fromOneTake, fromCombining, fromMending;
  Block block[MaxBlocks];
};

enum : DWORD { MostAnchors = 8192 };  // pairs of readings that may tie two takes together

// Room for placing the takes: the pairs of readings whose bytes agree,
// and the best chain of them.
struct Placing {
  struct Pair {
    DWORD reading, block;
    int64_t weight;   // how well their bytes agree
    int64_t score;    // of the best chain that ends here
    DWORD before;     // the pair before it in that chain
  } pair[MostAnchors];
  DWORD pairs;
  int64_t anchorAt[MaxBlocks], anchorPlace[MaxBlocks];  // a take's frames and the line's
  uint32_t anchorCell[MaxBlocks], anchorTakeCell[MaxBlocks];
  DWORD anchors;
};

// Gathers the readings of the takes (whose sample rates rates gives)
// into blocks, in the order of the tape, leaving out echoes and parts of
// other blocks.
void GatherBlocks(Blocks* out, Placing* room, Store* s, DWORD takes, const DWORD* rates);
