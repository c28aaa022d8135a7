// Arithmetic for constant tables that the compiler works out: the
// exponential and the logarithm in double precision, used at compile
// time only, so that every platform's tables hold the same integers.
#pragma once

namespace tables {

// e^x by its series, for |x| up to a few; beyond, as the square of e^(x/2).
constexpr double Exp(double x) {
  if (x > 4 || x < -4) {
    double half = Exp(x / 2);
    return half * half;
  }
  double sum = 1, term = 1;
  for (int n = 1; n < 40; ++n) {
    term *= x / n;
    sum += term;
  }
  return sum;
}

// ln x for x > 0: the powers of two taken out, the rest by the series of
// 2 atanh((x - 1) / (x + 1)).
constexpr double Log(double x) {
  constexpr double ln2 = 0.6931471805599453;
  double shift = 0;
  while (x >= 2) {
    x /= 2;
    shift += ln2;
  }
  while (x < 1) {
    x *= 2;
    shift -= ln2;
  }
  double y = (x - 1) / (x + 1), y2 = y * y, term = y, sum = 0;
  for (int k = 0; k < 60; ++k) {
    sum += term / (2 * k + 1);
    term *= y2;
  }
  return shift + 2 * sum;
}

}  // namespace tables
