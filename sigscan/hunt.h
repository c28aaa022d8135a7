// Hunting for a leader on one channel: hunters of several smoothing widths
// watch the zero crossings of a smoothed copy of the signal for a steady
// pace, and a gate per narrow width lets its hunter run only where the
// signal alternates at that width's pace.  The hunters read the
// channel's ring of running sums and keep their own state; a lock is
// handed back to the channel, which reads the leader.
#pragma once

#include "frame/frame.h"
#include "sigscan/ring.h"

enum : DWORD {
  Hunters = 11,      // smoothing widths 1, 2, 4 ... 1,024 samples
  GatedHunters = 5,  // widths 1 to 16 run only where their gate is open
  HuntWindow = 4096, // frames a gate judges at once, counted from the recording's start
};

// The widths of hunter worth running for a recording: those whose half
// cells reach up to half a cell at the slowest bit rate found.
struct HuntRange {
  uint32_t longestHalf;  // in 1/16 sample
  uint32_t hunters;
};

HuntRange HuntRangeFor(DWORD rate);

// Frames the widest of so many hunters reaches back over: d of width w
// looks 2w frames back.
constexpr uint32_t WidestSpan(uint32_t hunters) { return 2 * (1u << (hunters - 1)); }

// One hunter: the sign of d(n) = S(n) - 2 S(n - w) + S(n - 2w), the older
// w samples' sum taken from the newer one's, with hysteresis; its zero
// crossings fall midway between the signal's edges.  A hunter of width w
// looks at every w/8th frame (every frame below width 8): its half cells
// are 1.2 widths and more, so a crossing placed between two looks is off
// by a small share of one.  Positions of crossings are in 1/16 sample.
struct Hunter {
  int32_t amplitude;  // smoothed peak of |d| between crossings
  int32_t peak;
  int32_t lastValue;     // the last d that was not zero
  bool positive;
  bool rawPositive;      // its sign
  uint64_t next;         // the next frame it looks at; 0: it starts afresh
  uint64_t lastSigned;   // where lastValue was
  uint64_t rawCrossing;  // where d last changed sign at all
  uint64_t crossing;     // the last crossing taken
  // The run of crossings at a steady pace: where the next is expected and
  // the pace, in 1/16 sample, and where the run began.
  uint64_t expected;
  uint32_t pace;
  uint64_t runStart;
  uint32_t halves;  // half cells since runStart
  uint32_t taken;   // crossings that came on time
  uint32_t missed;  // crossings too early or missing, in the whole run
  uint32_t late;    // on-time crossings missing in a row
};

// Where a channel's hunt stands.
struct HuntState {
  uint64_t quietUntil;    // hunters look at no frame before this (its sums are stale or missing)
  uint64_t hunted;        // every frame below this has been hunted over (but see DropLock)
  uint64_t ungatedUntil;  // below this every width hunts, gate or no gate
  uint64_t spanStart;     // the earliest frame a hunter began at in the last stretch hunted
  bool gateOpen[GatedHunters];  // the verdict on the last window
  Hunter hunters[Hunters];
};

// A hunter's lock onto a leader: which hunter (of width 2^hunter) and
// the steady run it followed, in 1/16 sample.
struct Lock {
  DWORD hunter;
  uint32_t width;
  uint64_t crossing;  // the run's last crossing
  uint64_t runStart;  // where the run began
  uint32_t halves;    // half cells from runStart to crossing
};

// Forgets any run the hunters were following.
void ResetHunters(HuntState* s);

// The leader that hunter k locked onto came to nothing by frame `lost`:
// that hunter starts afresh there, and the hunt goes on with the others'
// runs kept.
void DropLock(HuntState* s, uint32_t k, uint64_t lost);

// The hunt starts afresh at frame: every frame before it is left alone.
void HuntFrom(HuntState* s, uint64_t frame);

// Hunts over the running sums in ring added so far, through frame newest
// (the last of the recording when last is set), until a hunter locks
// onto a leader: true then, with the lock in *lock.
bool HuntTo(HuntState* s, const uint32_t* ring, uint64_t newest, const HuntRange* range, bool last, Lock* lock);
