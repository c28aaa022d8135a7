// What the report needs of what was heard: each take's levels and the
// steadiest pace in it while no reading has begun, and the stretches of
// each reading where the signal fell away.  Integer arithmetic, fixed
// tables: every platform hears the same.
#include "sigscan/heard.h"

#include "sigscan/units.h"
#include "wavfile/wavfile.h"
#include "tapeblock/tapeblock.h"
#include "text/text.h"

enum : int32_t {
  QuietAmplitude = 16,  // a follower whose peak between crossings stays under this hears no tone
};

void HeardStart(Heard* h) {
  h->readingSeen = false;
  h->take = 0;
  h->open = 0;
}

void HeardTakeBegins(Heard* h, DWORD take) {
  h->take = take;
  h->open = 0;
  HeardTake* t = &h->takes[take];
  t->channels = 0;
  t->searched = 0;
  t->measuring = !h->readingSeen;
  t->measured = 0;
  t->steadiest = SteadyRun{};
  for (DWORD k = 0; k < MaxChannels; ++k) {
    t->level[k] = ChannelLevel{};
    t->follower[k] = PaceFollower{};
  }
}

// ---- Levels and pace ----------------------------------------------------------------

// Where the sign changed between the last sample that was not zero and
// v, in 1/16 sample.
static uint64_t SignChangeAt(const PaceFollower* f, int32_t v) {
  uint32_t before = static_cast<uint32_t>(Magnitude(f->last)), after = static_cast<uint32_t>(Magnitude(v));
  uint32_t apart = f->frame - f->lastFrame > 1024 ? 1024 : static_cast<uint32_t>(f->frame - f->lastFrame);
  return f->lastFrame * 16 + (16 * apart * before) / (before + after);
}

// A crossing taken: it goes on the run at one pace, or starts another.
// The pace is kept in 1/256 sample, finer than the crossings, so that it
// settles on their mean.
static void TakeCrossing(HeardTake* t, DWORD channel, PaceFollower* f) {
  uint64_t since = f->signChange - f->crossing;
  uint32_t interval = since > 0xFFFFFu ? 0xFFFFFu << 4 : static_cast<uint32_t>(since) << 4;
  f->crossing = f->signChange;
  bool loud = f->amplitude >= QuietAmplitude;
  uint32_t tolerance = f->pace / 3;
  if (loud && f->run != 0 && interval + tolerance >= f->pace && interval <= f->pace + tolerance) {
    f->pace = static_cast<uint32_t>(static_cast<int32_t>(f->pace) + ((static_cast<int32_t>(interval) - static_cast<int32_t>(f->pace) + 4) >> 3));
    ++f->run;
  } else {
    f->run = loud ? 1 : 0;
    f->pace = interval;
  }
  if (f->run > t->steadiest.crossings) t->steadiest = SteadyRun{f->run, f->pace, f->frame, channel};
}

// One channel's samples: its level, and its crossings.
static void Measure(HeardTake* t, DWORD channel, const int32_t* in, DWORD count) {
  ChannelLevel* l = &t->level[channel];
  PaceFollower* f = &t->follower[channel];
  uint64_t squares = 0;
  for (DWORD i = 0; i < count; ++i) {
    int32_t x = in[i];
    uint32_t a = static_cast<uint32_t>(Magnitude(x));
    if (a > l->peak) l->peak = a;
    squares += static_cast<uint64_t>(a) * a;
    l->clipped += a >= FullScale ? 1 : 0;
    // The offset taken off over about 4,096 samples.
    int32_t v = x - (f->dc >> 12);
    f->dc += x - (f->dc >> 12);
    int32_t magnitude = Magnitude(v);
    if (magnitude > f->peak) f->peak = magnitude;
    if (v != 0) {
      if (f->last != 0 && (v > 0) != (f->last > 0)) f->signChange = SignChangeAt(f, v);
      f->last = v;
      f->lastFrame = f->frame;
    }
    ++f->frame;
    int32_t threshold = f->amplitude / 4;
    if (f->positive ? v >= -threshold : v <= threshold) continue;
    f->positive = !f->positive;
    f->amplitude += (f->peak - f->amplitude) / 8;
    f->peak = 0;
    TakeCrossing(t, channel, f);
  }
  l->squares += squares;
  l->samples += count;
}

void HeardFrames(Heard* h, const WavFormat* format, DWORD channel, const unsigned char* frames, DWORD count,
                 uint64_t frame) {
  HeardTake* t = &h->takes[h->take];
  t->channels = format->channels;
  t->searched |= 1u << channel;
  if (!t->measuring || frame + count <= t->measured) return;
  // Every channel of frames not measured yet, the ones not searched too.
  DWORD skip = frame < t->measured ? static_cast<DWORD>(t->measured - frame) : 0;
  constexpr DWORD piece = sizeof h->samples / sizeof h->samples[0];
  for (DWORD at = skip; at < count; at += piece) {
    DWORD n = count - at < piece ? count - at : piece;
    for (DWORD k = 0; k < format->channels && k < MaxChannels; ++k) {
      WavChannel(format, frames + static_cast<uint64_t>(at) * format->frameBytes, n, k, h->samples);
      Measure(t, k, h->samples, n);
    }
  }
  t->measured = frame + count;
}

// ---- A reading's lost stretches ----------------------------------------------------------

void HeardReadingBegins(Heard* h, DWORD index, int32_t reference) {
  // From the first reading on, a block may be found: the levels of the
  // takes are not needed, and not measured.
  h->readingSeen = true;
  h->takes[h->take].measuring = false;
  h->open = index + 1;
  h->reading[index].stretches = 0;
  HeardOpen* o = &h->now;
  *o = HeardOpen{};
  o->reference = reference > 0 ? reference : 1;
  o->level = o->reference;
}

static void Keep(Heard* h, LostStretch s) {
  HeardReading* r = &h->reading[h->open - 1];
  if (s.to - s.from < LostCells) return;
  if (r->stretches < MostLost) r->lost[r->stretches] = s;
  ++r->stretches;
}

// The level is followed as the block reader follows it: a quarter of the
// way to each cell's |m|.  It is lost where that falls under an eighth of
// the leader's, from the first cell after the last strong one (a quarter
// of the leader's or more), to the cell that lifts it again.
void HeardCell(Heard* h, int32_t m) {
  if (h->open == 0) return;
  HeardOpen* o = &h->now;
  uint32_t cell = o->cells++;
  int32_t magnitude = Magnitude(m);
  o->level += (magnitude - o->level) / 4;
  bool faint = 8 * static_cast<int64_t>(o->level) < o->reference;
  if (faint && !o->faint) {
    o->faint = true;
    // A stretch close behind the last one goes on with it.
    if (o->havePending && o->strongSince <= o->pending.to + LostGap) {
      o->havePending = false;
    } else {
      if (o->havePending) Keep(h, o->pending);
      o->havePending = false;
      o->pending.from = o->strongSince;
    }
  } else if (!faint && o->faint) {
    o->faint = false;
    o->pending.to = cell;
    o->havePending = true;
  }
  if (4 * static_cast<int64_t>(magnitude) >= o->reference) o->strongSince = cell + 1;
  if (o->havePending && cell > o->pending.to + LostGap) {
    Keep(h, o->pending);
    o->havePending = false;
  }
}

void HeardReadingEnds(Heard* h, uint32_t keptCells) {
  if (h->open == 0) return;
  HeardOpen* o = &h->now;
  if (o->faint) {
    o->pending.to = o->cells;
    o->havePending = true;
  }
  if (o->havePending) Keep(h, o->pending);
  // Only the cells the block keeps: a stretch past them is not the block's.
  HeardReading* r = &h->reading[h->open - 1];
  uint32_t kept = 0, stretches = r->stretches < MostLost ? r->stretches : MostLost;
  for (uint32_t i = 0; i < stretches; ++i) {
    LostStretch s = r->lost[i];
    if (s.from >= keptCells) break;
    if (s.to > keptCells) s.to = keptCells;
    if (s.to - s.from >= LostCells) r->lost[kept++] = s;
  }
  // Stretches past the first MostLost lie further on, but may still be
  // inside the block.
  r->stretches = r->stretches > MostLost && kept == MostLost ? r->stretches : kept;
  h->open = 0;
}

// ---- Why no block was found ---------------------------------------------------------------

uint32_t ToneHertz(const SteadyRun* s, DWORD rate) {
  uint32_t rest;
  uint64_t hertz = DivideWide(uint64_t{rate} * 128 + s->pace / 2, s->pace, &rest);
  return hertz > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(hertz);
}

HeardCause CauseOf(const Heard* h, DWORD t, DWORD rate, DWORD* channel) {
  const HeardTake* k = &h->takes[t];
  *channel = 0;
  if (!k->measuring || k->channels == 0) return CauseNone;
  DWORD loudest = 0, loudestSearched = 0;
  uint32_t searchedPeak = 0;
  uint64_t clipped = 0, samples = 0;
  for (DWORD c = 0; c < k->channels && c < MaxChannels; ++c) {
    if (k->level[c].peak > k->level[loudest].peak) loudest = c;
    if ((k->searched >> c & 1) == 0) continue;
    if (k->level[c].peak >= searchedPeak) {
      searchedPeak = k->level[c].peak;
      loudestSearched = c;
    }
    clipped += k->level[c].clipped;
    samples += k->level[c].samples;
  }
  *channel = loudestSearched;
  uint32_t otherPeak = k->level[loudest].peak;
  if ((k->searched >> loudest & 1) == 0 && otherPeak >= SilentPeak && otherPeak >= 4 * static_cast<uint64_t>(searchedPeak)) {
    *channel = loudest;
    return CauseOtherChannel;
  }
  if (searchedPeak < SilentPeak) return CauseSilent;
  if (clipped * 1000 >= samples) return CauseClipped;
  const SteadyRun* s = &k->steadiest;
  if (s->crossings < SteadyCrossings || s->pace == 0) return CauseNoLeader;
  *channel = s->channel;
  // A leader's period is one cell: two crossings.
  if (2 * s->pace < 256 * ShortestCell) return CauseTooFast;
  uint64_t hertz = ToneHertz(s, rate);
  // The slowest leader hunted is the slowest rate played a sixteenth slow.
  if (17 * hertz < 16 * uint64_t{TapeMinBitRate}) return CauseTooSlow;
  return CauseOtherSignal;
}
