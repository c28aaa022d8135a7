// What the decoder hands over while it reads a take to whoever listens:
// what the report needs of it (heard.cpp: the takes' levels, the
// stretches where a reading's signal fell away) and, with -p, the page's
// collection (page_collect.cpp), which keeps what the page draws.  The
// decoder holds a pointer to the listener, null when nobody listens, and
// every call then does nothing; a listener only takes what it is handed,
// so that the decoding goes the same way with or without it.
#pragma once

#include "sigscan/store.h"
#include "wavfile/wavfile.h"

struct Page;  // the listener's record, page.h

// The run's first call: forgets the last run's; the page goes to name,
// or nowhere when name is null.
void PageStart(Page* p, char* name);

// Take number take (from 0) is about to be read from its start.
void HearTake(Page* p, DWORD take);

// count frames of the recording, in its format, from frame on, as they
// are added to channel `channel`'s sums.
void HearFrames(Page* p, const WavFormat* format, DWORD channel, const unsigned char* frames, DWORD count,
                uint64_t frame);

// A reading has begun in the store: its channel, polarity and leader
// level are set.
void HearReadingBegins(Page* p, const Store* s, const Reading* r);

// One data cell of that reading as decided: start and length in 1/65536
// sample and the matched filter's output (first half minus second half);
// the store holds the soft values of the reading's first `softs` cells.
void HearCell(Page* p, uint64_t start, uint32_t length, int32_t m, uint32_t softs);

// The reading has ended (r->end says how, r->bytes what it keeps); the
// store holds the soft values of its bytes' cells if r->soft.
void HearReadingEnds(Page* p, const Reading* r);
