// The 16-bit checksum of hexlist's lines and of a tape block's data, read
// as plainly as possible: the sum grows by b * 257 for every byte but the
// last, and the last byte adds to the low byte alone, its carry lost.  The
// model that listings, synthetic blocks and their checks are measured by.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint16_t ChecksumModel(const uint8_t* bytes, size_t count) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < count; ++i) sum += bytes[i] * 257u;
  if (count != 0) sum = (sum & 0xFF00u) | ((sum + bytes[count - 1]) & 0xFFu);
  return static_cast<uint16_t>(sum);
}
