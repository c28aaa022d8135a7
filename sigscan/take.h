// Reading one recording of a tape side (a take) from start to end: its
// samples into every channel searched, a leader and sync on any of them,
// then the block on the channel that carries it, then the hunt again.
// The run reads its takes one after another through one reader, which
// comes back to it whenever a reading ends.  Each take's recording is
// opened once: its header is checked before any take is read, and its
// samples are read later from the same open reader, so that standard
// input, which can be read only once, is a take like any file.
#pragma once

#include "sigscan/channel.h"
#include "sigscan/reading.h"
#include "sigscan/store.h"
#include "wavfile/wavfile.h"

struct Page;  // the listener, listener.h

// The machinery that reads a take, used for one take at a time.
struct TakeReader {
  // For every take of the run.
  DWORD only;         // 1 or 2 to read that channel alone, 0 for all
  Page* listener;     // hears what is read; null when nobody listens
  WavReader recordings[MaxTakes];  // each take's, open from its check to the end of its reading
  // The take being read.
  TakeRecord* record;
  DWORD number;       // from 0, in the order given
  WavReader* wav;     // its recording
  DWORD first, last;  // channels searched
  uint64_t frame;     // frames so far: every channel's running sums reach here
  HuntRange range;
  BlockReader reader;
  Channel channels[MaxChannels];
  int32_t samples[PieceFrames];
  // Where it stands between calls.
  DWORD stage;
  const unsigned char* frames;  // read from the recording and not yet added, from at on
  DWORD count, at;
  bool lastFrames;    // the recording has ended: its last frames are hunted over too
  Channel* ended;     // the channel whose reading has ended, until the reader goes on behind it
};

// Sets the reader up for a run's takes.
void ReaderStart(TakeReader* t, DWORD only, Page* listener);

// Opens take number `number`'s recording (standard input for "-") and
// reads its header, leaving it open for its reading: nullptr, or the
// complaint, the recording closed again.  The record starts afresh with
// the rate.
const char* OpenTake(TakeReader* t, TakeRecord* k, DWORD number);

// Closes the recordings of the first `count` takes that are still open:
// a run that ends before it reads them leaves none open.
void CloseTakes(TakeReader* t, DWORD count);

// Starts reading take number `number`, opened before, into the store.
void BeginTake(TakeReader* t, TakeRecord* k, DWORD number, Store* s);

// Reads on until a reading ends, and returns it: the run judges it alone
// before it calls again, so that a reading sure alone gives its soft
// values back at once.  Null when the take has been read: its recording
// is closed and its record complete (a read that failed ends it early).
Reading* ReadTakeOn(TakeReader* t, Store* s);
