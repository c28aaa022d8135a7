#include "bench/conditions.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quality {
namespace {

void Rate(synth::Side& side, Blocks& blocks, uint32_t rate) {
  side.sampleRate = rate;
  for (auto& b : blocks) b.halfPeriod = kBitRateHalfPeriod * rate / kRate;
}

bool Overlap(const synth::Span& a, const synth::Span& b, double margin) {
  return a.startSeconds < b.startSeconds + b.seconds + margin &&
         b.startSeconds < a.startSeconds + a.seconds + margin;
}

// Dips where they hurt: in each block's data past its header (which tells
// a decoder how long the block is), one for every 10 s of data and at
// least one, `least` to `most` seconds each, 50 ms clear of each other and
// of `avoid`, another take's. With `head`, half the blocks have their
// first one within their first `head` bytes, addresses included.
std::vector<synth::Span> DataDips(const Blocks& blocks, const synth::Side& side, Dice& dice,
                                  const std::vector<synth::Span>& avoid, double least = 0.06,
                                  double most = 0.2, int head = 0) {
  const synth::TapeLayout layout = synth::LayoutOf(blocks, side);
  std::vector<synth::Span> dips;
  for (size_t b = 0; b < blocks.size(); ++b) {
    const auto& place = layout.blocks[b];
    double end = place.data + double(blocks[b].bytes.size()) * place.byteSeconds;
    int count = std::max(1, int((end - place.data - 4 * place.byteSeconds) / 10));
    bool early = head > 0 && dice.Unit() < 0.5;
    for (int i = 0, tries = 0; i < count && tries < 1000; ++tries) {
      double from = early && i == 0 ? place.data : place.data + 4 * place.byteSeconds;
      double to = early && i == 0 ? std::min(end, place.data + head * place.byteSeconds) : end;
      double seconds = least + (most - least) * dice.Unit();
      synth::Span dip{from + (to - from - seconds) * dice.Unit(), seconds};
      auto clash = [&](const synth::Span& other) { return Overlap(dip, other, 0.05); };
      if (dip.startSeconds < from || std::any_of(dips.begin(), dips.end(), clash) ||
          std::any_of(avoid.begin(), avoid.end(), clash))
        continue;
      dips.push_back(dip);
      ++i;
    }
  }
  return dips;
}

void DifferentDeck(Blocks&, const synth::Side&, synth::Side& take, int, Dice&) {
  take.sampleRate = 48000;
  take.speed = 1.005;
  take.inverted = true;
  take.lowPassHz = 1.2 * kBitRate;
}

// How many data bytes a laid-out block holds, from its addresses.
size_t DataBytes(const synth::TapeBlock& block) {
  const std::vector<uint8_t>& b = block.bytes;
  return size_t(uint16_t((b[2] << 8 | b[3]) - (b[0] << 8 | b[1]))) + 1;
}

// Two cells of one weight in two data bytes of the first block (not the
// last byte, which the checksum adds in alone), the one a 1 and the other
// a 0, so that turning both over leaves the checksum as it was: each
// scaled to 1 to 10 % of the level, both turned over in half the blocks,
// one of them in a quarter, neither in the rest; then white noise 12 to
// 20 dB down over the recording, the faint cells included.
void CancellingPair(synth::Side& side, Blocks& blocks, Dice& dice) {
  const std::vector<uint8_t>& bytes = blocks[0].bytes;
  const int data = int(DataBytes(blocks[0]));
  for (int tries = 0; tries < 10000; ++tries) {
    auto one = size_t(4 + dice.Between(0, data - 2)), zero = size_t(4 + dice.Between(0, data - 2));
    int bit = dice.Between(0, 7);  // 0 the top one
    auto mask = uint8_t(0x80 >> bit);
    if (one == zero || !(bytes[one] & mask) || (bytes[zero] & mask)) continue;
    double mode = dice.Unit();
    bool overOne = mode < 0.625, overZero = mode < 0.5 || (mode >= 0.625 && mode < 0.75);
    for (auto [byte, over] : {std::pair{one, overOne}, std::pair{zero, overZero}})
      side.cells.push_back({0, byte, bit, (over ? -1 : 1) * (0.01 + 0.09 * dice.Unit())});
    break;
  }
  side.addedNoiseDb = 12 + 8 * dice.Unit();
  side.addedSeed = side.seed;
}

// Copies of one recording: each adds white noise of its own, its RMS 0.9
// times that of the recording's own noise.
void FirstCopy(synth::Side& side, double snrDb) {
  side.snrDb = snrDb;
  side = synth::CopyOf(side, 1, snrDb - 20 * std::log10(0.9));
}

void NextCopy(Blocks&, const synth::Side& first, synth::Side& take, int k, Dice&) {
  take = synth::CopyOf(first, k, first.addedNoiseDb);
}

// Where a block lies on the tape, leader to last byte, in tape seconds.
synth::Span Extent(const Blocks& blocks, const synth::Side& side, size_t b) {
  const synth::TapeLayout::Place p = synth::LayoutOf(blocks, side).blocks[b];
  double end = p.data + double(blocks[b].bytes.size()) * p.byteSeconds;
  return {p.leader, end - p.leader};
}

// The first header block, leader and all, with a little to spare.
synth::Span HeaderGone(const Blocks& blocks, const synth::Side& side) {
  synth::Span extent = Extent(blocks, side, 0);
  return {extent.startSeconds - 0.1, extent.seconds + 0.15};
}

// A side of a header, its program, the same header and the program again,
// the second time the same or with one byte edited; the signal gone over
// the first header, leader and all, in the first take or in the second.
void SavedTwice(synth::Side& side, Blocks& blocks, Dice& dice) {
  side.snrDb = 20;
  auto start = uint16_t(dice.Between(0, 0xC000));
  auto size = size_t(dice.Between(kShort.least, kShort.most));
  std::vector<uint8_t> header = dice.Header(start, size), program = dice.Data(start, size);
  int zeros = dice.Between(0, 2);
  blocks[0].bytes = blocks[2].bytes = synth::LaidOutBlock(0, header, zeros);
  blocks[1].bytes = synth::LaidOutBlock(start, program, zeros);
  blocks[3].bytes = dice.Unit() < 0.5 ? blocks[1].bytes
                                      : synth::ResavedBlock(blocks[1].bytes,
                                                            synth::Resave::kOneByte, dice.Seed());
  side.dips.depthDb = synth::kOff;
  if (dice.Unit() < 0.5) side.dips.at = {HeaderGone(blocks, side)};
}

void SecondTakeLosesTheHeader(Blocks& blocks, const synth::Side& first, synth::Side& take, int,
                              Dice&) {
  take.dips.at.clear();
  if (first.dips.at.empty()) take.dips.at = {HeaderGone(blocks, first)};
}

// A point inside block b's extent on the tape, from its leader's start to
// its last byte.
double Inside(const Blocks& blocks, const synth::Side& side, size_t b, Dice& dice) {
  synth::Span extent = Extent(blocks, side, b);
  return extent.startSeconds + extent.seconds * dice.Unit();
}

// Takes of part of a side of 5 blocks: the first from the start into
// block 4 or 5, the second from inside a block two or three before that to
// the end, so that one or two blocks lie whole in both.
void FirstPart(synth::Side& side, Blocks& blocks, Dice& dice) {
  side.snrDb = 10;
  side.lengthSeconds = Inside(blocks, side, size_t(dice.Between(3, 4)), dice);
}

void LastPart(Blocks& blocks, const synth::Side& first, synth::Side& take, int, Dice& dice) {
  size_t end = 0;
  while (end + 1 < blocks.size() &&
         Extent(blocks, first, end + 1).startSeconds < first.lengthSeconds)
    ++end;
  take.startSeconds = Inside(blocks, first, end - size_t(dice.Between(2, 3)), dice);
  take.lengthSeconds = 0;
}

// A clip of a few seconds around one block of the side.
void Clip(Blocks& blocks, const synth::Side& first, synth::Side& take, int, Dice& dice) {
  synth::Span extent = Extent(blocks, first, size_t(dice.Between(0, int(blocks.size()) - 1)));
  take.startSeconds = extent.startSeconds - 0.3 - 0.7 * dice.Unit();
  take.lengthSeconds =
      extent.startSeconds + extent.seconds + 0.3 + 0.7 * dice.Unit() - take.startSeconds;
}

// Another version of one block of the tape: one byte edited, its checksum
// made right.
void OtherVersion(Blocks& blocks, const synth::Side&, synth::Side&, int, Dice& dice) {
  synth::TapeBlock& block = blocks[size_t(dice.Between(0, int(blocks.size()) - 1))];
  block.bytes = synth::ResavedBlock(block.bytes, synth::Resave::kOneByte, dice.Seed());
}

// A raw block: its "end address" below its "start".
std::vector<uint8_t> RawBytes(Dice& dice, size_t size) {
  std::vector<uint8_t> bytes =
      dice.real ? dice.Data(0, size) : synth::RandomBytes(size, uint32_t(dice.state));
  auto start = uint16_t(dice.Between(0x8000, 0xFFFF));
  auto end = uint16_t(start - 1 - dice.Between(0, 0x7000));
  bytes[0] = uint8_t(start >> 8), bytes[1] = uint8_t(start);
  bytes[2] = uint8_t(end >> 8), bytes[3] = uint8_t(end);
  return bytes;
}

}  // namespace

using Side = synth::Side;

extern const Condition kConditions[] = {
    {.name = "clean", .apply = [](Side&, Blocks&, Dice&) {}},
    {.name = "white noise 15 dB", .apply = [](Side& s, Blocks&, Dice&) { s.snrDb = 15; }},
    {.name = "white noise 9 dB", .apply = [](Side& s, Blocks&, Dice&) { s.snrDb = 9; }},
    {.name = "white noise 6 dB", .apply = [](Side& s, Blocks&, Dice&) { s.snrDb = 6; }},
    {.name = "white noise 3 dB", .apply = [](Side& s, Blocks&, Dice&) { s.snrDb = 3; }},
    {.name = "white noise 0 dB", .apply = [](Side& s, Blocks&, Dice&) { s.snrDb = 0; }},
    {.name = "hiss before the leader, 40 dB down",
     .apply = [](Side& s, Blocks&, Dice&) { s.hissDb = 40; }},
    {.name = "hum at the signal's level", .apply = [](Side& s, Blocks&, Dice&) { s.humDb = 0; }},
    {.name = "DC at 30 % of the peak",
     .apply = [](Side& s, Blocks&,
                 Dice& d) { s.dcOffset = (d.Unit() < 0.5 ? -0.3 : 0.3) * s.amplitude; }},
    {.name = "high-pass 300 Hz", .apply = [](Side& s, Blocks&, Dice&) { s.highPassHz = 300; }},
    {.name = "low-pass at 0.6 x the bit rate",
     .apply = [](Side& s, Blocks&, Dice&) { s.lowPassHz = 0.6 * kBitRate; }},
    {.name = "wow +-3 %",
     .apply =
         [](Side& s, Blocks&, Dice& d) {
           s.wowPercent = 3;
           s.wowHz = 0.5 + 3.5 * d.Unit();
         }},
    {.name = "dropouts, 1 a second",
     .apply = [](Side& s, Blocks&, Dice&) { s.dropoutsPerSecond = 1; }},
    {.name = "22.05 kHz", .apply = [](Side& s, Blocks& b, Dice&) { Rate(s, b, 22050); }},
    {.name = "48 kHz", .apply = [](Side& s, Blocks& b, Dice&) { Rate(s, b, 48000); }},
    {.name = "stereo, right only",
     .apply =
         [](Side& s, Blocks&, Dice&) {
           s.channels = 2;
           s.signalChannel = 1;
           s.otherWave = true;
         },
     .right = true},
    {.name = "a side of 4 blocks", .blocksPerSide = 4, .apply = [](Side&, Blocks&, Dice&) {}},
    // Each impairment milder than alone, so that every block stays readable
    // by a decoder that knows the cells' timing: with the low-pass at 0.6 x
    // the bit rate, a dropout under 15 dB of noise leaves cells that no
    // decoder can read.
    {.name = "all mixed, 15 dB",
     .blocksPerSide = 3,
     .apply =
         [](Side& s, Blocks& b, Dice& d) {
           Rate(s, b, 48000);
           s.channels = 2;
           s.signalChannel = 1;
           s.otherWave = true;
           s.snrDb = 15;
           s.hissDb = 40;
           s.humDb = 10;
           s.dcOffset = 0.05 * s.amplitude;
           s.highPassHz = 300;
           s.lowPassHz = kBitRate;
           s.wowPercent = 1.5;
           s.wowHz = 0.5 + 3.5 * d.Unit();
           s.driftPercent = 2 * d.Unit() - 1;
           s.dropoutsPerSecond = 0.05;
         },
     .right = true},

    // Noise above the signal.
    {.name = "white noise -2 dB",
     .apply = [](Side& s, Blocks&, Dice&) { s.snrDb = -2; },
     .percent = 95},
    {.name = "white noise -2 dB, 12-28 KB blocks",
     .apply = [](Side& s, Blocks&, Dice&) { s.snrDb = -2; },
     .percent = 95,
     .sizes = kBig},
    // Fades: the level sinks, the block goes on.
    {.name = "short deep dips (20-40 ms to -26 dB), noise 30 dB down, 12-28 KB blocks",
     .apply =
         [](Side& s, Blocks&, Dice&) {
           s.snrDb = 30;
           s.dips = {.perSecond = 0.1, .minMs = 20, .maxMs = 40, .depthDb = 26, .edgeMs = 1};
         },
     .sizes = kBig},
    {.name = "long dropouts (60-200 ms at -30 dB), noise 20 dB, 1-8 KB blocks",
     .apply =
         [](Side& s, Blocks& b, Dice& d) {
           s.snrDb = 20;
           s.dips.at = DataDips(b, s, d, {});
         },
     .outside = true,
     .sizes = kLong},
    {.name = "level pumping to a quarter, noise 20 dB, 1-8 KB blocks",
     .apply =
         [](Side& s, Blocks&, Dice&) {
           s.snrDb = 20;
           s.pumping = {.perSecond = 0.3, .level = 0.25, .attackMs = 10, .releaseMs = 80};
         },
     .sizes = kLong},
    // The gaps are long enough for a copy of the next leader to lie in
    // them alone, over hiss it stands 10 dB above.
    {.name = "print-through 40 dB down, 1.6 s early and 1.3 s late",
     .blocksPerSide = 3,
     .apply =
         [](Side& s, Blocks& b, Dice& d) {
           for (auto& block : b) block.gapSeconds = 2 + d.Unit();
           s.endGapSeconds = 2;
           s.hissDb = 50;
           s.preEchoSeconds = 1.6;
           s.postEchoSeconds = 1.3;
         }},
    // Loud and quiet sides whose raw block must end with its signal.
    {.name = "a side of 4 blocks, the second raw, noise 20 dB",
     .blocksPerSide = 4,
     .apply = [](Side& s, Blocks&, Dice&) { s.snrDb = 20; },
     .raw = kSecondRaw},
    {.name = "quiet: amplitude 5, 4 blocks, the second raw, noise 20 dB",
     .blocksPerSide = 4,
     .apply =
         [](Side& s, Blocks&, Dice&) {
           s.amplitude = 5;
           s.snrDb = 20;
         },
     .raw = kSecondRaw},
    {.name = "quiet: amplitude 40, 5-sample cells, 4 blocks, the second raw",
     .blocksPerSide = 4,
     .apply =
         [](Side& s, Blocks& b, Dice&) {
           s.amplitude = 40;
           for (auto& block : b) block.halfPeriod = 2.5;
         },
     .raw = kSecondRaw},
    {.name = "5-sample cells, 4 blocks, the second raw, noise 30 dB",
     .blocksPerSide = 4,
     .apply =
         [](Side& s, Blocks& b, Dice&) {
           s.snrDb = 30;
           for (auto& block : b) block.halfPeriod = 2.5;
         },
     .raw = kSecondRaw},
    {.name = "quiet: amplitude 5, white noise 3 dB",
     .apply =
         [](Side& s, Blocks&, Dice&) {
           s.amplitude = 5;
           s.snrDb = 3;
         }},
    // Several takes of one tape.
    {.name = "2 takes, white noise -3 dB each",
     .blocksPerSide = 3,
     .apply = [](Side& s, Blocks&, Dice&) { s.snrDb = -3; },
     .takes = 2},
    {.name = "2 takes, white noise -3 dB each, 12-28 KB blocks",
     .apply = [](Side& s, Blocks&, Dice&) { s.snrDb = -3; },
     .sizes = kBig,
     .takes = 2},
    {.name = "3 takes, white noise -5 dB each",
     .blocksPerSide = 3,
     .apply = [](Side& s, Blocks&, Dice&) { s.snrDb = -5; },
     .percent = 95,
     .takes = 3},
    {.name = "2 takes, long dropouts at independent places, noise 20 dB, 1-8 KB blocks",
     .apply =
         [](Side& s, Blocks& b, Dice& d) {
           s.snrDb = 20;
           s.dips.at = DataDips(b, s, d, {});
         },
     .sizes = kLong,
     .takes = 2,
     .deck = [](Blocks& b, const Side& first, Side& take, int,
                Dice& d) { take.dips.at = DataDips(b, take, d, first.dips.at); }},
    // 44.1 and 48 kHz, speeds 1 % apart, one inverted, low-pass at 0.8 and
    // 1.2 x the bit rate.
    {.name = "2 takes from different decks, 3 dB each",
     .blocksPerSide = 3,
     .apply =
         [](Side& s, Blocks&, Dice&) {
           s.snrDb = 3;
           s.speed = 0.995;
           s.lowPassHz = 0.8 * kBitRate;
         },
     .takes = 2,
     .deck = DifferentDeck},
    // A clean recording through a lossy codec or a steep filter: its edges
    // ring at the cut-off, all through every leader.
    {.name = "steep low-pass at 8 kHz, as a lossy codec leaves a clean side",
     .blocksPerSide = 3,
     .apply = [](Side& s, Blocks&, Dice&) { s.steepCutHz = 8000; }},

    // Where a decoder can be wrong and must say so: no false claim and no
    // status 0 with a wrong file; the share of exact blocks is shown.
    {.name = "pairs of faint cells (1-10 %) that cancel in the checksum, 400-byte blocks, "
             "noise 12-20 dB over them",
     .apply = CancellingPair,
     .percent = 0,
     .aims = kSafe,
     .sizes = {400, 400}},
    {.name = "3 copies of one take at -2 dB, each with noise of its own",
     .blocksPerSide = 3,
     .apply = [](Side& s, Blocks&, Dice&) { FirstCopy(s, -2); },
     .percent = 0,
     .aims = kSafe,
     .takes = 3,
     .deck = NextCopy},
    {.name = "7 copies of one take at -2 dB, each with noise of its own",
     .blocksPerSide = 3,
     .apply = [](Side& s, Blocks&, Dice&) { FirstCopy(s, -2); },
     .percent = 0,
     .aims = kSafe,
     .takes = 7,
     .deck = NextCopy},
    {.name = "2 takes of two versions of a block (one byte edited), clean or noise 20 dB",
     .blocksPerSide = 2,
     .apply = [](Side& s, Blocks&, Dice& d) { s.snrDb = d.Unit() < 0.5 ? synth::kOff : 20; },
     .percent = 0,
     .aims = kSafe | kConflicts,
     .whole = true,
     .takes = 2,
     .deck = OtherVersion},
    {.name = "white noise -3.5 to -8 dB",
     .apply = [](Side& s, Blocks&, Dice& d) { s.snrDb = -3.5 - 4.5 * d.Unit(); },
     .percent = 0,
     .aims = kSafe},
    {.name = "low-pass at 1 kHz, white noise -2 dB",
     .apply =
         [](Side& s, Blocks&, Dice&) {
           s.lowPassHz = 1000;
           s.snrDb = -2;
         },
     .percent = 0,
     .aims = kSafe},
    {.name = "signal gone for 0.1-1 s in the data, noise 20 dB, 1-8 KB blocks",
     .apply =
         [](Side& s, Blocks& b, Dice& d) {
           s.snrDb = 20;
           s.dips.depthDb = synth::kOff;
           s.dips.at = DataDips(b, s, d, {}, 0.1, 1);
         },
     .percent = 0,
     .aims = kSafe,
     .sizes = kLong},
    {.name = "raw blocks, white noise -2 dB",
     .blocksPerSide = 2,
     .apply = [](Side& s, Blocks&, Dice&) { s.snrDb = -2; },
     .percent = 0,
     .aims = kSafe,
     .raw = kAllRaw},
    {.name = "raw blocks, white noise 15 dB",
     .blocksPerSide = 2,
     .apply = [](Side& s, Blocks&, Dice&) { s.snrDb = 15; },
     .aims = kSafe | kStatusZero,
     .raw = kAllRaw},

    // Sides as they come: every block exact, in tape order, no extra one.
    {.name = "dips of 20 ms to -20 dB every half second, 1-8 KB blocks",
     .apply =
         [](Side& s, Blocks&, Dice&) {
           s.dips = {.minMs = 20, .maxMs = 20, .depthDb = 20, .edgeMs = 2, .everySeconds = 0.5};
         },
     .aims = kOrdered | kNoExtra | kSafe,
     .sizes = kLong},
    {.name = "dips of 20 ms to -20 dB every half second, noise 30 dB, 1-8 KB blocks",
     .apply =
         [](Side& s, Blocks&, Dice&) {
           s.snrDb = 30;
           s.dips = {.minMs = 20, .maxMs = 20, .depthDb = 20, .edgeMs = 2, .everySeconds = 0.5};
         },
     .aims = kOrdered | kNoExtra | kSafe,
     .sizes = kLong},
    {.name = "2 takes, the signal gone for 0.1-1 s at independent places (some in a block's "
             "first 300 bytes), noise 20 dB, 1-8 KB blocks",
     .apply =
         [](Side& s, Blocks& b, Dice& d) {
           s.snrDb = 20;
           s.dips.depthDb = synth::kOff;
           s.dips.at = DataDips(b, s, d, {}, 0.1, 1, 300);
         },
     .aims = kOrdered | kNoExtra | kSafe,
     .sizes = kLong,
     .takes = 2,
     .deck = [](Blocks& b, const Side& first, Side& take, int,
                Dice& d) { take.dips.at = DataDips(b, take, d, first.dips.at, 0.1, 1, 300); }},
    {.name = "a whole side of 4 blocks and a clip of a few seconds around one of them, 10 dB",
     .blocksPerSide = 4,
     .apply = [](Side& s, Blocks&, Dice&) { s.snrDb = 10; },
     .aims = kOrdered | kNoExtra | kSafe,
     .whole = true,
     .takes = 2,
     .deck = Clip},
    {.name = "a program and its header saved twice (the same or one byte edited), the first "
             "header gone in one of 2 takes, 20 dB",
     .blocksPerSide = 4,
     .apply = SavedTwice,
     .aims = kOrdered | kNoExtra | kSafe,
     .whole = true,
     .takes = 2,
     .deck = SecondTakeLosesTheHeader},
    {.name = "2 takes of parts of a side of 5 blocks, one or two blocks in both, 10 dB",
     .blocksPerSide = 5,
     .apply = FirstPart,
     .aims = kOrdered | kNoExtra | kSafe,
     .whole = true,
     .takes = 2,
     .deck = LastPart},
};
// Each condition draws from its own stream of the seed, one for each kind
// of bytes.
extern const size_t kConditionCount = sizeof kConditions / sizeof kConditions[0];
static_assert(100 + 2 * (sizeof kConditions / sizeof kConditions[0]) + synth::kFirstFreeStream <
              256);

Blocks DrawBlocks(const Condition& condition, int count, Dice& dice) {
  Blocks blocks;
  std::vector<synth::ProgramBlock> programs;
  if (dice.real)
    programs = synth::ProgramSide(count, size_t(condition.sizes.least),
                                  size_t(condition.sizes.most), dice.Seed());
  for (int b = 0; b < count; ++b) {
    synth::TapeBlock block;
    size_t size;
    if (dice.real) {
      const synth::ProgramBlock& p = programs[size_t(b)];
      block.bytes = synth::LaidOutBlock(p.start, p.data, p.trailerZeros);
      size = p.data.size();
    } else {
      auto start = uint16_t(dice.Between(0, 0xC000));
      int zeros = dice.Between(0, 2);
      auto dataSeed = uint32_t(dice.state);
      size = size_t(dice.Between(condition.sizes.least, condition.sizes.most));
      block.bytes = synth::LaidOutBlock(start, synth::RandomBytes(size, dataSeed), zeros);
    }
    block.inverted = dice.Unit() < 0.5;
    block.gapSeconds = 0.3 + 0.7 * dice.Unit();
    if ((condition.raw == kSecondRaw && b == 1) || condition.raw == kAllRaw)
      block.bytes = RawBytes(dice, size);
    blocks.push_back(block);
  }
  return blocks;
}

}  // namespace quality
