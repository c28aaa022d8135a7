// Decoding quality: how many blocks sigscan and sigbin get exactly right
// from recordings that have been through what real tapes, decks and sound
// cards do, one condition at a time, and whether sigscan's word for a
// block and its exit status can be trusted.
//
//   bench_quality --build DIR --scratch DIR [--blocks N] [--seed N] [--seeds N]
//                 [--only NAME] [--payload random|real|both] [--keep]
//
// Every condition makes recordings of laid-out blocks (tape.h), N blocks
// per condition and seed, of the sizes the condition names, with random
// gaps and polarity, twice: with random bytes at random addresses (0 to 2
// trailer zeros), and with bytes like real programs' (program.h: code,
// tables, runs of 00 and FF, text, zero padding, blocks at 0000, header
// blocks ahead of their programs, programs saved twice). --payload keeps
// one of the two. A condition of several takes records the same tape again
// with its own noise, dips and deck, and sigscan reads them together
// (-t<take2.wav> -t<take3.wav> <take1.wav> <prefix>).
//
// Each line of sigscan's report stands for the recorded block whose first
// byte after the sync lies within kSameBlockSeconds of the time it gives
// (in the time of the first take it names, else of any), or for none: an
// extra block, as is a second line for one block. A recorded block is
// exact when a line stands for it whose block file holds exactly its
// bytes, whatever the line's word. A false claim is a line that says `ok`
// or `mended` whose file is not the block it stands for (or, standing for
// none, matches no recorded block), or that stands for a block the takes
// hold in two versions, where the right word is `conflict`. A run that
// ends with status 0 while a block file is wrong (or the takes hold two
// versions of a block) is counted apart. A line out of order stands for a
// block that comes on the tape before one that an earlier line stands for.
// For the lines that say `weak`, the table sets the sum of their
// estimated chances of a wrong file ("risk 1 in R", "likely wrong" 1)
// beside how many are wrong, and a last line weighs the two over every
// condition. Where the tape has dips, a block is right outside them when
// its file has the block's length and every byte that no dip touches in
// every take is right. sigbin (-d, -2 for the right channel) reads the
// first take's first block and counts when its output starts with that
// block's bytes.
//
// Exit status 0 when every program ran, whatever it decoded (a sigscan
// that answers a takes condition with its usage line does not read takes
// yet: that row says so); 1 when a program crashed or could not be
// started; 2 for a bad command line.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_main.h"
#include "tests/synth/program.h"
#include "tests/synth/synth.h"
#include "tests/synth/tape.h"

extern char** environ;

namespace {

constexpr double kBitRateHalfPeriod = 16;  // samples per half cell at 44.1 kHz
constexpr uint32_t kRate = 44100;
constexpr double kBitRate = kRate / (2 * kBitRateHalfPeriod);
// Blocks begin at least half a second apart and print-through copies more
// than a second from their block, so a report's time names one block.
constexpr double kSameBlockSeconds = 0.15;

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
                                      : synth::ResavedBlock(blocks[1].bytes, synth::Resave::kOneByte,
                                                            dice.Seed());
  side.dips.depthDb = synth::kOff;
  if (dice.Unit() < 0.5) side.dips.at = {HeaderGone(blocks, side)};
}

void SecondTakeLosesTheHeader(Blocks& blocks, const synth::Side& first, synth::Side& take, int, Dice&) {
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
  while (end + 1 < blocks.size() && Extent(blocks, first, end + 1).startSeconds < first.lengthSeconds)
    ++end;
  take.startSeconds = Inside(blocks, first, end - size_t(dice.Between(2, 3)), dice);
  take.lengthSeconds = 0;
}

// A clip of a few seconds around one block of the side.
void Clip(Blocks& blocks, const synth::Side& first, synth::Side& take, int, Dice& dice) {
  synth::Span extent = Extent(blocks, first, size_t(dice.Between(0, int(blocks.size()) - 1)));
  take.startSeconds = extent.startSeconds - 0.3 - 0.7 * dice.Unit();
  take.lengthSeconds = extent.startSeconds + extent.seconds + 0.3 + 0.7 * dice.Unit() - take.startSeconds;
}

// Another version of one block of the tape: one byte edited, its checksum
// made right.
void OtherVersion(Blocks& blocks, const synth::Side&, synth::Side&, int, Dice& dice) {
  synth::TapeBlock& block = blocks[size_t(dice.Between(0, int(blocks.size()) - 1))];
  block.bytes = synth::ResavedBlock(block.bytes, synth::Resave::kOneByte, dice.Seed());
}

using Side = synth::Side;

const Condition kConditions[] = {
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
     .apply = [](Side& s, Blocks&, Dice& d) {
       s.dcOffset = (d.Unit() < 0.5 ? -0.3 : 0.3) * s.amplitude;
     }},
    {.name = "high-pass 300 Hz", .apply = [](Side& s, Blocks&, Dice&) { s.highPassHz = 300; }},
    {.name = "low-pass at 0.6 x the bit rate",
     .apply = [](Side& s, Blocks&, Dice&) { s.lowPassHz = 0.6 * kBitRate; }},
    {.name = "wow +-3 %",
     .apply = [](Side& s, Blocks&, Dice& d) {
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
    {.name = "white noise -2 dB", .apply = [](Side& s, Blocks&, Dice&) { s.snrDb = -2; },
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
constexpr size_t kConditionCount = sizeof kConditions / sizeof kConditions[0];
static_assert(100 + 2 * kConditionCount + synth::kFirstFreeStream < 256);

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteWhole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out.flush()) throw Failure("cannot write " + path);
}

using Command = std::vector<std::string>;

struct Job {
  Command command;
  std::string out = "/dev/null", err = "/dev/null";  // standard output and error
  // A job that costs the processor next to nothing (sigbin, whose run is
  // mostly its closing pause) starts at once, whatever else runs.
  bool light = false;
  int status = -1;
};

std::string Join(const Command& command) {
  std::string text;
  for (const auto& a : command) text += " " + a;
  return text;
}

// Runs the jobs, at most `parallel` of those that are not light at a
// time, standard input on /dev/null. A status other than 0 and 1 is a
// crash.
void RunAll(std::vector<Job>& jobs, size_t parallel) {
  std::vector<std::pair<pid_t, size_t>> running;
  auto busy = [&] {
    return size_t(std::count_if(running.begin(), running.end(),
                                [&](auto& r) { return !jobs[r.second].light; }));
  };
  auto reap = [&] {
    int status;
    pid_t pid;
    while ((pid = wait(&status)) < 0)
      if (errno != EINTR) throw Failure("wait: " + std::string(std::strerror(errno)));
    auto it = std::find_if(running.begin(), running.end(), [&](auto& r) { return r.first == pid; });
    if (it == running.end()) return;
    Job& job = jobs[it->second];
    running.erase(it);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1)
      throw Failure("crashed (status " + std::to_string(status) + "):" + Join(job.command));
    job.status = WEXITSTATUS(status);
  };
  try {
    for (size_t i = 0; i < jobs.size(); ++i) {
      while (!jobs[i].light && busy() >= parallel) reap();
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 1, jobs[i].out.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0666);
      posix_spawn_file_actions_addopen(&actions, 2, jobs[i].err.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0666);
      std::vector<char*> argv;
      for (const auto& a : jobs[i].command) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      pid_t pid;
      int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
      posix_spawn_file_actions_destroy(&actions);
      if (error != 0)
        throw Failure("cannot start " + jobs[i].command[0] + ": " + std::strerror(error));
      running.push_back({pid, i});
    }
    while (!running.empty()) reap();
  } catch (...) {
    while (!running.empty()) {
      int status;
      waitpid(running.back().first, &status, 0);
      running.pop_back();
    }
    throw;
  }
}

// Runs work(i) for every i below count on the machine's processors.
template <typename Work>
void InParallel(size_t count, const Work& work) {
  std::atomic<size_t> next{0};
  std::exception_ptr failed;
  std::mutex lock;
  auto worker = [&] {
    for (size_t i; (i = next++) < count;) {
      try {
        work(i);
      } catch (...) {
        std::lock_guard<std::mutex> hold(lock);
        failed = std::current_exception();
      }
    }
  };
  std::vector<std::thread> threads;
  size_t n = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  for (size_t t = 0; t < std::min(n, count); ++t) threads.emplace_back(worker);
  for (auto& t : threads) t.join();
  if (failed) std::rethrow_exception(failed);
}

// One block line of sigscan's report, read as loosely as its forms allow:
//   NN  m:ss.mmm  +|-  CELL  AAAA-BBBB|raw|-  BYTES  WORD [details]  [takes 1,2[ combined]] [...]
// a number of two digits or more, a time, then fields, the word the
// seventh: ok, mended, weak, conflict, BAD, raw or cut. A risk reads
// "risk [about] 1 in R" or "likely wrong" (1).
struct ReportLine {
  std::string number;  // as printed: it names the block file
  double seconds = 0;
  std::string word;
  double risk = 0;         // the estimated chance that the file is wrong
  std::vector<int> takes;  // empty: not said
};

bool ParseClock(const std::string& text, double* seconds) {
  double total = 0, part = 0;
  size_t colons = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ':') {
      total = total * 60 + part;
      part = 0;
      colons += i < text.size();
      continue;
    }
    char* end;
    part = std::strtod(text.c_str() + i, &end);
    if (end == text.c_str() + i) return false;
    i = size_t(end - text.c_str()) - 1;
  }
  *seconds = total;
  return colons > 0;
}

// A field without the punctuation a sentence puts after it.
std::string Bare(std::string field) {
  while (!field.empty() && std::ispunct(static_cast<unsigned char>(field.back()))) field.pop_back();
  return field;
}

std::vector<ReportLine> ParseReport(const std::string& report) {
  std::vector<ReportLine> lines;
  std::istringstream in(report);
  for (std::string text; std::getline(in, text);) {
    std::istringstream fields(text);
    std::vector<std::string> f{std::istream_iterator<std::string>(fields),
                               std::istream_iterator<std::string>()};
    ReportLine line;
    if (f.size() < 7 || f[0].size() < 2 ||
        f[0].find_first_not_of("0123456789") != std::string::npos ||
        !ParseClock(f[1], &line.seconds))
      continue;
    line.number = f[0];
    line.word = Bare(f[6]);
    for (size_t i = 7; i < f.size(); ++i) {
      size_t one = i + 1 < f.size() && f[i + 1] == "about" ? i + 2 : i + 1;
      if (f[i] == "risk" && one + 2 < f.size() && f[one] == "1" && f[one + 1] == "in")
        line.risk = 1 / std::max(1.0, std::atof(f[one + 2].c_str()));
      if (f[i] == "likely" && i + 1 < f.size() && Bare(f[i + 1]) == "wrong") line.risk = 1;
      if (f[i] == "takes" && i + 1 < f.size() && std::isdigit(static_cast<unsigned char>(f[i + 1][0]))) {
        std::istringstream list(f[i + 1]);
        for (std::string take; std::getline(list, take, ',');)
          line.takes.push_back(std::atoi(take.c_str()));
      }
    }
    lines.push_back(line);
  }
  return lines;
}

enum Payload { kRandom = 1, kReal = 2, kBoth = 3 };

struct Settings {
  std::string build, scratch, only;
  int blocks = 30;
  uint32_t seed = 1;
  int seeds = 1;
  Payload payload = kBoth;
  bool keep = false;
};

struct Row {
  const Condition* condition;
  bool real = false;  // bytes like real programs'
  int blocks = 0, exact = 0, outside = 0, falseClaims = 0, extra = 0, outOfOrder = 0;
  int weak = 0, weakExact = 0, weakWrong = 0;
  double weakRisk = 0;
  int runs = 0, zeroRuns = 0, zeroWrong = 0;  // runs, those with status 0, and wrong among them
  int conflicts = 0, versions = 0;            // lines that say conflict; blocks in two versions
  bool dips = false;         // some take of some recording has dips
  bool unsupported = false;  // sigscan answered the takes with its usage line
  int sigbinTried = 0, sigbinExact = 0;
};

std::string RowName(const Row& row) {
  return std::string(row.condition->name) + (row.real ? ", real-like" : "");
}

// Recordings of several conditions, decoded together so that sigbin's
// closing pauses, which cost no processor, overlap. Their files (every
// file of the scratch folder whose name begins with a recording's base
// name and a dot or a dash) go when they are scored or a run has failed.
struct Batch {
  struct Recording {
    size_t row;
    std::vector<Blocks> tapes;  // per take, the blocks on its tape
    std::vector<Side> takes;
    std::string base;  // base.wav, base-t2.wav ..., base.report, base.err, base.sigbin, base-NN.bin
  };
  std::vector<Recording> recordings;
  double bytes = 0;  // of the recordings, about
  std::string scratch;
  bool keep = false;
  ~Batch() {
    if (keep || recordings.empty()) return;
    DIR* dir = opendir(scratch.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
    closedir(dir);
    for (const Recording& rec : recordings) {
      std::string base = rec.base.substr(scratch.size() + 1);
      for (const std::string& name : names)
        if (name.size() > base.size() && name.compare(0, base.size(), base) == 0 &&
            (name[base.size()] == '.' || name[base.size()] == '-'))
          std::remove((scratch + "/" + name).c_str());
    }
  }
};

std::string TakeWav(const std::string& base, size_t take) {
  return take == 0 ? base + ".wav" : base + "-t" + std::to_string(take + 1) + ".wav";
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

// The blocks of one side: random ones at random addresses, or a side like
// a real tape's (program.h); random gaps and polarity.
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

// Draws the recordings of one condition and seed; they are synthesized
// later, all of a batch at once.
void Draw(const Condition& condition, size_t row, const Settings& s, uint32_t seed, Dice& dice,
          Batch& batch) {
  std::string tag;
  for (const char* c = condition.name; *c && tag.size() < 24; ++c)
    tag += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '-';
  tag += "-" + std::to_string(&condition - kConditions) + (dice.real ? "r" : "") + "s" +
         std::to_string(seed);
  for (int done = 0, index = 0; done < s.blocks; done += condition.blocksPerSide, ++index) {
    Side side;
    side.seed = uint32_t(dice.state >> 32);
    side.endGapSeconds = 0.1 + 0.4 * dice.Unit();
    int count = condition.whole ? condition.blocksPerSide
                                : std::min(condition.blocksPerSide, s.blocks - done);
    Blocks blocks = DrawBlocks(condition, count, dice);
    condition.apply(side, blocks, dice);
    std::vector<Side> takes{side};
    std::vector<Blocks> tapes{blocks};
    for (int k = 2; k <= condition.takes; ++k) {
      Side take = synth::AnotherTake(side, k);
      take.startSeconds = -0.4 + 0.6 * dice.Unit();
      tapes.push_back(blocks);
      if (condition.deck) condition.deck(tapes.back(), side, take, k, dice);
      takes.push_back(take);
    }
    std::string base = s.scratch + "/" + tag + "-" + std::to_string(index);
    for (const Side& take : takes) {
      double seconds = synth::LayoutOf(blocks, take).seconds / take.speed;
      if (take.lengthSeconds > 0) seconds = std::min(seconds, take.lengthSeconds);
      batch.bytes += seconds * take.sampleRate * 2 * take.channels;
    }
    batch.recordings.push_back({row, tapes, takes, base});
  }
}

void Synthesize(const Batch& batch) {
  std::vector<std::pair<size_t, size_t>> wavs;  // recording, take
  for (size_t r = 0; r < batch.recordings.size(); ++r)
    for (size_t k = 0; k < batch.recordings[r].takes.size(); ++k) wavs.push_back({r, k});
  InParallel(wavs.size(), [&](size_t i) {
    const auto& rec = batch.recordings[wavs[i].first];
    size_t k = wavs[i].second;
    WriteWhole(TakeWav(rec.base, k), synth::SideWav(rec.tapes[k], rec.takes[k]));
  });
}

// The recorded block that a report line stands for, or -1: the nearest in
// the time of the first take the line names, else of any take it names,
// else of any take.
int StandsFor(const ReportLine& line, const std::vector<std::vector<double>>& starts) {
  for (int pass = 0; pass < 3; ++pass) {
    int best = -1;
    double nearest = kSameBlockSeconds;
    for (size_t k = 0; k < starts.size(); ++k) {
      auto listed = std::find(line.takes.begin(), line.takes.end(), int(k + 1));
      if ((pass == 0 && listed != line.takes.begin()) || (pass == 1 && listed == line.takes.end()))
        continue;
      for (size_t b = 0; b < starts[k].size(); ++b) {
        double off = std::abs(line.seconds - starts[k][b]);
        if (off < nearest) nearest = off, best = int(b);
      }
    }
    if (best >= 0) return best;
  }
  return -1;
}

void ScoreSigscan(const Batch::Recording& rec, const Job& job, Row& row) {
  std::string err = ReadWhole(rec.base + ".err");
  if (job.status == 1 && err.rfind("usage:", 0) == 0) {
    if (rec.takes.size() == 1)
      throw Failure("sigscan refused its command line:" + Join(job.command));
    row.unsupported = true;
    return;
  }
  const Blocks& tape = rec.tapes[0];
  std::vector<std::vector<double>> starts;
  std::vector<std::vector<bool>> dipped;  // bytes that a dip touches in every take
  for (size_t k = 0; k < rec.takes.size(); ++k) {
    const Side& take = rec.takes[k];
    starts.push_back(synth::DataStarts(rec.tapes[k], take));
    std::vector<std::vector<bool>> in = synth::BytesInDips(rec.tapes[k], take);
    if (dipped.empty()) dipped = in;
    for (size_t b = 0; b < in.size(); ++b)
      for (size_t i = 0; i < in[b].size(); ++i) dipped[b][i] = dipped[b][i] && in[b][i];
    row.dips = row.dips || take.dips.perSecond > 0 || take.dips.everySeconds > 0 ||
               !take.dips.at.empty();
  }
  std::vector<std::string> blocks;
  std::vector<bool> versioned;  // the takes hold the block in two versions
  for (size_t b = 0; b < tape.size(); ++b) {
    blocks.emplace_back(tape[b].bytes.begin(), tape[b].bytes.end());
    bool other = false;
    for (const Blocks& t : rec.tapes) other = other || t[b].bytes != tape[b].bytes;
    versioned.push_back(other);
  }
  row.versions += int(std::count(versioned.begin(), versioned.end(), true));
  std::vector<bool> exact(blocks.size()), outside(blocks.size()), named(blocks.size());
  bool anyWrong = std::count(versioned.begin(), versioned.end(), true) > 0;
  int latest = -1;
  for (const ReportLine& line : ParseReport(ReadWhole(rec.base + ".report"))) {
    std::string bytes = ReadWhole(rec.base + "-" + line.number + ".bin");
    int b = StandsFor(line, starts);
    bool wrong;
    if (b >= 0) {
      const std::string& block = blocks[size_t(b)];
      wrong = bytes != block;
      exact[size_t(b)] = exact[size_t(b)] || !wrong;
      bool whole = bytes.size() == block.size();
      size_t first = 0;
      for (size_t i = 0; whole && i < bytes.size(); ++i, first = i)
        whole = dipped[size_t(b)][i] || bytes[i] == block[i];
      outside[size_t(b)] = outside[size_t(b)] || whole;
      // QUALITY_SHOW=1 names every block that misses, for a closer look.
      if (std::getenv("QUALITY_SHOW") != nullptr && (wrong || !whole))
        std::fprintf(stderr, "%s block %d (line %s, %s): %zu of %zu bytes, %s\n", rec.base.c_str(),
                     b + 1, line.number.c_str(), line.word.c_str(), bytes.size(), block.size(),
                     whole ? "right outside the dips"
                           : ("first wrong outside the dips at " + std::to_string(first)).c_str());
      if (named[size_t(b)]) {
        ++row.extra;  // a second line for one block
      } else if (b < latest) {
        ++row.outOfOrder;
      }
      named[size_t(b)] = true;
      latest = std::max(latest, b);
    } else {
      ++row.extra;
      wrong = std::find(blocks.begin(), blocks.end(), bytes) == blocks.end();
    }
    bool twoVersions = b >= 0 && versioned[size_t(b)];
    anyWrong = anyWrong || wrong;
    if ((line.word == "ok" || line.word == "mended") && (wrong || twoVersions)) ++row.falseClaims;
    row.conflicts += line.word == "conflict";
    if (line.word == "weak") {
      ++row.weak;
      row.weakRisk += line.risk;
      row.weakWrong += wrong;
      row.weakExact += !wrong && b >= 0;
    }
  }
  row.exact += int(std::count(exact.begin(), exact.end(), true));
  row.outside += int(std::count(outside.begin(), outside.end(), true));
  row.runs += 1;
  row.zeroRuns += job.status == 0;
  row.zeroWrong += job.status == 0 && anyWrong;
}

// jobs: each recording's sigbin run, then each one's sigscan run.
void Score(Batch& batch, const std::vector<Job>& jobs, std::vector<Row>& rows) {
  for (size_t r = 0; r < batch.recordings.size(); ++r) {
    const auto& rec = batch.recordings[r];
    Row& row = rows[rec.row];
    row.blocks += int(rec.tapes[0].size());
    ScoreSigscan(rec, jobs[batch.recordings.size() + r], row);
    std::string first(rec.tapes[0][0].bytes.begin(), rec.tapes[0][0].bytes.end());
    row.sigbinTried += 1;
    row.sigbinExact += ReadWhole(rec.base + ".sigbin").compare(0, first.size(), first) == 0;
  }
}

void Decode(Batch& batch, const Settings& s, std::vector<Row>& rows) {
  Synthesize(batch);
  std::vector<Job> jobs;
  for (const auto& rec : batch.recordings) {
    Command decode{s.build + "/sigbin", "-d", TakeWav(rec.base, 0), rec.base + ".sigbin"};
    if (rows[rec.row].condition->right) decode.insert(decode.begin() + 1, "-2");
    jobs.push_back({.command = decode, .light = true});
  }
  for (const auto& rec : batch.recordings) {
    Job scan{{s.build + "/sigscan"}, rec.base + ".report", rec.base + ".err"};
    for (size_t k = 1; k < rec.takes.size(); ++k)
      scan.command.push_back("-t" + TakeWav(rec.base, k));
    scan.command.push_back(TakeWav(rec.base, 0));
    scan.command.push_back(rec.base + "-");
    jobs.push_back(scan);
  }
  RunAll(jobs, 4);
  Score(batch, jobs, rows);
}

std::string Share(int part, int whole) {
  char text[48];
  std::snprintf(text, sizeof text, "%d / %d (%.0f %%)", part, whole,
                whole ? 100.0 * part / whole : 0.0);
  return text;
}

Settings ParseCommandLine(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "--keep")
      s.keep = true;
    else if (a == "--build" && hasValue)
      s.build = argv[++i];
    else if (a == "--scratch" && hasValue)
      s.scratch = argv[++i];
    else if (a == "--blocks" && hasValue)
      s.blocks = std::atoi(argv[++i]);
    else if (a == "--seed" && hasValue)
      s.seed = uint32_t(std::strtoul(argv[++i], nullptr, 0));
    else if (a == "--seeds" && hasValue)
      s.seeds = std::atoi(argv[++i]);
    else if (a == "--only" && hasValue)
      s.only = argv[++i];
    else if (a == "--payload" && hasValue) {
      std::string kind = argv[++i];
      if (kind != "random" && kind != "real" && kind != "both") throw std::invalid_argument(a + " " + kind);
      s.payload = kind == "random" ? kRandom : kind == "real" ? kReal : kBoth;
    } else
      throw std::invalid_argument(a);
  }
  if (s.build.empty() || s.scratch.empty()) throw std::invalid_argument("--build and --scratch");
  if (s.blocks < 1) throw std::invalid_argument("--blocks");
  if (s.seeds < 1) throw std::invalid_argument("--seeds");
  return s;
}

// What a row aims at, in words, and whether it got there.
std::string Target(const Row& r, bool* met) {
  const Condition& c = *r.condition;
  std::vector<std::pair<std::string, bool>> parts;
  if (c.percent > 0)
    parts.push_back({std::to_string(c.percent) + (c.outside ? " % right outside" : " % exact"),
                     (c.outside ? r.outside : r.exact) * 100 >= c.percent * r.blocks});
  if (c.aims & kOrdered) parts.push_back({"in order", r.outOfOrder == 0});
  if (c.aims & kNoExtra) parts.push_back({"no extra", r.extra == 0});
  if (c.aims & kSafe)
    parts.push_back({"no false claim, no status 0 wrong", r.falseClaims == 0 && r.zeroWrong == 0});
  if (c.aims & kStatusZero) parts.push_back({"status 0", r.zeroRuns == r.runs});
  if (c.aims & kConflicts) parts.push_back({"conflict for every version", r.conflicts == r.versions});
  std::string text;
  *met = true;
  for (const auto& [words, ok] : parts) {
    text += (text.empty() ? "" : ", ") + words;
    *met = *met && ok;
  }
  return text;
}

void PrintTable(const Settings& s, const std::vector<Row>& rows) {
  std::printf("Blocks per condition: %d per seed, seed%s %u", s.blocks, s.seeds > 1 ? "s" : "",
              s.seed);
  if (s.seeds > 1) std::printf(" to %u", s.seed + uint32_t(s.seeds) - 1);
  std::printf(".\n\n| condition | sigscan exact | false claims | status 0, wrong | conflicts |"
              " out of order | extra blocks | exact called weak | weak: risk sum / wrong |"
              " right outside the dips | sigbin -d exact | target |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
  int met = 0, aims = 0, falseClaims = 0, zeroWrong = 0, weak = 0, weakWrong = 0;
  double weakRisk = 0;
  std::string missed, notRun;
  for (const Row& r : rows) {
    bool ok;
    std::string target = Target(r, &ok), name = RowName(r);
    if (r.unsupported) {
      std::printf("| %s | no takes in this sigscan | - | - | - | - | - | - | - | - | %s | %s: not run |\n",
                  name.c_str(), Share(r.sigbinExact, r.sigbinTried).c_str(), target.c_str());
      notRun += "- " + name + "\n";
      continue;
    }
    ++aims;
    met += ok;
    if (!ok) missed += "- " + name + "\n";
    falseClaims += r.falseClaims;
    zeroWrong += r.zeroWrong;
    weak += r.weak;
    weakWrong += r.weakWrong;
    weakRisk += r.weakRisk;
    char weakText[64] = "-", conflicts[32];
    if (r.weak > 0) std::snprintf(weakText, sizeof weakText, "%.3g / %d", r.weakRisk, r.weakWrong);
    std::snprintf(conflicts, sizeof conflicts, r.versions ? "%d / %d" : "%d", r.conflicts, r.versions);
    std::printf("| %s | %s | %d | %d | %s | %d | %d | %d | %s | %s | %s | %s: %s |\n", name.c_str(),
                Share(r.exact, r.blocks).c_str(), r.falseClaims, r.zeroWrong, conflicts,
                r.outOfOrder, r.extra, r.weakExact, weakText,
                r.dips ? Share(r.outside, r.blocks).c_str() : "-",
                Share(r.sigbinExact, r.sigbinTried).c_str(), target.c_str(), ok ? "met" : "MISSED");
  }
  std::printf("\nTargets met in %d of %d conditions%s\n", met, aims,
              missed.empty() ? "." : ("; MISSED:\n" + missed).c_str());
  std::printf("No false claims in any condition over at least 3 seeds: %s"
              " (%d false claim%s, %d seed%s)\n",
              falseClaims == 0 && s.seeds >= 3 ? "met" : falseClaims ? "MISSED" : "not shown",
              falseClaims, falseClaims == 1 ? "" : "s", s.seeds, s.seeds == 1 ? "" : "s");
  std::printf("No run ends with status 0 while a block file is wrong: %s (%d run%s)\n",
              zeroWrong == 0 ? "met" : "MISSED", zeroWrong, zeroWrong == 1 ? "" : "s");
  // Where at least five weak blocks are wrong, their summed risks must lie
  // within a factor of three of that count; below five, at most 5.
  bool calibrated = weakWrong >= 5 ? weakRisk >= weakWrong / 3.0 && weakRisk <= 3.0 * weakWrong
                                   : weakRisk <= 5;
  std::printf("Calibration, weak blocks of every condition: risks summing to %.3g against %d wrong"
              " of %d (%s): %s\n",
              weakRisk, weakWrong, weak,
              weakWrong >= 5 ? "within a factor of 3" : "fewer than 5 wrong: the sum at most 5",
              calibrated ? "met" : "MISSED");
  if (!notRun.empty())
    std::printf("Not run, this sigscan reads no takes (-t):\n%s", notRun.c_str());
}

int Main(const Settings& s) {
  mkdir(s.scratch.c_str(), 0777);
  std::vector<Row> rows;
  for (const Condition& c : kConditions)
    for (bool real : {false, true})
      if (std::string(c.name).find(s.only) != std::string::npos && (s.payload & (real ? kReal : kRandom)))
        rows.push_back(Row{&c, real});

  // The same choices whatever --only and --payload leave out: every
  // condition draws from its own stream of each seed, one per kind of
  // bytes.
  struct Unit {
    size_t row;
    uint32_t seed;
  };
  std::vector<Unit> units;
  for (int k = 0; k < s.seeds; ++k)
    for (size_t r = 0; r < rows.size(); ++r) units.push_back({r, s.seed + uint32_t(k)});
  const size_t kBatchRecordings = 64;
  const double kBatchBytes = 512e6;
  for (size_t first = 0; first < units.size();) {
    Batch batch;
    batch.scratch = s.scratch;
    batch.keep = s.keep;
    size_t next = first;
    for (; next < units.size() && batch.recordings.size() < kBatchRecordings &&
           batch.bytes < kBatchBytes;
         ++next) {
      const Row& row = rows[units[next].row];
      const Condition& c = *row.condition;
      uint64_t stream = 100 + uint64_t(&c - kConditions) + (row.real ? kConditionCount : 0);
      Dice dice{synth::StreamState(units[next].seed, synth::kFirstFreeStream + stream), row.real};
      Draw(c, units[next].row, s, units[next].seed, dice, batch);
    }
    Decode(batch, s, rows);
    std::fprintf(stderr, "%zu of %zu conditions done\n", next, units.size());
    first = next;
  }
  PrintTable(s, rows);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return BenchMain("bench_quality",
                   "--build DIR --scratch DIR [--blocks N] [--seed N] [--seeds N]"
                   " [--only NAME] [--payload random|real|both] [--keep]",
                   argc, argv, ParseCommandLine, Main);
}
