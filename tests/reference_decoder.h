// The decoding rules written as plainly as possible over a whole array of
// signs, with no window, no blocks and no carry: what sigbin must agree
// with, in the unit tests and in the fuzz target.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

struct ReferenceResult {
  std::string bytes;
  int detected = -1;  // the measured delay, -1 without a measurement
};

// negative[k] is the sign of sample k of the selected channel.  With
// detect, the delay is measured first; a measured delay above 512 is
// reported and nothing is decoded.
inline ReferenceResult ReferenceDecode(const std::vector<bool>& negative, int delay, bool detect) {
  ReferenceResult r;
  size_t i = 0, n = negative.size();
  if (detect) {
    if (n == 0) return r;
    bool first = negative[i++];
    while (i < n && negative[i] == first) ++i;
    size_t runStart = i;
    while (i < n && negative[i] != first) ++i;
    if (i >= n) return r;  // no complete run: no detection, and nothing left
    size_t run = i++ - runStart;
    r.detected = static_cast<int>(std::min<size_t>(run + run / 2, 1u << 30));
    if (r.detected > 512) return r;
    delay = r.detected;
  }
  unsigned shift = 0, bitsIn = 0, mask = 0, count = 0;
  bool synced = false;
  while (i < n) {
    bool reference = negative[i++];
    while (i < n && negative[i] == reference) ++i;
    size_t at = i + 1 + static_cast<size_t>(delay);
    if (i >= n || at >= n) break;
    shift = (shift << 1 | negative[at]) & 0xFF;
    i = at + 1;
    if (synced) {
      if (--count == 0) r.bytes += static_cast<char>(shift ^ mask), count = 8;
    } else if (++bitsIn >= 8 && (shift == 0xE6 || shift == 0x19)) {
      synced = true, count = 8, mask = shift == 0xE6 ? 0 : 0xFF;
    }
  }
  return r;
}
