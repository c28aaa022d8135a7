// Reading a block: bits, bytes and soft values, cell by cell.
#include "sigscan/reading.h"

#include "sigscan/picture.h"
#include "tapeblock/tapeblock.h"

enum : uint32_t {
  HalfWindow = 8,  // cells on either side that the level is judged from
};

bool BeginReading(BlockReader* b, Store* s, Channel* c, DWORD take, DWORD channel) {
  if (s->readings == MaxReadings || s->bytesUsed >= StoreBytes || s->softsUsed + 8 > StoreSofts ||
      s->marksUsed >= StoreMarks)
    return false;
  const CellReader* cr = &c->cells;
  Reading* r = &s->reading[s->readings++];
  *r = Reading{};
  r->take = take;
  r->channel = channel;
  r->inverted = cr->synced == 2 || cr->synced == 4;
  r->leaderFrame = cr->leaderFrame;
  r->firstFrame = cr->cellStart >> 16;
  if (r->leaderFrame > r->firstFrame) r->leaderFrame = r->firstFrame;
  r->lastFrame = r->firstFrame;
  r->cellLength = cr->cellLength;
  r->level = cr->reference;
  r->firstByte = s->bytesUsed;
  r->firstSoft = s->softsUsed;
  r->soft = true;
  r->firstMark = s->marksUsed;
  *b = BlockReader{};
  b->open = true;
  b->reading = r;
  b->channel = c;
  b->byteWeakest = 0x7FFFFFFF;
  b->weakest = 0x7FFFFFFF;
  b->level = cr->reference;
  b->unit = static_cast<int32_t>((1u << 24) / static_cast<uint32_t>(cr->reference > 0 ? cr->reference : 1));
  b->pictured = take == 0;
  c->phase = Data;
  return true;
}

// ---- Soft values ----------------------------------------------------------------------

enum : uint32_t {
  UnitShift = 16,             // measures come out 2^8 for the leader's typical cell
  MostMeasure = 1u << 12,     // and are capped at 16 times that
  MostNoise = 1u << 24,
  SideCells = 8,              // cells on each side of a byte's middle that give its level
};

static uint32_t Scaled(int32_t v, int32_t unit) {
  uint64_t scaled = (static_cast<uint64_t>(static_cast<uint32_t>(Magnitude(v))) * static_cast<uint32_t>(unit)) >> UnitShift;
  return scaled > MostMeasure ? MostMeasure : static_cast<uint32_t>(scaled);
}

static CellMeasure Measure(const BlockReader* b, const Quarters& q, int32_t m) {
  uint32_t d1 = Scaled(q.q1 - q.q2, b->unit), d2 = Scaled(q.q3 - q.q4, b->unit);
  uint32_t noise = d1 * d1 + d2 * d2;
  int32_t u = static_cast<int32_t>(Scaled(m, b->unit));
  return CellMeasure{m < 0 ? -u : u, noise > MostNoise ? MostNoise : noise};
}

static uint32_t MeanAbs(const BlockReader* b, uint32_t from, uint32_t to) {
  uint32_t sum = 0;
  for (uint32_t k = from; k < to; ++k) sum += static_cast<uint32_t>(Magnitude(b->ring[k & (SoftRing - 1)].m));
  return to > from ? sum / (to - from) : 0;
}

// The soft values of the byte whose cells start at cell first: the
// log-likelihood ratio of each bit, 2 A m / sigma^2 in quarter nats.  A
// is the signal's amplitude there, the lower of the mean |m| just before
// and just after the byte's middle, so that the cells at the edge of a
// dropout are not judged by the strong cells beside them; sigma^2 is the
// noise in m, the larger of what the quarters say and how much |m|
// wanders around the byte.
static void EmitByteSoft(BlockReader* b, Store* s, uint32_t first) {
  uint32_t last = first + 8 < b->cells ? first + 8 : b->cells;
  uint32_t lo = first >= SoftReach ? first - SoftReach : 0;
  uint32_t hi = last + SoftReach < b->cells ? last + SoftReach : b->cells;
  uint32_t sumAbs = 0, sumSquares = 0, sumNoise = 0;
  for (uint32_t k = lo; k < hi; ++k) {
    const CellMeasure* c = &b->ring[k & (SoftRing - 1)];
    uint32_t a = static_cast<uint32_t>(Magnitude(c->m));
    sumAbs += a;
    sumSquares += a * a >> 4;
    sumNoise += c->noise >> 4;
  }
  uint32_t n = hi - lo;
  uint32_t meanAbs = sumAbs / n;
  uint32_t meanSquare = sumSquares / n, square = meanAbs * meanAbs >> 4;
  uint32_t spread = meanSquare > square ? meanSquare - square : 0;
  uint32_t variance = sumNoise / n > spread ? sumNoise / n : spread;
  uint32_t middle = first + 4;
  uint32_t before = MeanAbs(b, middle >= SideCells ? middle - SideCells : 0, middle < b->cells ? middle : b->cells);
  uint32_t after = MeanAbs(b, middle < b->cells ? middle : b->cells - 1, middle + SideCells < b->cells ? middle + SideCells : b->cells);
  uint32_t amplitude = before < after ? before : after;
  // The sums above are in 1/16 of the squared unit; rounding to whole
  // sample values leaves noise of its own, and a floor of one unit keeps a
  // cell of a silent recording from looking sure.
  if (variance < 1) variance = 1;
  // 8 A |m| / sigma^2 with sigma^2 in sixteenths is 128 A |m| / variance;
  // the scale is 128 A / variance in 1/256, A under 2^12.
  uint32_t scale = (amplitude << 15) / variance;
  for (uint32_t i = first; i < last; ++i) {
    int32_t m = b->ring[i & (SoftRing - 1)].m;
    int32_t q = 0;
    if (m != 0) {
      uint64_t v = (static_cast<uint64_t>(static_cast<uint32_t>(Magnitude(m))) * scale) >> 8;
      q = v >= static_cast<uint64_t>(SoftLimit) ? SoftLimit : v == 0 ? 1 : static_cast<int32_t>(v);
      if (m < 0) q = -q;
    }
    uint32_t at = b->reading->firstSoft + i;
    if (at < StoreSofts) s->softs[at] = static_cast<int8_t>(q);
  }
  b->softDone = last;
}

// ---- Bytes and the layout -------------------------------------------------------------

static bool StoreFull(const BlockReader* b) {
  const Reading* r = b->reading;
  return r->firstByte + b->decoded >= StoreBytes || r->firstSoft + 8 * (b->decoded + 1) > StoreSofts ||
         r->firstMark + (8 * (b->decoded + 1)) / MarkCells >= StoreMarks;
}

void EndReading(BlockReader* b, Store* s, DWORD end) {
  Reading* r = b->reading;
  while (b->softDone < b->cells) EmitByteSoft(b, s, b->softDone);
  // A block that ends with its layout keeps every byte; one that ends
  // otherwise keeps them up to its last strong one.
  if (end == EndLayout) b->kept = b->decoded;
  r->end = end;
  r->bytes = b->kept;
  s->bytesUsed = r->firstByte + r->bytes;
  s->softsUsed = r->firstSoft + 8 * r->bytes;
  s->marksUsed = r->firstMark + (8 * r->bytes + MarkCells - 1) / MarkCells;
  b->open = false;
}

// One byte after the sync, through the block's layout.
static void TakeByte(BlockReader* b, Store* s, unsigned byte, bool strong) {
  Reading* r = b->reading;
  s->bytes[r->firstByte + b->decoded++] = static_cast<unsigned char>(byte);
  if (strong) b->kept = b->decoded;
  if (b->raw) return;
  if (b->expected == 0 && b->decoded >= TapeBlockHeaderBytes) {
    TapeBlockLayout l = TapeBlockRead(s->bytes + r->firstByte, b->decoded);
    if (l.kind == TapeBlockRaw) {
      b->raw = true;
    } else if (l.kind != TapeBlockShort) {
      b->expected = l.length;
    }
  }
  if (b->expected != 0 && b->decoded >= b->expected) EndReading(b, s, EndLayout);
}

void ReadBlock(BlockReader* b, Store* s, uint64_t frames) {
  Channel* c = b->channel;
  CellReader* cr = &c->cells;
  Reading* r = b->reading;
  while (b->open && CellReady(c, frames)) {
    if (StoreFull(b)) {
      EndReading(b, s, EndStoreFull);
      return;
    }
    Quarters q = ReadCell(c);
    int32_t m = (q.q1 + q.q2) - (q.q3 + q.q4);
    if (b->pictured) PictureCell(cr->cellStart, cr->cellLength, m);
    uint32_t cell = b->cells;
    if (cell % MarkCells == 0) s->marks[r->firstMark + cell / MarkCells] = static_cast<uint32_t>((cr->cellStart >> 16) - r->firstFrame);
    b->ring[cell & (SoftRing - 1)] = Measure(b, q, r->inverted ? -m : m);
    ++b->cells;
    if (b->cells >= b->softDone + 8 + SoftReach) EmitByteSoft(b, s, b->softDone);
    int32_t magnitude = Magnitude(m);
    if (magnitude < b->byteWeakest) b->byteWeakest = magnitude;
    if (magnitude < b->weakest) {
      b->weakest = magnitude;
      r->weakestCell = cell;
    }
    FollowTiming(cr, q, m);
    r->lastFrame = (cr->cellStart >> 16);
    b->byte = b->byte << 1 | ((m < 0) != r->inverted ? 1u : 0u);
    b->level += (magnitude - b->level) / 32;
    if (++b->bits == 8) {
      bool strong = b->byteWeakest >= r->level * StrongPercent / 100;
      unsigned byte = b->byte & 0xFF;
      b->bits = 0;
      b->byteWeakest = 0x7FFFFFFF;
      TakeByte(b, s, byte, strong);
      if (!b->open) return;
    }
    if (b->level < r->level / 4) EndReading(b, s, b->raw ? EndSignal : EndFaded);
  }
}
