// Judging the blocks: each from the take that reads it whole, else from
// all of its takes combined; and a reading alone as soon as it ends.
#include "sigscan/judge.h"

#include "sigscan/combine.h"

enum : uint32_t { MostCells = 8 * TapeLongestBlock };

static Verdict JudgeOne(Judging* all, Store* s, const Reading* r) {
  uint32_t cells = 8 * r->bytes < MostCells ? 8 * r->bytes : MostCells;
  // A block without the layout is judged by that alone: its cells are not
  // looked at.
  bool raw = TapeBlockOf(s->bytes + r->firstByte, cells / 8).kind == TapeRaw;
  for (uint32_t i = 0; i < cells && !raw; ++i) {
    uint32_t bit = s->bytes[r->firstByte + i / 8] >> (7 - i % 8) & 1;
    all->soft[i] = static_cast<int16_t>(r->soft ? s->softs[r->firstSoft + i] : bit != 0 ? -SoftLimit : SoftLimit);
  }
  for (uint32_t i = 0; i < cells / 8; ++i) all->bytes[i] = s->bytes[r->firstByte + i];
  BlockCells view{all->bytes, all->soft, cells / 8, r->end, r->weakestCell, CarrierShowsLength(r)};
  return CheckBlock(&view, &all->work);
}

void SettleReading(Judging* all, Store* s, Reading* r) {
  if (!r->soft || s->softsUsed != r->firstSoft + 8 * r->bytes) return;
  if (JudgeOne(all, s, r).word != WordOk) return;
  s->softsUsed = r->firstSoft;
  r->soft = false;
}

static Verdict JudgeCombined(Judging* all, Store* s, const Block* b, DWORD* reference, uint32_t* count) {
  DWORD readings[MaxTakes];
  DWORD n = 0;
  bool shown = false;
  DWORD end = EndRecording;
  for (DWORD t = 0; t < MaxTakes; ++t) {
    if (b->reading[t] == NoReading) continue;
    const Reading* r = &s->reading[b->reading[t]];
    readings[n++] = b->reading[t];
    shown = shown || CarrierShowsLength(r);
    // The block ended as its furthest-reaching reading did.
    if (r->end == EndLayout || end != EndLayout) end = r->end;
  }
  *count = CombineReadings(s, readings, n, all->soft, all->bytes, MostCells, reference, &all->combining);
  BlockCells view{all->bytes, all->soft, *count, end, s->reading[*reference].weakestCell, shown};
  return CheckBlock(&view, &all->work);
}

// Keeps the bytes all->bytes holds as the block's: they go after the
// readings in the store.
static bool KeepBytes(Judging* all, Store* s, Block* b, uint32_t count) {
  if (s->bytesUsed + count > StoreBytes) return false;
  unsigned char* kept = s->bytes + s->bytesUsed;
  for (uint32_t i = 0; i < count; ++i) kept[i] = all->bytes[i];
  s->bytesUsed += count;
  b->bytes = kept;
  b->count = count;
  return true;
}

static void Judge(Judging* all, Store* s, Block* b) {
  // The first take that reads it whole and sure.
  DWORD chosen = NoReading;
  Verdict best{};
  best.word = WordCut;
  uint32_t bestRank = 99;
  for (DWORD t = 0; t < MaxTakes; ++t) {
    if (b->reading[t] == NoReading) continue;
    Verdict v = JudgeOne(all, s, &s->reading[b->reading[t]]);
    if (Words[v.word].rank < bestRank) {
      bestRank = Words[v.word].rank;
      best = v;
      chosen = b->reading[t];
    }
    if (v.word == WordOk) break;
  }
  const Reading* r = &s->reading[chosen];
  b->source = FromOneTake;
  if (best.word != WordOk && b->readings > 1) {
    DWORD reference;
    uint32_t count;
    Verdict v = JudgeCombined(all, s, b, &reference, &count);
    // A block with its layout ends with its checksum, however far one of
    // its readings went past it.
    if (Words[v.word].laidOut && v.layout.length < count) count = v.layout.length;
    if (Words[v.word].rank <= bestRank && KeepBytes(all, s, b, count)) {
      b->source = FromCombining;
      b->verdict = v;
      const Reading* ref = &s->reading[reference];
      b->weakestFrame = CellFrame(s, ref, v.weakestCell);
      for (uint32_t i = 0; i < v.changed; ++i) b->changedFrame[i] = CellFrame(s, ref, v.changedCell[i]);
      return;
    }
  }
  b->verdict = best;
  b->bytes = s->bytes + r->firstByte;
  b->count = r->bytes;
  if (best.word == WordMended) {
    // Mended bytes are kept apart, the reading's own stay as read: judging
    // it again mends the same cells into all->bytes.  Where they cannot be
    // kept, the block stays as read, and BAD.
    JudgeOne(all, s, r);
    if (!KeepBytes(all, s, b, r->bytes)) {
      b->verdict.word = WordBad;
      b->verdict.changed = 0;
    }
  }
  b->weakestFrame = CellFrame(s, r, best.weakestCell);
  for (uint32_t i = 0; i < best.changed; ++i) b->changedFrame[i] = CellFrame(s, r, best.changedCell[i]);
}

void JudgeBlocks(Judging* all, Blocks* out, Store* s) {
  for (DWORD w = 0; w < BlockWords; ++w) out->tally[w] = 0;
  out->fromOneTake = out->fromCombining = out->fromMending = 0;
  for (DWORD k = 0; k < out->count; ++k) {
    Block* b = &out->block[k];
    Judge(all, s, b);
    DWORD word = b->verdict.word;
    ++out->tally[word];
    if (word == WordMended) ++out->fromMending;
    else if (Words[word].whole) ++(b->source == FromCombining ? out->fromCombining : out->fromOneTake);
  }
}
