#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "tests/checksum_model.h"
#include "tests/helpers.h"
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

using test::Channel;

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

// The largest |sample| from `from` for `count` samples.
int Peak(const std::vector<int16_t>& samples, size_t from, size_t count) {
  int peak = 0;
  for (size_t i = from; i < from + count && i < samples.size(); ++i)
    peak = std::max(peak, std::abs(int(samples[i])));
  return peak;
}

// The same at a time in seconds, over 32 samples (a cell at 44.1 kHz,
// which holds a full level whatever the bits).
int PeakAt(const std::vector<int16_t>& samples, double seconds, double rate = 44100) {
  return Peak(samples, size_t(seconds * rate), 32);
}

double Rms(const std::vector<double>& v, double fromSeconds, double toSeconds) {
  auto from = std::ptrdiff_t(fromSeconds * 44100), to = std::ptrdiff_t(toSeconds * 44100);
  return Rms({v.begin() + from, v.begin() + to});
}

// One block of random data, for a few seconds of signal.
std::vector<synth::TapeBlock> LongBlock(size_t bytes, double gapSeconds = 0.2) {
  return {{synth::LaidOutBlock(0x1000, synth::RandomBytes(bytes, 8)), gapSeconds, 64}};
}

// A dip at a given place: the tape's level (signal and hiss) 30 dB down
// inside, whole outside, soft edges of the given length between; the
// sound card's noise goes on unchanged; the bytes it touches are known.
TEST(TapeSynth, DipAtAGivenPlace) {
  const std::vector<synth::TapeBlock> blocks = LongBlock(600, 1.2);
  synth::Side side{.endGapSeconds = 0};
  side.dips.at = {{1.6, 0.1}};
  const std::vector<int16_t> clean = synth::SideSamples(blocks, synth::Side{.endGapSeconds = 0});
  const std::vector<int16_t> dipped = synth::SideSamples(blocks, side);
  ASSERT_EQ(dipped.size(), clean.size());
  const double bottom = 12000 * std::pow(10, -1.5);
  for (double at : {1.606, 1.65, 1.693}) EXPECT_NEAR(PeakAt(dipped, at), bottom, 1) << at;
  EXPECT_EQ(PeakAt(dipped, 1.599), 12000);
  EXPECT_EQ(PeakAt(dipped, 1.7), 12000);
  // Halfway down the 5 ms edges.
  for (double at : {1.6025, 1.6975})
    EXPECT_NEAR(dipped[size_t(at * 44100)] / double(clean[size_t(at * 44100)]),
                (1 + std::pow(10, -1.5)) / 2, 0.01)
        << at;

  std::vector<synth::Span> spans = synth::DipSpans(blocks, side);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_DOUBLE_EQ(spans[0].startSeconds, 1.6);
  EXPECT_DOUBLE_EQ(spans[0].seconds, 0.1);
  // The block's bytes begin after the gap, the leader and the sync, a
  // byte being 16 halves of 16 samples.
  const double byte = 256 / 44100.0, data = 1.2 + 65 * byte;
  std::vector<std::vector<bool>> in = synth::BytesInDips(blocks, side);
  ASSERT_EQ(in.size(), 1u);
  ASSERT_EQ(in[0].size(), blocks[0].bytes.size());
  for (size_t i = 0; i < in[0].size(); ++i) {
    bool touched = data + double(i + 1) * byte > 1.6 && data + double(i) * byte < 1.7;
    EXPECT_EQ(in[0][i], touched) << "byte " << i;
  }
  EXPECT_EQ(std::count(in[0].begin(), in[0].end(), true), 19);  // 0.1 s of 5.8 ms bytes

  // The sound card's noise does not dip; hiss on the tape does.
  synth::Side noisy = side;
  noisy.snrDb = 10;
  std::vector<double> noise = Difference(synth::SideSamples(blocks, noisy), dipped);
  EXPECT_NEAR(Rms(noise, 1.61, 1.69), 12000 * std::sqrt(0.1), 200);
  synth::Side hiss{.endGapSeconds = 0, .hissDb = 20};
  hiss.dips.at = {{0.5, 0.2}};
  std::vector<double> gap = Difference(synth::SideSamples(blocks, hiss), clean);
  EXPECT_NEAR(Rms(gap, 0.3, 0.5), 1200, 40);
  EXPECT_NEAR(Rms(gap, 0.51, 0.69), 1200 * std::pow(10, -1.5), 3);
}

// Dips at random places: as many as asked, each as long as allowed and
// as deep where DipSpans says, the same for the same seed; a short deep
// dip is the same thing with other numbers.
TEST(TapeSynth, DipsAtRandomPlaces) {
  const std::vector<synth::TapeBlock> blocks = LongBlock(2000);
  struct Case {
    double perSecond, minMs, maxMs, depthDb;
  } cases[] = {{1, 60, 200, 30}, {3, 20, 20, 20}};
  for (const Case& c : cases) {
    synth::Side side{.endGapSeconds = 0};
    side.dips = {
        .perSecond = c.perSecond, .minMs = c.minMs, .maxMs = c.maxMs, .depthDb = c.depthDb};
    const std::vector<int16_t> samples = synth::SideSamples(blocks, side);
    const double seconds = double(samples.size()) / 44100;
    std::vector<synth::Span> spans = synth::DipSpans(blocks, side);
    ASSERT_EQ(double(spans.size()), std::round(c.perSecond * seconds));
    int deep = 0;
    for (const synth::Span& s : spans) {
      EXPECT_GE(s.seconds, c.minMs / 1000 - 1e-9);
      EXPECT_LE(s.seconds, c.maxMs / 1000 + 1e-9);
      EXPECT_GE(s.startSeconds, 0);
      EXPECT_LT(s.startSeconds, seconds);
      // In the middle of each dip that lies in the signal, the level is at the dip's depth.
      double middle = s.startSeconds + s.seconds / 2;
      if (middle < 0.21 || middle > seconds - 0.01) continue;
      EXPECT_NEAR(PeakAt(samples, middle), 12000 * std::pow(10, -c.depthDb / 20), 1) << middle;
      ++deep;
    }
    EXPECT_GT(deep, 4);
    EXPECT_EQ(synth::SideSamples(blocks, side), samples);
    synth::Side other = side;
    other.seed = 2;
    EXPECT_NE(synth::DipSpans(blocks, other)[0].startSeconds, spans[0].startSeconds);
  }
}

// Where the signal is gone (a dip to nothing), hiss and all, only the
// sound card's noise is left.
TEST(TapeSynth, SignalGone) {
  const std::vector<synth::TapeBlock> blocks = LongBlock(600, 1.2);
  synth::Side side{.endGapSeconds = 0};
  side.dips = {.depthDb = synth::kOff, .edgeMs = 1};
  side.dips.at = {{1.6, 0.2}};
  const std::vector<int16_t> gone = synth::SideSamples(blocks, side);
  EXPECT_EQ(Peak(gone, size_t(1.601 * 44100), size_t(0.198 * 44100)), 0);
  EXPECT_EQ(PeakAt(gone, 1.599), 12000);
  EXPECT_EQ(PeakAt(gone, 1.8), 12000);
  side.snrDb = 10;
  const std::vector<int16_t> noisy = synth::SideSamples(blocks, side);
  std::vector<double> left(noisy.begin(), noisy.end());
  EXPECT_NEAR(Rms(left, 1.61, 1.79), 12000 * std::sqrt(0.1), 120);
  side.hissDb = 10;
  EXPECT_EQ(synth::SideSamples(blocks, side)[size_t(1.7 * 44100)], noisy[size_t(1.7 * 44100)]);
}

// Dips at a steady pace: one every everySeconds, the first within the
// first period, each as long and as deep as asked.
TEST(TapeSynth, DipsAtASteadyPace) {
  const std::vector<synth::TapeBlock> blocks = LongBlock(2000);
  synth::Side side{.endGapSeconds = 0};
  side.dips = {.minMs = 20, .maxMs = 20, .depthDb = 20, .edgeMs = 1, .everySeconds = 0.5};
  const std::vector<int16_t> samples = synth::SideSamples(blocks, side);
  const double seconds = synth::LayoutOf(blocks, side).seconds;
  const std::vector<synth::Span> spans = synth::DipSpans(blocks, side);
  ASSERT_FALSE(spans.empty());
  EXPECT_GE(spans[0].startSeconds, 0);
  EXPECT_LT(spans[0].startSeconds, 0.5);
  EXPECT_EQ(spans.size(), size_t((seconds - spans[0].startSeconds) / 0.5) + 1);
  for (size_t i = 0; i < spans.size(); ++i) {
    EXPECT_NEAR(spans[i].seconds, 0.02, 1e-9);
    if (i > 0) {
      EXPECT_NEAR(spans[i].startSeconds - spans[i - 1].startSeconds, 0.5, 1e-9);
    }
    double middle = spans[i].startSeconds + 0.01;
    if (middle > 0.21 && middle < seconds - 0.01) {
      EXPECT_NEAR(PeakAt(samples, middle - 0.0003), 1200, 1) << i;
    }
  }
  synth::Side other = side;
  other.seed = 2;
  EXPECT_NE(synth::DipSpans(blocks, other)[0].startSeconds, spans[0].startSeconds);
}

// A take of a stretch of the tape is the whole recording's samples there,
// its noise from its own start; one that would run past the tape's end
// stops with it.
TEST(TapeSynth, TakeOfAStretch) {
  const std::vector<synth::TapeBlock> blocks = TwoBlocks();
  const std::vector<int16_t> whole = synth::SideSamples(blocks, synth::Side{});
  const std::vector<int16_t> part =
      synth::SideSamples(blocks, synth::Side{.startSeconds = 0.5, .lengthSeconds = 0.25});
  ASSERT_EQ(part.size(), 11025u);
  EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + 22050));
  const std::vector<int16_t> rest =
      synth::SideSamples(blocks, synth::Side{.startSeconds = 1, .lengthSeconds = 1000});
  ASSERT_EQ(rest.size(), whole.size() - 44100);
  EXPECT_TRUE(std::equal(rest.begin(), rest.end(), whole.begin() + 44100));
  const std::vector<int16_t> noisy = synth::SideSamples(blocks, synth::Side{.snrDb = 10});
  const std::vector<int16_t> first =
      synth::SideSamples(blocks, synth::Side{.snrDb = 10, .lengthSeconds = 0.3});
  ASSERT_EQ(first.size(), 13230u);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), noisy.begin()));
}

// A cell scaled after the recording: its own samples and no others, a
// factor of -1 turning its bit over; a side's cells are scaled so, and the
// noise added after them lies over them whole.
TEST(TapeSynth, CellsDamagedAfterTheRecording) {
  const std::vector<synth::TapeBlock> blocks = TwoBlocks();
  const synth::Side side;
  const std::vector<int16_t> clean = synth::SideSamples(blocks, side);
  const synth::TapeLayout layout = synth::LayoutOf(blocks, side);
  const std::vector<double> starts = synth::LeaderStarts(blocks, side);
  struct Case {
    size_t block, byte;
    int bit;
    double factor;
  } cases[] = {{0, 10, 3, 0.05}, {0, 4, 0, -1}, {1, 30, 7, -0.1}, {1, 83, 2, 0}};
  for (const Case& c : cases) {
    std::vector<int16_t> frames = clean;
    synth::ScaleCell(frames, blocks, side, c.block, c.byte, c.bit, c.factor);
    const double from =
        (layout.blocks[c.block].data + double(c.byte) * layout.blocks[c.block].byteSeconds) *
            44100 +
        c.bit * 32;
    size_t changed = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      bool inCell = double(i) + 0.5 > from && double(i) + 0.5 < from + 32;
      ASSERT_EQ(frames[i], inCell ? synth::Clip(clean[i] * c.factor) : clean[i])
          << c.byte << " " << i;
      changed += inCell;
    }
    EXPECT_EQ(changed, 32u);
    Bytes expected = blocks[c.block].bytes;
    if (c.factor < 0) expected[c.byte] ^= uint8_t(0x80 >> c.bit);
    EXPECT_EQ(
        ReadCells(frames, starts[c.block] * 44100, blocks[c.block].halfPeriod, expected.size()),
        expected)
        << c.byte;
  }

  synth::Side damaged = side;
  for (const Case& c : cases) damaged.cells.push_back({c.block, c.byte, c.bit, c.factor});
  std::vector<int16_t> expected = clean;
  for (const Case& c : cases)
    synth::ScaleCell(expected, blocks, side, c.block, c.byte, c.bit, c.factor);
  EXPECT_EQ(synth::SideSamples(blocks, damaged), expected);

  // A whole byte silenced, then noise 10 dB down: only the noise is there.
  synth::Side silenced = side;
  for (int bit = 0; bit < 8; ++bit) silenced.cells.push_back({0, 40, bit, 0});
  const std::vector<int16_t> quiet = synth::SideSamples(blocks, silenced);
  silenced.addedNoiseDb = 10;
  silenced.addedSeed = 5;
  const std::vector<double> noise = Difference(synth::SideSamples(blocks, silenced), quiet);
  const double byte = layout.blocks[0].data + 40 * layout.blocks[0].byteSeconds;
  EXPECT_NEAR(Rms(noise, byte + 0.0002, byte + layout.blocks[0].byteSeconds - 0.0002),
              12000 * std::sqrt(0.1), 400);
  EXPECT_NEAR(Rms(noise), 12000 * std::sqrt(0.1), 100);
}

// Copies of a take: each the take's samples, its noise included, plus
// noise of its own, the same on every run and unlike any other copy's.
TEST(TapeSynth, CopiesOfATake) {
  const std::vector<synth::TapeBlock> blocks = TwoBlocks();
  const synth::Side take{.snrDb = 6};
  const std::vector<int16_t> base = synth::SideSamples(blocks, take);
  const std::vector<int16_t> clean = synth::SideSamples(blocks, synth::Side{});
  const double level = 12000 * std::pow(10, -12 / 20.0);
  std::vector<std::vector<double>> added;
  for (int copy = 1; copy <= 3; ++copy) {
    const std::vector<int16_t> samples = synth::SideSamples(blocks, synth::CopyOf(take, copy, 12));
    ASSERT_EQ(samples.size(), base.size());
    EXPECT_EQ(synth::SideSamples(blocks, synth::CopyOf(take, copy, 12)), samples);
    added.push_back(Difference(samples, base));
    EXPECT_NEAR(Rms(added.back()), level, 0.03 * level) << copy;
  }
  auto correlation = [](const std::vector<double>& a, const std::vector<double>& b) {
    double ab = 0;
    for (size_t i = 0; i < a.size(); ++i) ab += a[i] * b[i];
    return ab / (Rms(a) * Rms(b) * double(a.size()));
  };
  const std::vector<double> own = Difference(base, clean);
  for (size_t i = 0; i < added.size(); ++i) {
    EXPECT_LT(std::abs(correlation(added[i], own)), 0.02) << i;
    for (size_t j = 0; j < i; ++j)
      EXPECT_LT(std::abs(correlation(added[i], added[j])), 0.02) << i << j;
  }
}

// A level control that pumps: the gain sinks to a quarter quickly and
// comes back slowly, now and then, and nowhere else.
TEST(TapeSynth, Pumping) {
  const std::vector<synth::TapeBlock> blocks = LongBlock(3000, 0);
  synth::Side side{.endGapSeconds = 0};
  side.pumping = {.perSecond = 0.5, .level = 0.25, .attackMs = 10, .releaseMs = 80};
  const std::vector<int16_t> samples = synth::SideSamples(blocks, side);
  ASSERT_EQ(samples.size(), synth::SideSamples(blocks, synth::Side{.endGapSeconds = 0}).size());
  // The envelope by the millisecond, each over a cell.
  std::vector<int> envelope;
  for (size_t at = 0; at + 32 <= samples.size(); at += 44)
    envelope.push_back(Peak(samples, at, 32));
  EXPECT_EQ(*std::max_element(envelope.begin(), envelope.end()), 12000);
  EXPECT_NEAR(*std::min_element(envelope.begin(), envelope.end()), 3000, 1);
  // From 90 % to 30 % of the level is 59 % of a raised-cosine edge.
  std::vector<double> falls, rises;
  size_t above = 0;
  bool down = false;
  int low = 0;
  for (size_t ms = 0; ms < envelope.size(); ++ms) {
    if (envelope[ms] >= 0.9 * 12000) {
      if (down) rises.push_back(double(ms - above));
      above = ms;
      down = false;
    } else if (envelope[ms] <= 0.3 * 12000 && !down) {
      if (envelope[above] >= 0.9 * 12000) falls.push_back(double(ms - above));
      down = true;
      above = ms;
      ++low;
    } else if (envelope[ms] <= 0.3 * 12000) {
      above = ms;
    }
  }
  double seconds = double(samples.size()) / 44100;
  EXPECT_NEAR(low, 0.5 * seconds, 3);
  ASSERT_GE(falls.size(), 5u);
  ASSERT_GE(rises.size(), 5u);
  std::sort(falls.begin(), falls.end());
  std::sort(rises.begin(), rises.end());
  EXPECT_NEAR(falls[falls.size() / 2], 0.59 * 10, 2);
  EXPECT_NEAR(rises[rises.size() / 2], 0.59 * 80, 4);
}

// Print-through: the recording minus the clean one is the clean one
// 40 dB down, once advanced and once delayed, and nothing else.
TEST(TapeSynth, PrintThroughEchoes) {
  const std::vector<synth::TapeBlock> blocks = LongBlock(300, 2.5);
  synth::Side side{.endGapSeconds = 2.5};
  side.preEchoSeconds = 1.5;
  side.postEchoSeconds = 1.2;
  const std::vector<int16_t> clean = synth::SideSamples(blocks, synth::Side{.endGapSeconds = 2.5});
  const std::vector<double> echo = Difference(synth::SideSamples(blocks, side), clean);
  ASSERT_EQ(echo.size(), clean.size());
  // The least-squares gain of the clean signal, shifted by `lag` samples
  // (positive: ahead), in the difference.
  auto gain = [&](long lag) {
    double dot = 0, power = 0;
    for (size_t n = 0; n < echo.size(); ++n) {
      long m = long(n) + lag;
      if (m < 0 || m >= long(clean.size())) continue;
      dot += echo[n] * clean[size_t(m)];
      power += double(clean[size_t(m)]) * clean[size_t(m)];
    }
    return dot / power;
  };
  EXPECT_NEAR(gain(long(1.5 * 44100)), 0.01, 0.0005);
  EXPECT_NEAR(gain(-long(1.2 * 44100)), 0.01, 0.0005);
  for (long lag : {0L, long(0.75 * 44100), -long(0.6 * 44100), long(1.5 * 44100) + 1000})
    EXPECT_LT(std::abs(gain(lag)), 0.0005) << lag;
  // Ahead of the leader the copy of the block is alone: 40 dB down.
  EXPECT_NEAR(Rms(echo, 1.0, 1.5), 120, 2);
  EXPECT_EQ(Rms(echo, 0, 0.9), 0);
}

// Takes: the same blocks on the same tape, read again with other noise,
// and by another deck, where its rate, speed, start and polarity put them.
TEST(TapeSynth, Takes) {
  const std::vector<synth::TapeBlock> blocks = TwoBlocks();
  synth::Side first{.snrDb = 10};
  EXPECT_EQ(synth::TakeSeed(first.seed, 1), first.seed);
  EXPECT_NE(synth::TakeSeed(first.seed, 2), synth::TakeSeed(first.seed, 3));
  synth::Side second = synth::AnotherTake(first, 2);
  const std::vector<int16_t> one = synth::SideSamples(blocks, first);
  const std::vector<int16_t> two = synth::SideSamples(blocks, second);
  ASSERT_EQ(one.size(), two.size());
  EXPECT_EQ(synth::SideSamples(blocks, synth::AnotherTake(first, 2)), two);
  // Independent noise: the difference has twice the noise's power.
  EXPECT_NEAR(Rms(Difference(one, two)), 12000 * std::sqrt(0.2), 200);
  std::vector<double> starts = synth::LeaderStarts(blocks, first);
  EXPECT_EQ(synth::LeaderStarts(blocks, second), starts);
  for (size_t b = 0; b < blocks.size(); ++b)
    EXPECT_EQ(ReadCells(two, starts[b] * 44100, 16, blocks[b].bytes.size()), blocks[b].bytes);

  // Another deck: 48 kHz, 1 % fast, inverted, starting 0.3 s before the tape.
  synth::Side deck = synth::AnotherTake(first, 3);
  deck.sampleRate = 48000;
  deck.speed = 1.01;
  deck.inverted = true;
  deck.startSeconds = -0.3;
  const std::vector<int16_t> other = synth::SideSamples(blocks, deck);
  const std::vector<double> leaders = synth::LeaderStarts(blocks, deck);
  const std::vector<double> data = synth::DataStarts(blocks, deck);
  const double half = 16 * 48000 / 44100.0 / 1.01;
  for (size_t b = 0; b < blocks.size(); ++b) {
    EXPECT_NEAR(leaders[b], (starts[b] + 0.3) / 1.01, 1e-9);
    EXPECT_NEAR(data[b] - leaders[b], (64 + 1) * 16 * half / 48000, 1e-9);
    // ReadCells takes an inverted block by its complemented sync: the
    // deck's inversion turns the first block's sync into 0x19.
    EXPECT_EQ(ReadCells(other, leaders[b] * 48000, half, blocks[b].bytes.size()),
              blocks[b].bytes);
  }
  EXPECT_NEAR(double(other.size()) / 48000, (double(one.size()) / 44100 + 0.3) / 1.01, 1e-3);
  // Without noise the deck's inversion is the exact negation.
  synth::Side plain{.startSeconds = -0.1}, inverted{.startSeconds = -0.1, .inverted = true};
  std::vector<int16_t> upright = synth::SideSamples(blocks, plain);
  std::vector<int16_t> flipped = synth::SideSamples(blocks, inverted);
  ASSERT_EQ(upright.size(), flipped.size());
  for (size_t i = 0; i < upright.size(); ++i) ASSERT_EQ(flipped[i], -upright[i]) << i;
  EXPECT_EQ(Peak(upright, 0, 4410), 0);
}

// samples/make-side.sh made the bundled side and its block files with
// wavsynth's blocks at these settings: the synthesizer still makes them
// byte for byte.
TEST(TapeSynth, RemakesTheBundledSide) {
  // wavsynth draws block N's random bytes from the seed plus N.
  synth::TapeBlock first{synth::LaidOutBlock(0x0800, synth::RandomBytes(64, 1987)), 2, 256};
  synth::TapeBlock second{synth::LaidOutBlock(0x2000, synth::RandomBytes(40, 1988)), 1.5, 256, true,
                          8 / 1.04};
  first.halfPeriod = 8;
  synth::Side side{
      .sampleRate = 22050, .seed = 1986, .endGapSeconds = 1, .snrDb = 24, .hissDb = 40};
  EXPECT_EQ(test::Text(first.bytes), test::Sample("side01.bin"));
  EXPECT_EQ(test::Text(second.bytes), test::Sample("side02.bin"));
  EXPECT_TRUE(synth::SideWav({first, second}, side) == test::Sample("side.wav"));
}

// Quiet recordings: a few steps of the converter, rounded alike both ways.
TEST(TapeSynth, QuietRecordings) {
  struct Case {
    double amplitude, half;
  } cases[] = {{5, 16}, {5, 15.3}, {40, 4}, {40, 3.7}};
  for (const Case& c : cases) {
    std::vector<synth::TapeBlock> blocks = TwoBlocks();
    for (auto& b : blocks) b.halfPeriod = c.half;
    synth::Side side{.amplitude = c.amplitude};
    const std::vector<int16_t> samples = synth::SideSamples(blocks, side);
    EXPECT_EQ(Peak(samples, 0, samples.size()), int(c.amplitude)) << c.amplitude;
    std::vector<double> starts = synth::LeaderStarts(blocks, side);
    for (size_t b = 0; b < blocks.size(); ++b)
      EXPECT_EQ(ReadCells(samples, starts[b] * 44100, c.half, blocks[b].bytes.size()),
                blocks[b].bytes)
          << c.amplitude << " " << c.half;
    // An edge inside a sample gives a value between the levels, rounded
    // half away from zero: the inverted block is the exact negation.
    for (auto& b : blocks) b.inverted = !b.inverted;
    const std::vector<int16_t> flipped = synth::SideSamples(blocks, side);
    ASSERT_EQ(flipped.size(), samples.size());
    size_t between = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
      ASSERT_EQ(flipped[i], -samples[i]) << i;
      between += samples[i] != 0 && std::abs(samples[i]) != int(c.amplitude);
    }
    EXPECT_EQ(between > 0, c.half != std::floor(c.half)) << c.half;
  }
}

}  // namespace
