// Combining the readings of one block from several takes: each reading's
// cells brought into line with the best one's (a take that slipped a cell
// is moved back, or left out from where it stops agreeing for good), and
// their soft values added, each take weighed by the part of its noise it
// shares with no other (weigh.h), so that a take that is sure of a cell
// outweighs one that is not and a copy of a take adds nothing.
#pragma once

#include "sigscan/store.h"
#include "sigscan/weigh.h"

enum : uint32_t { MostSlips = 64 };

// Where a take slipped against the reference: from cell at[i] on, its
// cells lie shift[i] cells later (earlier, when negative); from stop on it
// fits nowhere and is left out.
struct Slips {
  uint32_t count;
  uint32_t at[MostSlips];
  int32_t shift[MostSlips];
  uint32_t stop;
};

// Room for combining one block: each take's slips, and its cells lined
// up a stretch at a time to be weighed.
struct CombineWork {
  Slips slips[MaxTakes];
  LinedCells lined[MaxTakes];
  TakeSums sums;
};

// The readings (indices into the store) of one block, n of them; writes
// the combined soft values and the bytes they make, room cells at most,
// and returns the bytes made.  *reference is the reading whose cells the
// others were lined up with.
uint32_t CombineReadings(const Store* s, const DWORD* readings, DWORD n, int16_t* soft, unsigned char* bytes,
                         uint32_t room, DWORD* reference, CombineWork* work);
