// Gathering readings into blocks.
#include "sigscan/gather.h"

#include "text/text.h"

// ---- Echoes ------------------------------------------------------------------------

// The eight cells of a reading's bytes x (count of them) from cell on, as
// a byte; cells past its end read 0.
static unsigned ByteAt(const unsigned char* x, uint32_t count, int64_t cell) {
  unsigned value = 0;
  for (int64_t c = cell; c < cell + 8; ++c) {
    unsigned bit = c >= 0 && c < static_cast<int64_t>(8) * count ? x[c / 8] >> (7 - c % 8) & 1 : 0;
    value = value << 1 | bit;
  }
  return value;
}

enum : uint32_t {
  EchoSeconds = 4,   // how far apart a block and its print-through lie at most
  EchoLouder = 8,    // how much louder the block is than its echo, at least
  EchoFainter = 64,  // a reading this much fainter than a block nearby is print-through whatever its bytes
};

// Whether the bytes of a read the same as the first bytes of b, nine in
// ten at least (the echo is faint, so some of its cells are misread); or,
// for a reading cut short after a few bytes, the same as b's bytes from
// any cell on (an echo of b's data, where a run of zeros and a byte like
// the sync byte made a leader of it).
static bool Copies(const Store* s, const Reading* a, const Reading* b) {
  enum : uint32_t { FewBytes = 16 };
  if (a->bytes > b->bytes) return false;
  const unsigned char* x = s->bytes + a->firstByte;
  const unsigned char* y = s->bytes + b->firstByte;
  uint32_t alike = 0;
  for (uint32_t i = 0; i < a->bytes; ++i) alike += x[i] == y[i] ? 1 : 0;
  if (10 * alike >= 9 * a->bytes) return true;
  if (a->end == EndLayout || a->bytes > FewBytes) return false;
  for (uint32_t cell = 1; cell + 8 * a->bytes <= 8 * b->bytes; ++cell) {
    uint32_t i = 0;
    while (i < a->bytes && x[i] == ByteAt(y, b->bytes, cell + 8 * i)) ++i;
    if (i == a->bytes) return true;
  }
  return false;
}

// Print-through: a faint copy of a block from the next or the last layer
// of tape, a second or two before or after it.  Read as a block of its
// own, it holds the first bytes of the loud one (a copy ahead of it is
// cut short where the loud leader begins); where the copies of two
// blocks overlap, or a sync byte is read in a copy of data, it holds
// nothing of either, but it is far fainter than any block of the tape
// could be (the blocks of one side are recorded within a few dB of each
// other).  It is no block, and no file is made for it.
static void MarkEchoes(Store* s, const DWORD* rates) {
  for (DWORD i = 0; i < s->readings; ++i) {
    Reading* r = &s->reading[i];
    uint64_t reach = static_cast<uint64_t>(EchoSeconds) * rates[r->take];
    for (DWORD j = 0; j < s->readings && !r->echo; ++j) {
      const Reading* loud = &s->reading[j];
      if (j == i || loud->take != r->take) continue;
      uint64_t apart = loud->firstFrame > r->firstFrame ? loud->firstFrame - r->firstFrame : r->firstFrame - loud->firstFrame;
      if (apart > reach || static_cast<int64_t>(loud->level) < static_cast<int64_t>(EchoLouder) * r->level) continue;
      r->echo = static_cast<int64_t>(loud->level) >= static_cast<int64_t>(EchoFainter) * r->level || Copies(s, r, loud);
    }
  }
}

// ---- Comparing readings ------------------------------------------------------------

enum : uint32_t {
  MostShift = 3,    // cells a take may have slipped by, either way
  GoneShift = 32,   // and after a stretch where its signal was gone
  LongestGone = 256,  // bytes such a stretch at a reading's start lasts at most (1.5 s)
  CompareWindow = 32,  // bytes compared at one shift
  PrefixBytes = 64, // bytes a reading is first looked at by, where its addresses differ
  MostLooks = 1u << 16,  // readings and blocks compared so, at most
};

// Byte i of a reading read shift cells late (or early, shift < 0).
static unsigned ShiftedByte(const unsigned char* x, uint32_t count, uint32_t i, int32_t shift) {
  return shift == 0 ? x[i] : ByteAt(x, count, static_cast<int64_t>(8) * i + shift);
}

static uint32_t AlikeAt(const unsigned char* x, const unsigned char* y, uint32_t count, uint32_t from, uint32_t to,
                        int32_t shift) {
  uint32_t alike = 0;
  for (uint32_t i = from; i < to; ++i) alike += x[i] == ShiftedByte(y, count, i, shift) ? 1 : 0;
  return alike;
}

// How many bytes of two readings agree over the length they share, a
// window at a time: the second read as it stands or a few cells off,
// the shift kept from window to window (a take slips a cell in a dropout
// and stays slipped).
struct Likeness {
  uint32_t alike, compared;
};

static Likeness Compare(const Store* s, const Reading* a, const Reading* b, uint32_t most) {
  const unsigned char* x = s->bytes + a->firstByte;
  const unsigned char* y = s->bytes + b->firstByte;
  uint32_t n = a->bytes < b->bytes ? a->bytes : b->bytes;
  if (n > most) n = most;
  Likeness l{0, n};
  int32_t shift = 0;  // the last that fitted a window well
  bool fitted = false;
  const int32_t reaches[2] = {MostShift, GoneShift};
  for (uint32_t from = 0; from < n; from += CompareWindow) {
    uint32_t to = from + CompareWindow < n ? from + CompareWindow : n;
    uint32_t best = AlikeAt(x, y, b->bytes, from, to, shift);
    // A few cells off the last shift, or, where the signal was gone in
    // one reading for a while, further; a window that fits poorly at any
    // shift (where the signal is gone) moves it nowhere.
    int32_t found = shift;
    for (int32_t reach : reaches) {
      for (int32_t k = shift - reach; 4 * best < 3 * (to - from) && k <= shift + reach; ++k) {
        uint32_t alike = k == shift ? 0 : AlikeAt(x, y, b->bytes, from, to, k);
        if (alike > best) best = alike, found = k;
      }
    }
    if (4 * best >= 3 * (to - from)) shift = found;
    l.alike += best;
    // Readings of two blocks fit nowhere from the start: no stretch where
    // the signal was gone lasts so long.
    fitted = fitted || 4 * best >= 3 * (to - from);
    if (!fitted && from >= LongestGone) break;
  }
  return l;
}

// Whether two readings may be of one block by their bytes: most of those
// they share alike.  Neighbouring blocks often have addresses a bit or
// two apart, and a reading cut short after a few bytes must match in
// every byte it has.
static bool Alike(Likeness l) {
  if (l.compared < 2) return false;
  return l.compared >= 8 ? 2 * l.alike > l.compared : l.alike == l.compared;
}

static bool SameStart(const Store* s, const Reading* a, const Reading* b) {
  if (a->bytes < 4 || b->bytes < 4) return false;
  const unsigned char* x = s->bytes + a->firstByte;
  const unsigned char* y = s->bytes + b->firstByte;
  return x[0] == y[0] && x[1] == y[1] && x[2] == y[2] && x[3] == y[3];
}

// ---- Placing the takes on one time line ------------------------------------------------

// The line is the first take's frames.  A reading of another take lies
// on it where the take's anchors put it: between two anchors in
// proportion, beyond them at the pace of the nearest one's cells.
struct Line {
  int64_t rate;  // frames a second
};

// Frames of the line that x frames of a take make, at cells of takeCell
// in the take and lineCell on the line.
static int64_t Scale(int64_t x, uint32_t takeCell, uint32_t lineCell) {
  return DivideSigned(x * lineCell, static_cast<uint64_t>(takeCell == 0 ? 1 : takeCell));
}

static int64_t MapOnto(const Placing* p, int64_t at) {
  DWORD k = 0;
  while (k + 1 < p->anchors && p->anchorAt[k + 1] <= at) ++k;
  if (k + 1 < p->anchors && at >= p->anchorAt[k]) {
    int64_t span = p->anchorAt[k + 1] - p->anchorAt[k];
    if (span > 0)
      return p->anchorPlace[k] +
             DivideSigned((at - p->anchorAt[k]) * (p->anchorPlace[k + 1] - p->anchorPlace[k]), static_cast<uint64_t>(span));
  }
  return p->anchorPlace[k] + Scale(at - p->anchorAt[k], p->anchorTakeCell[k], p->anchorCell[k]);
}

// How far two places may lie apart and be one: well under the gap and
// leader between two blocks, and a little more the further they lie
// from an anchor (the speed is known to a few parts in a thousand).
static int64_t Tolerance(const Line* line, int64_t distance) {
  if (distance < 0) distance = -distance;
  return line->rate / 4 + distance / 64;
}

static DWORD NewBlock(Blocks* out, DWORD reading, DWORD take, int64_t place, uint32_t cell) {
  Block* b = &out->block[out->count++];
  *b = Block{};
  for (DWORD& x : b->reading) x = NoReading;
  b->reading[take] = reading;
  b->readings = 1;
  b->first = reading;
  b->place = place;
  b->cell = cell;
  return out->count - 1;
}

static void Join(Blocks* out, const Store* s, DWORD k, DWORD reading, DWORD take) {
  Block* b = &out->block[k];
  b->reading[take] = reading;
  ++b->readings;
  if (take < s->reading[b->first].take) b->first = reading;
}

// About as long: a block's readings keep the same bytes, a raw one as
// many as its signal lasts.
static bool SameLength(const Reading* a, const Reading* b) {
  uint32_t most = a->bytes > b->bytes ? a->bytes : b->bytes, least = a->bytes + b->bytes - most;
  return 16 * (most - least) <= most;
}

// The pairs of a take's readings and the blocks placed so far whose
// bytes agree: the same first four bytes (a laid-out block's addresses)
// and most of the bytes after them; where no reading of the take has
// the first bytes of a block, readings about as long as it or whose
// first bytes agree a few cells off, and most of their bytes.
static void FindPairs(Placing* p, const Blocks* out, const Store* s, DWORD take) {
  p->pairs = 0;
  uint32_t looks = 0;
  for (int pass = 0; pass < 2 && p->pairs == 0; ++pass) {
    for (DWORD i = 0; i < s->readings && p->pairs < MostAnchors && looks < MostLooks; ++i) {
      const Reading* r = &s->reading[i];
      if (r->take != take || r->echo) continue;
      for (DWORD k = 0; k < out->count && p->pairs < MostAnchors; ++k) {
        const Reading* o = &s->reading[out->block[k].first];
        if (pass == 1 && ++looks > MostLooks) break;
        if (pass == 0 ? !SameStart(s, r, o) : !SameLength(r, o) && !Alike(Compare(s, r, o, PrefixBytes))) continue;
        Likeness l = Compare(s, r, o, 0xFFFFFFFFu);
        if (!Alike(l)) continue;
        // Bytes alike count for the pair, bytes unlike twice against it:
        // the second save of a program, one byte edited, weighs less than
        // the save itself.
        Placing::Pair* x = &p->pair[p->pairs++];
        x->reading = i;
        x->block = k;
        x->weight = 3 * static_cast<int64_t>(l.alike) - 2 * static_cast<int64_t>(l.compared) + 1;
        if (x->weight < 1) x->weight = 1;
      }
    }
  }
}

// Whether pair y may follow pair x in one chain: later in both, and the
// time between them alike in both at the pace of their cells.
static bool Consistent(const Placing::Pair* x, const Placing::Pair* y, const Blocks* out, const Store* s,
                       const Line* line) {
  const Reading* a = &s->reading[x->reading];
  const Reading* b = &s->reading[y->reading];
  const Block* ka = &out->block[x->block];
  const Block* kb = &out->block[y->block];
  if (b->firstFrame <= a->firstFrame || kb->place <= ka->place) return false;
  int64_t apart = static_cast<int64_t>(b->firstFrame - a->firstFrame);
  int64_t expected = (Scale(apart, a->cellLength, ka->cell) + Scale(apart, b->cellLength, kb->cell)) / 2;
  int64_t off = kb->place - ka->place - expected;
  return (off < 0 ? -off : off) <= Tolerance(line, kb->place - ka->place);
}

// The chain of pairs that ends with pair `last` as the take's anchors,
// in order.
static void TakeChain(Placing* p, const Blocks* out, const Store* s, DWORD last) {
  p->anchors = 0;
  for (DWORD q = last; q != NoReading; q = p->pair[q].before) {
    const Placing::Pair* y = &p->pair[q];
    const Reading* r = &s->reading[y->reading];
    const Block* k = &out->block[y->block];
    p->anchorAt[p->anchors] = static_cast<int64_t>(r->firstFrame);
    p->anchorPlace[p->anchors] = k->place;
    p->anchorCell[p->anchors] = k->cell;
    p->anchorTakeCell[p->anchors] = r->cellLength;
    ++p->anchors;
  }
  for (DWORD i = 0; 2 * i + 1 < p->anchors; ++i) {
    DWORD j = p->anchors - 1 - i;
    int64_t at = p->anchorAt[i], place = p->anchorPlace[i];
    uint32_t cell = p->anchorCell[i], takeCell = p->anchorTakeCell[i];
    p->anchorAt[i] = p->anchorAt[j], p->anchorPlace[i] = p->anchorPlace[j];
    p->anchorCell[i] = p->anchorCell[j], p->anchorTakeCell[i] = p->anchorTakeCell[j];
    p->anchorAt[j] = at, p->anchorPlace[j] = place, p->anchorCell[j] = cell, p->anchorTakeCell[j] = takeCell;
  }
}

// The anchor the take's frame at lies nearest after.
static DWORD NearestAnchor(const Placing* p, int64_t at) {
  DWORD k = 0;
  while (k + 1 < p->anchors && p->anchorAt[k + 1] <= at) ++k;
  return k;
}

// Where a block lies on the line, its leader to its last cell read.
struct Extent {
  int64_t from, to;
};

static Extent BlockExtent(const Block* b, const Store* s) {
  const Reading* r = &s->reading[b->first];
  int64_t before = static_cast<int64_t>(r->firstFrame - r->leaderFrame);
  int64_t after = r->lastFrame > r->firstFrame ? static_cast<int64_t>(r->lastFrame - r->firstFrame) : 0;
  return Extent{b->place - Scale(before, r->cellLength, b->cell), b->place + Scale(after, r->cellLength, b->cell)};
}

static bool InsideSpan(const Block* b, const Store* s, int64_t place);

// Whether reading r, placed at place, is of block b: at its place, and
// either right there (readings at one place are one block, whatever
// their bytes) or a little off it with bytes alike.
static bool AtPlace(const Block* b, const Store* s, const Reading* r, int64_t place, int64_t tolerance, const Line* line) {
  int64_t off = b->place - place;
  if (off < 0) off = -off;
  if (off > tolerance) return false;
  return off <= line->rate / 32 || Alike(Compare(s, r, &s->reading[b->first], 0xFFFFFFFFu));
}

// How well placing the take by the anchors in p fits the line: the bytes
// of its other readings that would lie at a block's place, or inside its
// span as a part of it, count for it; those that would lie, leader and
// all, over a block without being at its place count against it (two
// recordings cannot lie on one stretch of tape); three for a byte, as a
// pair's weight counts them.
// Where the take's blocks are alike (a program saved twice), the rest of
// what it holds tells which they are.
static int64_t Fit(const Placing* p, const Blocks* out, const Store* s, DWORD take, const Line* line) {
  int64_t fit = 0;
  for (DWORD i = 0; i < s->readings; ++i) {
    const Reading* r = &s->reading[i];
    if (r->take != take || r->echo) continue;
    int64_t at = static_cast<int64_t>(r->firstFrame);
    DWORD k = NearestAnchor(p, at);
    if (p->anchorAt[k] == at) continue;  // the chain's own weight counts it
    int64_t place = MapOnto(p, at), tolerance = Tolerance(line, at - p->anchorAt[k]);
    int64_t from = MapOnto(p, static_cast<int64_t>(r->leaderFrame)) + line->rate / 8;
    int64_t to = MapOnto(p, static_cast<int64_t>(r->lastFrame > r->firstFrame ? r->lastFrame : r->firstFrame)) - line->rate / 8;
    bool fits = false, collides = false;
    for (DWORD j = 0; j < out->count && !fits; ++j) {
      const Block* b = &out->block[j];
      fits = AtPlace(b, s, r, place, tolerance, line) || (r->end != EndLayout && InsideSpan(b, s, place));
      Extent e = BlockExtent(b, s);
      collides = collides || (from < e.to && e.from < to);
    }
    int64_t weight = 3 * static_cast<int64_t>(r->bytes) + 1;
    fit += fits ? weight : collides ? -weight : 0;
  }
  return fit;
}

// The heaviest chain of pairs in the order of both the take and the line
// whose times agree: the take's anchors.  A false pair (a program saved
// twice, a header like another) lies out of step with the true ones, or
// alone would put the take's other blocks over the line's: of the best
// few chains, the one that fits best once that is counted.
static void ChooseAnchors(Placing* p, const Blocks* out, const Store* s, DWORD take, const Line* line) {
  // In the order of the line, then of the take: insertion, as the pairs
  // come nearly in order.
  for (DWORD i = 1; i < p->pairs; ++i) {
    Placing::Pair x = p->pair[i];
    DWORD j = i;
    for (; j > 0; --j) {
      const Placing::Pair* y = &p->pair[j - 1];
      int64_t a = out->block[y->block].place, b = out->block[x.block].place;
      if (a < b || (a == b && y->reading <= x.reading)) break;
      p->pair[j] = p->pair[j - 1];
    }
    p->pair[j] = x;
  }
  enum : DWORD {
    Reach = 256,  // pairs back that a chain's last one is looked for among
    Tried = 8,    // chains weighed against what they would put over the line
  };
  for (DWORD q = 0; q < p->pairs; ++q) {
    Placing::Pair* y = &p->pair[q];
    y->score = y->weight;
    y->before = NoReading;
    for (DWORD k = q > Reach ? q - Reach : 0; k < q; ++k) {
      const Placing::Pair* x = &p->pair[k];
      if (x->score + y->weight > y->score && Consistent(x, y, out, s, line)) {
        y->score = x->score + y->weight;
        y->before = k;
      }
    }
  }
  // The best few chain ends, each tried once.
  DWORD best = NoReading;
  int64_t bestFit = 0, below = 0x7FFFFFFFFFFFFFFF;
  for (DWORD tried = 0; tried < Tried; ++tried) {
    DWORD next = NoReading;
    for (DWORD q = 0; q < p->pairs; ++q) {
      int64_t score = p->pair[q].score;
      if (score < below && (next == NoReading || score > p->pair[next].score)) next = q;
    }
    if (next == NoReading) break;
    below = p->pair[next].score;
    for (DWORD q = 0; q < p->pairs; ++q) {
      if (p->pair[q].score != below) continue;
      TakeChain(p, out, s, q);
      int64_t fit = below + Fit(p, out, s, take, line);
      if (best == NoReading || fit > bestFit) best = q, bestFit = fit;
    }
  }
  TakeChain(p, out, s, best);
}

// The take's readings onto the line: each joins the block at its place
// that no reading of the take holds yet, else it is a block of its own
// there.
static void PlaceReadings(Blocks* out, const Placing* p, const Store* s, DWORD take, const Line* line, DWORD known) {
  for (DWORD i = 0; i < s->readings; ++i) {
    const Reading* r = &s->reading[i];
    if (r->take != take || r->echo) continue;
    int64_t at = static_cast<int64_t>(r->firstFrame);
    int64_t place = MapOnto(p, at);
    DWORD nearest = NearestAnchor(p, at);
    int64_t tolerance = Tolerance(line, at - p->anchorAt[nearest]);
    DWORD match = NoReading;
    int64_t closest = tolerance + 1;
    for (DWORD k = 0; k < known; ++k) {
      const Block* b = &out->block[k];
      int64_t off = b->place - place;
      if (off < 0) off = -off;
      if (b->reading[take] == NoReading && off < closest && AtPlace(b, s, r, place, tolerance, line)) closest = off, match = k;
    }
    uint32_t cell = static_cast<uint32_t>(Scale(r->cellLength, p->anchorTakeCell[nearest], p->anchorCell[nearest]));
    if (match != NoReading) {
      Join(out, s, match, i, take);
    } else if (out->count < MaxBlocks) {
      NewBlock(out, i, take, place, cell);
    }
  }
}

static DWORD FirstOf(const Store* s, DWORD take) {
  for (DWORD i = 0; i < s->readings; ++i)
    if (s->reading[i].take == take && !s->reading[i].echo) return i;
  return NoReading;
}

// A take that shares no block with those placed: its blocks follow them
// in its own order, a second after the last.
static void PlaceAfter(Placing* p, const Blocks* out, const Store* s, DWORD take, const DWORD* rates) {
  int64_t end = 0;
  for (DWORD k = 0; k < out->count; ++k) {
    const Block* b = &out->block[k];
    int64_t last = b->place + ((8 * static_cast<int64_t>(s->reading[b->first].bytes) * b->cell) >> 16);
    if (last > end) end = last;
  }
  DWORD first = FirstOf(s, take);
  p->anchors = 1;
  p->anchorAt[0] = first == NoReading ? 0 : static_cast<int64_t>(s->reading[first].firstFrame);
  p->anchorPlace[0] = end + rates[0];
  p->anchorTakeCell[0] = rates[take];
  p->anchorCell[0] = rates[0];
}

// Whether place lies inside block b's span, past its first byte: b read
// in some take to the end of its layout.
static bool InsideSpan(const Block* b, const Store* s, int64_t place) {
  if (place <= b->place + ((8 * static_cast<int64_t>(b->cell)) >> 16)) return false;
  for (DWORD t = 0; t < MaxTakes; ++t) {
    if (b->reading[t] == NoReading) continue;
    const Reading* r = &s->reading[b->reading[t]];
    if (r->end != EndLayout) continue;
    // Such a reading keeps its bytes through the checksum and no more.
    int64_t cells = 8 * static_cast<int64_t>(r->bytes);
    if (place < b->place + ((cells * b->cell) >> 16)) return true;
  }
  return false;
}

// No part of a block is a block of its own: a block that begins inside
// another whose reading ended where its layout did (a run of zeros in
// its data read as a leader where a take began in the middle of it, or
// after a fade) is left out, readings and all, unless it was itself
// read to its checksum.
static void DropParts(Blocks* out, const Store* s) {
  DWORD kept = 0;
  for (DWORD j = 0; j < out->count; ++j) {
    const Block* part = &out->block[j];
    bool inside = false;
    for (DWORD t = 0; t < MaxTakes; ++t)
      if (part->reading[t] != NoReading && s->reading[part->reading[t]].end == EndLayout) inside = true;
    if (inside) {  // read to its checksum: a block of its own wherever it lies
      out->block[kept++] = *part;
      continue;
    }
    for (DWORD k = 0; k < out->count && !inside; ++k) inside = k != j && InsideSpan(&out->block[k], s, part->place);
    if (!inside) out->block[kept++] = *part;
  }
  out->count = kept;
}

// In the order of the line; blocks at one place keep the order they came in.
static void SortByPlace(Blocks* out) {
  for (DWORD i = 1; i < out->count; ++i) {
    Block x = out->block[i];
    DWORD j = i;
    for (; j > 0 && out->block[j - 1].place > x.place; --j) out->block[j] = out->block[j - 1];
    out->block[j] = x;
  }
}

void GatherBlocks(Blocks* out, Placing* room, Store* s, DWORD takes, const DWORD* rates) {
  MarkEchoes(s, rates);
  out->count = 0;
  Line line{rates[0]};
  // The first take makes the line.
  room->anchors = 1;
  room->anchorAt[0] = room->anchorPlace[0] = 0;
  room->anchorCell[0] = room->anchorTakeCell[0] = 1;
  PlaceReadings(out, room, s, 0, &line, 0);
  bool placed[MaxTakes] = {true};
  for (bool more = true; more;) {
    more = false;
    for (DWORD t = 1; t < takes; ++t) {
      if (placed[t]) continue;
      FindPairs(room, out, s, t);
      if (room->pairs == 0) continue;
      ChooseAnchors(room, out, s, t, &line);
      PlaceReadings(out, room, s, t, &line, out->count);
      placed[t] = more = true;
    }
    for (DWORD t = 1; t < takes && !more; ++t) {
      if (placed[t]) continue;
      PlaceAfter(room, out, s, t, rates);
      PlaceReadings(out, room, s, t, &line, 0);
      placed[t] = more = true;
    }
  }
  DropParts(out, s);
  SortByPlace(out);
}
