// Probability masses without floating point: a 32-bit mantissa and a
// binary exponent, so that products of many small chances neither vanish
// nor differ between platforms.  A mass is mantissa * 2^(exponent - 31),
// the mantissa in [2^31, 2^32), or zero.
#pragma once

#include <cstdint>

struct Mass {
  uint32_t mantissa;
  int32_t exponent;
};

constexpr Mass MassZero{0, 0};
constexpr Mass MassOne{0x80000000u, 0};

inline bool IsZero(Mass a) { return a.mantissa == 0; }

inline Mass Normalized(uint64_t value, int32_t exponent) {
  if (value == 0) return MassZero;
  while (value >= (uint64_t{1} << 32)) {
    value >>= 1;
    ++exponent;
  }
  while (value < (uint64_t{1} << 31)) {
    value <<= 1;
    --exponent;
  }
  return Mass{static_cast<uint32_t>(value), exponent};
}

inline Mass Times(Mass a, Mass b) {
  if (IsZero(a) || IsZero(b)) return MassZero;
  uint64_t p = static_cast<uint64_t>(a.mantissa) * b.mantissa;  // in [2^62, 2^64)
  return p >= (uint64_t{1} << 63) ? Mass{static_cast<uint32_t>(p >> 32), a.exponent + b.exponent + 1}
                                  : Mass{static_cast<uint32_t>(p >> 31), a.exponent + b.exponent};
}

inline Mass Plus(Mass a, Mass b) {
  if (IsZero(a)) return b;
  if (IsZero(b)) return a;
  if (a.exponent < b.exponent) {
    Mass t = a;
    a = b;
    b = t;
  }
  int32_t d = a.exponent - b.exponent;
  if (d >= 32) return a;
  return Normalized(static_cast<uint64_t>(a.mantissa) + (b.mantissa >> d), a.exponent);
}

inline bool Less(Mass a, Mass b) {
  if (IsZero(a)) return !IsZero(b);
  if (IsZero(b)) return false;
  return a.exponent != b.exponent ? a.exponent < b.exponent : a.mantissa < b.mantissa;
}

// a / b; b must not be zero.
Mass Over(Mass a, Mass b);

// e^(-quarters / 4): the chance ratio of a cell whose soft value is that
// far on the other side.  Negative quarters give ratios above one.
Mass Odds(int32_t quarters);

// 1 / n! for n up to 12.
Mass InverseFactorial(uint32_t n);

// a / b rounded down to a whole number, at most 2^32 - 1; b must not be zero.
uint32_t Ratio(Mass a, Mass b);
