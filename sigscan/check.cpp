// Judging a block.
//
// Every cell's soft value q says how much likelier its bit is than the
// other: flipping it costs the odds e^(-|q|/4).  The checksum covers the
// data alone, and it is a sum: all but the last data byte add into a
// 16-bit sum S (low byte and high byte, the high one with the low one's
// carries), the last byte L into the low byte only, so the checksum C
// tells S modulo 2^16 once L is known.  A block whose bytes agree with
// its checksum may still hold errors that cancel (a cell of weight 4 read
// 0 for 1 and another read 1 for 0); their weight, summed over every set
// of flips that keeps the checksum right, is the chance that the block is
// wrong against the chance that it is right.  The flips of ordinary data
// cells are counted by the way they move S, in sixteen classes (bit
// weight and direction), with the series exp(P) of the classes' summed
// odds, which bounds from above what any set of flips among them weighs;
// the few flips that move L or C, or that undo a mend, are weighed one
// combination at a time.  The addresses and the trailer are not covered
// by the checksum: their cells' odds count in full, but a length that the
// end of the carrier confirms rules out the address flips that change it.
#include "sigscan/check.h"

#include "sigscan/store.h"

enum : int32_t {
  Negligible = SoftLimit,  // as sure as one reading gets: odds of 1.6e-14, beyond notice
  Beyond = 160,            // 40 nats past a mended cell: beyond notice beside undoing it
  Special = 83,      // odds of 1e-9: weighed combination by combination
  Doubtful = 56,     // odds of a millionth
};

// A block whose bytes end inside a layout that still holds is cut,
// unless its signal ended like a raw block's.
static DWORD WordOf(const TapeBlock& l, DWORD end) {
  if (l.kind == TapeOk) return WordOk;
  if (l.kind == TapeBad) return WordBad;
  return l.unfinished && end != EndSignal ? WordCut : WordRaw;
}

static uint32_t Bit(const unsigned char* bytes, uint32_t cell) { return bytes[cell / 8] >> (7 - cell % 8) & 1; }

// How sure the decision on a cell is: positive when the bytes agree with
// its soft value, negative where a mend went against it.
static int32_t Certainty(const BlockCells* b, uint32_t cell) {
  int32_t q = b->soft[cell];
  return Bit(b->bytes, cell) == 0 ? q : -q;
}

// ---- Where the cells lie, and what their flips do to the checksum ----------------

struct Regions {
  uint32_t dataFirst, lastByte, trailerFirst, sumFirst, end;  // in bytes
};

static Regions RegionsOf(const TapeBlock& l) {
  Regions r;
  r.dataFirst = TapeHeaderBytes;  // the zeros and the marker lie between the data and the sum
  r.lastByte = r.dataFirst + l.dataBytes - 1;
  r.trailerFirst = r.lastByte + 1;
  r.sumFirst = l.length - 2;
  r.end = r.sumFirst + 2;
  return r;
}

// A flip's effect: on S (mod 2^16), on L, on the stored checksum's high
// and low byte (mod 2^8).
struct Effect {
  uint32_t s, last, high, low;
};

static Effect EffectOf(const BlockCells* b, const Regions& r, uint32_t cell) {
  uint32_t byte = cell / 8, weight = 1u << (7 - cell % 8);
  uint32_t move = Bit(b->bytes, cell) == 0 ? weight : 0x10000u - weight;
  Effect e{0, 0, 0, 0};
  if (byte < r.lastByte) e.s = move & 0xFFFF;
  else if (byte == r.lastByte) e.last = move & 0xFF;
  else if (byte == r.sumFirst) e.high = move & 0xFF;
  else if (byte == r.sumFirst + 1) e.low = move & 0xFF;
  return e;
}

// The data sum S (mod 2^16) that a checksum and last byte ask for.
static uint32_t WantedSum(uint32_t high, uint32_t low, uint32_t last) {
  uint32_t a = (low - last) & 0xFF, h = (high - a) & 0xFF;
  return h << 8 | a;
}

struct Sums {
  uint32_t s, last, high, low;  // as the bytes stand
};

static Sums SumsOf(const BlockCells* b, const Regions& r) {
  Sums x{0, b->bytes[r.lastByte], b->bytes[r.sumFirst], b->bytes[r.sumFirst + 1]};
  for (uint32_t i = r.dataFirst; i < r.lastByte; ++i) x.s += b->bytes[i];
  x.s &= 0xFFFF;
  return x;
}

// ---- What flips of data cells weigh, by how they move S ------------------------------

// Class k, up and down: the summed odds of the data cells (all bytes but
// the last) of bit weight 2^k whose flip would add 2^k to S, and of those
// whose flip would take it away.
struct Classes {
  Mass up[8], down[8];
  Mass total;
  Mass beyond;  // bound on what flips past MostFlips of one class weigh
};

// For each weight, what every net count n = ups - downs weighs when at
// least one cell of the weight flips: the sum over a - b = n, a + b > 0,
// of up^a / a! * down^b / b!.  (No flip at all weighs 1.)
static void NetCounts(const Classes* c, CheckWork* w) {
  for (uint32_t k = 0; k < 8; ++k) {
    for (Mass& m : w->net[k]) m = MassZero;
    Mass upPower = MassOne;
    for (uint32_t a = 0; a <= MostFlips; ++a) {
      Mass downPower = MassOne;
      Mass ups = Times(upPower, InverseFactorial(a));
      for (uint32_t b = 0; b <= MostFlips; ++b) {
        if (a + b != 0) {
          Mass* slot = &w->net[k][MostFlips + a - b];
          *slot = Plus(*slot, Times(ups, Times(downPower, InverseFactorial(b))));
        }
        downPower = Times(downPower, c->down[k]);
      }
      upPower = Times(upPower, c->up[k]);
    }
  }
}

// What all sets of at least one class flip weigh whose moves add up to
// residue modulo 2^16.  Bit by bit from the lowest: a net count n at
// weight 2^k and the carry from below give bit k of the sum and the carry
// to bit k + 1; past bit 7 only the carry is left, and it must be the
// residue's high byte.  Net counts and carries stay within MostFlips, so
// nothing is lost on the way.
static Mass FlipsTo(const CheckWork* w, uint32_t residue) {
  enum : int32_t { C = MostFlips, States = 2 * MostFlips + 1 };
  Mass carry[States], next[States];
  for (Mass& m : carry) m = MassZero;
  bool none = true;  // no flip so far still reaches the residue's low bits
  for (uint32_t k = 0; k < 8; ++k) {
    for (Mass& m : next) m = MassZero;
    int32_t bit = static_cast<int32_t>(residue >> k & 1);
    for (int32_t c = -C; c <= C; ++c) {
      bool fromNone = none && c == 0;
      if (IsZero(carry[c + C]) && !fromNone) continue;
      for (int32_t n = -C; n <= C; ++n) {
        int32_t sum = c + n;
        if ((sum & 1) != bit) continue;
        // From sets with flips already, this weight may add none (1) or some.
        Mass step = w->net[k][n + C];
        if (!IsZero(carry[c + C])) {
          Mass* slot = &next[(sum - bit) / 2 + C];
          *slot = Plus(*slot, Times(carry[c + C], n == 0 ? Plus(MassOne, step) : step));
        }
        if (fromNone && !IsZero(step)) {
          Mass* slot = &next[(sum - bit) / 2 + C];
          *slot = Plus(*slot, step);
        }
      }
    }
    for (int32_t i = 0; i < States; ++i) carry[i] = next[i];
    none = none && bit == 0;
  }
  int32_t high = static_cast<int32_t>(residue >> 8);
  Mass sum = MassZero;
  for (int32_t c = -C; c <= C; ++c)
    if (((c % 256) + 256) % 256 == high) sum = Plus(sum, carry[c + C]);
  return sum;
}

// ---- The weight of hidden errors --------------------------------------------------

// The cells whose flips are weighed one combination at a time.
struct Specials {
  uint32_t count;
  uint32_t cell[MostSpecial];
  Mass odds[MostSpecial];
};

// Divides the cells the checksum covers, those not negligible: data
// cells that agree with their bytes go into the classes, the least sure
// of the others (flips of L or C, mended cells) are special, and the
// rest of them only add their odds to *rest.  False when there are more
// mended cells than can be weighed.
static bool DivideCells(const BlockCells* b, const Regions& r, int32_t negligible, Classes* classes,
                        Specials* specials, Mass* rest) {
  for (uint32_t k = 0; k < 8; ++k) classes->up[k] = classes->down[k] = MassZero;
  classes->total = MassZero;
  specials->count = 0;
  *rest = MassZero;
  for (uint32_t cell = 8 * r.dataFirst; cell < 8 * r.end; ++cell) {
    if (cell == 8 * r.trailerFirst) cell = 8 * r.sumFirst;
    int32_t sure = Certainty(b, cell);
    if (sure >= negligible) continue;
    Mass odds = Odds(sure);
    if (cell / 8 < r.lastByte && sure >= 0) {
      uint32_t k = 7 - cell % 8;
      Mass* c = Bit(b->bytes, cell) == 0 ? &classes->up[k] : &classes->down[k];
      *c = Plus(*c, odds);
      classes->total = Plus(classes->total, odds);
    } else if (sure < Special && specials->count < MostSpecial) {
      specials->cell[specials->count] = cell;
      specials->odds[specials->count++] = odds;
    } else if (sure < 0) {
      return false;
    } else {
      *rest = Plus(*rest, odds);
    }
  }
  return true;
}

// e^W, W the classes' summed odds, in *everything, and the bound on the
// flips past MostFlips of any one class, whose series terms are below
// x^13 / 13! e^x for odds x; false when e^W reaches e^8, too much for
// any verdict.
static bool BoundClasses(Classes* classes, Mass* everything) {
  uint32_t quarters = Ratio(Times(classes->total, Mass{0x80000000u, 2}), MassOne);
  if (quarters >= 32) return false;
  *everything = Odds(-static_cast<int32_t>(quarters) - 1);
  classes->beyond = MassZero;
  for (uint32_t k = 0; k < 16; ++k) {
    Mass x = k < 8 ? classes->up[k] : classes->down[k - 8], power = MassOne;
    for (uint32_t i = 0; i <= MostFlips; ++i) power = Times(power, x);
    classes->beyond = Plus(classes->beyond, Times(power, InverseFactorial(MostFlips + 1)));
  }
  classes->beyond = Times(classes->beyond, Times(*everything, *everything));
  return true;
}

// Every combination of the special cells, with whatever class flips
// bring S to what the changed L and C ask for.
static Mass SpecialCombinations(const BlockCells* b, const Regions& r, const Specials* specials, const CheckWork* w) {
  Sums now = SumsOf(b, r);
  Mass hidden = MassZero;
  for (uint32_t set = 0; set < (1u << specials->count); ++set) {
    Mass odds = MassOne;
    Sums x = now;
    for (uint32_t i = 0; i < specials->count; ++i) {
      if ((set >> i & 1) == 0) continue;
      odds = Times(odds, specials->odds[i]);
      Effect e = EffectOf(b, r, specials->cell[i]);
      x.s += e.s;
      x.last += e.last;
      x.high += e.high;
      x.low += e.low;
    }
    uint32_t residue = (WantedSum(x.high & 0xFF, x.low & 0xFF, x.last & 0xFF) - x.s) & 0xFFFF;
    // Special flips alone, when they keep the checksum, and with class
    // flips; the set of no flips at all is the bytes as they stand.
    Mass flips = FlipsTo(w, residue);
    if (set != 0 && residue == 0) flips = Plus(flips, MassOne);
    hidden = Plus(hidden, Times(odds, flips));
  }
  return hidden;
}

// The cells outside the checksum: the trailer's count in full; so do the
// addresses', unless the carrier's end confirms the length, which leaves
// only pairs of flips that move both addresses alike.
static Mass OutsideCells(const BlockCells* b, const Regions& r, int32_t negligible) {
  Mass outside = MassZero;
  for (uint32_t cell = 8 * r.trailerFirst; cell < 8 * r.sumFirst; ++cell) {
    int32_t sure = Certainty(b, cell);
    if (sure < negligible) outside = Plus(outside, Odds(sure));
  }
  for (uint32_t cell = 0; cell < 8 * 2; ++cell) {
    int32_t start = Certainty(b, cell), end = Certainty(b, cell + 16);
    if (!b->lengthShown) {
      if (start < negligible) outside = Plus(outside, Odds(start));
      if (end < negligible) outside = Plus(outside, Odds(end));
    } else if (Bit(b->bytes, cell) == Bit(b->bytes, cell + 16) && start + end < negligible) {
      outside = Plus(outside, Odds(start + end));
    }
  }
  return outside;
}

// The chance that the bytes, which agree with their checksum, are wrong,
// against the chance that they are right.  mended is the greatest
// certainty a mend went against, 0 for none: beside undoing such a cell,
// another cell as sure weighs as much, so nothing short of it is
// negligible; where nothing was mended, cells as sure as one reading
// gets are.
static Mass HiddenErrors(const BlockCells* b, const TapeBlock& l, CheckWork* w, int32_t mended) {
  const int32_t negligible = mended == 0 ? static_cast<int32_t>(Negligible) : mended + Beyond;
  Regions r = RegionsOf(l);
  Classes classes;
  Specials specials;
  Mass rest;  // odds of flips of L or C too unlikely to weigh one by one
  Mass everything;
  // More mended cells than can be weighed, or too many doubtful ones: no
  // verdict of ok.
  if (!DivideCells(b, r, negligible, &classes, &specials, &rest) || !BoundClasses(&classes, &everything))
    return MassOne;
  NetCounts(&classes, w);
  Mass hidden = Plus(SpecialCombinations(b, r, &specials, w), classes.beyond);
  // What the flips weighed below may go with: any set of the special
  // cells (undoing a mend among them, which is likely, not rare) and
  // anything the classes make, e^W at most.
  Mass with = everything;
  for (uint32_t i = 0; i < specials.count; ++i) with = Times(with, Plus(MassOne, specials.odds[i]));
  // The flips of L and C weighed together, and the cells outside.
  hidden = Plus(hidden, Times(rest, with));
  return Plus(hidden, Times(OutsideCells(b, r, negligible), with));
}

// ---- Mending ----------------------------------------------------------------------

struct Candidate {
  uint32_t cell;
  int32_t sure;
  Effect effect;
};

// The cheapest set of at most MostMended flips among the least sure
// cells that makes the checksum agree; its size, 0 for none.
static uint32_t FindMend(const BlockCells* b, const TapeBlock& l, uint32_t* chosen) {
  Regions r = RegionsOf(l);
  Candidate c[MendCandidates];
  uint32_t n = 0;
  for (uint32_t cell = 8 * r.dataFirst; cell < 8 * r.end; ++cell) {
    if (cell >= 8 * r.trailerFirst && cell < 8 * r.sumFirst) continue;
    int32_t sure = Certainty(b, cell);
    if (n == MendCandidates && sure >= c[n - 1].sure) continue;
    uint32_t j = n < MendCandidates ? n++ : n - 1;
    for (; j > 0 && c[j - 1].sure > sure; --j) c[j] = c[j - 1];
    c[j] = Candidate{cell, sure, EffectOf(b, r, cell)};
  }
  Sums now = SumsOf(b, r);
  int32_t best = 0x7FFFFFFF;
  uint32_t bestSize = 0;
  uint32_t pick[MostMended];
  // Every set of one to four candidates, as four nested choices.
  for (uint32_t size = 1; size <= MostMended && size <= n; ++size) {
    for (uint32_t i = 0; i < size; ++i) pick[i] = i;
    for (;;) {
      int32_t cost = 0;
      Sums x = now;
      for (uint32_t i = 0; i < size; ++i) {
        const Candidate* k = &c[pick[i]];
        cost += k->sure;
        x.s += k->effect.s;
        x.last += k->effect.last;
        x.high += k->effect.high;
        x.low += k->effect.low;
      }
      if (cost < best && (x.s & 0xFFFF) == WantedSum(x.high & 0xFF, x.low & 0xFF, x.last & 0xFF)) {
        best = cost;
        bestSize = size;
        for (uint32_t i = 0; i < size; ++i) chosen[i] = c[pick[i]].cell;
      }
      // The next set of this size in order.
      int32_t i = static_cast<int32_t>(size) - 1;
      while (i >= 0 && pick[i] == n - size + static_cast<uint32_t>(i)) --i;
      if (i < 0) break;
      ++pick[i];
      for (uint32_t j = static_cast<uint32_t>(i) + 1; j < size; ++j) pick[j] = pick[j - 1] + 1;
    }
  }
  return bestSize;
}

static void SortCells(uint32_t* cells, uint32_t n) {
  for (uint32_t i = 1; i < n; ++i)
    for (uint32_t j = i; j > 0 && cells[j - 1] > cells[j]; --j) {
      uint32_t t = cells[j];
      cells[j] = cells[j - 1];
      cells[j - 1] = t;
    }
}

// The greatest certainty among cells a mend changed.
static int32_t MostSure(const BlockCells* b, const uint32_t* cells, uint32_t n) {
  int32_t most = 1;
  for (uint32_t i = 0; i < n; ++i) {
    int32_t q = Magnitude(b->soft[cells[i]]);
    if (q > most) most = q;
  }
  return most;
}

static void Flip(BlockCells* b, uint32_t cell) { b->bytes[cell / 8] ^= static_cast<unsigned char>(0x80u >> (cell % 8)); }

// ---- The verdict ------------------------------------------------------------------

// A millionth: a block is ok, or mended, only when the chance that its
// bytes are wrong is below it.
static constexpr Mass Millionth{0x8637BD06u, -20};  // 1e-6 = 1.048576 * 2^-20

static uint32_t CountDoubtful(const BlockCells* b, uint32_t cells) {
  uint32_t n = 0;
  for (uint32_t cell = 0; cell < cells; ++cell) n += Certainty(b, cell) < Doubtful ? 1 : 0;
  return n;
}

// A block without the layout has no checksum to vouch for it: it is
// wrong where any of its cells is, and its chance of that is their
// chances summed.
static Verdict RawVerdict(const BlockCells* b, Verdict v) {
  Mass risk = MassZero;
  for (uint32_t cell = 0; cell < 8 * b->count; ++cell) {
    int32_t sure = Certainty(b, cell);
    if (sure < Negligible) risk = Plus(risk, Odds(sure));
  }
  v.whole = Less(risk, Millionth);
  if (v.whole) return v;
  v.doubtful = CountDoubtful(b, 8 * b->count);
  v.odds = Ratio(Plus(MassOne, risk), risk);
  return v;
}

Verdict CheckBlock(BlockCells* b, CheckWork* w) {
  Verdict v{};
  v.layout = TapeBlockOf(b->bytes, b->count);
  v.word = WordOf(v.layout, b->end);
  v.weakestCell = b->weakestCell;
  if (v.word == WordBad) {
    uint32_t chosen[MostMended];
    uint32_t size = FindMend(b, v.layout, chosen);
    for (uint32_t i = 0; i < size; ++i) Flip(b, chosen[i]);
    if (size != 0 && TapeBlockOf(b->bytes, b->count).kind == TapeOk &&
        Less(HiddenErrors(b, v.layout, w, MostSure(b, chosen, size)), Millionth)) {
      v.word = WordMended;
      v.layout = TapeBlockOf(b->bytes, b->count);
      v.changed = size;
      for (uint32_t i = 0; i < size; ++i) v.changedCell[i] = chosen[i];
      SortCells(v.changedCell, size);
      v.whole = true;
      return v;
    }
    for (uint32_t i = 0; i < size; ++i) Flip(b, chosen[i]);
    // The reading's weakest cell stands where every cell is sure, if it
    // lies in the block: a reading may have gone on past the checksum.
    // (Takes added up may be surer than one take can be.)
    int32_t weakest = v.weakestCell < 8 * v.layout.length ? SoftLimit : 0x7FFFFFFF;
    for (uint32_t i = 0; i < 8 * v.layout.length; ++i) {
      int32_t sure = Magnitude(b->soft[i]);
      if (sure < weakest) {
        weakest = sure;
        v.weakestCell = i;
      }
    }
    return v;
  }
  if (v.word == WordRaw) return RawVerdict(b, v);
  if (v.word != WordOk) return v;
  Mass hidden = HiddenErrors(b, v.layout, w, 0);
  v.whole = Less(hidden, Millionth);
  if (v.whole) return v;
  v.word = WordWeak;
  v.doubtful = CountDoubtful(b, 8 * v.layout.length);
  v.odds = Ratio(Plus(MassOne, hidden), hidden);
  return v;
}
