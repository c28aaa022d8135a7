// The listener: what the decoder hands over goes to what the report
// keeps (heard.cpp) and, when a page is drawn, to the page's collection
// (page_collect.cpp).
#include "sigscan/listener.h"

#include "sigscan/page.h"
#include "sigscan/page_collect.h"

// Unlike the calls below, this one has no null check, so p must point to a record. CollectStart
// runs even when name is null.
void PageStart(Page* p, char* name) {
  HeardStart(&p->heard);
  CollectStart(p, name);
}

void HearTake(Page* p, DWORD take) {
  // With MaxTakes at 8, takes 0 to 7 pass and take 8 is dropped from report and page alike.
  if (p == nullptr || take >= MaxTakes) return;
  HeardTakeBegins(&p->heard, take);
  if (p->name != nullptr) CollectTake(p, take);
}

void HearFrames(Page* p, const WavFormat* format, DWORD channel, const unsigned char* frames, DWORD count,
                uint64_t frame) {
  if (p == nullptr || channel >= MaxChannels) return;
  HeardFrames(&p->heard, format, channel, frames, count, frame);
  if (p->name != nullptr) CollectFrames(p, format, channel, frames, count, frame);
}

void HearReadingBegins(Page* p, const Store* s, const Reading* r) {
  if (p == nullptr) return;
  // The subtraction yields the reading's index, so r must point into s->reading itself, not at a
  // copy: &s->reading[3] gives 3.
  DWORD index = static_cast<DWORD>(r - s->reading);
  HeardReadingBegins(&p->heard, index, r->level);
  if (p->name != nullptr) CollectReadingBegins(p, s, r);
}

void HearCell(Page* p, uint64_t start, uint32_t length, int32_t m, uint32_t softs) {
  if (p == nullptr) return;
  // The report gets only the filter output; the cell's place and soft count go to the page alone.
  HeardCell(&p->heard, m);
  if (p->name != nullptr) CollectCell(p, start, length, m, softs);
}

void HearReadingEnds(Page* p, const Reading* r) {
  if (p == nullptr) return;
  // Kept bytes are turned into cells, eight each: 19 bytes give 152.
  HeardReadingEnds(&p->heard, 8 * r->bytes);
  if (p->name != nullptr) CollectReadingEnds(p, r);
}
