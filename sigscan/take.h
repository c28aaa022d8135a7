// Reading one recording of a tape side (a take) from start to end: its
// samples into every channel searched, a leader and sync on any of them,
// then the block on the channel that carries it, then the hunt again.
#pragma once

#include "sigscan/judge.h"
#include "sigscan/channel.h"
#include "sigscan/reading.h"
#include "sigscan/store.h"
#include "wavfile/wavfile.h"

struct Page;

struct Take {
  char* name;
  DWORD number;       // from 0, in the order given
  DWORD takes;        // in the run
  DWORD only;         // 1 or 2 to read that channel alone, 0 for all
  WavReader wav;
  DWORD first, last;  // channels searched
  uint64_t frame;     // frames so far: every channel's running sums reach here
  HuntRange range;
  DWORD firstReading, readings;  // its readings in the store
  bool storeFull;     // reading stopped because the store filled
  uint64_t fullFrame; // where it stopped
  Judging* settle;    // where a reading that ends is judged alone
  Page* page;         // what it hands over for the page; null when none is drawn
  BlockReader reader;
  Channel channels[MaxChannels];
  int32_t samples[PieceFrames];
};

// Opens the take's recording and reads its header: nullptr, or the
// complaint (the file stays closed either way).
const char* CheckTake(Take* t);

// Reads the whole take into the store; the take's file is open only while
// it is read.  False when a read failed: what came before it is kept.
bool ReadTake(Take* t, Store* s);
