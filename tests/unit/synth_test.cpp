/*
 * Checks a synthesizer that turns payload bytes into a WAV signal of two-valued half cells, mostly
 * by comparing its output with values worked out by hand or with a second run under changed
 * options. The central path is options and payload into synth::Samples, whose interleaved samples
 * are split by channel, negated or reduced to the positions of their sign changes before they are
 * compared. The same samples must come out of the block-wise Generator and, behind a header, out
 * of synth::Wav. Tests share no mutable state: each builds its own Options, often from one
 * distorted preset.
 */
#include "tests/synth/synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/helpers.h"

namespace {

using namespace std::string_literals;

using test::Channel;

// Indices of the samples whose sign differs from the one before.
std::vector<size_t> Edges(const std::vector<int16_t>& samples) {
  // Each index is the first sample of a new run, so {5, 5, -5, -5, 5} gives {2, 4}. Zero counts as
  // positive. The first run is edges[0] samples long, and the last run has no closing edge.
  std::vector<size_t> edges;
  for (size_t i = 1; i < samples.size(); ++i) {
    if ((samples[i] < 0) != (samples[i - 1] < 0)) edges.push_back(i);
  }
  return edges;
}

std::vector<int16_t> Negated(std::vector<int16_t> samples) {
  // The minus works on an int, so nothing overflows there, but -32768 has no positive counterpart
  // in 16 bits and comes back as itself.
  for (int16_t& sample : samples) sample = int16_t(-sample);
  return samples;
}

std::string Repeat(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

// A signal with every distortion on at once: a fractional half period, noise, offset, drift and
// smoothing. Tests that use it also cover the state carried from sample to sample, which a clean
// signal would not show.
synth::Options Rough() {
  synth::Options o;
  o.leaderBytes = 8;
  o.halfPeriod = 11.3;
  o.noise = 1500;
  o.dcOffset = -700;
  o.drift = 0.03;
  o.smoothing = 4;
  o.seed = 7;
  return o;
}

// Besides long runs of equal bits, this holds the sync value 0xE6 as data and its complement 0x19.
const std::vector<uint8_t> kPayload = {0x00, 0xFF, 0x5A, 0xE6, 0x19, 0x80};

TEST(Synth, HeaderBytes) {
  struct Case {
    int channels;
    uint32_t rate;
    uint16_t bits;
    // The literals need their s suffix: without it the string would end at the first zero byte. In
    // the first case the RIFF size is 36 + 1000 = 1036, or 0x040C, and the byte rate is 44100 * 1
    // * 2 = 88200, or 0x15888, both stored low byte first.
    uint32_t dataBytes;
    std::string expected;
  } cases[] = {
      {1, 44100, 16, 1000,
       "RIFF\x0C\x04\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x44\xAC\0\0\x88\x58\x01\0\x02\0\x10\0"
       "data\xE8\x03\0\0"s},
      {2, 22050, 16, 0x12345678,
       "RIFF\x9C\x56\x34\x12WAVEfmt \x10\0\0\0\x01\0\x02\0\x22\x56\0\0\x88\x58\x01\0\x04\0\x10\0"
       "data\x78\x56\x34\x12"s},
      {3, 8000, 8, 0,
       "RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x03\0\x40\x1F\0\0\xC0\x5D\0\0\x03\0\x08\0"
       "data\0\0\0\0"s},
  };
  for (const Case& c : cases) {
    synth::Options o;
    o.channels = c.channels;
    o.sampleRate = c.rate;
    o.bitsPerSample = c.bits;
    EXPECT_EQ(synth::Header(c.dataBytes, o), c.expected) << c.channels << " channels";
  }
}

TEST(Synth, WavIsHeaderThenLittleEndianSamples) {
  synth::Options o = Rough();
  o.channels = 2;
  std::vector<int16_t> samples = synth::Samples(kPayload, o);
  std::string wav = synth::Wav(kPayload, o);
  ASSERT_EQ(wav.size(), synth::kHeaderBytes + 2 * samples.size());
  EXPECT_EQ(wav.size(), synth::WavSize(kPayload.size(), o));
  // The samples of both channels are already interleaved in the vector, so two bytes per element
  // is the whole data size.
  EXPECT_EQ(wav.substr(0, synth::kHeaderBytes), synth::Header(uint32_t(2 * samples.size()), o));
  for (size_t i = 0; i < samples.size(); ++i) {
    // Without the cast to uint8_t, a signed char such as 0xFE would widen to -2 and its set upper
    // bits would swamp the high byte.
    uint8_t low = uint8_t(wav[synth::kHeaderBytes + 2 * i]);
    uint8_t high = uint8_t(wav[synth::kHeaderBytes + 2 * i + 1]);
    ASSERT_EQ(int16_t(low | high << 8), samples[i]) << "sample " << i;
  }
}

// Every half cell of a clean signal, leader to tail, holds one value of the
// sign that its bit calls for.
TEST(Synth, CleanSignalHalvesFollowTheBits) {
  // A 1 is written "-+" and a 0 "+-", so the leading 1110 gives "-+-+-++-". The leader and the
  // tail are all zero bits.
  const std::string kSync = "-+-+-++-+--+-++-";     // 0xE6 = 1110 0110
  const std::string kPayloadHalves = "+--++--+-++--++-";  // 0x5A = 0101 1010
  struct Case {
    double halfPeriod;
    double amplitude;
  } cases[] = {{16, 12000}, {5, 300}, {3, 40000}};
  for (const Case& c : cases) {
    synth::Options o;
    o.leaderBytes = 3;
    o.halfPeriod = c.halfPeriod;
    o.amplitude = c.amplitude;
    std::string halves = Repeat("+-", 8 * o.leaderBytes) + kSync + kPayloadHalves +
                         Repeat("+-", o.tailBits);
    std::vector<int16_t> samples = synth::Samples({0x5A}, o);
    // The half periods here are whole numbers, so the cast loses nothing and i / period below
    // names the half: with a period of 5, sample 12 lies in half 2.
    size_t period = size_t(c.halfPeriod);
    ASSERT_EQ(samples.size(), halves.size() * period) << "half period " << c.halfPeriod;
    // An amplitude of 40000 must clip to the 16-bit limits, which differ by one: 32767 above and
    // -32768 below.
    int16_t high = int16_t(std::min(c.amplitude, 32767.0));
    int16_t low = int16_t(std::max(-c.amplitude, -32768.0));
    for (size_t i = 0; i < samples.size(); ++i) {
      int16_t expected = halves[i / period] == '+' ? high : low;
      ASSERT_EQ(samples[i], expected) << "half period " << c.halfPeriod << ", sample " << i;
    }
  }
}

TEST(Synth, InvertedIsNegated) {
  synth::Options stereoRight = Rough();
  stereoRight.channels = 2;
  stereoRight.signalChannel = 1;
  // The options are copied because the loop sets inverted on them. With Rough() the noise and the
  // offset must change sign too, not just the square wave.
  for (synth::Options o : {synth::Options{}, Rough()}) {
    std::vector<int16_t> upright = synth::Samples(kPayload, o);
    o.inverted = true;
    EXPECT_EQ(synth::Samples(kPayload, o), Negated(upright)) << "noise " << o.noise;
  }
  // In stereo only the signal channel is compared; nothing is asked of the other one.
  std::vector<int16_t> upright = Channel(synth::Samples(kPayload, stereoRight), 2, 1);
  stereoRight.inverted = true;
  EXPECT_EQ(Channel(synth::Samples(kPayload, stereoRight), 2, 1), Negated(upright));
}

TEST(Synth, StereoCarriesTheSignalOnTheChosenChannel) {
  synth::Options mono = Rough();
  std::vector<int16_t> signal = synth::Samples(kPayload, mono);
  for (int channel : {0, 1}) {
    synth::Options o = mono;
    o.channels = 2;
    o.signalChannel = channel;
    std::vector<int16_t> frames = synth::Samples(kPayload, o);
    EXPECT_EQ(Channel(frames, 2, channel), signal) << "channel " << channel;
    // The other channel is a square wave of another period: read as data
    // it never forms the sync byte.
    std::vector<size_t> edges = Edges(Channel(frames, 2, 1 - channel));
    ASSERT_GT(edges.size(), 2u);
    size_t run = edges[0];
    // Two half periods, 22.6 samples here, is the nominal longest gap between edges in the data,
    // so the other channel must hold each level for at least 23.
    EXPECT_GT(run, size_t(2 * mono.halfPeriod));
    for (size_t i = 1; i < edges.size(); ++i) {
      ASSERT_EQ(edges[i] - edges[i - 1], run) << "channel " << channel << ", edge " << i;
    }
  }
}

// With sync 0 every half boundary is an edge. Each edge must lie within a
// sample of the boundary that the summed half lengths put it at: rounding
// never accumulates, with or without drift.
TEST(Synth, FractionalAndDriftingHalvesKeepTheirPositions) {
  struct Case {
    double halfPeriod;
    double drift;
  } cases[] = {{15.7, 0}, {10.25, 0}, {7.333, 0}, {16, 0.1}, {9.9, -0.2}};
  for (const Case& c : cases) {
    synth::Options o;
    o.halfPeriod = c.halfPeriod;
    o.drift = c.drift;
    o.leaderBytes = 1000;
    o.sync = 0;
    std::vector<size_t> edges = Edges(synth::Samples({}, o));
    // Eight bits for each leader byte and the sync, plus the tail, at two halves a bit. The
    // signal's start and end are not edges, hence one edge fewer than halves.
    size_t halves = 2 * (8 * (size_t(o.leaderBytes) + 1) + size_t(o.tailBits));
    ASSERT_EQ(edges.size(), halves - 1) << c.halfPeriod;
    long double boundary = 0;
    for (size_t k = 0; k + 1 < halves; ++k) {
      // Half k is stretched by its share of the drift: 16 with drift 0.1 grows from 16 to just
      // under 17.6. The sum is advanced before the comparison because edges[0] ends half 0.
      boundary += c.halfPeriod * (1 + c.drift * (long double)k / (long double)halves);
      ASSERT_LT(std::fabs((long double)edges[k] - boundary), 1.0L)
          << "half period " << c.halfPeriod << ", drift " << c.drift << ", edge " << k;
    }
  }
}

TEST(Synth, SameSeedSameOutput) {
  synth::Options o = Rough();
  o.channels = 2;
  std::vector<int16_t> first = synth::Samples(kPayload, o);
  EXPECT_EQ(synth::Samples(kPayload, o), first);
  // The seed shows in the samples only because Rough() has noise.
  o.seed = 8;
  EXPECT_NE(synth::Samples(kPayload, o), first);

  EXPECT_EQ(synth::RandomBytes(1000, 3), synth::RandomBytes(1000, 3));
  EXPECT_NE(synth::RandomBytes(1000, 3), synth::RandomBytes(1000, 4));
  EXPECT_EQ(synth::RandomSigns(1000, 3, 1, 9), synth::RandomSigns(1000, 3, 1, 9));
  EXPECT_NE(synth::RandomSigns(1000, 3, 1, 9), synth::RandomSigns(1000, 4, 1, 9));
}

// The tool streams through Generator::Fill; whatever the block size, the
// result must be the one-piece signal, smoothing and noise state included.
TEST(Synth, StreamingInBlocksGivesTheSameSamples) {
  synth::Options o = Rough();
  o.channels = 2;
  o.signalChannel = 1;
  std::vector<int16_t> whole = synth::Samples(kPayload, o);
  for (size_t block : {size_t(1), size_t(7), size_t(1000)}) {
    synth::Generator generator(kPayload, o);
    // Fill counts frames, not samples, so a stereo block needs twice the room. It returns 0 at the
    // end, and a short last block must add only the frames it reports, not stale buffer contents.
    std::vector<int16_t> streamed, buffer(block * 2);
    while (size_t frames = generator.Fill(buffer.data(), block)) {
      streamed.insert(streamed.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(frames * 2));
    }
    EXPECT_EQ(streamed, whole) << "block " << block;
  }
}

TEST(Synth, RandomSignRunsStayWithinTheirLengths) {
  struct Case {
    int minRun, maxRun;
  } cases[] = {{1, 1}, {3, 9}, {40, 41}};
  for (const Case& c : cases) {
    std::vector<size_t> edges = Edges(synth::RandomSigns(100000, 5, c.minRun, c.maxRun));
    ASSERT_GT(edges.size(), 100u);
    size_t shortest = edges[0], longest = edges[0];
    for (size_t i = 1; i < edges.size(); ++i) {
      shortest = std::min(shortest, edges[i] - edges[i - 1]);
      longest = std::max(longest, edges[i] - edges[i - 1]);
    }
    // Equality, not just a bound: both limits must actually occur, so a generator that never
    // reached its longest run would fail as well.
    EXPECT_EQ(shortest, size_t(c.minRun)) << c.minRun << ".." << c.maxRun;
    EXPECT_EQ(longest, size_t(c.maxRun)) << c.minRun << ".." << c.maxRun;
  }
}

TEST(Synth, PayloadForSizeComesClosestFromBelow) {
  synth::Options stereo = Rough();
  stereo.channels = 2;
  for (const synth::Options& o : {synth::Options{}, stereo}) {
    for (uint64_t target : {uint64_t(100), uint64_t(100000), uint64_t(30000000)}) {
      size_t payload = synth::PayloadForSize(target, o);
      // Payload 0 may mean that nothing fits: at 100 bytes the stereo leader alone is larger than
      // the target. The check below still holds then.
      if (payload > 0) {
        EXPECT_LE(synth::WavSize(payload, o), target);
      }
      // One more byte must overshoot, which makes the answer the largest that fits.
      EXPECT_GT(synth::WavSize(payload + 1, o), target) << target;
    }
  }
}

// samples/make-tape.sh made the bundled recording with these settings:
// the synthesizer still makes it byte for byte.
TEST(Synth, RemakesTheBundledRecording) {
  std::string bytes = test::Sample("tape.bin");
  ASSERT_EQ(bytes.size(), 221u);
  // Options not set here keep their defaults, so changing a default in synth::Options can break
  // this test.
  synth::Options o;
  o.leaderBytes = 32;
  o.drift = 0.02;
  o.smoothing = 3;
  o.dcOffset = 400;
  o.noise = 1200;
  o.seed = 7;
  // A plain == inside EXPECT_TRUE keeps a mismatch from printing both binary files.
  EXPECT_TRUE(synth::Wav(std::vector<uint8_t>(bytes.begin(), bytes.end()), o) == test::Sample("tape.wav"));
}

}  // namespace
