#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../checksum_model.h"
#include "synth.h"
#include "tape.h"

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
  for (size_t i = size_t(channel); i < frames.size(); i += size_t(channels)) samples.push_back(frames[i]);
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
  synth::TapeBlock second{synth::LaidOutBlock(0x4000, synth::RandomBytes(50, 3), 2), 0.2, 40,
                          true, 16 / 1.04};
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

}  // namespace
