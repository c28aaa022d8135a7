// What the readers hand over for the page while a take is read.  Every
// call takes the run's page record, or null when no page is drawn, and
// then does nothing.
#pragma once

#include "sigscan/limits.h"

struct Page;
struct Reading;
struct Store;

// A run's first call: forgets the last run's page; the page goes to
// name, or nowhere when name is null.
void PageStart(Page* p, char* name);

// Take number take (from 0) is about to be read from its start.
void PageTakeBegins(Page* p, DWORD take);

// A piece of one channel's samples (16-bit range) that starts at frame.
void PageSamples(Page* p, DWORD channel, const int32_t* samples, DWORD count, uint64_t frame);

// A reading has begun in the store: its channel, polarity and leader
// level are set.
void PageReadingBegins(Page* p, const Store* s, const Reading* r);

// One data cell of that reading as decided: start and length in 1/65536
// sample and the matched filter's output (first half minus second half).
void PageCell(Page* p, uint64_t start, uint32_t length, int32_t m);

// The reading has ended (r->end says how).
void PageReadingEnds(Page* p, const Reading* r);
