// Reading one channel of a recording: its running sums, the hunters that
// look for a leader in them, the lock onto a leader and the watch for the
// sync byte, and the cell reader with its timing loop, which the block
// stage drives once the sync is found.
#pragma once

#include "sigscan/limits.h"

enum : DWORD {
  RingSize = 16384,  // running sums kept per channel, in samples
  RingMask = RingSize - 1,
  PieceFrames = 4096,  // frames added at a time
  Hunters = 9,         // smoothing widths 1, 2, 4 ... 256 samples
};

// The widths of hunter worth running for a recording: those whose half
// cells reach up to half a cell at the slowest bit rate found.
struct HuntRange {
  uint32_t longestHalf;  // in 1/16 sample
  uint32_t hunters;
};

HuntRange HuntRangeFor(DWORD rate);

// One hunter: the sign of d(n) = S(n) - 2 S(n - w) + S(n - 2w), the older
// w samples' sum taken from the newer one's, with hysteresis; its zero
// crossings fall midway between the signal's edges.  Positions of
// crossings are in half samples.
struct Hunter {
  int32_t amplitude;  // smoothed peak of |d| between crossings
  int32_t peak;
  bool positive;
  bool rawPositive;      // the sign of the last d that was not zero
  uint64_t lastSigned;   // where that was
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

// Watches one reading of the bits for a run of leader bits (zeros after
// the reading's complement) ended by the sync byte.
struct SyncWatch {
  uint32_t run;
  uint32_t shift;
  uint32_t count;
  uint32_t runBefore[8];
};

// The four quarter integrals of a cell.
struct Quarters {
  int32_t q1, q2, q3, q4;
};

// Where the cells are: start of the next cell and cell length (both in
// 1/65536 sample), and what the leader said about them.
struct CellReader {
  uint64_t cellStart;
  uint32_t cellLength;
  uint32_t lockedLength;  // the leader's cell length as locked
  int32_t reference;      // the leader's typical |m|
  int32_t noise;          // typical unevenness of the leader's halves
  int32_t level;          // recent |m|
  int64_t wander;         // recent (|m| - level)^2: how far |m| strays, the noise in it
  int32_t previousHalf;   // second half of the last cell, for the shifted alignment
  uint32_t sinceLeader;   // cells since some watch last saw a leader run
  SyncWatch watches[4];   // aligned, aligned inverted, shifted, shifted inverted
  int32_t recent[2][8];   // |m| of the last eight cells of each alignment
  int32_t recentSum[2];
  DWORD synced;           // the watch that saw the sync, + 1
  uint64_t leaderFrame;   // where the leader's steady run began
};

enum ChannelPhase : DWORD { Hunting, Leader, Data };

struct Channel {
  uint32_t sum;  // running sum of the samples; differences are exact mod 2^32
  DWORD phase;
  uint64_t quietUntil;  // hunters wait for fresh sums after a block
  Hunter hunters[Hunters];
  CellReader cells;
  uint32_t ring[RingSize];
};

// A channel with no sums yet and its hunters waiting.
void ChannelStart(Channel* c);

// Forgets any run the hunters were following; the channel hunts again.
void ResetHunters(Channel* c);

// Adds count samples that start at frame to the running sums, hunting on
// each new sum while the channel hunts and hunt is set.
void AddSamples(Channel* c, const int32_t* x, DWORD count, uint64_t frame, const HuntRange* range, bool hunt);

// Hunts over sums already added, from frame from through frame to.
void HuntOver(Channel* c, uint64_t from, uint64_t to, const HuntRange* range);

// Reads leader cells until a sync, the loss of the leader or the end of
// the sums added so far (frames of them); the sync leaves cells.synced set
// and the reader at the first cell after the sync byte.
void ReadLeader(Channel* c, uint64_t frames);

// Whether the running sums reach past the next cell.
bool CellReady(const Channel* c, uint64_t frames);

// The quarters of the next cell, and the move to the cell after it.
Quarters ReadCell(const Channel* c);
void FollowTiming(CellReader* r, const Quarters& q, int32_t m);

inline int32_t Magnitude(int32_t v) { return v < 0 ? -v : v; }
