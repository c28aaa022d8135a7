// Judging a block.
#include "sigscan/check.h"

#include "sigscan/store.h"

static int32_t Sureness(int16_t soft) { return soft < 0 ? -soft : soft; }

static DWORD WordOf(const TapeBlockLayout& l, DWORD end) {
  switch (l.kind) {
    case TapeBlockOk:
      return WordOk;
    case TapeBlockBad:
      return WordBad;
    case TapeBlockRaw:
      return WordRaw;
    default:
      return end == EndSignal ? WordRaw : WordCut;
  }
}

DWORD PlainWord(const Store* s, const Reading* r) {
  return WordOf(TapeBlockRead(s->bytes + r->firstByte, r->bytes), r->end);
}

Verdict CheckBlock(BlockCells* b) {
  Verdict v{};
  v.layout = TapeBlockRead(b->bytes, b->count);
  v.word = WordOf(v.layout, b->end);
  if (v.word == WordBad) {
    int32_t weakest = SoftLimit;
    v.weakestCell = b->weakestCell;
    for (uint32_t i = 0; i < 8 * v.layout.length; ++i) {
      if (Sureness(b->soft[i]) < weakest) {
        weakest = Sureness(b->soft[i]);
        v.weakestCell = i;
      }
    }
  }
  return v;
}
