// Soft values.
//
// A cell's output m is the signal's amplitude A there, with the bit's
// sign, plus noise of variance sigma^2; the log-likelihood ratio of its
// bit is then 2 A m / sigma^2, kept in quarter nats.  Tapes and cables
// take off the highest frequencies, and then a cell's |m| depends on its
// neighbours: a cell between two of the other bit has sharper changes of
// sign than one between two of its own, and a stronger m.  That is the
// signal's shape, not noise, so the cells are taken apart by shape (both
// neighbours of the other bit, one, neither).  sigma^2 comes from how
// much |m| moves from one cell to the next cell of the same shape a few
// cells on, over a stretch around the byte: half the mean square of those
// steps.  A level that changes (a dropout's edge, a pumping level
// control) moves it only where it changes, not over the whole stretch.
// A is the mean |m| of the cells just before or just after
// the byte's middle, the lower where they differ much (at the edge of a
// dropout the strong side must not vouch for the weak one), in the
// proportion that the cell's shape has to all shapes.
#include "sigscan/soft.h"

enum : uint32_t {
  UnitShift = 16,  // measures come out 2^8 for the leader's typical cell
  MostMeasure = (1u << 12) - 1,  // and are capped at 16 times that
  StepReach = 8,   // cells a step to the next of the same shape may span
};

static uint32_t Index(uint32_t i) { return i & (SoftRing - 1); }

void SoftStart(SoftPipe* p, int32_t reference) {
  p->unit = (1u << 24) / static_cast<uint32_t>(reference > 0 ? reference : 1);
  p->cells = p->classified = p->done = 0;
  p->level[0] = 0;
  for (uint32_t c = 0; c < Shapes; ++c) {
    p->sum[c][0] = p->count[c][0] = 0;
    p->lastCell[c] = 0xFFFFFFFFu;
  }
  p->steps[0] = p->stepCount[0] = 0;
}

// A window's sum, [from, to), from prefix sums.
static uint32_t Over(const uint32_t* prefix, uint32_t from, uint32_t to) { return prefix[Index(to)] - prefix[Index(from)]; }

static uint32_t BitOf(const SoftPipe* p, uint32_t i) { return p->u[Index(i)] < 0 ? 1 : 0; }

static uint32_t Abs(int32_t v) { return static_cast<uint32_t>(v < 0 ? -v : v); }

// Cell i's shape, once the bit after it is known (or the block ended):
// how many of its neighbours carry its own bit.  The cell before the
// first is the sync byte's last, a 0.
static void Classify(SoftPipe* p) {
  uint32_t i = p->classified;
  uint32_t bit = BitOf(p, i);
  uint32_t before = i == 0 ? 0 : BitOf(p, i - 1);
  uint32_t shape = (before == bit ? 1 : 0) + (i + 1 < p->cells ? (BitOf(p, i + 1) == bit ? 1 : 0) : 1);
  if (shape > 2) shape = 2;
  p->shape[Index(i)] = static_cast<uint8_t>(shape);
  uint32_t a = Abs(p->u[Index(i)]);
  for (uint32_t c = 0; c < Shapes; ++c) {
    bool mine = c == shape;
    p->sum[c][Index(i + 1)] = p->sum[c][Index(i)] + (mine ? a : 0);
    p->count[c][Index(i + 1)] = p->count[c][Index(i)] + (mine ? 1 : 0);
  }
  bool step = p->lastCell[shape] != 0xFFFFFFFFu && i - p->lastCell[shape] <= StepReach;
  int32_t d = static_cast<int32_t>(a) - static_cast<int32_t>(p->lastAbs[shape]);
  p->steps[Index(i + 1)] = p->steps[Index(i)] + (step ? static_cast<uint32_t>(d * d) : 0);
  p->stepCount[Index(i + 1)] = p->stepCount[Index(i)] + (step ? 1 : 0);
  p->lastAbs[shape] = a;
  p->lastCell[shape] = i;
  ++p->classified;
}

static uint32_t Low(uint32_t middle, uint32_t reach) { return middle >= reach ? middle - reach : 0; }
static uint32_t High(uint32_t middle, uint32_t reach, uint32_t end) { return middle + reach < end ? middle + reach : end; }

// Mean |u| over cells [from, to).
static uint32_t MeanLevel(const SoftPipe* p, uint32_t from, uint32_t to) {
  return to > from ? Over(p->level, from, to) / (to - from) : 0;
}

// The noise variance from the steps between cells of one shape, [from, to).
static uint32_t StepVariance(const SoftPipe* p, uint32_t from, uint32_t to) {
  if (to <= from) return 0;
  uint32_t steps = Over(p->stepCount, from, to);
  return steps != 0 ? Over(p->steps, from, to) / (2 * steps) : 0;
}

// The soft values of the byte whose cells start at p->done.  The far
// level and noise hold where the signal is steady; the near ones take
// over where it changes: the level where it falls (the edge of a
// dropout), the noise where it rises.
static void EmitByte(SoftPipe* p, int8_t* out, uint32_t room) {
  uint32_t first = p->done, last = first + 8 < p->cells ? first + 8 : p->cells;
  uint32_t middle = first + 4 < p->cells ? first + 4 : p->cells;

  // The near level on either side of the byte's middle, the lower where
  // they differ much; the far level around it.
  uint32_t before = MeanLevel(p, Low(middle, NearLevel), middle);
  uint32_t after = MeanLevel(p, middle, High(middle, NearLevel, p->cells));
  if (middle == 0) before = after;
  if (middle >= p->cells) after = before;
  uint32_t low = before < after ? before : after, high = before < after ? after : before;
  uint32_t near = 2 * high < 3 * low ? (before + after) / 2 : low;
  uint32_t far = MeanLevel(p, Low(middle, FarLevel), High(middle, FarLevel, p->cells));
  uint32_t level = far < near + near / 4 ? far : near + near / 4;

  // Each shape's mean |m| around the byte.
  uint32_t slo = Low(middle, FarNoise), shi = High(middle, FarNoise, p->classified);
  if (shi < slo) shi = slo;
  uint32_t n = 0, all = 0, mean[Shapes];
  for (uint32_t c = 0; c < Shapes; ++c) {
    uint32_t k = Over(p->count[c], slo, shi), sum = Over(p->sum[c], slo, shi);
    mean[c] = k != 0 ? sum / k : 0;
    n += k;
    all += sum;
  }
  uint32_t allMean = n != 0 ? all / n : level;
  uint32_t variance = StepVariance(p, slo, shi);
  uint32_t nearVariance = StepVariance(p, Low(middle, NearNoise), High(middle, NearNoise, p->classified));
  if (variance < nearVariance - nearVariance / 4) variance = nearVariance - nearVariance / 4;
  // Rounding to whole sample values leaves noise of its own; a floor of
  // one unit keeps a cell of a silent recording from looking sure.
  if (variance < 1) variance = 1;

  // 8 A |u| / sigma^2 in quarter nats: a scale for each shape, in 1/65536.
  uint32_t scale[Shapes];
  for (uint32_t c = 0; c < Shapes; ++c) {
    uint32_t amplitude = level;
    if (mean[c] != 0 && allMean != 0) {
      uint64_t shaped = static_cast<uint64_t>(level) * mean[c] / allMean;
      amplitude = shaped > MostMeasure ? MostMeasure : static_cast<uint32_t>(shaped);
    }
    scale[c] = (amplitude << 19) / variance;
  }
  for (uint32_t i = first; i < last; ++i) {
    int32_t u = p->u[Index(i)];
    int32_t q = 0;
    if (u != 0) {
      uint32_t shape = i < p->classified ? p->shape[Index(i)] : 1;
      uint64_t v = (static_cast<uint64_t>(Abs(u)) * scale[shape]) >> 16;
      q = v >= static_cast<uint64_t>(SoftLimit) ? SoftLimit : v == 0 ? 1 : static_cast<int32_t>(v);
      if (u < 0) q = -q;
    }
    if (i < room) out[i] = static_cast<int8_t>(q);
  }
  p->done = last;
}

void SoftAdd(SoftPipe* p, int32_t m, int8_t* out, uint32_t room) {
  uint64_t scaled = (static_cast<uint64_t>(Abs(m)) * p->unit) >> UnitShift;
  int32_t u = static_cast<int32_t>(scaled > MostMeasure ? uint64_t{MostMeasure} : scaled);
  uint32_t i = p->cells++;
  p->u[Index(i)] = static_cast<int16_t>(m < 0 ? -u : u);
  p->level[Index(i + 1)] = p->level[Index(i)] + static_cast<uint32_t>(u);
  if (i >= 1) Classify(p);
  // A byte's soft values wait for the cells far beyond its middle.
  while (p->done + 4 + FarNoise <= p->classified && p->done + 8 <= p->cells) EmitByte(p, out, room);
}

void SoftFlush(SoftPipe* p, int8_t* out, uint32_t room) {
  while (p->classified < p->cells) Classify(p);
  while (p->done < p->cells) EmitByte(p, out, room);
}
