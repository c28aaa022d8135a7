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
};

// Interleaved frames of 16-bit samples, rounded and clipped.
std::vector<int16_t> SideSamples(const std::vector<TapeBlock>& blocks, const Side& side);

// The same as a 16-bit PCM WAV file with the canonical 44-byte header.
std::string SideWav(const std::vector<TapeBlock>& blocks, const Side& side);

// Where each block's leader begins in the recording, in seconds (speed
// drift included).
std::vector<double> LeaderStarts(const std::vector<TapeBlock>& blocks, const Side& side);

}  // namespace synth
