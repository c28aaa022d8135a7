// Gathering readings into blocks, and judging them.
#include "sigscan/blocks.h"

#include "sigscan/reading.h"

enum : uint32_t { MostCells = 8 * TapeBlockLongest };

static void Judge(Blocks* all, Block* k, Store* s) {
  const Reading* r = &s->reading[k->first];
  uint32_t cells = 8 * r->bytes < MostCells ? 8 * r->bytes : MostCells;
  for (uint32_t i = 0; i < cells; ++i) all->soft[i] = r->soft ? s->softs[r->firstSoft + i] : SoftLimit;
  BlockCells cellsView{s->bytes + r->firstByte, all->soft, cells / 8, r->end, r->weakestCell,
                       r->end == EndLayout && r->carrier <= ShownLength};
  k->verdict = CheckBlock(&cellsView, &all->work);
  k->bytes = s->bytes + r->firstByte;
  k->count = r->bytes;
  k->weakestFrame = CellFrame(s, r, k->verdict.weakestCell);
  for (uint32_t i = 0; i < k->verdict.changed; ++i) k->changedFrame[i] = CellFrame(s, r, k->verdict.changedCell[i]);
}

void GatherBlocks(Blocks* out, Store* s, DWORD takes) {
  (void)takes;
  out->count = 0;
  for (DWORD w = 0; w < BlockWords; ++w) out->tally[w] = 0;
  for (DWORD i = 0; i < s->readings && out->count < MaxBlocks; ++i) {
    const Reading* r = &s->reading[i];
    if (r->echo || r->take != 0) continue;
    Block* k = &out->block[out->count++];
    for (DWORD& x : k->reading) x = NoReading;
    k->reading[r->take] = i;
    k->first = i;
    Judge(out, k, s);
    ++out->tally[k->verdict.word];
  }
}
