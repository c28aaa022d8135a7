// The blocks a run reports: each gathers the readings of one block on the
// tape, at most one per take, and what judging made of them.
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

// Gathers the readings of the takes (whose sample rates rates gives)
// into blocks, in the order of the tape, leaving out echoes.
void GatherBlocks(Blocks* out, Store* s, DWORD takes, const DWORD* rates);
