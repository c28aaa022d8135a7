// What one writing of the page works from: the page's record and the
// run's kept records, the store and the final list of blocks.  The
// drawings (page_overview.cpp, page_section.cpp, page_zoom.cpp) and the
// page itself (page_write.cpp) take it.
#pragma once

#include "sigscan/gather.h"
#include "sigscan/page.h"
#include "sigscan/report.h"

struct Writing {
  Page* p;
  PageOut* out;
  PageLayout* layout;
  const Told* told;  // what the report is made from
  const Blocks* blocks;
  const Store* s;
  const TakeRecord* takes;
  DWORD count;
  Report* report;
};

// Where zooms or room run short, the blocks that get them first, as
// the page says so.
inline constexpr char DamagedFirst[] = "BAD, cut, weak and mended blocks first";

inline DWORD WordOfBlock(const Writing* w, DWORD k) { return w->blocks->block[k].verdict.word; }

// The reading whose zoom a block's section shows: the one its verdict
// counts its cells in, else the one whose time the report gives.
inline DWORD ShownReading(const Writing* w, const Block* b) {
  DWORD judged = JudgedReading(w->s, b);
  return judged != NoReading ? judged : b->first;
}

// The page folds the sections of whole blocks of the least urgent words
// (ok, raw): their line and strips show, their zoom opens on a click.
inline bool Folded(const Block* b) {
  return b->verdict.whole && Words[b->verdict.word].urgency > Words[WordMended].urgency;
}

inline uint32_t RateOf(const Writing* w, DWORD take) {
  uint32_t rate = w->takes[take].rate;
  return rate == 0 ? 1 : rate;
}
