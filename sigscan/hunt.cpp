// Hunting for a leader: gates, hunters and their steady runs.
//
// A leader is a square wave: its half cells alternate in sign at one
// pace.  A hunter of width w smooths the signal into d(n), the sum of the
// last w samples less the sum of the w before them, and follows the zero
// crossings of d for a run of them at a steady pace.  On hiss, which is
// most of a tape side, the narrow hunters would otherwise look at every
// sample in vain; a gate per narrow width judges each window of 4,096
// frames first: the signs of d, taken every w/2 samples, repeat after two
// half cells where a leader is and are unrelated there in white noise
// (d(n) and d(n - 2w) share no sample).  Where the gate opens, its hunter
// goes back over the window before and on through the next one; wider
// hunters look at few frames and always run.
#include "sigscan/hunt.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sigscan/units.h"
#include "tapeblock/tapeblock.h"

enum : uint32_t {
  LockIntervals = 96,  // steady half cells that make a leader: 48 cells, well inside the shortest
  GateHistory = 2048,  // frames before a window that its gate looks at
};

// A gate opens when the strongest lag's agreement (agreeing signs less
// disagreeing ones), squared, exceeds this many times the signs counted:
// eight times the square root of the count.  Two minutes of white noise
// gave at most 4.9 times it at any width, a window of leader at -5 dB
// (32-sample cells) about 17 times.
constexpr int64_t GateThreshold = 64;

// Half cells of 0.9 to 3.2 widths belong to a hunter, its width a quarter
// to a half cell; the ranges overlap, so that a half cell of a few
// samples, which jitters by a whole one, stays with one hunter.  A half
// cell over about 2.5 widths leaves the smoothed copy near zero between
// the edges, where any noise moves a crossing by a sample or more: too
// much for a half cell of 5 samples at width 2, so width 4 takes it too.
// Near one width the copy is a triangle as tall as the signal allows,
// whose crossings noise moves least: deep in noise the wider hunter locks.
static bool Reaches(uint32_t halfCell, uint32_t width) { return 10 * halfCell >= 9 * width; }

static bool FitsWidth(uint32_t halfCell, uint32_t width) {
  return Reaches(halfCell, width) && 10 * halfCell < 32 * width;
}

// The slowest half cell hunted, in 1/16 sample: at the slowest bit rate,
// played a sixteenth slow.
HuntRange HuntRangeFor(DWORD rate) {
  constexpr uint32_t slowest = 2 * TapeMinBitRate;  // half cells a second
  HuntRange r;
  r.longestHalf = rate / slowest * 17 + (rate % slowest * 17 + slowest - 1) / slowest;
  r.hunters = 1;
  while (r.hunters < Hunters && Reaches(r.longestHalf, 16u << r.hunters)) ++r.hunters;
  return r;
}

void ResetHunters(HuntState* s) {
  for (Hunter& h : s->hunters) h = Hunter{};
}

// A square wave through a sharp low-pass (a lossy codec, a steep filter)
// rings at the cut-off between its edges, and the narrowest hunter can
// lock onto that ringing well before a wider one has seen enough of the
// leader's own half cells.  Were every run forgotten when the narrow lock
// fails, the narrow hunter would win again in the next window, and so on
// to the end of the leader.  So the others go on from where they stopped,
// which the ring still holds, and the hunt with the earliest of them; the
// failed hunter goes on only from where its leader failed, so that it
// cannot win at once again on the stretch it has been wrong about.
void DropLock(HuntState* s, uint32_t k, uint64_t lost) {
  s->hunters[k] = Hunter{};
  s->hunters[k].next = lost;
  uint64_t resume = s->hunted;
  for (const Hunter& h : s->hunters)
    if (h.next != 0 && h.next >= s->spanStart && h.next < resume) resume = h.next;
  s->hunted = resume;
}

void HuntFrom(HuntState* s, uint64_t frame) {
  ResetHunters(s);
  s->quietUntil = frame;
  s->hunted = frame;
  s->ungatedUntil = (frame + GateHistory + HuntWindow - 1) / HuntWindow * HuntWindow;
  s->spanStart = frame;
  for (bool& open : s->gateOpen) open = false;
}

static int32_t Smoothed(const uint32_t* ring, uint64_t n, uint32_t width) {
  return static_cast<int32_t>(ring[n & RingMask] - 2 * ring[(n - width) & RingMask] +
                              ring[(n - 2 * width) & RingMask]);
}

// ---- Gates ------------------------------------------------------------------------------

static int32_t Ones(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int32_t>((x * 0x0101010101010101u) >> 56);
}

// Whether d of width 2^k, looked at every w/2 frames (every frame for
// width 1) over the window from frame a, repeats its signs after some
// lag of 2.4 to 6.4 widths, two half cells of the hunter's reach: over
// the whole window, for a long leader deep in noise, or over any four
// words of 64 looks (those before the window included), for a short
// leader that fills a few.
// The signs of d of width w at 64 looks, every 2^shift frames from frame
// n: bit j of *up set where the look is positive, of *down where negative.
// Looks at every frame whose sums lie in one stretch of the ring are taken
// four at a time where the processor has SSE2.
static void SignWord(const uint32_t* ring, uint64_t n, uint32_t width, uint32_t shift, uint64_t* up, uint64_t* down) {
#if defined(__SSE2__)
  uint64_t oldest = n - 2 * width, newest = n + 63;
  if (shift == 0 && (oldest & RingMask) < (newest & RingMask) && newest - oldest < RingSize) {
    const uint32_t* now = ring + (n & RingMask);
    const uint32_t* back = ring + ((n - width) & RingMask);
    const uint32_t* back2 = ring + (oldest & RingMask);
    const __m128i zero = _mm_setzero_si128();
    uint64_t u = 0, v = 0;
    for (uint32_t j = 0; j < 64; j += 4) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(now + j));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(back + j));
      __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(back2 + j));
      __m128i d = _mm_add_epi32(_mm_sub_epi32(a, _mm_add_epi32(b, b)), e);
      u |= static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(d, zero)))) << j;
      v |= static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(d, zero)))) << j;
    }
    *up = u;
    *down = v;
    return;
  }
#endif
  uint64_t u = 0, v = 0;
  for (uint32_t j = 0; j < 64; ++j, n += 1u << shift) {
    int32_t d = Smoothed(ring, n, width);
    u |= static_cast<uint64_t>(d > 0) << j;
    v |= static_cast<uint64_t>(d < 0) << j;
  }
  *up = u;
  *down = v;
}

static bool GateOpen(const uint32_t* ring, uint32_t k, uint64_t a) {
  enum : uint32_t { Lags = 14, Short = 4, MostWords = HuntWindow / 64 };
  uint32_t width = 1u << k;
  uint32_t shift = k == 0 ? 0 : k - 1;
  uint32_t firstLag = k == 0 ? 2 : 5, lastLag = k == 0 ? 7 : 13;
  const uint32_t words = HuntWindow >> shift >> 6;
  // Per word of 64 looks: both fit a byte, which keeps the frame small.
  int8_t agree[Short + MostWords][Lags];
  uint8_t counted[Short + MostWords];
  uint64_t previousUp = 0, previousDown = 0;
  uint64_t n = a - ((Short * 64) << shift);
  for (uint32_t word = 0; word < Short + words; ++word) {
    uint64_t up = 0, down = 0;
    SignWord(ring, n, width, shift, &up, &down);
    n += 64u << shift;
    counted[word] = static_cast<uint8_t>(Ones(up | down));
    // Where no look of this word or the last one was zero, as in noise
    // nearly always, a sign is down where it is not up, and one count of
    // the lagged signs that differ tells both how many agree and how many
    // do not.
    bool signed64 = (up | down) == ~uint64_t{0} && (previousUp | previousDown) == ~uint64_t{0};
    for (uint32_t lag = firstLag; lag <= lastLag; ++lag) {
      uint64_t laggedUp = up << lag | previousUp >> (64 - lag);
      if (signed64) {
        agree[word][lag] = static_cast<int8_t>(64 - 2 * Ones(up ^ laggedUp));
        continue;
      }
      uint64_t laggedDown = down << lag | previousDown >> (64 - lag);
      agree[word][lag] =
          static_cast<int8_t>(Ones((up & laggedUp) | (down & laggedDown)) - Ones((up & laggedDown) | (down & laggedUp)));
    }
    previousUp = up;
    previousDown = down;
  }
  // The first word's lags reach before it: it only starts the sums.
  for (uint32_t lag = firstLag; lag <= lastLag; ++lag) {
    int32_t whole = 0, part = 0;
    int32_t wholeCount = 0, partCount = 0;
    for (uint32_t word = 1; word < Short + words; ++word) {
      part += agree[word][lag];
      partCount += counted[word];
      if (word > Short) {
        part -= agree[word - Short][lag];
        partCount -= counted[word - Short];
      }
      if (word >= Short) {
        whole += agree[word][lag];
        wholeCount += counted[word];
        if (part > 0 && static_cast<int64_t>(part) * part > GateThreshold * partCount) return true;
      }
    }
    if (whole > 0 && static_cast<int64_t>(whole) * whole > GateThreshold * wholeCount) return true;
  }
  return false;
}

// ---- Hunters ------------------------------------------------------------------------

// Takes a hunter's crossing into its run: one near the expected place
// moves the expectation a little; one far too early is noise and ignored;
// a missing one moves the expectation a whole half cell on.  True when
// the run is long enough to be a leader.
static bool Steady(Hunter* h, uint32_t width, const HuntRange* range) {
  uint64_t at = h->crossing;
  uint32_t tolerance = h->pace / 3;
  while (at > h->expected + tolerance && h->late <= 2) {
    h->expected += h->pace;
    ++h->halves;
    ++h->missed;
    ++h->late;
  }
  if (h->late > 2) return false;
  if (at + tolerance < h->expected) {
    ++h->missed;
    return false;
  }
  int32_t error = static_cast<int32_t>(at - h->expected);
  h->expected += static_cast<uint64_t>(static_cast<int64_t>(h->pace) + error / 2);
  h->pace = static_cast<uint32_t>(static_cast<int32_t>(h->pace) + error / 8);
  ++h->halves;
  ++h->taken;
  h->late = 0;
  // Mains hum and its harmonics are steady too, but far slower than data.
  return h->taken >= LockIntervals && FitsWidth(h->pace, width * 16) && h->pace <= range->longestHalf;
}

// Where d changed sign, in 1/16 sample: between two neighbouring looks, in
// proportion to the values on either side; across looks at zero between,
// midway.
static uint64_t CrossingAt(const Hunter* h, uint64_t n, int32_t d, uint32_t stride) {
  if (n - h->lastSigned != stride) return (h->lastSigned + n) * 8;
  uint32_t before = static_cast<uint32_t>(Magnitude(h->lastValue)), after = static_cast<uint32_t>(Magnitude(d));
  while (before + after >= 0x10000u) {
    before >>= 1;
    after >>= 1;
  }
  return h->lastSigned * 16 + (16 * stride * before) / (before + after);
}

// Runs hunter k over the frames from through to - 1 (those it has not
// seen yet); true when it locks, at *lockAt.
static bool HuntWidth(HuntState* s, const uint32_t* ring, uint32_t k, uint64_t from, uint64_t to,
                      const HuntRange* range, uint64_t* lockAt) {
  Hunter* h = &s->hunters[k];
  uint32_t width = 1u << k;
  uint32_t shift = k < 3 ? 0 : k - 3;
  uint32_t stride = 1u << shift;
  uint64_t n = h->next;
  if (n < from) {
    *h = Hunter{};
    n = (from + stride - 1) >> shift << shift;
  }
  for (; n < to; n += stride) {
    int32_t d = Smoothed(ring, n, width);
    if (d != 0) {
      bool positive = d > 0;
      if (positive != h->rawPositive) {
        h->rawPositive = positive;
        h->rawCrossing = CrossingAt(h, n, d, stride);
      }
      h->lastSigned = n;
      h->lastValue = d;
    }
    int32_t magnitude = Magnitude(d);
    if (magnitude > h->peak) h->peak = magnitude;
    int32_t threshold = h->amplitude / 4;
    if (h->positive ? d >= -threshold : d <= threshold) continue;
    h->positive = !h->positive;
    h->amplitude += (h->peak - h->amplitude) / 8;
    h->peak = 0;
    uint64_t previous = h->crossing;
    h->crossing = h->rawCrossing;
    if (h->taken != 0 && Steady(h, width, range)) {
      h->next = n + stride;
      *lockAt = n;
      return true;
    }
    if (h->taken == 0 || h->missed > h->taken / 4 + 2 || h->late > 2) {
      // A new run begins with the interval that ends here, if it is of
      // this hunter's size.
      uint32_t interval = static_cast<uint32_t>(h->crossing - previous);
      h->taken = FitsWidth(interval, 16 * width) ? 1 : 0;
      h->missed = h->late = 0;
      h->halves = 1;
      h->runStart = previous;
      h->pace = interval;
      h->expected = h->crossing + h->pace;
    }
  }
  h->next = n;
  return false;
}

// The earliest lock of the hunters that run over frames from through
// to - 1 (gated ones from *gatedFrom, null: all from `from`), if any.
static bool HuntSpan(HuntState* s, const uint32_t* ring, uint64_t from, uint64_t to, const uint64_t* gatedFrom,
                     const HuntRange* range, Lock* lock) {
  uint64_t best = ~uint64_t{0};
  uint32_t bestWidth = 0;
  s->spanStart = from;
  for (uint32_t k = 0; k < range->hunters; ++k) {
    uint64_t start = gatedFrom != nullptr && k < GatedHunters ? gatedFrom[k] : from;
    if (start >= to) continue;
    if (start < s->spanStart) s->spanStart = start;
    uint64_t at;
    if (HuntWidth(s, ring, k, start, to, range, &at) && at < best) {
      best = at;
      bestWidth = k;
    }
  }
  if (best == ~uint64_t{0}) return false;
  const Hunter* h = &s->hunters[bestWidth];
  *lock = Lock{bestWidth, 1u << bestWidth, h->crossing, h->runStart, h->halves};
  return true;
}

bool HuntTo(HuntState* s, const uint32_t* ring, uint64_t newest, const HuntRange* range, bool last, Lock* lock) {
  bool locked = false;
  uint64_t end = newest + 1;
  // A channel that read a leader for long comes back to frames the ring
  // no longer holds: it goes on from a window it still does.
  uint64_t kept = end > 2 * HuntWindow ? (end - 2 * HuntWindow) / HuntWindow * HuntWindow : 0;
  if (s->hunted < kept) s->hunted = kept;
  // The recording's last frames fill no window: every hunter goes over them.
  if (last && s->ungatedUntil < end) s->ungatedUntil = end;
  if (s->hunted < s->ungatedUntil && s->hunted < end) {
    uint64_t to = end < s->ungatedUntil ? end : s->ungatedUntil;
    locked = HuntSpan(s, ring, s->hunted, to, nullptr, range, lock);
    s->hunted = to;
  }
  uint32_t gated = range->hunters < GatedHunters ? range->hunters : GatedHunters;
  constexpr uint64_t reach = uint64_t{RingSize} - uint64_t{HuntWindow};
  uint64_t oldest = end > reach ? end - reach : 0;
  while (!locked && s->hunted >= s->ungatedUntil && s->hunted + HuntWindow <= end) {
    uint64_t a = s->hunted;
    uint64_t replay = a - HuntWindow;
    if (replay < s->quietUntil) replay = s->quietUntil;
    if (replay < oldest) replay = oldest;
    uint64_t from[GatedHunters];
    bool open[GatedHunters];
    for (uint32_t k = 0; k < gated; ++k) {
      open[k] = GateOpen(ring, k, a);
      from[k] = open[k] ? replay : s->gateOpen[k] ? a : ~uint64_t{0};
    }
    locked = HuntSpan(s, ring, a, a + HuntWindow, from, range, lock);
    for (uint32_t k = 0; k < gated; ++k) s->gateOpen[k] = open[k];
    s->hunted = a + HuntWindow;
  }
  return locked;
}
