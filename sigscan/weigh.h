// What each take's cells weigh when they are added to the others': a take
// counts only for the part of its noise that it shares with no other.
//
// Two playbacks of a tape share the tape's own defects but not the deck's
// and the sound card's noise; a copy of a recording (the same file again,
// made louder, filtered, resampled, or with noise of its own added, as a
// dithered or lossy copy has) shares all of its source's noise.  Lined up
// cell by cell, the takes' outputs tell: each cell's output less that of
// the last cell of the same bits around it leaves the noise alone (the
// tape's level and the filtering's shapes are the same in both), and the
// correlation of those steps between two takes is the share of noise
// they have in common; their sizes against the takes' levels are their
// signal over noise.  The best weights are then those of generalised
// least squares: w = R^-1 r, each take's against its own signal over
// noise, kept between 0 and 1.  Copies get next to nothing, takes as good
// as independent get all they have.
#pragma once

#include "sigscan/limits.h"

enum : uint32_t { WeighCells = 4096 };  // cells weighed together: copies may differ in part
constexpr int64_t WeightOne = 1 << 16;     // weights are in 1/65536
constexpr int8_t NoOutput = -128;  // a cell a take does not hold (outputs are -127 to 127)

// One take's cells over a stretch, lined up with the reference's: its
// soft values and outputs (signed, 1/32 of its leader's typical cell).
struct LinedCells {
  int16_t soft[WeighCells];
  int8_t output[WeighCells];  // NoOutput where it holds no such cell
};

// What the cells of a stretch say about each take and each pair of takes.
struct TakeSums {
  int64_t level[MaxTakes];            // summed outputs for the bit the takes make together
  uint32_t cells[MaxTakes];
  int64_t step[MaxTakes];             // summed squared steps
  uint32_t steps[MaxTakes];
  int64_t cross[MaxTakes][MaxTakes];  // over the steps both take: products, and each one's squares
  int64_t own[MaxTakes][MaxTakes];
  uint32_t common[MaxTakes][MaxTakes];
};

// The weights of takes [0, n) over their first count cells; sums is room.
void WeighTakes(const LinedCells* takes, DWORD n, uint32_t count, uint32_t* weights, TakeSums* sums);
