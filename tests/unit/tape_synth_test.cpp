#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "tests/checksum_model.h"
#include "tests/synth/synth.h"
#include "tests/synth/tape.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The cells read as plainly as possible, knowing where the leader starts
// and how long a half is: each cell's second half summed minus its first
// (positive for a 1), then the bytes after the first sync (or its
// complement, for an inverted block) up to the given count.
Bytes ReadCells(const std::vector<int16_t>& samples, double leaderStart, double half,
                size_t count) {
  auto sum = [&](double from, double to) {
    double s = 0;
    for (auto i = size_t(std::lround(from)); i < size_t(std::lround(to)) && i < samples.size(); ++i)
      s += samples[i];
    return s;
  };
  Bytes bytes;
  unsigned shift = 0, mask = 0;
  bool synced = false;
  for (size_t bit = 0; bytes.size() < count; ++bit) {
    double at = leaderStart + 2 * half * double(bit);
    if (at + 2 * half > double(samples.size())) break;
    shift = (shift << 1 | (sum(at + half, at + 2 * half) > sum(at, at + half))) & 0xFF;
    if (synced) {
      if (bit % 8 == 7) bytes.push_back(uint8_t(shift ^ mask));
    } else if (bit % 8 == 7 && (shift == 0xE6 || shift == 0x19)) {
      synced = true;
      mask = shift == 0xE6 ? 0 : 0xFF;
    }
  }
  return bytes;
}

std::vector<int16_t> Channel(const std::vector<int16_t>& frames, int channels, int channel) {
  std::vector<int16_t> samples;
  for (size_t i = size_t(channel); i < frames.size(); i += size_t(channels))
    samples.push_back(frames[i]);
  return samples;
}

const Bytes kData = {0x01, 0x80, 0xFF, 0x00, 0x7E, 0xE6, 0x19};

TEST(TapeSynth, LaidOutBlock) {
  uint16_t sum = ChecksumModel(kData.data(), kData.size());
  struct Case {
    uint16_t start;
    int zeros;
    Bytes head, trailer;
  } cases[] = {
      {0xC000, 1, {0xC0, 0x00, 0xC0, 0x06}, {0x00, 0xE6}},
      {0x0800, 0, {0x08, 0x00, 0x08, 0x06}, {0xE6}},
      {0xFFFE, 2, {0xFF, 0xFE, 0x00, 0x04}, {0x00, 0x00, 0xE6}},
  };
  for (const Case& c : cases) {
    Bytes expected = c.head;
    expected.insert(expected.end(), kData.begin(), kData.end());
    expected.insert(expected.end(), c.trailer.begin(), c.trailer.end());
    expected.push_back(uint8_t(sum >> 8));
    expected.push_back(uint8_t(sum));
    EXPECT_EQ(synth::LaidOutBlock(c.start, kData, c.zeros), expected) << c.start;
  }
}

TEST(TapeSynth, CleanSideReadsBack) {
  synth::TapeBlock first{synth::LaidOutBlock(0x2000, kData), 0.1, 32};
  synth::TapeBlock second{synth::LaidOutBlock(0x4000, synth::RandomBytes(50, 3), 2), 0.2, 40, true,
                          16 / 1.04};
  synth::Side side;
  std::vector<int16_t> samples = synth::SideSamples({first, second}, side);
  std::vector<double> starts = synth::LeaderStarts({first, second}, side);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_NEAR(starts[0] * 44100, 4410, 1e-6);
  EXPECT_EQ(ReadCells(samples, starts[0] * 44100, 16, first.bytes.size()), first.bytes);
  EXPECT_EQ(ReadCells(samples, starts[1] * 44100, second.halfPeriod, second.bytes.size()),
            second.bytes);
}

TEST(TapeSynth, SignalOnTheRightChannelOnly) {
  synth::TapeBlock block{synth::LaidOutBlock(0x2000, kData), 0.05, 16};
  synth::Side side;
  side.channels = 2;
  side.signalChannel = 1;
  std::vector<int16_t> frames = synth::SideSamples({block}, side);
  std::vector<int16_t> mono = synth::SideSamples({block}, synth::Side{});
  EXPECT_EQ(Channel(frames, 2, 1), mono);
  EXPECT_EQ(Channel(frames, 2, 0), std::vector<int16_t>(mono.size(), 0));
  side.otherWave = true;
  std::vector<int16_t> left = Channel(synth::SideSamples({block}, side), 2, 0);
  EXPECT_TRUE(ReadCells(left, 0.05 * 44100, 16, 4).empty());
  EXPECT_GT(*std::max_element(left.begin(), left.end()), 4000);
}

// A side of two blocks, both polarities, for the impairment cases.
std::vector<synth::TapeBlock> TwoBlocks() {
  return {{synth::LaidOutBlock(0x2000, synth::RandomBytes(120, 4)), 0.3, 64},
          {synth::LaidOutBlock(0x4000, synth::RandomBytes(80, 5), 0), 0.4, 64, true}};
}

double Rms(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x * x;
  return v.empty() ? 0 : std::sqrt(sum / double(v.size()));
}

// The impaired side minus the clean one, sample by sample.
std::vector<double> Difference(const std::vector<int16_t>& impaired,
                               const std::vector<int16_t>& clean) {
  std::vector<double> d;
  for (size_t i = 0; i < std::min(impaired.size(), clean.size()); ++i)
    d.push_back(double(impaired[i]) - clean[i]);
  return d;
}

TEST(TapeSynth, SameSideSameSamples) {
  synth::Side side;
  side.snrDb = 6;
  side.hissDb = 30;
  side.wowPercent = 2;
  side.dropoutsPerSecond = 2;
  std::vector<int16_t> once = synth::SideSamples(TwoBlocks(), side);
  EXPECT_EQ(synth::SideSamples(TwoBlocks(), side), once);
  side.seed = 2;
  EXPECT_NE(synth::SideSamples(TwoBlocks(), side), once);
  // Without anything random the seed changes nothing.
  EXPECT_EQ(synth::SideSamples(TwoBlocks(), synth::Side{.seed = 9}),
            synth::SideSamples(TwoBlocks(), synth::Side{}));
  side.channels = 2;
  side.signalChannel = 1;
  side.sampleRate = 48000;
  std::vector<int16_t> frames = synth::SideSamples(TwoBlocks(), side);
  std::string wav = synth::SideWav(TwoBlocks(), side);
  ASSERT_EQ(wav.size(), synth::kHeaderBytes + 2 * frames.size());
  EXPECT_EQ(wav.substr(0, synth::kHeaderBytes),
            synth::Header(uint32_t(2 * frames.size()),
                          synth::Options{.channels = 2, .sampleRate = 48000}));
  EXPECT_EQ(
      wav.substr(synth::kHeaderBytes, 4),
      std::string({char(frames[0]), char(frames[0] >> 8), char(frames[1]), char(frames[1] >> 8)}));
}

// The noises have the levels they are given: white noise everywhere,
// hiss only in the gaps, hum everywhere, DC exactly.
TEST(TapeSynth, NoiseLevels) {
  const std::vector<synth::TapeBlock> blocks = TwoBlocks();
  const std::vector<int16_t> clean = synth::SideSamples(blocks, synth::Side{});
  const double a = synth::Side{}.amplitude;
  const std::vector<double> starts = synth::LeaderStarts(blocks, synth::Side{});
  auto gap = [&](size_t i) {
    for (size_t b = 0; b < blocks.size(); ++b) {
      double at = starts[b] * 44100,
             bits = double(blocks[b].leaderBytes + 1 + blocks[b].bytes.size()) * 8 + 4;
      if (double(i) >= at && double(i) < at + bits * 32) return false;
    }
    return true;
  };
  struct Case {
    const char* name;
    synth::Side side;
    double gapRms, signalRms, mean;
  } cases[] = {
      {"white noise", {.snrDb = 10}, a * std::sqrt(0.1), a * std::sqrt(0.1), 0},
      {"hiss", {.hissDb = 30}, a * std::pow(10, -1.5), 0, 0},
      {"hum", {.humDb = 6}, a * std::pow(10, -0.3), a * std::pow(10, -0.3), 0},
      {"dc", {.dcOffset = -1000}, 1000, 1000, -1000},
  };
  for (const Case& c : cases) {
    std::vector<double> d = Difference(synth::SideSamples(blocks, c.side), clean);
    ASSERT_EQ(d.size(), clean.size()) << c.name;
    std::vector<double> inGaps, inSignal;
    double sum = 0;
    for (size_t i = 0; i < d.size(); ++i) {
      (gap(i) ? inGaps : inSignal).push_back(d[i]);
      sum += d[i];
    }
    EXPECT_NEAR(Rms(inGaps), c.gapRms, 0.05 * c.gapRms + 0.5) << c.name;
    EXPECT_NEAR(Rms(inSignal), c.signalRms, 0.05 * c.signalRms + 0.5) << c.name;
    EXPECT_NEAR(sum / double(d.size()), c.mean, 0.02 * a) << c.name;
  }
}

// What stays of a full cell's run of one level (a 1 then a 0) at its end,
// of its value at the start.
double Droop(const std::vector<int16_t>& samples, size_t runStart) {
  return double(samples[runStart + 30]) / samples[runStart + 1];
}

TEST(TapeSynth, FiltersShapeTheSignal) {
  // One byte 0x40 (01000000) inside the data: its 0-1 boundary makes a
  // run of a whole cell.
  synth::TapeBlock block{synth::LaidOutBlock(0x2000, {0x00, 0x40, 0x00}), 0.01, 64};
  const double leader = 0.01 * 44100;
  const size_t run = size_t(leader) + (65 * 8 + 4 * 8 + 8 + 1) * 32 + 16;
  std::vector<int16_t> clean = synth::SideSamples({block}, synth::Side{});
  ASSERT_EQ(clean[run], clean[run + 31]);
  ASSERT_NE(clean[run], clean[run + 32]);
  EXPECT_DOUBLE_EQ(Droop(clean, run), 1);

  synth::Side first{.highPassHz = 300};
  synth::Side second{.highPassHz = 300, .highPassOrder = 2};
  // A first-order high-pass at 300 Hz decays by exp(-2 pi 300 / 44100) a sample.
  EXPECT_NEAR(Droop(synth::SideSamples({block}, first), run),
              std::exp(-2 * std::numbers::pi * 300 * 29 / 44100.0), 0.05);
  EXPECT_LT(Droop(synth::SideSamples({block}, second), run),
            Droop(synth::SideSamples({block}, first), run));

  // A low-pass takes the steps out of the edges.
  auto steepest = [](const std::vector<int16_t>& s) {
    int step = 0;
    for (size_t i = 1; i < s.size(); ++i) step = std::max(step, std::abs(s[i] - s[i - 1]));
    return step;
  };
  EXPECT_EQ(steepest(clean), 24000);
  EXPECT_LT(steepest(synth::SideSamples({block}, synth::Side{.lowPassHz = 827})), 6000);
}

// A block written at a rate or speed other than the nominal one has its
// cells where that puts them; wow and drift move them back and forth.
TEST(TapeSynth, Timing) {
  std::vector<synth::TapeBlock> blocks = TwoBlocks();
  blocks[1].halfPeriod = 8 / 1.04;
  blocks[0].halfPeriod = 8;
  synth::Side side{.sampleRate = 22050};
  std::vector<int16_t> samples = synth::SideSamples(blocks, side);
  std::vector<double> starts = synth::LeaderStarts(blocks, side);
  EXPECT_EQ(ReadCells(samples, starts[0] * 22050, 8, blocks[0].bytes.size()), blocks[0].bytes);
  EXPECT_EQ(ReadCells(samples, starts[1] * 22050, 8 / 1.04, blocks[1].bytes.size()),
            blocks[1].bytes);
  double bits = double(64 + 1 + blocks[0].bytes.size()) * 8 + 4;
  EXPECT_NEAR(starts[1] - starts[0], bits * 16 / 22050 + 0.4, 1e-9);

  // Wow of 3 % moves the second leader by up to 3 % of the time before it.
  std::vector<double> nominal = synth::LeaderStarts(TwoBlocks(), synth::Side{});
  std::vector<double> wow =
      synth::LeaderStarts(TwoBlocks(), synth::Side{.wowPercent = 3, .wowHz = 0.5});
  EXPECT_NE(wow[1], nominal[1]);
  EXPECT_NEAR(wow[1], nominal[1], 0.03 * nominal[1]);
  // A side that speeds up all along comes out shorter.
  EXPECT_LT(synth::SideSamples(TwoBlocks(), synth::Side{.driftPercent = 5}).size(),
            synth::SideSamples(TwoBlocks(), synth::Side{}).size());
}

// Each impairment that keeps the cells where they were leaves the bytes
// readable by the plain reading, the low-pass's delay allowed for.
TEST(TapeSynth, ImpairedBlocksStayReadable) {
  struct Case {
    const char* name;
    synth::Side side;
    double delay;
  } cases[] = {
      {"white noise 0 dB", {.snrDb = 0}, 0},
      {"hiss", {.hissDb = 20}, 0},
      {"hum at the signal's level", {.humDb = 0}, 0},
      {"dc", {.dcOffset = 4000}, 0},
      {"high-pass", {.highPassHz = 300, .highPassOrder = 2}, 0},
      {"low-pass", {.lowPassHz = 827}, 10},
      {"dropouts", {.dropoutsPerSecond = 10}, 0},
  };
  const std::vector<synth::TapeBlock> blocks = TwoBlocks();
  for (const Case& c : cases) {
    std::vector<int16_t> samples = synth::SideSamples(blocks, c.side);
    std::vector<double> starts = synth::LeaderStarts(blocks, c.side);
    for (size_t b = 0; b < blocks.size(); ++b)
      EXPECT_EQ(ReadCells(samples, starts[b] * 44100 + c.delay, 16, blocks[b].bytes.size()),
                blocks[b].bytes)
          << c.name << ", block " << b;
  }
}

// Dropouts dip the level to 10-20 % for a few milliseconds, no deeper.
TEST(TapeSynth, Dropouts) {
  synth::TapeBlock block{synth::LaidOutBlock(0x2000, synth::RandomBytes(600, 6)), 0, 32};
  synth::Side side{.endGapSeconds = 0, .dropoutsPerSecond = 20};
  std::vector<int16_t> samples = synth::SideSamples({block}, side);
  // Peaks over windows of half a millisecond, which always hold a full level.
  int lowest = 32767, dipped = 0;
  for (size_t at = 0; at + 48 <= samples.size(); at += 24) {
    int peak = 0;
    for (size_t i = at; i < at + 48; ++i) peak = std::max(peak, std::abs(int(samples[i])));
    lowest = std::min(lowest, peak);
    dipped += peak < 0.21 * 12000;
  }
  EXPECT_GE(lowest, 0.1 * 12000 - 1);
  // 20 a second of 2-8 ms each over the block's few seconds.
  double seconds = double(samples.size()) / 44100;
  EXPECT_GT(dipped * 24 / 44.1, 20 * seconds * 1);
  EXPECT_LT(dipped * 24 / 44.1, 20 * seconds * 8);
}

}  // namespace
