// Combining readings.
//
// Where two takes read the same cells, their bits agree but where noise
// made one unsure; where a take slipped a cell (its timing lost or gained
// one in a dropout), every bit after the slip is compared with its
// neighbour's, and agreement falls to chance.  The cells are compared a
// window at a time, each agreement or disagreement weighed by the smaller
// sureness of the two; a window that agrees poorly is tried at shifts of
// up to three cells, and the best shift that agrees well takes over from
// the cell where it starts to fit.  A take that fits at no shift is left
// out from there on.
#include "sigscan/combine.h"

#include "sigscan/units.h"

enum : uint32_t {
  Window = 64,      // cells compared at a time
  MostShift = 3,    // cells a take may have slipped by, either way
  Evidence = 256,   // summed sureness a window needs before it is judged
  SlipMargin = 2,   // cells either side of a slip that count for nothing
  SureEnough = 16,  // quarter nats: a cell this sure in both takes tells whether they line up
  MostSlips = 64,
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

// Two readings of one recording, or of copies of it, share their noise;
// two takes do not, and adding a copy would count its evidence twice.
// Copies show in two ways, over the cells neither reading is as sure of
// as it gets.  Their soft values differ little: for two takes'
// log-likelihood ratios the square of the difference averages at least
// twice their summed magnitude in nats (eight times in quarter nats;
// takes measured three to five times), copies under twice in quarter
// nats.  And where a copy was filtered or scaled, so that its values
// drift apart, a cell's departure from its neighbours still goes with the
// other's: their correlation is 0.8 or more for copies, where takes,
// sharing only the tape, stay near 0.5 at most; 0.7 parts them.
enum : int32_t {
  Around = 4,         // neighbours on either side a cell's departure is taken from
  LeastCompared = 16, // cells a correlation needs
};

static bool SharesNoise(const Store* s, const Reading* a, const Reading* b) {
  int64_t apart = 0, size = 0, xy = 0, xx = 0, yy = 0;
  uint32_t compared = 0;
  int64_t cells = 8 * static_cast<int64_t>(a->bytes < b->bytes ? a->bytes : b->bytes);
  for (int64_t i = 0; i < cells; ++i) {
    int32_t x = SoftOf(s, a, i), y = SoftOf(s, b, i);
    if (Magnitude(x) >= SoftLimit || Magnitude(y) >= SoftLimit) continue;
    apart += static_cast<int64_t>(x - y) * (x - y);
    size += Magnitude(x) + Magnitude(y);
    if (i < Around || i + Around >= cells) continue;
    // The departures, in eighths: the cell's value for the bit the two
    // make together against the neighbours' mean magnitude.
    int32_t sign = x + y < 0 ? -1 : 1;
    int64_t dx = 2 * Around * sign * x, dy = 2 * Around * sign * y;
    for (int64_t d = -Around; d <= Around; ++d) {
      if (d == 0) continue;
      dx -= Magnitude(SoftOf(s, a, i + d));
      dy -= Magnitude(SoftOf(s, b, i + d));
    }
    xy += dx * dy;
    xx += dx * dx;
    yy += dy * dy;
    ++compared;
  }
  if (size != 0 && apart < 2 * size) return true;
  if (compared < LeastCompared || xy <= 0) return false;
  while (xx >= (int64_t{1} << 28) || yy >= (int64_t{1} << 28)) {
    xx >>= 1;
    yy >>= 1;
    xy >>= 1;
  }
  return 100 * xy * xy > 49 * xx * yy;  // a correlation above 0.7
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

// Where a take slipped against the reference: from cell at[i] on, its
// cells lie shift[i] cells later (earlier, when negative).
struct Slips {
  uint32_t count;
  uint32_t at[MostSlips];
  int32_t shift[MostSlips];
};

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
// a window at a time; returns the cell from which it fits at no shift
// and is left out (cells when it fits all the way).
static uint32_t FindSlips(const Store* s, const Reading* ref, const Reading* o, uint32_t cells, Slips* slips) {
  slips->count = 0;
  int32_t shift = 0;
  for (uint32_t from = 0; from < cells; from += Window) {
    uint32_t to = from + Window < cells ? from + Window : cells;
    Agreement now = Agree(s, ref, o, from, to, shift);
    if (now.weight < Evidence || AgreesWell(now)) continue;
    // The shift that, taking over somewhere in the window, makes the
    // window agree best: the old shift before that cell, the new one
    // after it.
    int32_t found = shift;
    int64_t bestScore = 0;
    uint32_t split = from;
    for (int32_t d = -static_cast<int32_t>(MostShift); d <= static_cast<int32_t>(MostShift); ++d) {
      if (d == 0) continue;
      Takeover t = BestSplit(s, ref, o, from, to, shift, d);
      if (t.agreement.weight >= Evidence && AgreesWell(t.agreement) && t.agreement.score > bestScore) {
        bestScore = t.agreement.score;
        found = shift + d;
        split = t.split;
      }
    }
    if (found == shift || slips->count == MostSlips) return from;  // it fits nowhere: left out from here
    slips->at[slips->count] = split;
    slips->shift[slips->count++] = found;
    shift = found;
  }
  return cells;
}

// Adds reading o's soft values to the first stop cells, each moved by
// the slips in force there; the cells right at a slip count for nothing.
static void AddCells(const Store* s, const Reading* o, const Slips* slips, uint32_t stop, int16_t* soft) {
  int32_t shift = 0;
  uint32_t next = 0;
  for (uint32_t i = 0; i < stop; ++i) {
    while (next < slips->count && i >= slips->at[next]) shift = slips->shift[next++];
    bool nearSlip = (next < slips->count && i + SlipMargin >= slips->at[next]) ||
                    (next > 0 && i < slips->at[next - 1] + SlipMargin);
    if (!nearSlip) soft[i] = static_cast<int16_t>(soft[i] + SoftOf(s, o, static_cast<int64_t>(i) + shift));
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
                         uint32_t room, DWORD* reference) {
  DWORD best = Surest(s, readings, n);
  *reference = readings[best];
  const Reading* ref = &s->reading[readings[best]];
  uint32_t cells = 0;
  for (DWORD k = 0; k < n; ++k)
    if (8 * s->reading[readings[k]].bytes > cells) cells = 8 * s->reading[readings[k]].bytes;
  if (cells > room) cells = room;
  cells -= cells % 8;
  for (uint32_t i = 0; i < cells; ++i) soft[i] = static_cast<int16_t>(SoftOf(s, ref, i));

  // Each take's cells once: a copy of a take already added is left out.
  DWORD added[MaxTakes];
  DWORD distinct = 0;
  added[distinct++] = readings[best];
  for (DWORD k = 0; k < n; ++k) {
    if (k == best) continue;
    const Reading* o = &s->reading[readings[k]];
    bool again = false;
    for (DWORD j = 0; j < distinct && !again; ++j) again = SharesNoise(s, &s->reading[added[j]], o);
    if (again) continue;
    added[distinct++] = readings[k];
    Slips slips;
    uint32_t stop = FindSlips(s, ref, o, cells, &slips);
    AddCells(s, o, &slips, stop, soft);
  }
  BytesOf(s, ref, soft, cells, bytes);
  return cells / 8;
}
