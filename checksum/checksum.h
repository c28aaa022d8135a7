// The 16-bit checksum of hexlist's lines and of a tape block's data: every
// byte but the last adds itself to both halves, the low half's carry going
// into the high one (b * 257), and the last byte adds to the low half
// alone, its carry lost.  Kept as a running record because a tape block
// arrives one byte at a time and its last byte is known only at its end.
#pragma once

#include <cstdint>

struct ChecksumRun {
  uint32_t sum;   // b * 257 over every byte but the one held back
  uint32_t last;  // the byte held back, which may yet turn out to be the last
  uint32_t count;
};

inline void ChecksumStart(ChecksumRun* run) {
  run->sum = 0;
  run->last = 0;
  run->count = 0;
}

inline void ChecksumAdd(ChecksumRun* run, unsigned byte) {
  if (run->count != 0) run->sum += run->last * 257u;
  run->last = byte & 0xFFu;
  ++run->count;
}

inline uint16_t ChecksumValue(const ChecksumRun* run) {
  return static_cast<uint16_t>((run->sum & 0xFF00u) | ((run->sum + run->last) & 0xFFu));
}

inline uint16_t BlockChecksum(const unsigned char* bytes, uint32_t count) {
  ChecksumRun run;
  ChecksumStart(&run);
  for (uint32_t i = 0; i < count; ++i) ChecksumAdd(&run, bytes[i]);
  return ChecksumValue(&run);
}
