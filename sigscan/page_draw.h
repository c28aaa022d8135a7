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

inline uint32_t RateOf(const Writing* w, DWORD take) {
  uint32_t rate = w->takes[take].rate;
  return rate == 0 ? 1 : rate;
}
