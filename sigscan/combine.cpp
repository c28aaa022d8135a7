// Combining readings.
//
// Where two takes read the same cells, their bits agree but where noise
// made one unsure; where a take slipped a cell (its timing lost or gained
// one in a dropout), every bit after the slip is compared with its
// neighbour's, and agreement falls to chance.  The cells are compared a
// window at a time, each agreement or disagreement weighed by the smaller
// sureness of the two; a window that agrees poorly is tried at shifts of
// up to sixteen cells (where the signal was gone for a second, the timing
// running on alone may come back a dozen cells off), and the best shift
// that agrees well takes over from the cell where it starts to fit, once
// the cells after that cell show it on their own.  A window that fits at
// no shift may be noise where the signal was gone from one take; a take
// that never fits again is left out from the first such window on.
#include "sigscan/combine.h"

#include "sigscan/units.h"

enum : uint32_t {
  Window = 64,      // cells compared at a time
  MostShift = 16,   // cells a take may have slipped by, either way
  Evidence = 256,   // summed sureness a window needs before it is judged
  SlipMargin = 2,   // cells either side of a slip that count for nothing
  SureEnough = 16,  // quarter nats: a cell this sure in both takes tells whether they line up
  LostReach = 4096,  // cells a take may fit nowhere and still be sought at a new shift (a second of signal gone)
};

static int32_t SoftOf(const Store* s, const Reading* r, int64_t cell) {
  if (cell < 0 || cell >= static_cast<int64_t>(8 * r->bytes)) return 0;
  if (r->soft) return s->softs[r->firstSoft + cell];
  // A reading sure of itself kept no soft values: its bits as sure as can be.
  uint32_t bit = s->bytes[r->firstByte + cell / 8] >> (7 - cell % 8) & 1;
  return bit != 0 ? -SoftLimit : SoftLimit;
}

// How well reading o, shifted by shift cells, agrees with the reference's
// cells [from, to): weighed agreement and the weight in all.
struct Agreement {
  int64_t score, weight;
};

// Only cells both takes are sure of count: where one take is unsure, a
// disagreement is its noise, not a slip; after a slip, half the cells
// disagree however sure both takes are.
static Agreement Agree(const Store* s, const Reading* ref, const Reading* o, uint32_t from, uint32_t to, int32_t shift) {
  Agreement a{0, 0};
  for (uint32_t i = from; i < to; ++i) {
    int32_t x = SoftOf(s, ref, i), y = SoftOf(s, o, static_cast<int64_t>(i) + shift);
    int32_t w = Magnitude(x) < Magnitude(y) ? Magnitude(x) : Magnitude(y);
    if (w < static_cast<int32_t>(SureEnough)) continue;
    a.weight += w;
    a.score += (x < 0) == (y < 0) ? w : -w;
  }
  return a;
}

static bool AgreesWell(Agreement a) { return 4 * a.score >= 3 * a.weight; }

// The total sureness of a reading: the reference is the surest.
static int64_t SummedSureness(const Store* s, const Reading* r) {
  int64_t sum = 0;
  for (uint32_t i = 0; i < 8 * r->bytes; ++i) sum += Magnitude(SoftOf(s, r, i));
  return sum;
}

// The surest of the readings: the one the others are lined up with.
static DWORD Surest(const Store* s, const DWORD* readings, DWORD n) {
  DWORD best = 0;
  int64_t bestSureness = -1;
  for (DWORD k = 0; k < n; ++k) {
    int64_t sure = SummedSureness(s, &s->reading[readings[k]]);
    if (sure > bestSureness) {
      bestSureness = sure;
      best = k;
    }
  }
  return best;
}

// A shift that takes over from the present one somewhere in a window:
// where, and the weighed agreement of the window with it.
struct Takeover {
  uint32_t split;
  Agreement agreement;
};

// The cell in [from, to) from which shift + d, taking over from shift,
// makes the window agree best.
static Takeover BestSplit(const Store* s, const Reading* ref, const Reading* o, uint32_t from, uint32_t to,
                          int32_t shift, int32_t d) {
  Agreement after = Agree(s, ref, o, from, to, shift + d);
  int64_t score = after.score, weight = after.weight;
  Takeover best{from, after};
  for (uint32_t i = from; i < to; ++i) {
    Agreement old = Agree(s, ref, o, i, i + 1, shift), now = Agree(s, ref, o, i, i + 1, shift + d);
    score += old.score - now.score;
    weight += old.weight - now.weight;
    if (score > best.agreement.score) best = Takeover{i + 1, Agreement{score, weight}};
  }
  return best;
}

// Where reading o slipped against the reference over its first cells,
// a window at a time, and the cell from which it fits at no shift and is
// left out (cells when it fits all the way).  A window that fits at no
// shift may be noise in either take, where the signal was gone from one
// of them: the tape runs on unbroken, so a take that fits again further
// on, at the shift it had or one near it, was in step all the way, or
// slipped somewhere in between; only a take that never fits again is
// left out, from the first window that did not fit.
static void FindSlips(const Store* s, const Reading* ref, const Reading* o, uint32_t cells, Slips* slips) {
  slips->count = 0;
  slips->stop = cells;
  int32_t shift = 0;
  uint32_t unfit = cells;  // the first cell of the windows that fit nowhere since the last that fitted
  for (uint32_t from = 0; from < cells; from += Window) {
    uint32_t to = from + Window < cells ? from + Window : cells;
    Agreement now = Agree(s, ref, o, from, to, shift);
    if (now.weight < Evidence) continue;
    if (AgreesWell(now)) {
      unfit = cells;
      continue;
    }
    // Fitting nowhere for longer than the signal stays gone, it is of
    // another recording there: it is looked for only at the shift it had
    // (above), so that the search does not grow with the block.
    if (unfit != cells && from - unfit >= LostReach) continue;
    // The shift that, taking over somewhere since the take last fitted,
    // makes this window agree best: the old shift before that cell, the
    // new one after it.
    uint32_t since = unfit < from ? unfit : from;
    int32_t found = shift;
    int64_t bestScore = 0;
    uint32_t split = from;
    for (int32_t d = -static_cast<int32_t>(MostShift); d <= static_cast<int32_t>(MostShift); ++d) {
      if (d == 0) continue;
      Takeover t = BestSplit(s, ref, o, since, to, shift, d);
      uint32_t cut = t.split > from ? t.split : from;
      Agreement old = Agree(s, ref, o, from, cut, shift), after = Agree(s, ref, o, cut, to, shift + d);
      Agreement window{old.score + after.score, old.weight + after.weight};
      if (after.weight >= Evidence && AgreesWell(after) && AgreesWell(window) && window.score > bestScore) {
        bestScore = window.score;
        found = shift + d;
        split = t.split;
      }
    }
    if (found == shift || slips->count == MostSlips) {
      if (unfit == cells) unfit = from;
      continue;
    }
    slips->at[slips->count] = split;
    slips->shift[slips->count++] = found;
    shift = found;
    unfit = cells;
  }
  slips->stop = unfit;
}

// Reading o's cells [from, from + count) lined up with the reference's,
// each moved by the slips in force there; the cells right at a slip, past
// its stop or outside it are none of its own.
static void LineUp(const Store* s, const Reading* o, const Slips* slips, uint32_t from, uint32_t count,
                   LinedCells* out) {
  int32_t shift = 0;
  uint32_t next = 0;
  while (next < slips->count && from >= slips->at[next]) shift = slips->shift[next++];
  for (uint32_t c = 0; c < count; ++c) {
    uint32_t i = from + c;
    while (next < slips->count && i >= slips->at[next]) shift = slips->shift[next++];
    bool nearSlip = (next < slips->count && i + SlipMargin >= slips->at[next]) ||
                    (next > 0 && i < slips->at[next - 1] + SlipMargin);
    int64_t cell = static_cast<int64_t>(i) + shift;
    bool held = !nearSlip && i < slips->stop && cell >= 0 && cell < 8 * static_cast<int64_t>(o->bytes);
    out->soft[c] = static_cast<int16_t>(held ? SoftOf(s, o, cell) : 0);
    out->output[c] = held && o->soft ? s->outputs[o->firstSoft + cell] : NoOutput;
  }
}

// The bytes the summed soft values make; where the takes cancel exactly,
// the reference's bit stands.
static void BytesOf(const Store* s, const Reading* ref, const int16_t* soft, uint32_t cells, unsigned char* bytes) {
  for (uint32_t byte = 0; byte < cells / 8; ++byte) {
    unsigned value = 0;
    for (uint32_t j = 0; j < 8; ++j) {
      int32_t q = soft[8 * byte + j];
      uint32_t bit = q < 0 ? 1 : q > 0 ? 0 : (8 * byte + j < 8 * ref->bytes ? s->bytes[ref->firstByte + byte] >> (7 - j) & 1 : 0);
      value = value << 1 | bit;
    }
    bytes[byte] = static_cast<unsigned char>(value);
  }
}

uint32_t CombineReadings(const Store* s, const DWORD* readings, DWORD n, int16_t* soft, unsigned char* bytes,
                         uint32_t room, DWORD* reference, CombineWork* work) {
  // The reference first, then the others in the order given.
  DWORD best = Surest(s, readings, n);
  DWORD order[MaxTakes];
  order[0] = readings[best];
  for (DWORD k = 0, o = 1; k < n; ++k)
    if (k != best) order[o++] = readings[k];
  *reference = order[0];
  const Reading* ref = &s->reading[order[0]];
  uint32_t cells = 0;
  for (DWORD k = 0; k < n; ++k)
    if (8 * s->reading[readings[k]].bytes > cells) cells = 8 * s->reading[readings[k]].bytes;
  if (cells > room) cells = room;
  cells -= cells % 8;

  work->slips[0] = Slips{};
  work->slips[0].stop = cells;
  for (DWORD k = 1; k < n; ++k) FindSlips(s, ref, &s->reading[order[k]], cells, &work->slips[k]);
  // A stretch at a time: the takes' cells lined up, weighed by the noise
  // they share there, and added.
  for (uint32_t from = 0; from < cells; from += WeighCells) {
    uint32_t count = cells - from < WeighCells ? cells - from : WeighCells;
    for (DWORD k = 0; k < n; ++k) LineUp(s, &s->reading[order[k]], &work->slips[k], from, count, &work->lined[k]);
    uint32_t weight[MaxTakes];
    WeighTakes(work->lined, n, count, weight, &work->sums);
    for (uint32_t c = 0; c < count; ++c) {
      int64_t sum = 0;
      for (DWORD k = 0; k < n; ++k) sum += static_cast<int64_t>(weight[k]) * work->lined[k].soft[c];
      soft[from + c] = static_cast<int16_t>((sum + (sum < 0 ? -32768 : 32768)) / 65536);
    }
  }
  BytesOf(s, ref, soft, cells, bytes);
  return cells / 8;
}
