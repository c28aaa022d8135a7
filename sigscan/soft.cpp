// Soft values.
//
// A cell's output m is the signal's amplitude A there, with the bit's
// sign, plus noise of variance sigma^2; the log-likelihood ratio of its
// bit is then 2 A m / sigma^2, kept in quarter nats.  Tapes and cables
// take off the highest frequencies, and then a cell's |m| depends on its
// neighbours: a cell between two of the other bit has sharper changes of
// sign than one between two of its own, and a stronger m.  A worn head
// or a steep filter reaches further, and so does the droop of a high-pass
// (AC coupling, a thin bass) over runs of one bit.  That is the signal's
// shape, not noise, so the cells are taken apart by shape: how many of
// the two next neighbours carry the cell's own bit, and how many of the
// two beyond them.
//
// sigma^2 comes from how much |m| moves between a cell and the nearest
// cells of the same shape before and after it, the lesser of the two
// steps: a level that changes (the edge of a dropout, a pumping level
// control) lies on one side of a cell only, so it hardly counts, while
// noise moves both; and of those, the median over a wide stretch, which
// the few cells on the ramp of a dropout's edge do not move.  For
// Gaussian noise that median is 0.3014 sigma^2.  Where the signal is
// gone, the unevenness of the cells' own quarters stands in for it.
//
// A is the mean |m| of the cells just before or just after the byte's
// middle, the lower where they differ much (at the edge of a dropout the
// strong side must not vouch for the weak one), in the proportion that
// the cell's shape has to all shapes.
#include "sigscan/soft.h"

#include "sigscan/odds.h"

#include "tapeblock/tapeblock.h"

enum : uint32_t {
  UnitShift = 16,  // measures come out 2^8 for the leader's typical cell
  MostMeasure = (1u << 12) - 1,  // and are capped at 16 times that
  StepReach = 24,  // cells a step to the next of the same shape may span
  BatchCells = 32,  // cells whose soft values are worked out at once: the noise is taken once for them
};

static uint32_t Index(uint32_t i) { return i & (SoftRing - 1); }

void SoftStart(SoftPipe* p, int32_t reference) {
  p->unit = (1u << 24) / static_cast<uint32_t>(reference > 0 ? reference : 1);
  p->careful = false;
  p->looked = p->lastUnclear = p->unsure = 0;
  p->cells = p->classified = p->done = 0;
  p->level[0] = 0;
  for (uint32_t c = 0; c < Shapes; ++c) {
    p->shapeLevel[c] = p->shapeAll[c] = 256 << 8;
    p->lastCell[c] = 0xFFFFFFFFu;
  }
  p->allLevel = 256 << 8;
  p->medianBin = p->below = 0;
  p->settled = 0;
  p->binsFrom = p->binsTo = p->binned = 0;
  for (uint16_t& b : p->bins) b = 0;
  p->quarters[0] = 0;
}

// A window's sum, [from, to), from prefix sums.
static uint32_t WindowSum(const uint32_t* prefix, uint32_t from, uint32_t to) { return prefix[Index(to)] - prefix[Index(from)]; }

static uint32_t BitOf(const SoftPipe* p, uint32_t i) { return p->u[Index(i)] < 0 ? 1 : 0; }

enum : uint32_t { NoStep = 0xFFFFFFFFu };

static void Settle(SoftPipe* p) { ++p->settled; }

// The bin of a squared step: eight to an octave, whole values below 8.
static uint32_t BinOf(uint32_t x) {
  if (x < 8) return x;
  uint32_t top = 31 - static_cast<uint32_t>(__builtin_clz(x));
  return 8 * (top - 2) + ((x >> (top - 3)) & 7);
}

// The middle of a bin's range.
static uint32_t BinValue(uint32_t bin) {
  if (bin < 8) return bin;
  uint32_t top = bin / 8 + 2, frac = bin % 8;
  return ((16 + 2 * frac + 1) << (top - 3)) >> 1;
}

static void Bin(SoftPipe* p, uint32_t cell, int32_t change) {
  uint32_t least = p->least[Index(cell)];
  if (least == NoStep) return;
  uint32_t bin = BinOf(least);
  p->bins[bin] = static_cast<uint16_t>(p->bins[bin] + change);
  p->binned = static_cast<uint32_t>(static_cast<int32_t>(p->binned) + change);
  if (bin < p->medianBin) p->below = static_cast<uint32_t>(static_cast<int32_t>(p->below) + change);
}

// Cell i's shape, once the two bits after it are known (or the block
// ended: a missing cell counts as one of its own bit): how many of its
// neighbours, and of the cells beyond them, carry its own bit.  The two
// cells before the first are the sync byte's last two, 1 and 0.
static uint32_t Alike(const SoftPipe* p, uint32_t i, uint32_t bit, uint32_t reach) {
  uint32_t before = i >= reach ? BitOf(p, i - reach) : (TapeSyncByte >> (reach - 1 - i)) & 1;
  return (before == bit ? 1 : 0) + (i + reach >= p->cells || BitOf(p, i + reach) == bit ? 1 : 0);
}

static void Classify(SoftPipe* p) {
  uint32_t i = p->classified;
  uint32_t bit = BitOf(p, i);
  uint32_t shape = 3 * Alike(p, i, bit, 1) + Alike(p, i, bit, 2);
  p->shape[Index(i)] = static_cast<uint8_t>(shape);
  uint32_t a = static_cast<uint32_t>(Magnitude(p->u[Index(i)]));
  // The shapes' levels change as slowly as the tape's filtering: a mean
  // over the last hundred or so cells of each, and beside it the mean
  // level of all cells at those cells, so that a shape's share is taken
  // over one stretch of tape.  (A rare shape's last hundred cells reach
  // further back than the level of all cells does; where the signal fades
  // away, its level against today's would claim a signal that is gone.)
  p->allLevel = p->allLevel - (p->allLevel >> 8) + ((a << 8) >> 8);
  p->shapeLevel[shape] = p->shapeLevel[shape] - (p->shapeLevel[shape] >> 7) + ((a << 8) >> 7);
  p->shapeAll[shape] = p->shapeAll[shape] - (p->shapeAll[shape] >> 7) + (p->allLevel >> 7);
  uint32_t j = p->lastCell[shape];
  p->back[Index(i)] = p->least[Index(i)] = NoStep;
  if (j != NoStep && i - j <= StepReach) {
    int32_t d = static_cast<int32_t>(a) - static_cast<int32_t>(p->lastAbs[shape]);
    uint32_t step = static_cast<uint32_t>(d * d);
    p->back[Index(i)] = step;
    // Cell j's lesser step, now that the step after it is known too.
    if (p->back[Index(j)] != NoStep) p->least[Index(j)] = step < p->back[Index(j)] ? step : p->back[Index(j)];
  }
  p->lastAbs[shape] = a;
  p->lastCell[shape] = i;
  ++p->classified;
  // A cell's lesser step is final once no later cell of its shape can come
  // within reach; one with a step on one side only does not count.
  while (p->settled + StepReach < p->classified) Settle(p);
}

static uint32_t Low(uint32_t middle, uint32_t reach) { return middle >= reach ? middle - reach : 0; }
static uint32_t High(uint32_t middle, uint32_t reach, uint32_t end) { return middle + reach < end ? middle + reach : end; }

// Mean |u| over cells [from, to).
static uint32_t MeanLevel(const SoftPipe* p, uint32_t from, uint32_t to) {
  return to > from ? WindowSum(p->level, from, to) / (to - from) : 0;
}

// The noise variance from the lesser steps of cells [from, to): their
// median over 0.3014, about 3.318 = 3 + 81/256 times it.
static uint32_t StepVariance(SoftPipe* p, uint32_t from, uint32_t to) {
  if (to > p->settled) to = p->settled;
  while (p->binsTo < to) Bin(p, p->binsTo++, 1);
  while (p->binsFrom < from) Bin(p, p->binsFrom++, -1);
  if (p->binned == 0) return 0;
  // The median's bin moves a little from one byte to the next.
  uint32_t half = (p->binned + 1) / 2;
  while (p->medianBin + 1 < StepBins && p->below + p->bins[p->medianBin] < half) p->below += p->bins[p->medianBin++];
  while (p->medianBin > 0 && p->below >= half) p->below -= p->bins[--p->medianBin];
  uint32_t median = BinValue(p->medianBin);
  return 3 * median + ((median >> 8) * 81);
}

// The noise variance from the cells' quarters over [from, to).
static uint32_t QuarterVariance(const SoftPipe* p, uint32_t from, uint32_t to) {
  return to > from ? WindowSum(p->quarters, from, to) / (to - from) : 0;
}

// Where a cell's output stands far from zero, above half of what its
// level and shape foretell and of what its nearest neighbours hold, it
// is as sure as they make it; elsewhere its own output may speak for it
// alone (odds.h).  The odds come rounded a little differently from the
// shapes' scales, so they take over only where they are clearly less.
enum : uint32_t {
  FarFromZero = 12 * 16,  // noise deviations, in sixteenths
  OddsRounding = 2,       // quarter nats
};

// The level of a cell's nearest neighbours: the lesser mean of the two on
// either side (one side at the block's ends), so that a fade the cell
// lies in counts and a lone damaged cell between full ones does not.
static uint32_t NeighbourLevel(const SoftPipe* p, uint32_t i) {
  uint32_t before = 0, after = 0;
  bool hasBefore = i >= 2, hasAfter = i + 2 < p->cells;
  if (hasBefore) before = (static_cast<uint32_t>(Magnitude(p->u[Index(i - 1)])) + static_cast<uint32_t>(Magnitude(p->u[Index(i - 2)]))) / 2;
  if (hasAfter) after = (static_cast<uint32_t>(Magnitude(p->u[Index(i + 1)])) + static_cast<uint32_t>(Magnitude(p->u[Index(i + 2)]))) / 2;
  if (!hasBefore) return after;
  if (!hasAfter) return before;
  return before < after ? before : after;
}

// The odds of cell i from its own output (sigma the noise deviation in
// sixteenths of a unit), or SoftLimit and more where that cannot matter.
static uint32_t CellOwnOdds(const SoftPipe* p, uint32_t i, uint32_t amplitude, uint32_t sigma) {
  uint32_t u = static_cast<uint32_t>(Magnitude(p->u[Index(i)]));
  uint32_t local = p->cells >= 3 ? NeighbourLevel(p, i) : amplitude;
  uint32_t x = (u << 8) / sigma, a = (amplitude << 8) / sigma, l = (local << 8) / sigma;
  if (x >= FarFromZero && 2 * x >= a && 2 * x >= l) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(CellOdds(x, a, l, 4 * SoftLimit));
}

// The soft values of the byte whose cells start at p->done.  The far
// level and noise hold where the signal is steady; the near ones take
// over where it changes: the level where it falls (the edge of a
// dropout), the noise where it rises.
static void EmitBatch(SoftPipe* p, int8_t* out, uint32_t room) {
  uint32_t first = p->done, last = first + BatchCells < p->cells ? first + BatchCells : p->cells;
  uint32_t centre = first + BatchCells / 2 < p->cells ? first + BatchCells / 2 : p->cells;

  // The noise around the batch, and what each shape's |m| is to all cells'.
  uint32_t slo = Low(centre, FarNoise), shi = High(centre, FarNoise, p->classified);
  if (shi < slo) shi = slo;
  uint32_t stepVariance = StepVariance(p, slo, shi);
  uint32_t nearVariance = QuarterVariance(p, Low(centre, NearNoise), High(centre, NearNoise, p->cells));
  uint32_t share[Shapes];  // in 1/256
  for (uint32_t c = 0; c < Shapes; ++c)
    share[c] = p->shapeAll[c] != 0 ? (p->shapeLevel[c] << 8) / p->shapeAll[c] : 256;  // both under 2^20

  for (uint32_t byte = first; byte < last; byte += 8) {
    uint32_t end = byte + 8 < last ? byte + 8 : last;
    uint32_t middle = byte + 4 < p->cells ? byte + 4 : p->cells;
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
    // Where the signal is gone, the steps between cells of one shape are
    // those of noise's magnitude, narrower than the noise itself: the
    // quarters' unevenness, which is the noise there (no shape of a
    // signal is left to make the quarters uneven), holds sigma^2 up.
    uint32_t variance = stepVariance;
    uint64_t square = static_cast<uint64_t>(level) * level;
    bool faint = square < uint64_t{4} * nearVariance;
    if (faint && variance < nearVariance) variance = nearVariance;
    // Rounding to whole sample values leaves noise of its own; a floor of
    // one unit keeps a cell of a silent recording from looking sure.
    if (variance < 1) variance = 1;
    // So faint, the mean |u| is in good part the noise's own (for noise
    // alone its square is 2 / pi sigma^2): the signal's level is what is
    // left of it, none where the signal is gone.
    if (faint) {
      uint64_t noise = uint64_t{variance} * 163 / 256;
      level = square > noise ? SquareRoot(square - noise) : 0;
    }
    uint32_t over = (1u << 27) / variance;  // 2^27 / sigma^2
    uint32_t sigma = variance < (1u << 24) ? SquareRoot(variance << 8) : SquareRoot(variance) << 4;  // in 1/16 unit
    // 8 A |u| / sigma^2 in quarter nats: a scale for each shape, in
    // 1/65536, A the level in the shape's share.
    uint32_t scale[Shapes];
    for (uint32_t c = 0; c < Shapes; ++c) {
      uint32_t amplitude = level * share[c] >> 8;
      if (amplitude > MostMeasure) amplitude = MostMeasure;
      // Past 2^20 every cell of more than a sixteenth of a unit is as sure
      // as a cell gets; below it |u| times the scale fits 32 bits.
      uint64_t v = (static_cast<uint64_t>(amplitude) * over) >> 8;
      scale[c] = v > (1u << 20) ? (1u << 20) : static_cast<uint32_t>(v);
    }
    for (uint32_t i = byte; i < end; ++i) {
      int32_t u = p->u[Index(i)];
      int32_t q = 0;
      if (u != 0) {
        uint32_t shape = i < p->classified ? p->shape[Index(i)] : 4;
        uint32_t v = (static_cast<uint32_t>(Magnitude(u)) * scale[shape]) >> 16;
        uint32_t amplitude = level * share[shape] >> 8;
        uint32_t own = CellOwnOdds(p, i, amplitude < MostMeasure ? amplitude : MostMeasure, sigma);
        if (own + OddsRounding < v) v = own;
        q = v >= static_cast<uint32_t>(SoftLimit) ? SoftLimit : v == 0 ? 1 : static_cast<int32_t>(v);
        if (u < 0) q = -q;
      }
      if (Magnitude(q) < SoftLimit) ++p->unsure;
      if (i < room) out[i] = static_cast<int8_t>(q);
    }
  }
  p->done = last;
}

// ---- The cheap look ------------------------------------------------------------------

enum : uint32_t {
  ClearDeviations = 48,  // a cell this many of its quarters' noise deviations from zero...
  WarmCells = 512,       // cells before an unclear one that the shapes, steps and levels start from
  CalmCells = 512,       // cells after the last unclear one before the cheap look takes over again
};

// Whether cell i stands so far clear that its soft value is SoftLimit
// whatever the careful pipe would make of it: many times its noise
// deviation from zero (the noise from its quarters' unevenness around it,
// which the steps between cells seldom exceed fourfold, and then such a
// cell is sure still), and at least half the level of its neighbours and
// of the cells around it, so that neither a lost cell nor a fade can be
// what it is.
static bool ClearlySure(const SoftPipe* p, uint32_t i) {
  uint32_t u = static_cast<uint32_t>(Magnitude(p->u[Index(i)]));
  if (2 * u < NeighbourLevel(p, i)) return false;
  // Against the mean level and the mean noise, without dividing.
  uint32_t from = Low(i, NearLevel), to = High(i, NearLevel, p->cells);
  if (uint64_t{2} * u * (to - from) < WindowSum(p->level, from, to)) return false;
  from = Low(i, NearNoise);
  to = High(i, 3, p->cells);
  uint64_t noise = WindowSum(p->quarters, from, to);
  uint64_t count = to - from;
  return static_cast<uint64_t>(u) * u * count >= uint64_t{ClearDeviations * ClearDeviations} * (noise < count ? count : noise);
}

static void WriteSure(SoftPipe* p, uint32_t i, int8_t* out, uint32_t room) {
  if (i < room) out[i] = static_cast<int8_t>(p->u[Index(i)] < 0 ? -SoftLimit : SoftLimit);
}

// An unclear cell: the shapes, steps and levels are worked out anew from
// a few hundred cells before it, as far as the ring reaches.
static void BeginCareful(SoftPipe* p) {
  // The careful soft values are worked out in the same batches as if
  // every cell had been: the clear cells of this one are written again.
  p->done -= p->done % BatchCells;
  uint32_t from = p->done > WarmCells ? p->done - WarmCells : 0;
  if (p->cells > SoftRing - 2 * BatchCells && from < p->cells - (SoftRing - 2 * BatchCells))
    from = p->cells - (SoftRing - 2 * BatchCells);
  p->careful = true;
  p->classified = p->settled = p->binsFrom = p->binsTo = from;
  p->binned = p->medianBin = p->below = 0;
  for (uint16_t& b : p->bins) b = 0;
  for (uint32_t c = 0; c < Shapes; ++c) p->lastCell[c] = NoStep;
  while (p->classified + 2 < p->cells) Classify(p);
}

// The cheap look over the cells whose neighbours are in: cells clear of
// doubt are written at once while nothing is being worked out carefully;
// the first unclear one starts the careful pipe.
static void Look(SoftPipe* p, uint32_t upTo, int8_t* out, uint32_t room) {
  for (; p->looked < upTo; ++p->looked) {
    uint32_t i = p->looked;
    bool clear = ClearlySure(p, i);
    if (!clear) p->lastUnclear = i + 1;
    if (p->careful) continue;
    if (!clear) {
      BeginCareful(p);
      continue;
    }
    WriteSure(p, i, out, room);
    p->done = i + 1;
  }
}

// Back to the cheap look once the careful pipe has written every cell up
// to well past the last unclear one: the cells looked at since are clear.
static void MaybeCalm(SoftPipe* p, int8_t* out, uint32_t room) {
  if (!p->careful || p->done < p->lastUnclear + CalmCells) return;
  p->careful = false;
  for (; p->done < p->looked; ++p->done) WriteSure(p, p->done, out, room);
}

void SoftForget(SoftPipe* p, uint32_t from) {
  if (p->cells > SoftRing / 2 && from < p->cells - SoftRing / 2) from = p->cells - SoftRing / 2;
  for (uint32_t i = from; i < p->cells; ++i) {
    p->u[Index(i)] = 0;
    p->level[Index(i + 1)] = p->level[Index(i)];
  }
  if (p->looked > from) p->looked = from;
  if (p->done > from) p->done = from;
  // Shapes and steps already worked out over them are worked out afresh;
  // otherwise the cheap look finds the first of them unclear.
  if (p->careful) BeginCareful(p);
}

// A square of the cells' outputs (the quarters' unevenness) in squared
// units: scaled by unit^2 / 2^32 in steps that keep its low bits, a
// quiet stretch's noise among them, and held at the largest measure's
// square.
static uint32_t SquaredUnits(uint64_t square, uint32_t unit) {
  constexpr uint64_t Most = uint64_t{MostMeasure} * MostMeasure, Room = uint64_t{1} << 39;  // unit < 2^25
  uint64_t x = square >> 8;
  if (x >= Room) return static_cast<uint32_t>(Most);
  x = ((x * unit) >> 8) >> 8;
  if (x >= Room) return static_cast<uint32_t>(Most);
  x = (x * unit) >> 8;
  return static_cast<uint32_t>(x < Most ? x : Most);
}

void SoftAdd(SoftPipe* p, int32_t m, uint64_t uneven, int8_t* out, int8_t* outputs, uint32_t room) {
  uint64_t scaled = (static_cast<uint64_t>(static_cast<uint32_t>(Magnitude(m))) * p->unit) >> UnitShift;
  int32_t u = static_cast<int32_t>(scaled > MostMeasure ? uint64_t{MostMeasure} : scaled);
  uint32_t i = p->cells++;
  p->quarters[Index(i + 1)] = p->quarters[Index(i)] + SquaredUnits(uneven, p->unit);
  p->u[Index(i)] = static_cast<int16_t>(m < 0 ? -u : u);
  int32_t output = u / 8 < 127 ? u / 8 : 127;
  if (i < room) outputs[i] = static_cast<int8_t>(m < 0 ? -output : output);
  p->level[Index(i + 1)] = p->level[Index(i)] + static_cast<uint32_t>(u);
  if (p->cells > 2) Look(p, p->cells - 2, out, room);
  if (!p->careful) return;
  while (p->classified + 2 < p->cells) Classify(p);
  // A batch's soft values wait for the cells far beyond its middle.
  while (p->done + BatchCells / 2 + FarNoise <= p->settled && p->done + BatchCells <= p->cells) EmitBatch(p, out, room);
  MaybeCalm(p, out, room);
}

uint32_t SignalEnd(const SoftPipe* p) {
  enum : uint32_t { Search = 48, Before = 64 };
  uint32_t end = p->cells;
  uint32_t look = end > Search ? end - Search : 0;
  uint32_t base = look > Before ? look - Before : 0;
  uint32_t half = (look > base ? MeanLevel(p, base, look) : 256) / 2;
  // Where the sum of |u| - half, from the search's start, is greatest:
  // the signal's cells add to it, the noise's after them take away, and a
  // lone cell of noise above half does not outweigh those around it.
  int64_t sum = 0, best = 0;
  uint32_t at = look;
  for (uint32_t k = look; k < end; ++k) {
    sum += static_cast<int64_t>(Magnitude(p->u[Index(k)])) - half;
    if (sum > best) {
      best = sum;
      at = k + 1;
    }
  }
  return at;
}

void SoftFlush(SoftPipe* p, int8_t* out, uint32_t room) {
  Look(p, p->cells, out, room);
  if (!p->careful) return;
  while (p->classified < p->cells) Classify(p);
  while (p->settled < p->classified) Settle(p);
  while (p->done < p->cells) EmitBatch(p, out, room);
}
