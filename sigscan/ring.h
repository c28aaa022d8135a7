// A channel's ring of running sums: the channel writes it, its hunters
// and its cell reader read it.
#pragma once

#include <cstdint>

enum : uint32_t {
  RingSize = 16384,  // running sums kept per channel, in samples
  RingMask = RingSize - 1,
};
