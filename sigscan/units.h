// The units sigscan's stages count in: positions and cell lengths, the
// margin that makes a cell strong, and soft values.
#pragma once

#include <cstdint>

// Positions and cell lengths are in 1/65536 sample.
constexpr uint32_t PositionOne = 65536;

// A byte whose weakest cell's margin is under this share of the leader's
// typical cell, in percent, is weak: a raw block ends after its last
// strong byte, and the page draws the share as the floor of its strips.
constexpr int32_t StrongPercent = 25;

// A cell's soft value: the log-likelihood ratio of its bit, in quarter
// nats, positive for a 0 (positive then negative), kept in one byte.
// 127 stands for anything surer: a cell that certain is wrong once in
// 10^13 or less.
constexpr int32_t SoftUnitsPerNat = 4;
constexpr int32_t SoftLimit = 127;

// A cell less sure than this is doubtful: it is the other bit with a
// chance above one in a million (e^-14 is 0.83 millionths).
constexpr int32_t SoftDoubtful = 56;

// |v|.  The matched filter's outputs, the hunters' smoothed sums and the
// soft values never come near -2^31, the one value it cannot take; the
// compiler may then assume that |v| is never negative, which the hunters'
// inner loop gains a tenth by.
inline int32_t Magnitude(int32_t v) { return v < 0 ? -v : v; }

// The square root of x, rounded down: a level from a mean of squares.
inline uint32_t SquareRoot(uint64_t x) {
  uint64_t root = 0;
  for (uint64_t bit = uint64_t{1} << 62; bit != 0; bit >>= 2) {
    if (x >= root + bit) {
      x -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
  }
  return static_cast<uint32_t>(root);
}
