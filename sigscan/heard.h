// What the run heard while it read the takes, kept for the report
// whether a page is drawn or not (the listener, listener.h, keeps it):
// how loud every channel of a take was and the steadiest pace of its
// zero crossings, for as long as no block has been read (enough to tell
// why none was found), and the stretches of each reading where the
// signal fell away.
#pragma once

#include "sigscan/limits.h"

enum : uint32_t {
  MostLost = 4,          // stretches of lost signal a reading keeps; more are counted
  LostCells = 16,        // a stretch is this long at least: a weak cell or two is none
  LostGap = 8,           // strong cells between two stretches that make them one
  SteadyCrossings = 96,  // zero crossings at one pace in a row: a tone, as steady as a leader
  FullScale = 32000,     // of the 16-bit range: a sample this loud is at the top of it
};

// A channel's level over a take, from the frames measured: its peak,
// the sum of squares and samples counted, and the samples at full scale.
struct ChannelLevel {
  uint32_t peak;
  uint64_t squares, samples;
  uint64_t clipped;
};

// Following one channel's zero crossings for a steady pace: crossings
// are taken with hysteresis (a quarter of the recent peak) at the place
// where the sign last changed, in 1/16 sample.
struct PaceFollower {
  int32_t dc;          // the running mean, in 1/256
  int32_t amplitude;   // recent peak between crossings
  int32_t peak;
  int32_t last;        // the last sample that was not zero, offset removed
  uint64_t lastFrame;  // and where it was
  bool positive;       // the sign the hysteresis holds
  uint64_t frame;      // of the next sample
  int32_t before, after;  // the samples either side of the last change of sign
  uint64_t beforeFrame, afterFrame;
  uint64_t crossing;   // the last crossing taken, in 1/16 sample
  uint32_t pace, run;  // the run of crossings at one pace, in 1/256 sample
};

// The longest steady run heard in a take.
struct SteadyRun {
  uint32_t crossings;  // 0: none
  uint32_t pace;       // half a period, in 1/256 sample
  uint64_t frame;      // where it ended
  DWORD channel;
};

struct HeardTake {
  DWORD channels;      // of the recording
  uint32_t searched;   // bit k: channel k was searched
  bool measuring;      // its frames are being measured
  uint64_t measured;   // frames measured
  ChannelLevel level[MaxChannels];
  PaceFollower follower[MaxChannels];
  SteadyRun steadiest;
};

// Cells [from, to) of a reading where its signal fell far below the
// block's own level.
struct LostStretch {
  uint32_t from, to;
};

struct HeardReading {
  uint32_t stretches;  // found; the first MostLost are kept
  LostStretch lost[MostLost];
};

// The reading being heard: its level, and the stretch it may be in.
struct HeardOpen {
  int32_t reference;  // the leader's typical |m|
  int32_t level;      // recent |m|, followed as the reader follows it
  uint32_t cells;
  uint32_t strongSince;  // the first cell after the last strong one
  bool faint;            // in a stretch
  LostStretch pending;   // the last stretch, not yet kept: it may go on
  bool havePending;
};

struct Heard {
  bool readingSeen;  // a reading has begun: the takes' levels are no longer measured
  DWORD take, open;  // the take being read; the reading being heard, index + 1, 0 for none
  HeardOpen now;
  HeardTake takes[MaxTakes];
  HeardReading reading[MaxReadings];
  int32_t samples[4096];  // one channel of the frames being measured
};

// What the report says of a take in which no block was found, worked out
// from what was heard.
enum HeardCause : DWORD {
  CauseNone,        // nothing to say: not measured, or nothing found wrong
  CauseSilent,      // the channels searched are nearly silent
  CauseOtherChannel,// they are, but a channel not searched carries a signal
  CauseClipped,     // a share of the samples sits at full scale
  CauseTooFast,     // a steady tone whose cells would be under ShortestCell samples
  CauseTooSlow,     // a steady tone slower than the slowest leader hunted
  CauseOtherSignal, // a steady tone in the range hunted, yet no block
  CauseNoLeader,    // a signal, but nothing steady in it
};

enum : uint32_t {
  ShortestCell = 3,  // samples: the shortest cell the reader follows
  SilentPeak = 328,  // a channel that peaks under 1 % of full scale is silent
};

struct WavFormat;

// The run begins: nothing heard yet.
void HeardStart(Heard* h);

// Take number take begins.
void HeardTakeBegins(Heard* h, DWORD take);

// Frames of the take as the reader adds them to channel `channel`: until
// a reading begins, every channel's level and pace is measured.
void HeardFrames(Heard* h, const WavFormat* format, DWORD channel, const unsigned char* frames, DWORD count,
                 uint64_t frame);

// Reading number index begins, its leader's typical |m| reference; each
// of its cells' m; its end, keeping its first keptCells cells.
void HeardReadingBegins(Heard* h, DWORD index, int32_t reference);
void HeardReadingEnds(Heard* h, uint32_t keptCells);

// Where a stretch of lost signal begins or ends, or the last one is kept.
void HeardTurn(Heard* h, uint32_t cell, bool faint);

// A cell of the reading: its level is followed as the block reader
// follows it, a quarter of the way to each cell's |m|; the signal is lost
// where that falls under an eighth of the leader's.  A strong cell is a
// quarter of the leader's or more.  Inline: it runs for every cell.
inline void HeardCell(Heard* h, int32_t m) {
  if (h->open == 0) return;
  HeardOpen* o = &h->now;
  uint32_t cell = o->cells++;
  int32_t magnitude = m < 0 ? -m : m;
  o->level += (magnitude - o->level) / 4;
  bool faint = 8 * static_cast<int64_t>(o->level) < o->reference;
  if (faint != o->faint || (o->havePending && cell > o->pending.to + LostGap)) HeardTurn(h, cell, faint);
  if (4 * static_cast<int64_t>(magnitude) >= o->reference) o->strongSince = cell + 1;
}

// The frequency of a steady run's tone, to the nearest hertz: a
// leader's bits a second.
uint32_t ToneHertz(const SteadyRun* s, DWORD rate);

// Why take t found no block, from the levels and the pace heard: the
// cause, and in *channel the channel it concerns (the loudest one).
HeardCause CauseOf(const Heard* h, DWORD t, DWORD rate, DWORD* channel);
