// A block's section on the page: its report line under the columns'
// names, every take's margin strip with an axis of byte offsets and
// times, and the zoom (page_zoom.cpp).
#include "sigscan/page_section.h"

#include "sigscan/page_html.h"
#include "sigscan/page_style.h"
#include "sigscan/page_zoom.h"

// Where a cell of a reading lies: from the store's marks while they
// reach it, else from the cell length.
static uint64_t CellTime(const Store* s, const Reading* r, uint32_t cell) {
  if (cell < 8 * r->bytes) return CellFrame(s, r, cell);
  return r->firstFrame + ((static_cast<uint64_t>(cell) * r->cellLength) >> 16);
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
       "ok and the checksum; mended and the cells changed; weak, the doubtful cells and the risk that the file is "
       "wrong; BAD, the stored and computed checksums, the weakest cell (time, byte offset in decimal) and where "
       "the signal was lost; raw; cut"},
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
  if (!pr->weighed) {
    Put(o, " %; its cells' chances are not weighed (a raw block read from one take)");
  } else {
    Put(o, " %; ");
    PutNumber(o, pr->doubtful);
    Put(o, pr->doubtful == 1 ? " cell" : " cells");
    Put(o, " with a chance above 1 in a million of being the other bit");
  }
  Put(o, "</p>\n<svg class=\"strip\"");
  PutAttribute(o, "data-take", x->take + 1);
  PutAttribute(o, "data-columns", columns);
  PutAttribute(o, "data-cells", pr->cells);
  PutAttribute(o, "data-cells-per-column", uint64_t{1} << shift);
  PutAttribute(o, "data-least", columns == 0 ? 0 : least);
  PutAttribute(o, "data-doubtful", pr->weighed ? pr->doubtful : 0);
  Put(o, " width=\"100%\" height=\"98\">");
  PutRect(o, "frame", 0, StripTop, Whole, StripHeight);
  Put(o, "/>");
}

// Columns that hold a doubtful cell are tinted from top to bottom by the
// greatest chance among their cells, so that a notch of a few cells shows
// however low it reaches.
static void PutChances(PageOut* o, const PageReading* pr) {
  for (uint32_t tint = 1; tint <= 3; ++tint) {
    bool any = false;
    for (uint32_t c = 0; c < pr->columns; ++c) {
      if (ChanceTint(pr->sure[c]) != tint) continue;
      if (!any) {
        Put(o, "<path class=\"");
        Put(o, ChanceClass(pr->sure[c]));
        Put(o, "\" d=\"");
      }
      any = true;
      Put(o, "M");
      PutNumber(o, c);
      Put(o, " 0h1v200h-1z");
    }
    if (any) Put(o, "\"/>");
  }
}

// One path: runs of columns as bars, each column's height from the last
// one's.
static void PutBars(PageOut* o, const PageReading* pr) {
  uint32_t height = 0;
  Put(o, "<path class=\"bar\" d=\"M0 200");
  for (uint32_t c = 0; c < pr->columns; ++c) {
    uint32_t next = pr->strip[c] > StripScale ? uint32_t{StripScale} : pr->strip[c];
    Put(o, next > height ? "v-" : "v");
    PutNumber(o, next > height ? next - height : height - next);
    Put(o, "h1");
    height = next;
  }
  Put(o, "V200Z\"/>");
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
    PutRect(o, c < v->changed ? "pin changed" : "pin", Share(cell, x->span), 0, 0, StripTop + StripHeight + 2);
    Put(o, " style=\"width:3px\"><title>");
    Put(o, c < v->changed ? "changed by mending: " : "the weakest cell the report names: ");
    PutCell(o, cell);
    Put(o, ", at ");
    PutClock(o, c < v->changed ? b->changedFrame[c] : b->weakestFrame, x->rate, true);
    Put(o, "</title></rect>");
  }
}

// "from byte 23 to byte 40, 0:02.151 to 0:02.251"
static void PutStretchWords(Writing* w, const Strip* x, const LostStretch* s) {
  PageOut* o = w->out;
  Put(o, "from byte ");
  PutNumber(o, s->from / 8);
  Put(o, " to byte ");
  PutNumber(o, (s->to - 1) / 8);
  Put(o, ", ");
  PutClock(o, CellFrame(w->s, x->r, s->from), x->rate, true);
  Put(o, " to ");
  PutClock(o, CellFrame(w->s, x->r, s->to), x->rate, true);
}

// The stretches where the signal fell away, shaded over the strip.
static void PutLost(Writing* w, const Strip* x, const LostStretch* lost, uint32_t n) {
  PageOut* o = w->out;
  for (uint32_t i = 0; i < n && i < MostLost && x->span != 0; ++i) {
    uint32_t from = Share(lost[i].from, x->span), to = Share(lost[i].to, x->span);
    PutRect(o, "lost", from, StripTop, to > from ? to - from : 1, StripHeight);
    PutAttribute(o, "data-from", lost[i].from / 8);
    PutAttribute(o, "data-to", (lost[i].to - 1) / 8);
    Put(o, "><title>signal lost ");
    PutStretchWords(w, x, &lost[i]);
    Put(o, "</title></rect>");
  }
}

// The same under the strip, in words.
static void PutLostWords(Writing* w, const Strip* x, const LostStretch* lost, uint32_t n) {
  PageOut* o = w->out;
  if (n == 0) return;
  Put(o, "<p class=\"lost-note\">take ");
  PutNumber(o, x->take + 1);
  Put(o, ": signal lost ");
  for (uint32_t i = 0; i < n && i < MostLost; ++i) {
    if (i != 0) Put(o, "; ");
    PutStretchWords(w, x, &lost[i]);
  }
  if (n > MostLost) {
    Put(o, "; and ");
    PutNumber(o, n - MostLost);
    Put(o, " more");
  }
  Put(o, ": the cells there hold noise, and any of them may be wrong</p>\n");
}

// Byte offsets a power of two apart, at most six ticks, and their times.
static void PutStripAxis(Writing* w, const Strip* x) {
  PageOut* o = w->out;
  uint32_t bytes = x->pr->cells / 8, step = 1;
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
// its doubtful cells tinted, a scale, its parts named on hovering, where
// the signal was lost, the verdict's cells where the verdict counts them
// in this reading, and an axis of byte offsets and times.
static void PutStrip(Writing* w, DWORD k, DWORD take, DWORD i, bool judged) {
  PageOut* o = w->out;
  Strip x{take, i, &w->s->reading[i], &w->p->reading[i], &w->blocks->block[k], judged, RateOf(w, take), 0};
  x.span = static_cast<uint64_t>(x.pr->columns) << x.pr->shift;
  LostStretch lost[MostLost];
  uint32_t n = LostIn(w->told, x.b, i, lost);
  PutStripHead(w, &x);
  if (x.pr->columns != 0) {
    PutStretched(o, StripTop, StripHeight, x.pr->columns, StripScale);
    PutChances(o, x.pr);
    PutBars(o, x.pr);
    Put(o, "</svg>");
  }
  PutStripScale(o);
  PutLost(w, &x, lost, n);
  PutStripParts(w, &x);
  PutPins(o, &x);
  PutStripAxis(w, &x);
  Put(o, "</svg>\n");
  PutLostWords(w, &x, lost, n);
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
  BlockLine(w->report, w->told, k);
  const char* end = w->report->end;
  while (end > w->report->line && (end[-1] == '\n' || end[-1] == '\r')) --end;
  Put(o, "\n<pre class=\"line\">");
  PutEscaped(o, w->report->line, end);
  Put(o, "</pre>\n");
  DWORD judged = JudgedReading(w->s, b);
  for (DWORD t = 0; t < w->count && t < MaxTakes; ++t)
    if (b->reading[t] != NoReading) PutStrip(w, k, t, b->reading[t], b->reading[t] == judged);
  DWORD shown = ShownReading(w, b);
  const PageReading* pr = &w->p->reading[shown];
  if (!w->layout->zoomed[k]) {
    Put(o, "<p class=\"note\">no zoom: ");
    if (pr->zoom.cells == 0) {
      Put(o, "the page kept no cell of its bytes");
    } else {
      Put(o, "the page holds ");
      PutNumber(o, PageZooms);
      Put(o, ", ");
      Put(o, DamagedFirst);
    }
    Put(o, "</p>\n");
  } else {
    Put(o, Folded(b) ? "<details class=\"zoom\">" : "<details class=\"zoom\" open>");
    Put(o, word == WordBad ? "<summary>the waveform around the weakest cell</summary>\n"
                           : "<summary>the waveform around its least sure cell</summary>\n");
    PutZoom(w, k, shown, &pr->zoom, shown == judged);
    if (word == WordCut && pr->endZoom != 0) PutZoom(w, k, shown, &w->p->ends[pr->endZoom - 1], shown == judged);
    Put(o, "</details>\n");
  }
  Put(o, "</section>\n");
}
