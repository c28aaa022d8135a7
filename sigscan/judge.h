// Judging blocks: from the take that reads one whole, else from all of
// its takes combined, mended where that is safe; and a reading alone as
// soon as it ends, so that one sure alone gives its soft values back.
#pragma once

#include "sigscan/combine.h"
#include "sigscan/gather.h"

// Room for judging one block: its soft values and its bytes, which
// mending may change.
struct Judging {
  int16_t soft[8 * TapeLongestBlock];
  unsigned char bytes[TapeLongestBlock];
  CheckWork work;
  CombineWork combining;
};

// Judges a reading alone once it has ended (takes in the run): one whose
// bytes are sure without any other take gives its soft values back to
// the store, as nothing another take holds could change its verdict.
void SettleReading(Judging* all, Store* s, Reading* r, DWORD takes);

// Judges every block gathered, keeping the bytes of combined and mended
// ones in the store, and counts them by word and by where they came from.
void JudgeBlocks(Judging* all, Blocks* out, Store* s);
