// Gathering readings into blocks.
#include "sigscan/gather.h"

enum : uint32_t {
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

void GatherBlocks(Blocks* out, Store* s, DWORD takes, const DWORD* rates) {
  MarkEchoes(s, rates);
  MatchReadings(out, s, takes);
}
