// The quality benchmark's conditions: what each one records (the tape,
// the decks that play it, the damage done), and what it aims at. The
// table is drawn from in its order, each condition from streams of its
// own (bench/quality.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/synth/program.h"
#include "tests/synth/synth.h"
#include "tests/synth/tape.h"

namespace quality {

constexpr double kBitRateHalfPeriod = 16;  // samples per half cell at 44.1 kHz
constexpr uint32_t kRate = 44100;
constexpr double kBitRate = kRate / (2 * kBitRateHalfPeriod);

// A small generator of the torture set's choices, apart from the
// synthesizer's own streams, and the kind of bytes its blocks carry.
struct Dice {
  uint64_t state;
  bool real = false;  // bytes like real programs' instead of random ones
  double Unit() { return synth::UnitInterval(state); }
  int Between(int low, int high) { return low + int(Unit() * (high - low + 1 - 1e-9)); }
  uint32_t Seed() { return uint32_t(synth::NextRandom(state) >> 32); }
  // A program's data, or a header block's that names it.
  std::vector<uint8_t> Data(uint16_t start, size_t size) {
    return real ? synth::ProgramBytes(start, size, Seed()) : synth::RandomBytes(size, Seed());
  }
  std::vector<uint8_t> Header(uint16_t start, size_t size) {
    return real ? synth::HeaderData(start, size, Seed())
                : synth::RandomBytes(size_t(Between(17, 32)), Seed());
  }
};

using Blocks = std::vector<synth::TapeBlock>;

// Data bytes of a laid-out block.
struct Sizes {
  int least, most;
};
constexpr Sizes kShort{64, 320};
// 6 to 48 seconds at 1,378 bits a second.
constexpr Sizes kLong{1024, 8192};
// Whole programs, as on the tapes people rescue: 70 to 170 seconds.
constexpr Sizes kBig{12 * 1024, 28 * 1024};

// What a condition aims at beyond its share of exact blocks.
enum Aim : unsigned {
  kOrdered = 1,     // no line out of tape order
  kNoExtra = 2,     // no extra block
  kSafe = 4,        // no false claim, no status 0 with a wrong file
  kStatusZero = 8,  // every run ends with status 0
  kConflicts = 16,  // every block the takes hold in two versions is a conflict
};

// Which blocks of a side are raw.
enum Raw { kNoRaw, kSecondRaw, kAllRaw };

struct Condition {
  const char* name;
  int blocksPerSide = 1;
  // Sets the first take's side (the tape and the first deck) and may
  // change the blocks.
  void (*apply)(synth::Side&, Blocks&, Dice&) = nullptr;
  // The target: at least this share of the blocks exact (0: no share
  // aimed at), or with `outside`, right outside the dips; and the aims.
  int percent = 100;
  bool outside = false;
  unsigned aims = 0;
  Sizes sizes = kShort;
  bool right = false;  // the signal on the right channel: sigbin needs -2
  Raw raw = kNoRaw;
  // Every side holds blocksPerSide blocks, however few --blocks asks for.
  bool whole = false;
  int takes = 1;
  // What sets take 2, 3 ... apart from the first beyond its own noise,
  // dips, pumps and start; `blocks` is take `k`'s own copy of the tape.
  void (*deck)(Blocks& blocks, const synth::Side& first, synth::Side& take, int k, Dice&) = nullptr;
};

extern const Condition kConditions[];
extern const size_t kConditionCount;

// The blocks of one side of a condition, `count` of them: random ones at
// random addresses, or a side like a real tape's (program.h); random gaps
// and polarity, raw where the condition says.
Blocks DrawBlocks(const Condition& condition, int count, Dice& dice);

}  // namespace quality
