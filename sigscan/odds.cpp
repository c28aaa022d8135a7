// A cell's odds under three ways its amplitude may have gone, in integer
// quarter nats.  The tables of the normal distribution's tail are worked
// out by the compiler, so that every platform gives the same numbers.
//
// With x the cell's |output|, a the amplitude foretold, l its nearest
// neighbours' level and d three twentieths of the lesser of those, all in
// noise deviations, an output x for the bit its sign gives (-x for the
// other bit) is this likely:
//   as foretold: phi(x - a)                          (phi(x + a))
//   faded:       e (Phi(x) - Phi(x - l)) / l         (e (Phi(x + l) - Phi(x)) / l)
//   damaged:     e (Phi(x + d) - Phi(x - d)) / 2d    (the same: either bit alike)
// where e = 10^-9 is how rare the last two are against a cell as
// foretold.  Their sum for the bit over their sum for the other is the
// likelihood ratio.  Where the cell is as foretold, the first line rules
// and the ratio is the usual e^(2ax); where it is far weaker than its
// neighbours, the last rules and its own output decides nothing.
#include "sigscan/odds.h"

#include "sigscan/tables.h"

namespace {

constexpr int32_t Steps = 16;                 // table steps per noise deviation
constexpr int32_t TableSteps = 64 * Steps;    // the tail's table reaches 64 deviations
constexpr int32_t MostSteps = 256 * Steps;    // inputs are held below 256 deviations
constexpr int32_t Rare = -83;                 // 4 ln(10^-9)
constexpr int32_t Density = -4;               // 4 ln(1 / sqrt(2 pi)), rounded
constexpr int32_t SumSteps = 64;              // quarter nats over which ln(1 + e^-k) counts
constexpr int32_t Least = Steps / 2;          // widths under half a deviation count as half a deviation

using tables::Exp;
using tables::Log;

// ln Q(z), the normal distribution's upper tail, for z >= 0.
constexpr double LnTail(double z) {
  double lnDensity = -z * z / 2 - 0.9189385332046727;
  if (z <= 5) {
    // Phi(z) - 1/2 = phi(z) (z + z^3/3 + z^5/15 + ...)
    double term = z, sum = 0;
    for (int n = 0; n < 200; ++n) {
      sum += term;
      term *= z * z / (2 * n + 3);
    }
    return Log(0.5 - Exp(lnDensity) * sum);
  }
  // Q(z) = phi(z) / (z + 1/(z + 2/(z + 3/(z + ...))))
  double f = z;
  for (int k = 80; k >= 1; --k) f = z + k / f;
  return lnDensity - Log(f);
}

constexpr int32_t Round(double v) { return static_cast<int32_t>(v < 0 ? v - 0.5 : v + 0.5); }

constexpr int32_t BodySteps = 8 * Steps;  // past 8 deviations 1 - Q(z) is 1 to the quarter nat

struct Tables {
  int16_t tail[TableSteps + 1];       // -4 ln Q(z), under 8,300
  int8_t body[BodySteps + 1];         // -4 ln(1 - Q(z)), under 3
  int8_t lessOne[2 * SumSteps + 1];   // -4 ln(1 - e^-(k/4)), from k = 1
  int8_t plusOne[SumSteps];           // 4 ln(1 + e^-(k/4))
  int8_t logs[65];                    // 4 ln(1 + i/64)
};

constexpr Tables Make() {
  Tables t{};
  for (int32_t i = 0; i <= TableSteps; ++i) {
    double lnQ = LnTail(static_cast<double>(i) / static_cast<double>(Steps));
    t.tail[i] = static_cast<int16_t>(Round(-4 * lnQ));
    if (i <= BodySteps) t.body[i] = static_cast<int8_t>(Round(-4 * Log(1 - Exp(lnQ))));
  }
  for (int32_t k = 1; k <= 2 * SumSteps; ++k) t.lessOne[k] = static_cast<int8_t>(Round(-4 * Log(1 - Exp(-k / 4.0))));
  t.lessOne[0] = t.lessOne[1];
  for (int32_t k = 0; k < SumSteps; ++k) t.plusOne[k] = static_cast<int8_t>(Round(4 * Log(1 + Exp(-k / 4.0))));
  for (int32_t i = 0; i <= 64; ++i) t.logs[i] = static_cast<int8_t>(Round(4 * Log(1 + i / 64.0)));
  return t;
}

constexpr Tables T = Make();

// -(v / Steps)^2 / 2 in quarter nats; |v| stays under 2 MostSteps.
int32_t HalfSquare(int32_t v) { return -static_cast<int32_t>((static_cast<int64_t>(v) * v) >> 7); }

// 4 ln(v / Steps), v >= 1.
int32_t Ln(uint32_t v) {
  int32_t top = 31 - __builtin_clz(v);
  uint32_t fraction = top >= 6 ? (v >> (top - 6)) & 63 : (v << (6 - top)) & 63;
  // 4 ln 2 per doubling, in 1/1024: 2839.
  return ((top - 4) * 2839 + 512) / 1024 + T.logs[fraction];
}

// -4 ln Q(z), z >= 0 in steps; past the table Q(z) is phi(z) / z.
int32_t NegLnTail(int32_t z) {
  if (z <= TableSteps) return T.tail[z];
  return -HalfSquare(z) + Ln(static_cast<uint32_t>(z)) - Density;
}

// 4 ln(1 - e^-(k/4)), k >= 0.
int32_t LessOne(int32_t k) { return k >= 2 * SumSteps ? 0 : -T.lessOne[k < 0 ? 0 : k]; }

// ln(e^p + e^q), in quarter nats.
int32_t Sum(int32_t p, int32_t q) {
  int32_t high = p > q ? p : q, gap = p > q ? p - q : q - p;
  return high + (gap < SumSteps ? T.plusOne[gap] : 0);
}

// ln(Phi(u) - Phi(l)), u > l, in quarter nats.
int32_t Between(int32_t u, int32_t l) {
  if (l >= 0) {
    int32_t lower = -NegLnTail(l), upper = -NegLnTail(u);
    return lower + LessOne(lower - upper);
  }
  if (u <= 0) {
    int32_t lower = -NegLnTail(-u), upper = -NegLnTail(-l);
    return lower + LessOne(lower - upper);
  }
  // Phi(u) less the lower tail below l.
  int32_t body = u <= BodySteps ? -T.body[u] : 0, tail = -NegLnTail(-l);
  return body + LessOne(body - tail);
}

int32_t Held(uint32_t v) { return static_cast<int32_t>(v < static_cast<uint32_t>(MostSteps) ? v : static_cast<uint32_t>(MostSteps)); }

}  // namespace

int32_t CellOdds(uint32_t cell, uint32_t foretold, uint32_t local, int32_t limit) {
  int32_t x = Held(cell), a = Held(foretold), l = Held(local);
  if (l < Least) l = Least;
  int32_t d = 3 * (a < l ? a : l) / 20;
  if (d < Least) d = Least;
  int32_t asForetold = HalfSquare(x - a) + Density, otherForetold = HalfSquare(x + a) + Density;
  int32_t faded = Rare + Between(x, x - l) - Ln(static_cast<uint32_t>(l));
  int32_t otherFaded = Rare + Between(x + l, x) - Ln(static_cast<uint32_t>(l));
  int32_t damaged = Rare + Between(x + d, x - d) - Ln(static_cast<uint32_t>(2 * d));
  int32_t odds = Sum(Sum(asForetold, faded), damaged) - Sum(Sum(otherForetold, otherFaded), damaged);
  return odds < 0 ? 0 : odds > limit ? limit : odds;
}
