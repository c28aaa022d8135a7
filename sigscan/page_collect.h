// Collecting for the page while the takes are read (the listener calls
// these only when a page is drawn; listener.h says what each is handed).
#pragma once

#include "sigscan/page.h"
#include "wavfile/wavfile.h"

void CollectStart(Page* p, char* name);
void CollectTake(Page* p, DWORD take);
void CollectFrames(Page* p, const WavFormat* format, DWORD channel, const unsigned char* frames, DWORD count,
                   uint64_t frame);
void CollectReadingBegins(Page* p, const Store* s, const Reading* r);
void CollectCell(Page* p, uint64_t start, uint32_t length, int32_t m, uint32_t softs);
void CollectReadingEnds(Page* p, const Reading* r);
