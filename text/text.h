// Building console texts in a static buffer: each routine writes at the
// cursor and returns the cursor after what it wrote.  No terminating NUL
// is written; the caller ends the text.
#pragma once

#include <cstdint>

inline char* AppendText(char* cursor, const char* text) {
  while (*text != 0) *cursor++ = *text++;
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

// `width` uppercase hexadecimal digits of the low bits of value.
inline char* AppendHex(char* cursor, uint32_t value, int width) {
  static const char digits[] = "0123456789ABCDEF";
  for (int shift = 4 * (width - 1); shift >= 0; shift -= 4) *cursor++ = digits[(value >> shift) & 0xF];
  return cursor;
}
