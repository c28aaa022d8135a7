// Building console texts in a static buffer: each routine writes at the
// cursor and returns the cursor after what it wrote.  No terminating NUL
// is written; the caller ends the text.
#pragma once

#include <cstdint>

inline char* AppendText(char* cursor, const char* text) {
  while (*text != 0) *cursor++ = *text++;
  return cursor;
}

// As AppendText, but never past end: a name from the command line may be
// longer than any text built around it.
inline char* AppendTextWithin(char* cursor, const char* text, const char* end) {
  while (*text != 0 && cursor < end) *cursor++ = *text++;
  return cursor;
}

// At least `width` digits, zeros in front.
inline char* AppendUnsigned(char* cursor, uint32_t value, int width = 1) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n < width) digits[n++] = '0';
  while (n > 0) *cursor++ = digits[--n];
  return cursor;
}

// Spaces after what was written from `from` on, up to `width` characters:
// the columns of a report.
inline char* PadTo(char* cursor, const char* from, int width) {
  while (cursor - from < width) *cursor++ = ' ';
  return cursor;
}

// A number right-aligned in `width` characters, spaces in front.
inline char* AppendUnsignedRight(char* cursor, uint32_t value, int width) {
  char digits[10];
  char* end = AppendUnsigned(digits, value);
  for (int n = static_cast<int>(end - digits); n < width; ++n) *cursor++ = ' ';
  for (char* d = digits; d < end; ++d) *cursor++ = *d;
  return cursor;
}

// `width` uppercase hexadecimal digits of the low bits of value.
inline char* AppendHex(char* cursor, uint32_t value, int width) {
  static const char digits[] = "0123456789ABCDEF";
  for (int shift = 4 * (width - 1); shift >= 0; shift -= 4) *cursor++ = digits[(value >> shift) & 0xF];
  return cursor;
}

// 64-bit by 32-bit division by shifts: the x86 Windows image has no
// helper for a 64-bit division.
inline uint64_t DivideWide(uint64_t value, uint32_t divisor, uint32_t* remainder) {
  uint64_t quotient = 0, rest = 0;
  for (int bit = 63; bit >= 0; --bit) {
    rest = rest << 1 | ((value >> bit) & 1);
    if (rest >= divisor) {
      rest -= divisor;
      quotient |= uint64_t{1} << bit;
    }
  }
  *remainder = static_cast<uint32_t>(rest);
  return quotient;
}

// a / b for b > 0, signs kept: a divisor past 32 bits is first brought
// within them, the dividend halved as often, so that the 32-bit images
// divide without a C runtime, bit by bit, to the same quotient.
inline int64_t DivideSigned(int64_t a, uint64_t b) {
  uint64_t n = a < 0 ? static_cast<uint64_t>(-a) : static_cast<uint64_t>(a);
  while (b >= (uint64_t{1} << 32)) {
    b >>= 1;
    n >>= 1;
  }
#if defined(__x86_64__) || defined(_M_X64) || defined(__aarch64__)
  uint64_t q = n / b;
#else
  uint32_t rest;
  uint64_t q = DivideWide(n, static_cast<uint32_t>(b), &rest);
#endif
  return a < 0 ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
}

// A frame index at the given rate as m:ss, and .mmm behind it with millis.
// The minutes go past 32 bits only for a header's absurd rate, and are
// then written in two parts.
inline char* AppendClock(char* cursor, uint64_t frame, uint32_t rate, bool millis) {
  uint32_t rest, second, low, unused;
  uint64_t minutes = DivideWide(DivideWide(frame, rate, &rest), 60, &second);
  uint64_t high = DivideWide(minutes, 1000000000u, &low);
  if (high != 0) cursor = AppendUnsigned(AppendUnsigned(cursor, static_cast<uint32_t>(high)), low, 9);
  else cursor = AppendUnsigned(cursor, low);
  *cursor++ = ':';
  cursor = AppendUnsigned(cursor, second, 2);
  if (!millis) return cursor;
  *cursor++ = '.';
  return AppendUnsigned(cursor, static_cast<uint32_t>(DivideWide(uint64_t{rest} * 1000, rate, &unused)), 3);
}
