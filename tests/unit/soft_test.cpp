// Soft values through a stretch where the signal is gone: the cells
// there are noise, and whatever their own level, they say next to
// nothing of their bits; the cells of the signal either side stay sure.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "sigscan/soft.h"

namespace {

struct Cells {
  std::vector<int8_t> soft, outputs;
};

// Cells of random bits, each read as four quarters of the signal at the
// leader's level plus Gaussian noise of its own (sigma of a quarter
// given), with the signal gone over cells [goneFrom, goneTo).
Cells Read(uint32_t count, uint32_t goneFrom, uint32_t goneTo, double sigma, uint32_t seed) {
  static SoftPipe pipe;
  constexpr int32_t reference = 4000;  // a cell's |m| at the leader's level
  SoftStart(&pipe, reference);
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, sigma);
  Cells c{std::vector<int8_t>(count), std::vector<int8_t>(count)};
  for (uint32_t i = 0; i < count; ++i) {
    double a = i >= goneFrom && i < goneTo ? 0 : reference / 4.0;
    double sign = (random() & 1) != 0 ? 1 : -1;
    double q[4];
    for (int k = 0; k < 4; ++k) q[k] = (k < 2 ? sign : -sign) * a + noise(random);
    int32_t m = static_cast<int32_t>(q[0] + q[1] - q[2] - q[3]);
    double d1 = q[0] - q[1], d2 = q[2] - q[3];
    SoftAdd(&pipe, m, static_cast<uint64_t>(d1 * d1 + d2 * d2), c.soft.data(), c.outputs.data(), count);
  }
  SoftFlush(&pipe, c.soft.data(), count);
  return c;
}

TEST(SoftValues, CellsWhereTheSignalIsGoneSayNextToNothing) {
  // Gaps from a few bytes to longer than the noise is measured over, at
  // a signal 20 dB over the noise of a cell.
  for (uint32_t gap : {64u, 240u, 800u}) {
    Cells c = Read(3000 + gap, 1500, 1500 + gap, 4000 / 4.0 / 10 / 2, gap);
    double gone = 0;
    uint32_t sure = 0;
    for (uint32_t i = 1500 + 16; i < 1500 + gap - 16; ++i) gone += std::abs(c.soft[i]);
    for (uint32_t i = 0; i < 3000 + gap; ++i) sure += (i < 1480 || i >= 1500 + gap + 40) && std::abs(c.soft[i]) >= 100 ? 1 : 0;
    EXPECT_LE(gone / (gap - 32), 2.0) << "gap of " << gap << " cells: the mean |soft value| of its noise, in quarter nats";
    EXPECT_EQ(sure, 1480u + 1460u) << "gap of " << gap << ": the signal either side stays sure";
  }
}

}  // namespace
