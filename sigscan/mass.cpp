// The constant tables of the masses, worked out by the compiler.
#include "sigscan/mass.h"

#include "sigscan/tables.h"

namespace {

using tables::Exp;

constexpr Mass FromDouble(double v) {
  if (v <= 0) return MassZero;
  int32_t e = 0;
  while (v >= 2) {
    v /= 2;
    ++e;
  }
  while (v < 1) {
    v *= 2;
    --e;
  }
  return Mass{static_cast<uint32_t>(v * 2147483648.0), e};
}

// e^(-k/4) for k = 0..63, and e^(-16 j) for j = 0..63.
struct Tables {
  Mass fine[64];
  Mass coarse[64];
  Mass inverseFactorial[13];
};

constexpr Tables Make() {
  Tables t{};
  double quarter = Exp(-0.25), fine = 1;
  for (int k = 0; k < 64; ++k) {
    t.fine[k] = FromDouble(fine);
    fine *= quarter;
  }
  double sixteen = Exp(-4.0) * Exp(-4.0) * Exp(-4.0) * Exp(-4.0);
  double v = 1;
  for (int j = 0; j < 64; ++j) {
    t.coarse[j] = FromDouble(v);
    v *= sixteen;
  }
  double f = 1;
  for (int n = 0; n <= 12; ++n) {
    if (n > 0) f *= n;
    t.inverseFactorial[n] = FromDouble(1 / f);
  }
  return t;
}

constexpr Tables T = Make();

}  // namespace

Mass Over(Mass a, Mass b) {
  if (IsZero(a)) return MassZero;
  // Long division of the mantissas, a bit at a time: the x86 image has no
  // 64-bit division.  q = floor(ma 2^31 / mb), below 2^32.
  uint64_t rest = a.mantissa, q = 0;
  for (int bit = 0; bit < 32; ++bit) {
    q <<= 1;
    if (rest >= b.mantissa) {
      rest -= b.mantissa;
      q |= 1;
    }
    rest <<= 1;
  }
  return Normalized(q, a.exponent - b.exponent);
}

Mass Odds(int32_t quarters) {
  if (quarters < 0) return Over(MassOne, Odds(-quarters));
  if (quarters >= 44 * 64) return MassZero;  // below e^-704, nothing a block could notice
  return Times(T.fine[quarters & 63], T.coarse[quarters >> 6]);
}

Mass InverseFactorial(uint32_t n) { return n <= 12 ? T.inverseFactorial[n] : MassZero; }

uint32_t Ratio(Mass a, Mass b) {
  Mass q = Over(a, b);
  if (IsZero(q) || q.exponent < 0) return 0;
  if (q.exponent >= 32) return 0xFFFFFFFFu;
  return q.mantissa >> (31 - q.exponent);
}
