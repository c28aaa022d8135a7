// Whole tape sides: laid-out blocks, each behind its own gap and leader,
// passed through what tapes, cables and sound cards do to them.
//
// A block on tape is a leader of zero bytes, the sync byte 0xE6 and the
// block bytes, phase-encoded as synth.h describes (a 1 is negative then
// positive, a 0 positive then negative, MSB first), then a few zero bits
// and the next gap. An inverted block is the negation of all of it.
//
// The signal is laid out on the tape first, in "tape samples" (samples at
// the nominal speed); speed drift then maps every recorded sample onto the
// stretch of tape that passes the head during it, and the sample's value is
// the mean of the signal over that stretch, so that edges between two
// samples give a value between the two levels, as a band-limited recording
// does. Every impairment is off by default and deterministic: the same
// blocks and Side give the same samples on every run and machine.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace synth {

// A level below the signal of kOff dB: the impairment is not there.
inline constexpr double kOff = std::numeric_limits<double>::infinity();

// The block bytes that follow the sync byte: start and end address (high byte first),
// the data, trailerZeros (0..2) bytes 0x00, 0xE6, and the data's checksum (high byte first).
// The end address is start + data size - 1; empty data gives end = start - 1,
// which a decoder reads as a raw block.
std::vector<uint8_t> LaidOutBlock(uint16_t start, const std::vector<uint8_t>& data,
                                  int trailerZeros = 1);

struct TapeBlock {
  std::vector<uint8_t> bytes;  // what follows the sync byte, laid out or raw
  double gapSeconds = 0.5;     // silence (or hiss) before the leader
  int leaderBytes = 256;
  bool inverted = false;
  // Samples per half cell at the side's sample rate, at nominal speed; a
  // block recorded 4 % fast has 16 / 1.04.
  double halfPeriod = 16;
  int tailBits = 4;  // zero bits after the bytes, fewer than 8
  double level = 1;  // of the side's amplitude
  uint8_t sync = 0xE6;
};

// A stretch of tape, in seconds from the tape's start (at nominal speed).
struct Span {
  double startSeconds = 0;
  double seconds = 0;
};

// Long dropouts (tens to hundreds of milliseconds, the signal far down but
// not gone), short deep dips and stretches where the signal is gone are
// one thing: the level of what is on the tape (signal, echo and hiss, not
// what the sound card adds) sinks to depthDb below itself (kOff: to
// nothing) and comes back, each edge a raised cosine of edgeMs. perSecond
// of them lie at random places on the tape (from the seed), each minMs to
// maxMs long edges included; everySeconds > 0 adds one of those lengths
// every everySeconds, the first at a place in the first period drawn from
// the seed; `at` adds dips at given places. Where two overlap the deeper
// one counts.
struct Dips {
  double perSecond = 0;
  double minMs = 60, maxMs = 200;
  double depthDb = 30;
  double edgeMs = 5;
  std::vector<Span> at{};
  double everySeconds = 0;
};

// A cell damaged after the recording: ScaleCell's arguments (below).
struct CellScale {
  size_t block, byte;
  int bit;
  double factor;
};

// A level control that pumps: perSecond times a second on average, at
// random moments of the recording, the gain sinks to `level` over
// attackMs, stays there minMs to maxMs and comes back over releaseMs
// (raised-cosine edges). It acts on what the deck plays, after the tape's
// low-pass: hum, DC and the sound card's noise do not pump.
struct Pumping {
  double perSecond = 0;
  double level = 0.25;
  double attackMs = 10, releaseMs = 80;
  double minMs = 50, maxMs = 400;
};

struct Side {
  uint32_t sampleRate = 44100;
  int channels = 1;
  int signalChannel = 0;
  uint32_t seed = 1;
  double amplitude = 12000;     // peak of the clean signal; its mean power is amplitude^2
  double endGapSeconds = 0.25;  // after the last block

  // Impairments, all off by default. Levels in dB are how far below the
  // clean signal's mean power (amplitude^2) the impairment's mean power
  // lies: 0 is as strong as the signal.

  // White Gaussian noise over the whole side and the whole band: SNR is the
  // clean signal's mean power over the noise variance, per sample.
  double snrDb = kOff;
  // Tape hiss in the gaps (before each leader and after the last block):
  // white noise recorded on the tape, so it passes the tape's low-pass.
  double hissDb = kOff;
  // Mains hum, throughout: humHz plus a little of its second and third
  // harmonics, at humDb below the signal.
  double humDb = kOff;
  double humHz = 50;
  double dcOffset = 0;  // in sample units, added after the high-pass (by the converter)
  // AC coupling: a Butterworth high-pass of the given order (1 or 2) at
  // highPassHz, which makes long runs of one sign droop (baseline wander).
  double highPassHz = 0;
  int highPassOrder = 1;
  // High-frequency loss of the tape and head: a Butterworth low-pass of
  // the given order (1 or 2).
  double lowPassHz = 0;
  int lowPassOrder = 2;
  // A steep linear-phase low-pass over the recording as made, noise
  // included (0: none): what a lossy codec or a steep converter filter
  // does, which leaves the signal's edges ringing at the cut-off.
  double steepCutHz = 0;
  // Speed: wow, a sinusoidal speed change of +-wowPercent at wowHz (with a
  // phase from the seed), plus a linear drift that makes the speed grow
  // by driftPercent from the side's start to its end.
  double wowPercent = 0;
  double wowHz = 1.5;
  double driftPercent = 0;
  // Dropouts at random places on the tape, dropoutsPerSecond of them on
  // average: the level dips to 10-20 % for 2-8 ms, with soft edges.
  double dropoutsPerSecond = 0;
  // What the channels without the signal carry: silence, or an unrelated
  // wave (two tones a musical fifth apart, well below the signal's
  // frequencies, at about half its level).
  bool otherWave = false;

  // The deck that plays the tape. The tape is laid out in samples at
  // tapeRate (0: at sampleRate), the rate the blocks' halfPeriod and gaps
  // are counted in; a deck that samples at another rate, or runs the tape
  // `speed` times as fast, reads the same tape into other samples. The
  // recording starts startSeconds into the tape (negative: before it, in
  // silence or hiss) and lasts lengthSeconds (0: to the tape's end; never
  // beyond it). inverted: the deck or its cable turns the tape's signal
  // upside down (hum, DC and the sound card's noise stay as they are).
  uint32_t tapeRate = 0;
  double speed = 1;
  double startSeconds = 0;
  double lengthSeconds = 0;
  bool inverted = false;
  // Long dropouts and short deep dips of the tape (Dips, below).
  Dips dips{};
  // An automatic level control that pumps (Pumping, below).
  Pumping pumping{};
  // Print-through: each layer of tape copies its signal faintly onto the
  // layers beside it, so the recording carries a copy echoDb below the
  // signal of what comes preEchoSeconds later on the tape (from the next
  // layer out) and of what came postEchoSeconds earlier (0: none). The
  // copies are on the tape: they pass its low-pass and its dips, and
  // keep the signal's polarity.
  double echoDb = 40;
  double preEchoSeconds = 0;
  double postEchoSeconds = 0;

  // The recording as made (rounded), damaged afterwards, in this order:
  // cells scaled (ScaleCell, below), then white Gaussian noise of its own,
  // addedNoiseDb below the signal, from addedSeed. The noise over a
  // damaged cell stays whole; a copy of a recording made noisier is
  // CopyOf's.
  std::vector<CellScale> cells{};
  double addedNoiseDb = kOff;
  uint32_t addedSeed = 0;
};

// The same tape played again: a copy of `first` with the noise, hum,
// wow, dips and pumping of take `take` (1 is `first` itself) and the tape
// laid out as for `first`, so that the deck's rate, speed, start, filters
// and polarity can be set apart without moving a block on the tape.
uint32_t TakeSeed(uint32_t seed, int take);
Side AnotherTake(const Side& first, int take);

// The same recording again, sample for sample, with white noise of its own
// noiseDb below the signal added: copy 1, 2 ... each its own noise. Copies
// of one take share that take's noise and add their own.
Side CopyOf(const Side& take, int copy, double noiseDb);

// Interleaved frames of 16-bit samples, rounded and clipped.
std::vector<int16_t> SideSamples(const std::vector<TapeBlock>& blocks, const Side& side);

// The same as a 16-bit PCM WAV file with the canonical 44-byte header.
std::string SideWav(const std::vector<TapeBlock>& blocks, const Side& side);

// Where each block's leader begins in the recording, in seconds (the
// deck's start and speed, wow and drift included).
std::vector<double> LeaderStarts(const std::vector<TapeBlock>& blocks, const Side& side);

// Where each block's first byte after the sync begins in the recording,
// in seconds: where a decoder says the block is.
std::vector<double> DataStarts(const std::vector<TapeBlock>& blocks, const Side& side);

// Where things lie on the tape, in tape seconds: the tape's length, and
// per block its leader, its first byte after the sync and how long a byte
// lasts (byte i of block.bytes begins at data + i * byteSeconds).
struct TapeLayout {
  struct Place {
    double leader, data, byteSeconds;
  };
  double seconds = 0;
  std::vector<Place> blocks;
};
TapeLayout LayoutOf(const std::vector<TapeBlock>& blocks, const Side& side);

// The dips of the side (Side::dips, the random ones and the given ones),
// edges included, in order of their start.
std::vector<Span> DipSpans(const std::vector<TapeBlock>& blocks, const Side& side);

// Per block, per byte of block.bytes: whether any of its cells lies in a
// dip, edges included.
std::vector<std::vector<bool>> BytesInDips(const std::vector<TapeBlock>& blocks,
                                           const Side& side);

// A cell damaged after the recording: the samples of the signal channel
// whose middles lie in cell `bit` (0 the top one) of byte `byte` of block
// `block` are multiplied by factor (0 silences the cell, -1 turns it
// over). The cell is placed by the deck's start and speed; wow and drift
// move it a little, so that another cell near it may be hit instead.
// frames are SideSamples(blocks, side).
void ScaleCell(std::vector<int16_t>& frames, const std::vector<TapeBlock>& blocks, const Side& side,
               size_t block, size_t byte, int bit, double factor);

}  // namespace synth
