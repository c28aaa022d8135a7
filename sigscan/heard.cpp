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

// What is heard costs little beside the hunt: the levels are taken from
// every eighth frame, and the pace is followed over one stretch of the
// recording in eight, each long enough to hold a tone as steady as a
// leader many times over.
enum : uint32_t {
  LevelStride = 8,
  BurstFrames = 1u << 16,  // 1.5 s at 44.1 kHz
  BurstEvery = 8,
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

// Where the sign last changed, in 1/16 sample: between the last sample
// before the change that was not zero and the first one after it, in
// proportion to their sizes.
static uint64_t SignChangeAt(const PaceFollower* f) {
  uint32_t before = static_cast<uint32_t>(Magnitude(f->before)), after = static_cast<uint32_t>(Magnitude(f->after));
  if (before + after == 0) return f->afterFrame * 16;
  uint64_t apart = f->afterFrame - f->beforeFrame;
  uint32_t span = apart > 1024 ? 16 * 1024 : 16 * static_cast<uint32_t>(apart);
  // Both under 2^17, span at most 2^14: the product fits 32 bits.
  return f->beforeFrame * 16 + span * before / (before + after);
}

// A crossing taken: it goes on the run at one pace, or starts another.
// The pace is kept in 1/256 sample, finer than the crossings, so that it
// settles on their mean.
static void TakeCrossing(HeardTake* t, DWORD channel, PaceFollower* f) {
  uint64_t at = SignChangeAt(f);
  uint64_t since = at - f->crossing;
  uint32_t interval = since > 0xFFFFFu ? 0xFFFFFu << 4 : static_cast<uint32_t>(since) << 4;
  f->crossing = at;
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

// A channel's level from the samples given.
static void MeasureLevel(ChannelLevel* l, const int32_t* in, DWORD count) {
  uint32_t peak = l->peak;
  uint64_t squares = 0, clipped = 0;
  for (DWORD i = 0; i < count; ++i) {
    uint32_t a = static_cast<uint32_t>(Magnitude(in[i]));
    peak = a > peak ? a : peak;
    squares += static_cast<uint64_t>(a) * a;
    clipped += a >= FullScale ? 1 : 0;
  }
  l->peak = peak;
  l->squares += squares;
  l->clipped += clipped;
  l->samples += count;
}

// A channel's crossings, from frame on: the follower starts afresh where
// the last samples it followed were not the ones just before.  Its state
// is held in locals over the samples, and put back at each crossing.
static void Follow(HeardTake* t, DWORD channel, const int32_t* in, DWORD count, uint64_t frame) {
  PaceFollower* f = &t->follower[channel];
  if (f->frame != frame) {
    f->frame = frame;
    f->run = 0;
    f->last = 0;
    f->crossing = frame * 16;
  }
  int32_t dc = f->dc, peak = f->peak, last = f->last, threshold = f->amplitude / 4;
  uint64_t lastFrame = f->lastFrame;
  bool positive = f->positive;
  for (DWORD i = 0; i < count; ++i) {
    // The offset taken off over about 4,096 samples.
    int32_t v = in[i] - (dc >> 12);
    dc += v;
    int32_t magnitude = Magnitude(v);
    peak = magnitude > peak ? magnitude : peak;
    if (v != 0) {
      if ((v > 0) != (last > 0) && last != 0) {
        f->before = last;
        f->beforeFrame = lastFrame;
        f->after = v;
        f->afterFrame = frame + i;
      }
      last = v;
      lastFrame = frame + i;
    }
    if (positive ? v >= -threshold : v <= threshold) continue;
    positive = !positive;
    f->amplitude += (peak - f->amplitude) / 8;
    threshold = f->amplitude / 4;
    peak = 0;
    f->frame = frame + i + 1;
    TakeCrossing(t, channel, f);
  }
  f->dc = dc;
  f->peak = peak;
  f->last = last;
  f->lastFrame = lastFrame;
  f->positive = positive;
  f->frame = frame + count;
}

// The frames of [frame, frame + count) that the pace is followed over:
// from *from, *n of them (none when *n is 0).
static void BurstOf(uint64_t frame, DWORD count, uint64_t* from, DWORD* n) {
  constexpr uint64_t period = uint64_t{BurstFrames} * BurstEvery;
  uint32_t rest;
  uint64_t start = DivideWide(frame, static_cast<uint32_t>(period), &rest) * period;
  if (rest >= BurstFrames) start += period;
  uint64_t end = start + BurstFrames;
  *from = start > frame ? start : frame;
  *n = *from < frame + count && *from < end ? static_cast<DWORD>((end < frame + count ? end : frame + count) - *from) : 0;
}

void HeardFrames(Heard* h, const WavFormat* format, DWORD channel, const unsigned char* frames, DWORD count,
                 uint64_t frame) {
  HeardTake* t = &h->takes[h->take];
  t->channels = format->channels;
  t->searched |= 1u << channel;
  if (!t->measuring || frame + count <= t->measured) return;
  // Every channel of the frames not measured yet, the ones not searched
  // too.  The levels from the frames a multiple of LevelStride into the
  // recording (a format whose frames are LevelStride as long reads them).
  DWORD skip = frame < t->measured ? static_cast<DWORD>(t->measured - frame) : 0;
  constexpr DWORD piece = sizeof h->samples / sizeof h->samples[0];
  WavFormat sparse = *format;
  sparse.frameBytes *= LevelStride;
  DWORD first = skip + ((LevelStride - (static_cast<DWORD>(frame + skip) & (LevelStride - 1))) & (LevelStride - 1));
  for (DWORD at = first; at < count; at += piece * LevelStride) {
    DWORD n = (count - at + LevelStride - 1) / LevelStride < piece ? (count - at + LevelStride - 1) / LevelStride : piece;
    for (DWORD k = 0; k < format->channels && k < MaxChannels; ++k) {
      WavChannel(&sparse, frames + static_cast<uint64_t>(at) * format->frameBytes, n, k, h->samples);
      MeasureLevel(&t->level[k], h->samples, n);
    }
  }
  for (DWORD at = skip; at < count; at += piece) {
    DWORD n = count - at < piece ? count - at : piece;
    uint64_t from;
    DWORD followed;
    BurstOf(frame + at, n, &from, &followed);
    if (followed == 0) continue;
    DWORD offset = static_cast<DWORD>(from - frame);
    for (DWORD k = 0; k < format->channels && k < MaxChannels; ++k) {
      WavChannel(format, frames + static_cast<uint64_t>(offset) * format->frameBytes, followed, k, h->samples);
      Follow(t, k, h->samples, followed, from);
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

// A stretch begins where the level falls under an eighth of the
// leader's, from the first cell after the last strong one; it ends at the
// cell that lifts it again, and is kept once no stretch goes on with it.
void HeardTurn(Heard* h, uint32_t cell, bool faint) {
  HeardOpen* o = &h->now;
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
