// Gathering readings into blocks, and judging them.
#include "sigscan/blocks.h"

#include "sigscan/combine.h"
#include "sigscan/reading.h"

enum : uint32_t {
  MostCells = 8 * TapeLongestBlock,
  Lookahead = 16,    // blocks ahead in the list that a take's next reading may match
  CompareBytes = 256,
};

// ---- Echoes ------------------------------------------------------------------------

enum : uint32_t {
  EchoSeconds = 4,   // how far apart a block and its print-through lie at most
  EchoLouder = 8,    // how much louder the block is than its echo, at least
};

// Whether the bytes of a read the same as the first bytes of b, nine in
// ten at least (the echo is faint, so some of its cells are misread).
static bool Copies(const Store* s, const Reading* a, const Reading* b) {
  if (a->bytes > b->bytes) return false;
  const unsigned char* x = s->bytes + a->firstByte;
  const unsigned char* y = s->bytes + b->firstByte;
  uint32_t alike = 0;
  for (uint32_t i = 0; i < a->bytes; ++i) alike += x[i] == y[i] ? 1 : 0;
  return 10 * alike >= 9 * a->bytes;
}

// Print-through: a faint copy of a block from the next or the last layer
// of tape, a second or two before or after it.  Read as a block of its
// own, it holds the first bytes of the loud one (a copy ahead of it is
// cut short where the loud leader begins).  It is no block, and no file
// is made for it.
static void MarkEchoes(Store* s, const DWORD* rates) {
  for (DWORD i = 0; i < s->readings; ++i) {
    Reading* r = &s->reading[i];
    uint64_t reach = static_cast<uint64_t>(EchoSeconds) * rates[r->take];
    for (DWORD j = 0; j < s->readings && !r->echo; ++j) {
      const Reading* loud = &s->reading[j];
      if (j == i || loud->take != r->take) continue;
      uint64_t apart = loud->firstFrame > r->firstFrame ? loud->firstFrame - r->firstFrame : r->firstFrame - loud->firstFrame;
      if (apart > reach || static_cast<int64_t>(loud->level) < static_cast<int64_t>(EchoLouder) * r->level) continue;
      r->echo = Copies(s, r, loud);
    }
  }
}

// ---- Matching readings across takes -----------------------------------------------

// Byte i of a reading read shift cells late (or early, shift < 0).
static unsigned ShiftedByte(const unsigned char* x, uint32_t count, uint32_t i, int32_t shift) {
  int64_t first = static_cast<int64_t>(8) * i + shift;
  unsigned value = 0;
  for (int64_t c = first; c < first + 8; ++c) {
    unsigned bit = c >= 0 && c < static_cast<int64_t>(8) * count ? x[c / 8] >> (7 - c % 8) & 1 : 0;
    value = value << 1 | bit;
  }
  return value;
}

// Whether two readings are of one block: most of their first bytes alike,
// the second's read as they stand or up to a few cells off (a take may
// have slipped a cell early on).  The addresses alone do not tell:
// neighbouring blocks often have addresses a bit or two apart.  A reading
// cut short after a few bytes (a fade in one take) must match in every
// byte it has.
static bool SameBlock(const Store* s, const Reading* a, const Reading* b) {
  const unsigned char* x = s->bytes + a->firstByte;
  const unsigned char* y = s->bytes + b->firstByte;
  uint32_t n = a->bytes < b->bytes ? a->bytes : b->bytes;
  if (n > CompareBytes) n = CompareBytes;
  if (n < 2) return false;
  for (int32_t shift = -3; shift <= 3; ++shift) {
    uint32_t alike = 0;
    for (uint32_t i = 0; i < n; ++i) alike += x[i] == ShiftedByte(y, b->bytes, i, shift) ? 1 : 0;
    if (n >= 8 ? 4 * alike >= 3 * n : alike == n) return true;
  }
  return false;
}

static void AddBlock(Blocks* out, DWORD at, DWORD reading, DWORD take) {
  for (DWORD k = out->count; k > at; --k) out->block[k] = out->block[k - 1];
  ++out->count;
  Block* b = &out->block[at];
  *b = Block{};
  for (DWORD& x : b->reading) x = NoReading;
  b->reading[take] = reading;
  b->readings = 1;
  b->first = reading;
}

// The first take's readings make the list; every other take's readings
// in turn join the block a little ahead that they match, or come in as
// blocks of their own where they match none.
static void MatchReadings(Blocks* out, const Store* s, DWORD takes) {
  out->count = 0;
  for (DWORD t = 0; t < takes; ++t) {
    DWORD next = 0;
    for (DWORD i = 0; i < s->readings; ++i) {
      const Reading* r = &s->reading[i];
      if (r->take != t || r->echo) continue;
      DWORD match = NoReading;
      for (DWORD k = next; k < out->count && k < next + Lookahead && match == NoReading; ++k)
        if (out->block[k].reading[t] == NoReading && SameBlock(s, r, &s->reading[out->block[k].first])) match = k;
      if (match == NoReading) {
        if (out->count == MaxBlocks) continue;
        AddBlock(out, next, i, t);
        match = next;
      } else {
        Block* b = &out->block[match];
        b->reading[t] = i;
        ++b->readings;
        if (t < s->reading[b->first].take) b->first = i;
      }
      next = match + 1;
    }
  }
}

// ---- Judging ---------------------------------------------------------------------

static Verdict JudgeOne(Blocks* all, Store* s, const Reading* r) {
  uint32_t cells = 8 * r->bytes < MostCells ? 8 * r->bytes : MostCells;
  // A block without the layout is judged by that alone: its cells are not
  // looked at.
  bool raw = TapeBlockOf(s->bytes + r->firstByte, cells / 8).kind == TapeRaw;
  for (uint32_t i = 0; i < cells && !raw; ++i) {
    uint32_t bit = s->bytes[r->firstByte + i / 8] >> (7 - i % 8) & 1;
    all->soft[i] = static_cast<int16_t>(r->soft ? s->softs[r->firstSoft + i] : bit != 0 ? -SoftLimit : SoftLimit);
  }
  for (uint32_t i = 0; i < cells / 8; ++i) all->bytes[i] = s->bytes[r->firstByte + i];
  BlockCells view{all->bytes, all->soft, cells / 8, r->end, r->weakestCell,
                  r->end == EndLayout && r->carrier <= ShownLength};
  return CheckBlock(&view, &all->work);
}

void SettleReading(Blocks* all, Store* s, Reading* r) {
  if (!r->soft || s->softsUsed != r->firstSoft + 8 * r->bytes) return;
  if (JudgeOne(all, s, r).word != WordOk) return;
  s->softsUsed = r->firstSoft;
  r->soft = false;
}

static Verdict JudgeCombined(Blocks* all, Store* s, const Block* b, DWORD* reference, uint32_t* count) {
  DWORD readings[MaxTakes];
  DWORD n = 0;
  bool shown = false;
  DWORD end = EndRecording;
  for (DWORD t = 0; t < MaxTakes; ++t) {
    if (b->reading[t] == NoReading) continue;
    const Reading* r = &s->reading[b->reading[t]];
    readings[n++] = b->reading[t];
    shown = shown || (r->end == EndLayout && r->carrier <= ShownLength);
    // The block ended as its furthest-reaching reading did.
    if (r->end == EndLayout || end != EndLayout) end = r->end;
  }
  *count = CombineReadings(s, readings, n, all->soft, all->bytes, MostCells, reference);
  BlockCells view{all->bytes, all->soft, *count, end, s->reading[*reference].weakestCell, shown};
  return CheckBlock(&view, &all->work);
}

// Keeps the bytes all->bytes holds as the block's: they go after the
// readings in the store.
static bool KeepBytes(Blocks* all, Store* s, Block* b, uint32_t count) {
  if (s->bytesUsed + count > StoreBytes) return false;
  unsigned char* kept = s->bytes + s->bytesUsed;
  for (uint32_t i = 0; i < count; ++i) kept[i] = all->bytes[i];
  s->bytesUsed += count;
  b->bytes = kept;
  b->count = count;
  return true;
}

static void Judge(Blocks* all, Store* s, Block* b) {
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

void GatherBlocks(Blocks* out, Store* s, DWORD takes, const DWORD* rates) {
  MarkEchoes(s, rates);
  MatchReadings(out, s, takes);
  for (DWORD w = 0; w < BlockWords; ++w) out->tally[w] = 0;
  out->fromOneTake = out->fromCombining = out->fromMending = 0;
  for (DWORD k = 0; k < out->count; ++k) {
    Block* b = &out->block[k];
    Judge(out, s, b);
    DWORD word = b->verdict.word;
    ++out->tally[word];
    if (word == WordMended) ++out->fromMending;
    else if (Words[word].whole) ++(b->source == FromCombining ? out->fromCombining : out->fromOneTake);
  }
}
