// Judging the blocks: each from the take that reads it whole, else from
// all of its takes combined; and a reading alone as soon as it ends.
#include "sigscan/judge.h"

#include "sigscan/combine.h"

enum : uint32_t { MostCells = 8 * TapeLongestBlock };

static Verdict JudgeOne(Judging* all, Store* s, const Reading* r) {
  uint32_t cells = 8 * r->bytes < MostCells ? 8 * r->bytes : MostCells;
  // Where every cell is beyond doubt, nothing can hide an error: the
  // layout alone says what the block is, as the weighing of its cells
  // would, at next to no cost.
  if (!r->soft || r->unsure == 0) {
    Verdict v{};
    v.layout = TapeBlockOf(s->bytes + r->firstByte, cells / 8);
    v.weakestCell = r->weakestCell;
    bool raw = v.layout.kind == TapeRaw && (!v.layout.unfinished || r->end == EndSignal);
    if (v.layout.kind == TapeOk || raw) {
      v.word = v.layout.kind == TapeOk ? WordOk : WordRaw;
      v.whole = true;
      return v;
    }
  }
  for (uint32_t i = 0; i < cells; ++i) {
    uint32_t bit = s->bytes[r->firstByte + i / 8] >> (7 - i % 8) & 1;
    all->soft[i] = static_cast<int16_t>(r->soft ? s->softs[r->firstSoft + i] : bit != 0 ? -SoftLimit : SoftLimit);
  }
  for (uint32_t i = 0; i < cells / 8; ++i) all->bytes[i] = s->bytes[r->firstByte + i];
  BlockCells view{all->bytes, all->soft, cells / 8, r->end, r->weakestCell, CarrierShowsLength(r)};
  return CheckBlock(&view, &all->work);
}

void SettleReading(Judging* all, Store* s, Reading* r, DWORD takes) {
  if (!r->soft || s->softsUsed != r->firstSoft + 8 * r->bytes) return;
  // A mended reading needs its soft values to be mended again; a raw one
  // sure of itself may still meet another take's laid-out reading, which
  // its cells must not outweigh as certainties.
  Verdict v = JudgeOne(all, s, r);
  if (!v.whole || !(v.word == WordOk || (v.word == WordRaw && takes == 1))) return;
  s->softsUsed = r->firstSoft;
  r->soft = false;
}

// The readings given, combined: the verdict, the reading the others were
// lined up with and the bytes made (in all->bytes).
static Verdict JudgeCombined(Judging* all, Store* s, const DWORD* readings, DWORD n, DWORD* reference,
                             uint32_t* count) {
  bool shown = false;
  DWORD end = EndRecording;
  for (DWORD k = 0; k < n; ++k) {
    const Reading* r = &s->reading[readings[k]];
    shown = shown || CarrierShowsLength(r);
    // The block ended as its furthest-reaching reading did.
    if (r->end == EndLayout || end != EndLayout) end = r->end;
  }
  *count = CombineReadings(s, readings, n, all->soft, all->bytes, MostCells, reference, &all->combining);
  BlockCells view{all->bytes, all->soft, *count, end, s->reading[*reference].weakestCell, shown};
  Verdict v = CheckBlock(&view, &all->work);
  // A block with its layout ends with its checksum, however far one of
  // its readings went past it.
  if (Words[v.word].laidOut && v.layout.length < *count) *count = v.layout.length;
  return v;
}

// Keeps the bytes all->bytes holds (count of them) after the readings in
// the store; null where there is no room.
static const unsigned char* KeepBytes(Judging* all, Store* s, uint32_t count) {
  if (s->bytesUsed + count > StoreBytes) return nullptr;
  unsigned char* kept = s->bytes + s->bytesUsed;
  for (uint32_t i = 0; i < count; ++i) kept[i] = all->bytes[i];
  s->bytesUsed += count;
  return kept;
}

// A whole reading's bytes as its verdict has them: mended cells turned.
// Judging a mended reading again mends the same cells into all->bytes.
static const unsigned char* WholeBytes(Judging* all, Store* s, const Reading* r, const Verdict* v) {
  if (v->word != WordMended) return s->bytes + r->firstByte;
  JudgeOne(all, s, r);
  return KeepBytes(all, s, r->bytes);
}

enum : uint32_t { NoDifference = 0xFFFFFFFFu };

static uint32_t FirstDifference(const unsigned char* a, uint32_t aCount, const unsigned char* b, uint32_t bCount) {
  uint32_t n = aCount < bCount ? aCount : bCount;
  for (uint32_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return i;
  return aCount == bCount ? NoDifference : n;
}

static void NoteOther(Block* b, DWORD take, bool combined, const unsigned char* bytes, uint32_t count,
                      const Verdict* v, uint32_t difference) {
  b->other[b->others++] = OtherVersion{take, combined, bytes, count, v->layout.computed, difference};
}

// The block from one take's reading alone.
static void FromReading(Block* b, const Store* s, const Reading* r, const Verdict* v, const unsigned char* bytes) {
  b->source = FromOneTake;
  b->verdict = *v;
  b->bytes = bytes;
  b->count = r->bytes;
  b->weakestFrame = CellFrame(s, r, v->weakestCell);
  for (uint32_t i = 0; i < v->changed; ++i) b->changedFrame[i] = CellFrame(s, r, v->changedCell[i]);
}

static void FromCombined(Block* b, const Store* s, DWORD reference, const Verdict* v, const unsigned char* bytes,
                         uint32_t count) {
  const Reading* ref = &s->reading[reference];
  b->source = FromCombining;
  b->verdict = *v;
  b->bytes = bytes;
  b->count = count;
  b->weakestFrame = CellFrame(s, ref, v->weakestCell);
  for (uint32_t i = 0; i < v->changed; ++i) b->changedFrame[i] = CellFrame(s, ref, v->changedCell[i]);
}

// Takes that each read the block whole, but otherwise, leave it in
// conflict; so does the other takes' cells together making it whole but
// otherwise.  The first take's whole reading is the block's file.
static bool Conflicting(Judging* all, Store* s, Block* b, const Verdict* alone, DWORD first,
                        const unsigned char* firstBytes) {
  const Reading* r = &s->reading[b->reading[first]];
  DWORD unsure[MaxTakes], n = 0;
  for (DWORD t = 0; t < MaxTakes; ++t) {
    if (b->reading[t] == NoReading || t == first) continue;
    if (!alone[t].whole) {
      unsure[n++] = b->reading[t];
      continue;
    }
    const Reading* o = &s->reading[b->reading[t]];
    const unsigned char* bytes = WholeBytes(all, s, o, &alone[t]);
    if (bytes == nullptr) continue;
    uint32_t d = FirstDifference(firstBytes, alone[first].layout.length, bytes, alone[t].layout.length);
    if (d != NoDifference) NoteOther(b, t, false, bytes, o->bytes, &alone[t], d);
  }
  if (n >= 2) {
    DWORD reference;
    uint32_t count;
    Verdict v = JudgeCombined(all, s, unsure, n, &reference, &count);
    uint32_t d = v.whole ? FirstDifference(firstBytes, alone[first].layout.length, all->bytes, v.layout.length)
                         : NoDifference;
    const unsigned char* kept = d != NoDifference ? KeepBytes(all, s, count) : nullptr;
    if (kept != nullptr) NoteOther(b, s->reading[unsure[0]].take, true, kept, count, &v, d);
  }
  if (b->others == 0) return false;
  Verdict v = alone[first];
  v.word = WordConflict;
  v.whole = false;
  FromReading(b, s, r, &v, firstBytes);
  return true;
}

// Where one take reads the block laid out, a reading of it without the
// layout has lost it: it may not make the block whole, and ranks last.
static uint32_t RankOf(const Verdict* v, bool laidOutSeen) {
  return laidOutSeen && v->word == WordRaw ? BlockWords : Words[v->word].rank;
}

static void Judge(Judging* all, Store* s, Block* b) {
  b->others = 0;
  Verdict alone[MaxTakes];
  DWORD chosen = NoReading, firstWhole = NoReading;
  uint32_t bestRank = 99;
  bool laidOutSeen = false;
  for (DWORD t = 0; t < MaxTakes; ++t) {
    if (b->reading[t] == NoReading) continue;
    alone[t] = JudgeOne(all, s, &s->reading[b->reading[t]]);
    laidOutSeen = laidOutSeen || Words[alone[t].word].laidOut;
  }
  for (DWORD t = 0; t < MaxTakes; ++t) {
    if (b->reading[t] == NoReading) continue;
    if (laidOutSeen && alone[t].word == WordRaw) alone[t].whole = false;
    if (RankOf(&alone[t], laidOutSeen) < bestRank) {
      bestRank = RankOf(&alone[t], laidOutSeen);
      chosen = t;
    }
    if (alone[t].whole && Words[alone[t].word].laidOut && firstWhole == NoReading) firstWhole = t;
  }
  if (firstWhole != NoReading) {
    const Reading* r = &s->reading[b->reading[firstWhole]];
    const unsigned char* bytes = WholeBytes(all, s, r, &alone[firstWhole]);
    // Where mended bytes cannot be kept, the block stays as read, and BAD.
    if (bytes == nullptr) {
      Verdict v = alone[firstWhole];
      v.word = WordBad;
      v.whole = false;
      v.changed = 0;
      FromReading(b, s, r, &v, s->bytes + r->firstByte);
      return;
    }
    if (Conflicting(all, s, b, alone, firstWhole, bytes)) return;
    FromReading(b, s, r, &alone[firstWhole], bytes);
    return;
  }
  const Reading* r = &s->reading[b->reading[chosen]];
  if (b->readings > 1) {
    DWORD readings[MaxTakes], n = 0, reference;
    for (DWORD t = 0; t < MaxTakes; ++t)
      if (b->reading[t] != NoReading) readings[n++] = b->reading[t];
    uint32_t count;
    Verdict v = JudgeCombined(all, s, readings, n, &reference, &count);
    if (laidOutSeen && v.word == WordRaw) v.whole = false;
    const unsigned char* kept = RankOf(&v, laidOutSeen) <= bestRank ? KeepBytes(all, s, count) : nullptr;
    if (kept != nullptr) {
      FromCombined(b, s, reference, &v, kept, count);
      return;
    }
  }
  FromReading(b, s, r, &alone[chosen], s->bytes + r->firstByte);
}

void JudgeBlocks(Judging* all, Blocks* out, Store* s) {
  for (DWORD w = 0; w < BlockWords; ++w) out->tally[w] = 0;
  out->fromOneTake = out->fromCombining = out->fromMending = 0;
  for (DWORD k = 0; k < out->count; ++k) {
    Block* b = &out->block[k];
    Judge(all, s, b);
    DWORD word = b->verdict.word;
    ++out->tally[word];
    if (!b->verdict.whole) continue;
    if (word == WordMended) ++out->fromMending;
    else ++(b->source == FromCombining ? out->fromCombining : out->fromOneTake);
  }
}
