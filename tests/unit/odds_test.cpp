// A cell's odds from its own output against the noise: a cell as its
// level foretells keeps the usual e^(2ax); one far weaker than its
// neighbours speaks for itself alone, whatever they say; one inside a
// fade keeps its sign.
#include <gtest/gtest.h>

#include "sigscan/odds.h"

namespace {

constexpr int32_t Limit = 100000;
constexpr int32_t MillionthOdds = 56;  // 4 ln(10^6): a cell this sure is wrong once in a million

// In noise deviations.
int32_t Odds(double x, double foretold, double neighbours) {
  auto steps = [](double v) { return static_cast<uint32_t>(v * 16 + 0.5); };
  return CellOdds(steps(x), steps(foretold), steps(neighbours), Limit);
}

TEST(CellOdds, FollowTheOutputAsFarAsItsNeighboursBearItOut) {
  struct Case {
    const char* what;
    double x, foretold, neighbours;
    int32_t least, most;  // quarter nats
  } cases[] = {
      // Where the cell is as foretold: sure many times beyond a
      // millionth, and near zero the Gaussian ratio 8 a x.
      {"as foretold at -2 dB", 4.5, 4.5, 4.5, 100, 165},
      {"two deviations out of 4.5", 2.0, 4.5, 4.5, 68, 74},
      {"as foretold at 20 dB", 56, 56, 56, 1000, Limit},
      // A lone cell near zero between full ones: a crease or a speck
      // explains it better than any amplitude of either sign.
      {"2 % of its neighbours at 20 dB", 1.1, 56, 56, 0, 4},
      {"10 % of its neighbours at 20 dB", 5.7, 56, 56, 0, 4},
      {"10 % of its neighbours at 12 dB", 2.26, 22.6, 22.6, 0, 4},
      {"three deviations among neighbours at 300", 3, 300, 300, 0, 4},
      // Inside a fade its neighbours share, a cell keeps its sign as far
      // as its own output bears it out.
      {"a quarter of the level in a fade", 14, 56, 14, 250, Limit},
      {"a fade in a noiseless recording", 34, 247, 69.5, 1000, Limit},
      {"one and a half deviations in a fade", 1.51, 16.1, 2.75, 0, MillionthOdds - 1},
  };
  for (const Case& c : cases) {
    int32_t odds = Odds(c.x, c.foretold, c.neighbours);
    EXPECT_GE(odds, c.least) << c.what;
    EXPECT_LE(odds, c.most) << c.what;
  }
}

TEST(CellOdds, GrowWithTheOutputAndStayWithinTheLimit) {
  int32_t last = -1;
  for (double x = 0; x <= 60; x += 0.25) {
    int32_t odds = CellOdds(static_cast<uint32_t>(x * 16), 40 * 16, 40 * 16, 127);
    EXPECT_GE(odds, last - 1) << x;  // rounding aside, never less sure for a stronger output
    EXPECT_LE(odds, 127);
    last = odds;
  }
  EXPECT_EQ(CellOdds(0, 40 * 16, 40 * 16, 127), 0) << "no output, no evidence";
}

}  // namespace
