// A cell's soft value: the log-likelihood ratio of its bit, from its
// matched filter's output and what the cells around it say about the
// signal's level, its shape and the noise there.
#pragma once

#include <cstdint>

#include "sigscan/units.h"

// Cells on either side of a byte's middle that its soft values look at:
// near ones, which follow a level or a noise that changes, and far ones,
// which estimate steady ones more closely.
enum : uint32_t {
  NearLevel = 16,
  FarLevel = 64,
  NearNoise = 40,
  FarNoise = 256,
  SoftRing = 1024,  // cells kept, a power of two above twice FarNoise
  Shapes = 9,       // how many of a cell's next neighbours, and of the ones beyond, carry its bit (0-2 each)
  StepBins = 200,   // eight to an octave of squared steps
};

// The measures, in units of 1/256 of the leader's typical |m|, of the
// cells of one block, and running sums over them (exact modulo 2^32, as
// every window's sum fits); soft values come a byte at a time, once the
// cells they look at are in.
//
// Most cells of most blocks stand so far clear of doubt that their soft
// values are the most a cell can hold however its level, shape and noise
// come out; the pipe tells them by a cheap look (their output against
// their own quarters' noise and their neighbours' level) and writes them
// so, and works out its shapes, steps and levels only where some cell is
// not so clear, from a few hundred cells before it on.
struct SoftPipe {
  bool careful;         // shapes, steps and levels are being worked out
  uint32_t unit;        // 2^24 / the leader's typical |m|
  uint32_t cells;       // cells added
  uint32_t looked;      // cells given the cheap look
  uint32_t lastUnclear; // the last cell the cheap look could not clear, + 1; 0 for none
  uint32_t unsure;      // cells written less sure than SoftLimit
  uint32_t classified;  // cells whose shape is known (the next two cells' bits)
  uint32_t done;        // cells with a soft value
  int16_t u[SoftRing];
  uint8_t shape[SoftRing];
  uint32_t level[SoftRing];  // sum of |u| over the cells before this one
  uint32_t allLevel;            // recent mean |u| of all cells, in 1/256 unit
  uint32_t shapeLevel[Shapes];  // and of each shape's cells
  uint32_t shapeAll[Shapes];    // and allLevel's mean at each shape's cells
  // How |u| moves between a cell and the nearest cells of its shape before
  // and after it, squared: the lesser of the two steps for each cell, once
  // both are known, and prefix sums over those.
  uint32_t settled;  // cells whose lesser step is final
  uint32_t back[SoftRing], least[SoftRing];
  uint32_t lastAbs[Shapes], lastCell[Shapes];
  // The lesser steps of the cells [binsFrom, binsTo), counted by size.
  uint32_t binsFrom, binsTo, binned;
  uint32_t medianBin, below;  // the median's bin, and the steps in the bins under it
  uint16_t bins[StepBins];
  // Sums of (q1 - q2)^2 + (q3 - q4)^2 over the cells before this one.
  uint32_t quarters[SoftRing];
};

// A pipe for a block whose leader's cells had this typical |m|.
void SoftStart(SoftPipe* p, int32_t reference);

// Adds the next cell's m (polarity undone) and its quarters' unevenness
// (q1 - q2)^2 + (q3 - q4)^2, writes its output to outputs (signed, in
// 1/32 of the leader's typical |m|, held within +-127: what other takes'
// cells are weighed against) and the soft values that are then known to
// out (both the block's first cell's), up to room cells.
void SoftAdd(SoftPipe* p, int32_t m, uint64_t uneven, int8_t* out, int8_t* outputs, uint32_t room);

// The cells from `from` to the last added say nothing of their bits (the
// timing read them half a cell off): their measures count as zero and
// their soft values are worked out again (the outputs already written
// for other takes to be weighed against stay).  Only the last SoftRing / 2
// cells can be taken back.
void SoftForget(SoftPipe* p, uint32_t from);

// Writes the soft values of every cell added.
void SoftFlush(SoftPipe* p, int8_t* out, uint32_t room);

// Where the signal of the cells added ends, for a block that stops with
// it: among the last few dozen cells, the point that best parts cells of
// the level before them from cells under half of it.
uint32_t SignalEnd(const SoftPipe* p);
