// Soft values.
//
// A cell's output m is the signal's amplitude A there, with the bit's
// sign, plus noise of variance sigma^2; the log-likelihood ratio of its
// bit is then 2 A m / sigma^2, kept in quarter nats.  A is the mean |m|
// over the cells just before and just after the cell's byte, the lower of
// the two where they differ much (at the edge of a dropout, the strong
// side must not vouch for the weak one).  sigma^2 is how far |m| wanders
// from the mean of its own neighbours, over a wider stretch: that takes
// every kind of noise in m as it is, however it is coloured, and a level
// that rises and falls slowly (a pumping level control) does not count as
// noise.
#include "sigscan/soft.h"

enum : uint32_t {
  UnitShift = 16,  // measures come out 2^8 for the leader's typical cell
  MostMeasure = (1u << 12) - 1,  // and are capped at 16 times that
  Local = 2 * LocalCells + 1,
};

static uint32_t Index(uint32_t i) { return i & (SoftRing - 1); }

void SoftStart(SoftPipe* p, int32_t reference) {
  p->unit = (1u << 24) / static_cast<uint32_t>(reference > 0 ? reference : 1);
  p->cells = p->residuals = p->done = 0;
  p->level[0] = p->wander[0] = 0;
}

// Sums over cells [from, to) of what the prefix sums hold.
static uint64_t Over(const uint64_t* prefix, uint32_t from, uint32_t to) { return prefix[Index(to)] - prefix[Index(from)]; }

// The squared wander of cell i from the mean of the cells around it, in
// 1/256 of a squared unit times Local^2: (Local |u| - sum) / 16, squared.
static void AddWander(SoftPipe* p) {
  uint32_t i = p->residuals;
  uint32_t from = i >= LocalCells ? i - LocalCells : 0, to = i + LocalCells + 1 < p->cells ? i + LocalCells + 1 : p->cells;
  uint32_t count = to - from;
  uint32_t sum = static_cast<uint32_t>(Over(p->level, from, to));
  int32_t u = p->u[Index(i)];
  int32_t diff = static_cast<int32_t>(count * static_cast<uint32_t>(u < 0 ? -u : u)) - static_cast<int32_t>(sum);
  // Scaled to a full neighbourhood, so that every cell's wander counts alike.
  diff = diff * static_cast<int32_t>(Local) / static_cast<int32_t>(count);
  uint32_t w = static_cast<uint32_t>(diff < 0 ? -diff : diff) >> 4;
  p->wander[Index(i + 1)] = p->wander[Index(i)] + static_cast<uint64_t>(w) * w;
  ++p->residuals;
}

static uint32_t BitLength(uint32_t v) {
  uint32_t n = 0;
  while (v != 0) {
    v >>= 1;
    ++n;
  }
  return n;
}

// The soft values of the byte whose cells start at first.
static void EmitByte(SoftPipe* p, int8_t* out, uint32_t room) {
  uint32_t first = p->done, last = first + 8 < p->cells ? first + 8 : p->cells;
  uint32_t middle = first + 4 < p->cells ? first + 4 : p->cells;
  uint32_t lo = middle >= LevelCells ? middle - LevelCells : 0;
  uint32_t hi = middle + LevelCells < p->cells ? middle + LevelCells : p->cells;
  uint32_t before = middle > lo ? static_cast<uint32_t>(Over(p->level, lo, middle)) / (middle - lo) : 0;
  uint32_t after = hi > middle ? static_cast<uint32_t>(Over(p->level, middle, hi)) / (hi - middle) : before;
  if (middle == lo) before = after;
  uint32_t low = before < after ? before : after, high = before < after ? after : before;
  uint32_t amplitude = 2 * high < 3 * low ? (before + after) / 2 : low;

  uint32_t nlo = middle >= NoiseCells ? middle - NoiseCells : 0;
  uint32_t nhi = middle + NoiseCells < p->residuals ? middle + NoiseCells : p->residuals;
  uint32_t n = nhi > nlo ? nhi - nlo : 0;
  uint64_t wander = n != 0 ? Over(p->wander, nlo, nhi) : 0;
  // sigma^2 = wander 256 / (n Local^2) * Local / (Local - 1), the last for
  // a mean that holds the cell itself; with Local = 13, 256 / 156 = 64 / 39.
  // q = 8 A |u| / sigma^2 = A |u| 39 n / (8 wander); the scale is that
  // over |u|, in 1/65536: A n 319488 / wander, at most 2^23 (beyond which
  // every cell is as sure as a cell can be).
  uint32_t scale = 1u << 23;
  uint64_t top = static_cast<uint64_t>(amplitude) * n * 319488u;
  if (wander != 0 && top < (wander << 23)) {
    uint32_t shift = wander >> 32 != 0 ? 32 + BitLength(static_cast<uint32_t>(wander >> 32)) : BitLength(static_cast<uint32_t>(wander));
    shift = shift > 9 ? shift - 9 : 0;
    scale = static_cast<uint32_t>(top >> shift) / static_cast<uint32_t>(wander >> shift);
  }
  for (uint32_t i = first; i < last; ++i) {
    int32_t u = p->u[Index(i)];
    int32_t q = 0;
    if (u != 0) {
      uint64_t v = (static_cast<uint64_t>(static_cast<uint32_t>(u < 0 ? -u : u)) * scale) >> 16;
      q = v >= static_cast<uint64_t>(SoftLimit) ? SoftLimit : v == 0 ? 1 : static_cast<int32_t>(v);
      if (u < 0) q = -q;
    }
    if (i < room) out[i] = static_cast<int8_t>(q);
  }
  p->done = last;
}

void SoftAdd(SoftPipe* p, int32_t m, int8_t* out, uint32_t room) {
  uint64_t scaled = (static_cast<uint64_t>(static_cast<uint32_t>(m < 0 ? -m : m)) * p->unit) >> UnitShift;
  int32_t u = static_cast<int32_t>(scaled > MostMeasure ? uint64_t{MostMeasure} : scaled);
  uint32_t i = p->cells++;
  p->u[Index(i)] = static_cast<int16_t>(m < 0 ? -u : u);
  p->level[Index(i + 1)] = p->level[Index(i)] + static_cast<uint32_t>(u);
  if (p->cells >= LocalCells + 1) AddWander(p);
  // A byte's soft values wait for the wander of NoiseCells beyond its middle.
  while (p->done + 4 + NoiseCells <= p->residuals && p->done + 8 <= p->cells) EmitByte(p, out, room);
}

void SoftFlush(SoftPipe* p, int8_t* out, uint32_t room) {
  while (p->residuals < p->cells) AddWander(p);
  while (p->done < p->cells) EmitByte(p, out, room);
}
