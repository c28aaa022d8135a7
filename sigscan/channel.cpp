// Reading one channel: running sums, hunters, the leader and its sync, and
// the cell reader's timing loop.
//
// Each channel keeps a running sum of its samples, so that the integral of
// the signal over any stretch, fractional ends included, costs two
// look-ups.  Hunters of several widths look for a leader (a square wave
// whose zero crossings come at a steady pace) in a smoothed copy of the
// signal; once one locks, cells of the leader's length are read with a
// matched filter (first half minus second half) in both alignments until
// one of them gives a run of leader bits and the sync byte.  The cell
// timing then follows the mid-cell change of sign that every cell has.
#include "sigscan/channel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tapeblock/tapeblock.h"

enum : uint32_t {
  // Leader bits the sync byte must follow: seven of the shortest leader's
  // eight bytes, so that a leader whose first or last cells are misread,
  // or read half a cell off, is still taken.
  LeaderBits = 56,
  LoneOne = 16,      // a one this far from the last breaks no run of leader bits
  LeaderHeld = 32,   // leader bits in a row that show the leader goes on
  LeaderLost = 128,  // cells without such a run that end the leader
};

// The timing loop, in the units of positions (1/65536 sample): each cell
// moves the next cell's start by 1/8 of the phase error it measured and
// the cell length by 1/128 of it, and never lets the length stray more
// than a quarter from the leader's.
enum : int {
  PhaseGainShift = 3,
  LengthGainShift = 7,
  LengthLeewayShift = 2,
};

void ChannelStart(Channel* c, const HuntRange* range) {
  c->sum = 0;
  for (uint32_t& s : c->ring) s = 0;
  HuntAgainFrom(c, WidestSpan(range->hunters) + 1);
}

void ForgetRuns(Channel* c) {
  ResetHunters(&c->hunt);
  c->phase = Hunting;
}

void HuntAgainFrom(Channel* c, uint64_t frame) {
  HuntFrom(&c->hunt, frame);
  c->phase = Hunting;
}

void AddSamples(Channel* c, const int32_t* x, DWORD count, uint64_t frame) {
  uint32_t sum = c->sum;
  uint64_t n = frame;
  uint32_t* ring = c->ring;
  for (DWORD i = 0; i < count; ++i) {
    sum += static_cast<uint32_t>(x[i]);
    ring[++n & RingMask] = sum;
  }
  c->sum = sum;
}

#if defined(__SSE2__)
// Running sums four samples at a time where the processor has SSE2: the
// four samples of a vector summed among themselves in two shifts, the sum
// so far added to all.  Mono frames come eight samples to a load, stereo
// frames four; the same bits as one at a time.
static __m128i Running(__m128i v, __m128i* sum) {
  v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
  v = _mm_add_epi32(v, _mm_slli_si128(v, 8));
  v = _mm_add_epi32(v, *sum);
  *sum = _mm_shuffle_epi32(v, 0xFF);
  return v;
}

// Sums of the first run (a multiple of four) samples of 2- or 4-byte
// frames into out; p moves past them.
static uint32_t AddFour(const unsigned char** p, DWORD stride, DWORD run, uint32_t* out, uint32_t sum) {
  __m128i total = _mm_set1_epi32(static_cast<int>(sum));
  const unsigned char* q = *p;
  DWORD i = 0;
  if (stride == 2) {
    for (; i + 8 <= run; i += 8, q += 16) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16), high = _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), Running(low, &total));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), Running(high, &total));
    }
  } else {
    for (; i + 4 <= run; i += 4, q += 16) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      __m128i first = _mm_srai_epi32(_mm_slli_epi32(x, 16), 16);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), Running(first, &total));
    }
  }
  *p = q;
  return static_cast<uint32_t>(_mm_cvtsi128_si32(total));
}
#endif

void AddSamples16(Channel* c, const unsigned char* p, DWORD stride, DWORD count, uint64_t frame) {
  uint32_t sum = c->sum;
  uint32_t* ring = c->ring;
  // In at most two stretches that run up to the ring's end, so that no
  // sum needs its index wrapped.
  uint32_t at = static_cast<uint32_t>((frame + 1) & RingMask);
  while (count != 0) {
    DWORD run = RingSize - at < count ? RingSize - at : count;
    uint32_t* out = ring + at;
    DWORD i = 0;
#if defined(__SSE2__)
    // Whole vectors, none of whose loads reaches past the last sample.
    if (stride == 2 || stride == 4) {
      DWORD whole = stride == 2 ? (run - 1) / 8 * 8 : (run - 1) / 4 * 4;
      if (run == 0) whole = 0;
      sum = AddFour(&p, stride, whole, out, sum);
      i = whole;
    }
#endif
    for (; i < run; ++i, p += stride) {
      // A little-endian sample: on a little-endian machine a plain load.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      int16_t v;
      __builtin_memcpy(&v, p, 2);
#else
      int16_t v = static_cast<int16_t>(p[0] | p[1] << 8);
#endif
      sum += static_cast<uint32_t>(static_cast<int32_t>(v));
      out[i] = sum;
    }
    count -= run;
    at = 0;
  }
  c->sum = sum;
}

// The running sum at a fractional position: the integral of the samples
// before it, the sample it falls in counted in part.  It wraps around, as
// the sums do; only differences of nearby ones mean anything.
static uint32_t SumAt(const Channel* c, uint64_t position) {
  uint32_t i = static_cast<uint32_t>(position >> 16);
  uint32_t low = c->ring[i & RingMask];
  int32_t step = static_cast<int32_t>(c->ring[(i + 1) & RingMask] - low);
  uint32_t part = static_cast<uint32_t>(position & 0xFFFF) >> 4;
  return low + static_cast<uint32_t>((step * static_cast<int32_t>(part)) >> 12);
}

static int32_t Between(uint32_t from, uint32_t to) { return static_cast<int32_t>(to - from); }

Quarters ReadCell(const Channel* c) {
  uint64_t t = c->cells.cellStart;
  uint32_t length = c->cells.cellLength;
  uint32_t quarter = length >> 2;
  uint32_t s0 = SumAt(c, t), s1 = SumAt(c, t + quarter), s2 = SumAt(c, t + 2 * quarter),
           s3 = SumAt(c, t + 3 * quarter), s4 = SumAt(c, t + length);
  return Quarters{Between(s0, s1), Between(s1, s2), Between(s2, s3), Between(s3, s4)};
}

// The next cell's start and length, moved by what the mid-cell change of
// sign says: it lies where the middle quarters cancel.  A cell that
// arrives late has a second quarter that already took some of the third's
// sign (and a fourth that took some of the next cell's first); the outer
// quarters are taken off so that hum and offset cancel.  How far one
// cell's word on the phase is trusted goes with the square of its |m|
// against the leader's, as the error of its measure goes with the noise
// over the signal: where the level falls (a dropout, a pumping level
// control) the timing runs on at its pace, steered less and less, rather
// than after the noise; only cells at half the leader's level or more
// steer the pace itself, so that the ramp into a dropout, which bends
// the cells, cannot.
void FollowTiming(CellReader* r, const Quarters& q, int32_t m) {
  uint32_t length = r->cellLength;
  int32_t magnitude = Magnitude(m);
  // 0 at half the leader's level or above, 2 at a quarter, 4 at an eighth,
  // 6 at a sixteenth; weaker cells do not steer at all.
  int64_t twice = static_cast<int64_t>(magnitude) * 2;
  int32_t quieter = twice >= r->reference ? 0 : 2 * twice >= r->reference ? 2 : 4 * twice >= r->reference ? 4
                                                 : 8 * twice >= r->reference ? 6 : 8;
  if (quieter < 8 && magnitude != 0) {
    int32_t middle = (q.q2 + q.q3) - (q.q1 + q.q4);
    int32_t pull = m >= 0 ? middle : -middle;
    if (magnitude >= 32768) {
      int shift = 17 - __builtin_clz(static_cast<uint32_t>(magnitude));
      magnitude >>= shift;
      pull >>= shift;
    }
    if (pull > magnitude / 2) pull = magnitude / 2;
    if (pull < -magnitude / 2) pull = -magnitude / 2;
    // Four times the phase error in cells, times 2^15; the error itself,
    // in position units, is ratio * length / 2^17.
    int32_t ratio = pull * 32768 / magnitude;
    int32_t error = static_cast<int32_t>((static_cast<int64_t>(ratio) * length) >> 17);
    r->cellStart += static_cast<uint64_t>(static_cast<int64_t>(error >> (PhaseGainShift + quieter)));
    int64_t next = static_cast<int64_t>(length) + (quieter == 0 ? error >> LengthGainShift : 0);
    int64_t leeway = r->lockedLength >> LengthLeewayShift;
    int64_t lowest = r->lockedLength - leeway, highest = r->lockedLength + leeway;
    r->cellLength = static_cast<uint32_t>(next < lowest ? lowest : next > highest ? highest : next);
  }
  r->cellStart += length;
}

bool CellReady(const Channel* c, uint64_t frames) {
  return ((c->cells.cellStart + c->cells.cellLength) >> 16) + 1 < frames;
}

// ---- Leader and sync ------------------------------------------------------------

// Feeds a bit to a watch; true when it completes the sync byte after
// enough leader bits.
static bool FeedSyncWatch(SyncWatch* w, uint32_t bit) {
  w->runBefore[w->count & 7] = w->run;
  ++w->count;
  w->shift = (w->shift << 1 | bit) & 0xFF;
  bool broken = bit != 0 && w->sinceOne < LoneOne;
  w->run = broken ? 0 : w->run + 1;
  w->sinceOne = bit != 0 ? 0 : w->sinceOne + 1;
  return w->shift == TapeSyncByte && w->runBefore[w->count & 7] >= LeaderBits;
}

void SightStart(SyncSight* w, uint32_t seen) {
  *w = SyncSight{};
  for (SyncWatch& x : w->watches) {
    x.run = seen;
    x.sinceOne = LoneOne;
  }
}

DWORD SightCell(SyncSight* w, const Quarters& q, int32_t* shifted) {
  int32_t first = q.q1 + q.q2, second = q.q3 + q.q4;
  int32_t m = first - second;
  *shifted = w->previousHalf - first;
  w->previousHalf = second;
  uint32_t bit = m < 0 ? 1 : 0, shiftedBit = *shifted < 0 ? 1 : 0;
  bool found[4] = {FeedSyncWatch(&w->watches[0], bit), FeedSyncWatch(&w->watches[1], bit ^ 1),
                   FeedSyncWatch(&w->watches[2], shiftedBit), FeedSyncWatch(&w->watches[3], shiftedBit ^ 1)};
  uint32_t slot = w->watches[0].count & 7;
  int32_t magnitudes[2] = {Magnitude(m), Magnitude(*shifted)};
  for (int k = 0; k < 2; ++k) {
    w->recentSum[k] += magnitudes[k] - w->recent[k][slot];
    w->recent[k][slot] = magnitudes[k];
  }
  bool alignedStronger = w->recentSum[0] > w->recentSum[1];
  for (DWORD i = 0; i < 4; ++i)
    if (found[i] && (i < 2) == alignedStronger) return i + 1;
  return 0;
}

// A hunter has found a steady run, the sums reaching through frame
// newest: the cell reader starts on the run's leader, a whole number of
// cells before its last edge, as far back as the running sums reach (at
// most 56 cells, enough for the timing loop to settle).  The leader cells
// between the run's start and the first cell read count for every watch
// as if read: the hunter saw them steady.
static void StartLeader(Channel* c, const Lock& h, uint64_t newest) {
  CellReader* r = &c->cells;
  // The cell length from the whole run rather than from the pace.
  uint32_t span = static_cast<uint32_t>(h.crossing - h.runStart);
  uint32_t length = ((span << 9) / h.halves) << 4;
  uint64_t widthUnits = static_cast<uint64_t>(h.width) << 16;
  uint64_t edge = (h.crossing << 12) - widthUnits + (length >> 2);
  uint64_t oldest = newest + 4 > RingSize ? (newest + 4 - RingSize) << 16 : 0;
  uint32_t reach = edge > oldest ? static_cast<uint32_t>((edge - oldest) >> 8) / (length >> 8) : 0;
  uint32_t back = reach < 56 ? reach : 56;
  r->cellStart = edge - static_cast<uint64_t>(back) * length;
  uint64_t runPosition = (h.runStart << 12) - widthUnits;
  uint32_t seen = r->cellStart > runPosition
                      ? static_cast<uint32_t>((r->cellStart - runPosition) >> 8) / (length >> 8) + 1
                      : 0;
  r->cellLength = r->lockedLength = length;
  r->leaderFrame = h.runStart >> 4;
  r->hunter = h.hunter;
  r->reference = 0;
  r->shiftedReference = 0;
  r->noise = 0;
  r->sinceLeader = 0;
  r->synced = 0;
  SightStart(&r->sight, seen);
  c->phase = Leader;
}

void Hunt(Channel* c, uint64_t newest, const HuntRange* range, bool last) {
  Lock lock;
  if (HuntTo(&c->hunt, c->ring, newest, range, last, &lock)) StartLeader(c, lock, newest);
}

void ReadLeader(Channel* c, uint64_t frames) {
  CellReader* r = &c->cells;
  while (c->phase == Leader && CellReady(c, frames)) {
    Quarters q = ReadCell(c);
    int32_t m = (q.q1 + q.q2) - (q.q3 + q.q4), shifted;
    DWORD found = SightCell(&r->sight, q, &shifted);
    // Rounded steps: a quiet leader's |m| of a hundred or two must not
    // leave its reference stuck 15 short of it, as truncated ones would.
    r->reference += (Magnitude(m) - r->reference + 8) >> 4;
    r->shiftedReference += (Magnitude(shifted) - r->shiftedReference + 8) >> 4;
    r->noise += (Magnitude(q.q1 - q.q2) + Magnitude(q.q3 - q.q4) - r->noise + 8) >> 4;
    FollowTiming(r, q, m);
    ++r->sinceLeader;
    for (const SyncWatch& w : r->sight.watches)
      if (w.run >= LeaderHeld) r->sinceLeader = 0;
    if (r->synced == 0) r->synced = found;
    if (r->synced != 0) {
      // The shifted alignment's cells start half a cell earlier; the
      // other reading of the sync byte has cells without a change of sign
      // in the middle, which would pull its reference down.
      if (r->synced > 2) {
        r->cellStart -= r->cellLength >> 1;
        r->reference = r->shiftedReference;
      }
      return;
    }
    if (r->sinceLeader > LeaderLost) {
      DropLock(&c->hunt, r->hunter, r->cellStart >> 16);
      c->phase = Hunting;
    }
  }
}

