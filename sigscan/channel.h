// Reading one channel of a recording: its running sums, the hunters that
// look for a leader in them, the lock onto a leader and the watch for the
// sync byte, and the cell reader with its timing loop, which the block
// stage drives once the sync is found.
#pragma once

#include "sigscan/hunt.h"
#include "sigscan/units.h"

enum : DWORD {
  PieceFrames = 4096,  // frames added at a time
};

// Watches one reading of the bits for a run of leader bits (zeros after
// the reading's complement) ended by the sync byte.  A lone one in the
// run, far from any other, is a cell that noise turned: the run goes on.
struct SyncWatch {
  uint32_t run;
  uint32_t sinceOne;  // bits since the last one
  uint32_t shift;
  uint32_t count;
  uint32_t runBefore[8];
};

// The four quarter integrals of a cell.
struct Quarters {
  int32_t q1, q2, q3, q4;
};

// Four sync watches over one stream of cells: the cells as read and read
// half a cell off, each in both polarities.  Read half a cell off, the
// sync byte has cells without a change of sign in the middle, which noise
// or a low-pass can read either way; the true alignment is the one with
// the stronger cells over the last eight.
struct SyncSight {
  SyncWatch watches[4];   // aligned, aligned inverted, shifted, shifted inverted
  int32_t previousHalf;   // second half of the last cell, for the shifted alignment
  int32_t recent[2][8];   // |m| of the last eight cells of each alignment
  int32_t recentSum[2];
};

// Starts the watches afresh, as if `seen` leader bits had gone before.
void SightStart(SyncSight* w, uint32_t seen);

// Feeds the next cell to the watches: the watch that has just seen a
// sync byte after enough leader bits in the stronger alignment, + 1, or 0.
// *shifted is the cell's m read half a cell early.
DWORD SightCell(SyncSight* w, const Quarters& q, int32_t* shifted);

// Where the cells are: start of the next cell and cell length (both in
// 1/65536 sample), and what the leader said about them.
struct CellReader {
  uint64_t cellStart;
  uint32_t cellLength;
  uint32_t lockedLength;  // the leader's cell length as locked
  int32_t reference;      // the leader's typical |m|
  int32_t shiftedReference;  // the same, read half a cell off
  int32_t noise;          // typical unevenness of the leader's halves
  uint32_t sinceLeader;   // cells since some watch last saw a leader run
  SyncSight sight;
  DWORD synced;           // the watch that saw the sync, + 1
  uint64_t leaderFrame;   // where the leader's steady run began
  DWORD hunter;           // the hunter whose lock started the leader
};

enum ChannelPhase : DWORD { Hunting, Leader, Data };

struct Channel {
  uint32_t sum;  // running sum of the samples; differences are exact mod 2^32
  DWORD phase;
  HuntState hunt;
  CellReader cells;
  uint32_t ring[RingSize];
};

// A channel with no sums yet, hunting from its first sums that the widest
// hunter can use.
void ChannelStart(Channel* c, const HuntRange* range);

// Adds count samples that start at frame to the running sums.
void AddSamples(Channel* c, const int32_t* x, DWORD count, uint64_t frame);

// The same for 16-bit samples straight from a recording's frames: p is
// the first frame's sample of the channel, stride the bytes from one
// frame to the next.  Most recordings are of such samples, and most of
// the time of a run is spent adding them.
void AddSamples16(Channel* c, const unsigned char* p, DWORD stride, DWORD count, uint64_t frame);

// Forgets any run the channel's hunters were following: it hunts again.
void ForgetRuns(Channel* c);

// The channel hunts afresh from frame: every frame before it is left alone.
void HuntAgainFrom(Channel* c, uint64_t frame);

// Hunts over the running sums added so far, through frame newest (the
// last of the recording when last is set); a lock onto a leader starts
// the cell reader on it, and the channel reads the leader.
void Hunt(Channel* c, uint64_t newest, const HuntRange* range, bool last);

// Reads leader cells until a sync, the loss of the leader or the end of
// the sums added so far (frames of them); the sync leaves cells.synced set
// and the reader at the first cell after the sync byte.
void ReadLeader(Channel* c, uint64_t frames);

// Whether the running sums reach past the next cell.
bool CellReady(const Channel* c, uint64_t frames);

// The quarters of the next cell, and the move to the cell after it.
Quarters ReadCell(const Channel* c);
void FollowTiming(CellReader* r, const Quarters& q, int32_t m);

