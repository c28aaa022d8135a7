// A block's section on the page: its report line under the columns'
// names, every take's margin strip with an axis of byte offsets and
// times, and the zoom (page_zoom.cpp).
#include "sigscan/page_section.h"

#include "sigscan/page_html.h"
#include "sigscan/page_zoom.h"

// Where a cell of a reading lies: from the store's marks while they
// reach it, else from the cell length.
static uint64_t CellTime(const Store* s, const Reading* r, uint32_t cell) {
  if (cell < 8 * r->bytes) return CellFrame(s, r, cell);
  return r->firstFrame + ((static_cast<uint64_t>(cell) * r->cellLength) >> 16);
}

// Whether the verdict's cell lies at the frame the report gives for it,
// as counted in reading r.
static bool Places(const Store* s, const Reading* r, uint32_t cell, uint64_t frame) {
  return cell < 8 * r->bytes && CellFrame(s, r, cell) == frame;
}

// The reading whose cells the block's verdict counts (its weakest and
// mended cells): the one of its takes that puts them where the report
// says; NoReading when none does (cells combined past a reading's end).
static DWORD JudgedReading(const Store* s, const Block* b) {
  const Verdict* v = &b->verdict;
  for (DWORD t = 0; t < MaxTakes; ++t) {
    DWORD i = b->reading[t];
    if (i == NoReading) continue;
    const Reading* r = &s->reading[i];
    bool all = Places(s, r, v->weakestCell, b->weakestFrame);
    for (uint32_t c = 0; c < v->changed && all; ++c) all = Places(s, r, v->changedCell[c], b->changedFrame[c]);
    if (all) return i;
  }
  return NoReading;
}

// The names of the report line's columns, each over its column, each
// saying on hovering what the column holds.
static void PutHeading(Writing* w, DWORD k) {
  PageOut* o = w->out;
  struct Column {
    uint32_t spaces;  // before the name, after the last one
    const char* name;
    const char* title;
  };
  // The number takes at least two digits; the other columns' names start
  // where they do in the line (the polarity's "o" over its sign).
  uint32_t digits = Digits(k + 1) < 2 ? 2 : Digits(k + 1);
  const Column columns[] = {
      {0, "no", "the block's number, in the order of the tape"},
      {digits, "time", "where its first byte after the sync starts in the recording, m:ss.mmm"},
      {6, "pol", "polarity: + as recorded, - inverted (every byte was complemented)"},
      {1, "cell", "the cell length in samples, measured from the leader"},
      {4, "addresses", "start-end address in hexadecimal; raw: no layout; -: too short for one"},
      {3, "bytes", "bytes in its block file"},
      {2, "check",
       "ok and the checksum; mended and the cells changed; weak, the doubtful cells and the risk; "
       "BAD, the stored and computed checksums and the weakest cell (time, byte offset in decimal); raw; cut"},
  };
  Put(o, "<pre class=\"heading\">");
  for (const Column& c : columns) {
    for (uint32_t i = 0; i < c.spaces; ++i) Put(o, " ");
    Put(o, "<span title=\"");
    Put(o, c.title);
    Put(o, "\">");
    Put(o, c.name);
    Put(o, "</span>");
  }
  Put(o, "</pre>");
}

// A reading's strip as one section draws it.
struct Strip {
  DWORD take, reading;
  const Reading* r;
  const PageReading* pr;
  const Block* b;
  bool judged;     // the verdict counts its cells in this reading
  uint32_t rate;
  uint64_t span;   // cells the columns hold
};

enum : uint32_t {
  StripTop = 4,
  StripHeight = 60,
  StripScale = 200,  // percent at the top
  StripAxisTop = StripTop + StripHeight,
  StripSegments = 8,  // parts of a strip that hovering names
};

// What the strip shows, in words, and the start of its drawing.
static void PutStripHead(Writing* w, const Strip* x) {
  PageOut* o = w->out;
  const PageReading* pr = x->pr;
  uint32_t columns = pr->columns, shift = pr->shift;
  uint32_t least = 255;
  for (uint32_t c = 0; c < columns; ++c) least = pr->strip[c] < least ? pr->strip[c] : least;
  Put(o, "<p class=\"strip-head\">take ");
  PutNumber(o, x->take + 1);
  if (w->count > 1 && x->reading == x->b->first) Put(o, ", whose time, polarity and cell the report gives");
  if (w->count > 1 && x->judged)
    Put(o, x->b->source == FromCombining ? ", whose cells the takes' combined cells follow" : ", whose bytes the block holds");
  Put(o, ": from ");
  PutClock(o, x->r->firstFrame, x->rate, true);
  Put(o, x->r->inverted ? ", inverted, " : ", as recorded, ");
  PutNumber(o, pr->cells);
  Put(o, " cells, ");
  PutNumber(o, uint64_t{1} << shift);
  Put(o, " a column; the least margin ");
  PutNumber(o, columns == 0 ? 0 : least);
  Put(o, " %</p>\n<svg class=\"strip\"");
  PutAttribute(o, "data-take", x->take + 1);
  PutAttribute(o, "data-columns", columns);
  PutAttribute(o, "data-cells-per-column", uint64_t{1} << shift);
  PutAttribute(o, "data-least", columns == 0 ? 0 : least);
  Put(o, " width=\"100%\" height=\"98\">");
  PutRect(o, "frame", 0, StripTop, Whole, StripHeight);
  Put(o, "/>");
}

// Columns under 50 % are tinted from top to bottom, so that a notch of a
// few cells shows however low it reaches.
static void PutNotches(PageOut* o, const PageReading* pr) {
  for (uint32_t tint = 0; tint < 2; ++tint) {
    uint32_t below = tint == 0 ? StrongPercent : 50, above = tint == 0 ? 0 : StrongPercent;
    bool any = false;
    for (uint32_t c = 0; c < pr->columns; ++c) {
      if (pr->strip[c] >= below || pr->strip[c] < above) continue;
      Put(o, any ? "M" : tint == 0 ? "<path class=\"notch m0\" d=\"M" : "<path class=\"notch m1\" d=\"M");
      any = true;
      PutNumber(o, c);
      Put(o, " 0h1v200h-1z");
    }
    if (any) Put(o, "\"/>");
  }
}

// One path per tint: runs of columns of that tint as bars, each column's
// height from the last one's.
static void PutBars(PageOut* o, const PageReading* pr) {
  static const char* const paths[] = {"<path class=\"m0\" d=\"", "<path class=\"m1\" d=\"",
                                      "<path class=\"m2\" d=\"", "<path class=\"m3\" d=\""};
  static const uint32_t floors[] = {0, StrongPercent, 50, 75, 256};
  uint32_t columns = pr->columns;
  for (uint32_t tint = 0; tint < 4; ++tint) {
    bool any = false;
    uint32_t height = 0;
    for (uint32_t c = 0; c < columns; ++c) {
      uint32_t m = pr->strip[c];
      if (m < floors[tint] || m >= floors[tint + 1]) continue;
      if (!any) Put(o, paths[tint]);
      any = true;
      bool start = c == 0 || pr->strip[c - 1] < floors[tint] || pr->strip[c - 1] >= floors[tint + 1];
      if (start) {
        Put(o, "M");
        PutNumber(o, c);
        Put(o, " 200");
        height = 0;
      }
      uint32_t next = m > StripScale ? StripScale : m;
      Put(o, next > height ? "v-" : "v");
      PutNumber(o, next > height ? next - height : height - next);
      Put(o, "h1");
      height = next;
      bool stop = c + 1 == columns || pr->strip[c + 1] < floors[tint] || pr->strip[c + 1] >= floors[tint + 1];
      if (stop) Put(o, "V200Z");
    }
    if (any) Put(o, "\"/>");
  }
}

// The scale's lines and numbers: 200 %, 100 % and the floor of a strong byte.
static void PutStripScale(PageOut* o) {
  constexpr uint32_t floorY = StripTop + StripHeight - StripHeight * StrongPercent / StripScale;
  PutLine(o, "grid", StripTop + StripHeight / 2);
  PutLine(o, "floor", floorY);
  PutText(o, "scale", Whole - 300, StripTop + 11);
  Put(o, "200 %</text>");
  PutText(o, "scale", Whole - 300, StripTop + StripHeight / 2 - 2);
  Put(o, "100 %</text>");
  PutText(o, "scale", Whole - 300, floorY - 2);
  PutNumber(o, StrongPercent);
  Put(o, " %</text>");
}

// Parts of the strip that say on hovering which bytes and times they
// hold and their least margin.
static void PutStripParts(Writing* w, const Strip* x) {
  PageOut* o = w->out;
  const PageReading* pr = x->pr;
  uint32_t columns = pr->columns, shift = pr->shift;
  uint32_t parts = columns < StripSegments ? columns : StripSegments;
  for (uint32_t part = 0; part < parts; ++part) {
    uint32_t c0 = part * columns / parts, c1 = (part + 1) * columns / parts;
    uint32_t cell0 = c0 << shift, cell1 = c1 << shift;
    if (cell1 > pr->cells) cell1 = pr->cells;
    if (cell1 <= cell0) continue;
    uint32_t m = 255;
    for (uint32_t c = c0; c < c1; ++c) m = pr->strip[c] < m ? pr->strip[c] : m;
    PutRect(o, "seg", Share(c0, columns), StripTop, Share(c1, columns) - Share(c0, columns), StripHeight);
    Put(o, "><title>take ");
    PutNumber(o, x->take + 1);
    Put(o, ", bytes ");
    PutHex(o, cell0 / 8);
    Put(o, " to ");
    PutHex(o, (cell1 - 1) / 8);
    Put(o, " (");
    PutNumber(o, cell0 / 8);
    Put(o, " to ");
    PutNumber(o, (cell1 - 1) / 8);
    Put(o, "), ");
    PutClock(o, CellTime(w->s, x->r, cell0), x->rate, true);
    Put(o, " to ");
    PutClock(o, CellTime(w->s, x->r, cell1 - 1), x->rate, true);
    Put(o, ": least margin ");
    PutNumber(o, m);
    Put(o, " %</title></rect>");
  }
}

// The cells the verdict names, in the reading it counts them in.
static void PutPins(PageOut* o, const Strip* x) {
  const Block* b = x->b;
  const Verdict* v = &b->verdict;
  if (!x->judged || x->span == 0) return;
  bool bad = v->word == WordBad && v->weakestCell < x->pr->cells;
  for (uint32_t c = 0; c < v->changed + (bad ? 1 : 0); ++c) {
    uint32_t cell = c < v->changed ? v->changedCell[c] : v->weakestCell;
    if (cell >= x->span) continue;
    PutRect(o, c < v->changed ? "pin mended" : "pin", Share(cell, x->span), 0, 0, StripTop + StripHeight + 2);
    Put(o, " style=\"width:3px\"><title>");
    Put(o, c < v->changed ? "changed by mending: " : "the least sure cell: ");
    PutCell(o, cell);
    Put(o, ", at ");
    PutClock(o, c < v->changed ? b->changedFrame[c] : b->weakestFrame, x->rate, true);
    Put(o, "</title></rect>");
  }
}

// Byte offsets a power of two apart, at most six ticks, and their times.
static void PutStripAxis(Writing* w, const Strip* x) {
  PageOut* o = w->out;
  uint32_t bytes = (x->pr->cells + 7) / 8, step = 1;
  while (uint64_t{step} * 5 < bytes) step *= 2;
  for (uint32_t at = 0; at < bytes && x->span != 0; at += step) {
    uint32_t tick = Share(uint64_t{at} * 8, x->span);
    PutTick(o, tick, StripAxisTop, 5);
    if (tick > Whole - 6000) break;
    const char* cls = at == 0 ? "tick first" : "tick";
    PutText(o, cls, tick, StripAxisTop + 16);
    PutHex(o, at);
    Put(o, "</text>");
    PutText(o, cls, tick, StripAxisTop + 30);
    PutClock(o, CellTime(w->s, x->r, at * 8), x->rate, true);
    Put(o, "</text>");
  }
}

// The strip of reading i: every cell's margin (the least in each column),
// tinted as the zoom's cells are, a scale, its parts named on hovering,
// the verdict's cells where the verdict counts them in this reading, and
// an axis of byte offsets and times.
static void PutStrip(Writing* w, DWORD k, DWORD take, DWORD i, bool judged) {
  PageOut* o = w->out;
  Strip x{take, i, &w->s->reading[i], &w->p->reading[i], &w->blocks->block[k], judged, RateOf(w, take), 0};
  x.span = static_cast<uint64_t>(x.pr->columns) << x.pr->shift;
  PutStripHead(w, &x);
  if (x.pr->columns != 0) {
    PutStretched(o, StripTop, StripHeight, x.pr->columns, StripScale);
    PutNotches(o, x.pr);
    PutBars(o, x.pr);
    Put(o, "</svg>");
  }
  PutStripScale(o);
  PutStripParts(w, &x);
  PutPins(o, &x);
  PutStripAxis(w, &x);
  Put(o, "</svg>\n");
}

void PutSection(Writing* w, DWORD k) {
  PageOut* o = w->out;
  const Block* b = &w->blocks->block[k];
  const Reading* first = &w->s->reading[b->first];
  DWORD word = b->verdict.word;
  Put(o, "<section class=\"block\"");
  PutAttribute(o, "data-block", k + 1);
  Put(o, " data-check=\"");
  Put(o, Words[word].css);
  Put(o, "\" id=\"block-");
  PutNumber(o, k + 1);
  Put(o, "\"><h2>block ");
  PutNumber(o, k + 1);
  Put(o, ": ");
  Put(o, Words[word].title);
  Put(o, ", at ");
  PutClock(o, first->firstFrame, RateOf(w, first->take), true);
  Put(o, "</h2>");
  PutHeading(w, k);
  BlockLine(w->report, w->blocks, k, w->s, w->takes, w->count);
  const char* end = w->report->end;
  while (end > w->report->line && (end[-1] == '\n' || end[-1] == '\r')) --end;
  Put(o, "\n<pre class=\"line\">");
  PutEscaped(o, w->report->line, end);
  Put(o, "</pre>\n");
  DWORD judged = JudgedReading(w->s, b);
  for (DWORD t = 0; t < w->count && t < MaxTakes; ++t)
    if (b->reading[t] != NoReading) PutStrip(w, k, t, b->reading[t], b->reading[t] == judged);
  const PageReading* pr = &w->p->reading[b->first];
  if (!w->layout->zoomed[k]) {
    Put(o, "<p class=\"note\">no zoom: the page holds ");
    PutNumber(o, PageZooms);
    Put(o, ", ");
    Put(o, DamagedFirst);
    Put(o, "</p>\n");
  } else {
    PutZoom(w, k, b->first, &pr->zoom, b->first == judged);
    if (word == WordCut && pr->endZoom != 0) PutZoom(w, k, b->first, &w->p->ends[pr->endZoom - 1], b->first == judged);
  }
  Put(o, "</section>\n");
}
