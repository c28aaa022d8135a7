// The page sigscan draws with -p<page>, written at the end of the run.
//
// Per take an overview of the whole recording: its envelope, each of its
// readings as a band in the colour of its block's word (print-through
// echoes grey), numbered as the report numbers the blocks, what lies
// between them (leader, hiss, silence) and a time axis.  Per block of the
// final list a section: the report line under the columns' names, every
// take's margin strip with an axis of byte offsets and times, and a zoom
// of the waveform around the weakest cell of the reading whose time the
// report gives, every cell tinted by its margin.  Hovering shows exact
// values (<title>).
//
// Bounds: the overviews hold at most EnvelopeColumns columns a take and a
// band per reading; the sections are measured first and written within
// what is left of PageMostBytes, BAD, cut, weak and mended blocks first;
// PageZooms blocks get a zoom, in the same order.  Positions are 64-bit
// and divided with DivideWide: every platform writes the same bytes.
#include "sigscan/page_write.h"

#include "sigscan/gather.h"
#include "sigscan/complaint.h"
#include "sigscan/page.h"
#include "sigscan/report.h"
#include "text/text.h"

enum : uint32_t {
  Whole = 100000,        // a width in thousandths of a percent
  LabelSlots = 1000,     // of the overview's width, for its numbers
  StripSegments = 8,     // parts of a strip that hovering names
  SuspectPoints = 10,    // a BAD block's cells this close to its weakest are suspects
  MostTicks = 10,        // ticks of an axis, past the first
  TailBytes = 2048,      // what the page holds after its sections, at most
};

// What one writing of the page works from.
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

static char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether name is prefix, two or more digits and ".bin", letters in any case.
static bool BlockFileName(const char* name, const char* prefix) {
  const char* p = name;
  for (; *prefix != 0; ++p, ++prefix)
    if (Lower(*p) != Lower(*prefix)) return false;
  const char* digits = p;
  while (*p >= '0' && *p <= '9') ++p;
  if (p - digits < 2) return false;
  const char* bin = ".bin";
  for (; *bin != 0; ++p, ++bin)
    if (Lower(*p) != *bin) return false;
  return *p == 0;
}

const char* PageCreate(Page* p, const char* prefix) {
  if (p->name == nullptr) return nullptr;
  if (LookAtFile(p->name) == FileRecording) return Complaint("", p->name, "holds a recording");
  if (prefix != nullptr && BlockFileName(p->name, prefix))
    return Complaint("", p->name, "the page would be one of the block files");
  CreateOutputFile(p->name, Complaint("cannot create ", p->name, nullptr));
  CloseHandle(FileSlots.output);
  FileSlots.output = INVALID_HANDLE_VALUE;
  return nullptr;
}

// ---- Text out -------------------------------------------------------------------------

static void Flush(Writing* w) {
  PageOut* o = w->out;
  DWORD put = 0;
  if (o->used != 0) WriteFile(o->file, o->buffer, o->used, &put, nullptr);
  if (put != o->used) FailWith(Complaint("cannot write ", w->p->name, nullptr));
  o->used = 0;
}

static void PutRange(Writing* w, const char* text, const char* end) {
  PageOut* o = w->out;
  o->total += static_cast<uint64_t>(end - text);
  if (o->counting) return;
  while (text < end) {
    if (o->used == PageBufferBytes) Flush(w);
    o->buffer[o->used++] = *text++;
  }
}

static void Put(Writing* w, const char* text) {
  const char* end = text;
  while (*end != 0) ++end;
  PutRange(w, text, end);
}

// Text from a name or the report, with HTML's special characters written
// as references.
static void PutEscaped(Writing* w, const char* text, const char* end) {
  for (; text < end && *text != 0; ++text) {
    char c[2] = {*text, 0};
    Put(w, *text == '&' ? "&amp;" : *text == '<' ? "&lt;" : *text == '>' ? "&gt;" : *text == '"' ? "&quot;" : c);
  }
}

static char* AppendWide(char* p, uint64_t value) {
  if (value >> 32 == 0) return AppendUnsigned(p, static_cast<uint32_t>(value));
  uint32_t low;
  uint64_t high = DivideWide(value, 1000000000u, &low);
  return AppendUnsigned(AppendWide(p, high), low, 9);
}

static void PutNumber(Writing* w, uint64_t value) {
  char digits[24];
  *AppendWide(digits, value) = 0;
  Put(w, digits);
}

// 0x and at least four hexadecimal digits.
static void PutHex(Writing* w, uint32_t value, int width = 4) {
  char digits[16];
  char* p = AppendText(digits, "0x");
  while (width < 8 && value >> (4 * width) != 0) ++width;
  *AppendHex(p, value, width) = 0;
  Put(w, digits);
}

// A byte's offset in its block, in hexadecimal like its value, and in decimal.
static void PutOffset(Writing* w, uint32_t offset) {
  PutHex(w, offset);
  Put(w, " (");
  PutNumber(w, offset);
  Put(w, ")");
}

// A frame as m:ss, with .mmm when millis is set; minutes of any count.
static void PutClock(Writing* w, uint64_t frame, uint32_t rate, bool millis) {
  uint32_t rest, second, unused;
  uint64_t seconds = DivideWide(frame, rate, &rest);
  uint64_t minutes = DivideWide(seconds, 60, &second);
  char text[40];
  char* c = AppendWide(text, minutes);
  *c++ = ':';
  c = AppendUnsigned(c, second, 2);
  if (millis) {
    *c++ = '.';
    c = AppendUnsigned(c, static_cast<uint32_t>(DivideWide(uint64_t{rest} * 1000, rate, &unused)), 3);
  }
  *c = 0;
  Put(w, text);
}

// part of whole in thousandths of a percent (0 to Whole).
static uint32_t Share(uint64_t part, uint64_t whole) {
  if (whole == 0) return 0;
  if (part > whole) part = whole;
  while (whole >> 32 != 0 || part >> 40 != 0) {
    part >>= 1;
    whole >>= 1;
  }
  uint32_t rest;
  return static_cast<uint32_t>(DivideWide(part * Whole, static_cast<uint32_t>(whole), &rest));
}

static void PutAttribute(Writing* w, const char* name, uint64_t value) {
  Put(w, " ");
  Put(w, name);
  Put(w, "=\"");
  PutNumber(w, value);
  Put(w, "\"");
}

// A length in thousandths of a percent, as a percentage.
static void PutShareAttribute(Writing* w, const char* name, uint32_t share) {
  char text[24];
  char* c = AppendUnsigned(text, share / 1000);
  if (share % 1000 != 0) {
    *c++ = '.';
    c = AppendUnsigned(c, share % 1000, 3);
    while (c[-1] == '0') --c;
  }
  *AppendText(c, "%") = 0;
  Put(w, " ");
  Put(w, name);
  Put(w, "=\"");
  Put(w, text);
  Put(w, "\"");
}

static void PutRect(Writing* w, const char* cls, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  Put(w, "<rect class=\"");
  Put(w, cls);
  Put(w, "\"");
  PutShareAttribute(w, "x", x);
  PutAttribute(w, "y", y);
  PutShareAttribute(w, "width", width);
  PutAttribute(w, "height", height);
}

// A drawing the page's width wide and height high at top, its own units
// stretched over it: width by units wide, height by units high.
static void PutStretched(Writing* w, uint32_t top, uint32_t height, uint64_t wide, uint32_t high) {
  Put(w, "<svg x=\"0\"");
  PutAttribute(w, "y", top);
  Put(w, " width=\"100%\"");
  PutAttribute(w, "height", height);
  Put(w, " viewBox=\"0 0 ");
  PutNumber(w, wide);
  Put(w, " ");
  PutNumber(w, high);
  Put(w, "\" preserveAspectRatio=\"none\">");
}

// A tick one pixel wide.
static void PutTick(Writing* w, uint32_t x, uint32_t y, uint32_t height) {
  Put(w, "<rect class=\"tickmark\"");
  PutShareAttribute(w, "x", x);
  PutAttribute(w, "y", y);
  Put(w, " width=\"1\"");
  PutAttribute(w, "height", height);
  Put(w, "/>");
}

static void PutText(Writing* w, const char* cls, uint32_t x, uint32_t y) {
  Put(w, "<text class=\"");
  Put(w, cls);
  Put(w, "\"");
  PutShareAttribute(w, "x", x);
  PutAttribute(w, "y", y);
  Put(w, ">");
}

static void PutLine(Writing* w, const char* cls, uint32_t y) {
  Put(w, "<line class=\"");
  Put(w, cls);
  Put(w, "\" x1=\"0\" x2=\"100%\"");
  PutAttribute(w, "y1", y);
  PutAttribute(w, "y2", y);
  Put(w, "/>");
}

// ---- The blocks' words --------------------------------------------------------------

static DWORD WordOf(const Writing* w, DWORD k) { return w->blocks->block[k].verdict.word; }

static uint32_t RateOf(const Writing* w, DWORD take) {
  uint32_t rate = w->takes[take].rate;
  return rate == 0 ? 1 : rate;
}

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

static bool Changed(const Verdict* v, uint32_t cell) {
  for (uint32_t c = 0; c < v->changed; ++c)
    if (v->changedCell[c] == cell) return true;
  return false;
}

// "byte 0x003D (61), bit 7": a cell by its byte and its bit's weight (the
// first cell of a byte is bit 7).
static void PutCell(Writing* w, uint32_t cell) {
  Put(w, "byte ");
  PutOffset(w, cell / 8);
  Put(w, ", bit ");
  PutNumber(w, 7 - cell % 8);
}

static const char Style[] =
    "body{font:14px sans-serif;margin:16px;color:#222;background:#fff}"
    "h1{font-size:20px;margin:0 0 4px}h2{font-size:16px;margin:26px 0 4px}p{margin:4px 0}"
    "pre{margin:0;font:13px monospace}pre.heading{color:#555}pre.heading span{border-bottom:1px dotted #888}"
    "svg{display:block;margin:2px 0 6px}"
    "text{font:12px sans-serif;fill:#222}.num{font-weight:bold;text-anchor:middle}"
    ".bit,.pct,.weight,.byte,.tick{text-anchor:middle}.tick.first{text-anchor:start}.bit{font:bold 13px monospace}.weight{font-size:10px;fill:#555}"
    ".byte{font:12px monospace}.scale{font-size:11px;fill:#333;text-anchor:end}"
    ".ok{fill:#2e9d3a}.mended{fill:#138d90}.weak{fill:#c9a100}.bad{fill:#d62020}.raw{fill:#3a6fd0}"
    ".cut{fill:#e08a00}.echo{fill:#9a9a9a}"
    ".leader{fill:#9b59b6}.hiss{fill:#b8b8b8}.silence{fill:#d9c38a}"
    ".wash{fill-opacity:.18}.env{fill:#333;pointer-events:none}.frame{fill:#fafafa;stroke:#bbb}"
    "path.m3{fill:#5aa878}path.m2{fill:#d4b106}path.m1{fill:#e08a00}path.m0{fill:#d62020}"
    "path.notch.m1{fill:#fbd3a0}path.notch.m0{fill:#f4a3a3}"
    ".cell.m3{fill:#efefef}.cell.m3.alt{fill:#fafafa}.cell.m2{fill:#fcefb4}.cell.m1{fill:#fbd3a0}"
    ".cell.m0{fill:#f4a3a3}"
    ".seg{fill:#fff;fill-opacity:0}.grid{stroke:#bbb}.floor{stroke:#444;stroke-dasharray:4 3}"
    ".tickmark{fill:#666}.pin{fill:#222}.pin.mended{fill:#138d90}"
    ".mark{fill:none;pointer-events:none}.mark.weakest{stroke:#000;stroke-width:2.5}"
    ".mark.suspect{stroke:#000;stroke-width:1.5;stroke-dasharray:5 3}.mark.mended{stroke:#138d90;stroke-width:3}"
    ".edge{stroke:#999}.middle{stroke:#48c;stroke-dasharray:3 3}.wave{fill:none;stroke:#000}"
    ".edge,.middle,.wave,.zero{pointer-events:none}.zero{stroke:#bbb}"
    ".key span{display:inline-block;width:12px;height:10px;margin:0 4px 0 12px;border:1px solid #888}"
    ".key .ok{background:#2e9d3a}.key .mended{background:#138d90}.key .weak{background:#c9a100}"
    ".key .bad{background:#d62020}.key .raw{background:#3a6fd0}.key .cut{background:#e08a00}"
    ".key .echo{background:#9a9a9a}.key .leader{background:#9b59b6}.key .hiss{background:#b8b8b8}"
    ".key .silence{background:#d9c38a}.key .m3{background:#efefef}.key .m2{background:#fcefb4}"
    ".key .m1{background:#fbd3a0}.key .m0{background:#f4a3a3}.note{color:#555}";

// ---- The overview of a take ------------------------------------------------------------

// The x of a frame in a take's overview.
static uint32_t OverviewX(const PageTake* t, uint64_t frame) {
  uint64_t column = frame >> t->shift;
  if (column > t->used) column = t->used;
  return Share(column, t->used);
}

// The envelope as one closed path, in sixteenths of the full range: the
// highs left to right, the lows back.
static void PutEnvelope(Writing* w, const PageTake* t, uint32_t top, uint32_t height) {
  PutStretched(w, top, height, t->used, 4096);
  Put(w, "<path class=\"env\" d=\"M0 2048");
  for (uint32_t i = 0; i < t->used; ++i) {
    Put(w, "V");
    PutNumber(w, static_cast<uint32_t>(32767 - t->high[i]) >> 4);
    Put(w, "h1");
  }
  for (uint32_t i = t->used; i-- > 0;) {
    Put(w, "V");
    PutNumber(w, (static_cast<uint32_t>(32767 - t->low[i]) >> 4) + 1);
    Put(w, "h-1");
  }
  Put(w, "Z\"/></svg>");
}

// Leader, hiss and silence: what lies between the take's readings,
// column by column, a path for each.
static void PutStretches(Writing* w, DWORD take, uint32_t top, uint32_t height) {
  enum : uint8_t { KindLeader, KindHiss, KindSilence, KindRead };
  enum : int32_t { SilenceSpan = 200 };  // a column whose samples span less is silence
  const PageTake* t = &w->p->takes[take];
  uint8_t* kinds = w->layout->kinds;
  for (uint32_t i = 0; i < t->used; ++i) kinds[i] = t->high[i] - t->low[i] < SilenceSpan ? KindSilence : KindHiss;
  for (DWORD i = 0; i < w->s->readings; ++i) {
    const Reading* r = &w->s->reading[i];
    if (r->take != take) continue;
    uint64_t leader = r->leaderFrame >> t->shift, first = r->firstFrame >> t->shift, last = r->lastFrame >> t->shift;
    for (uint64_t c = leader; c <= last && c < t->used; ++c) kinds[c] = c < first ? KindLeader : KindRead;
  }
  PutStretched(w, top, height, t->used, 1);
  static const char* const paths[] = {"<path class=\"leader\" d=\"", "<path class=\"hiss\" d=\"",
                                      "<path class=\"silence\" d=\""};
  for (uint8_t kind = KindLeader; kind < KindRead; ++kind) {
    bool any = false;
    for (uint32_t i = 0; i < t->used;) {
      uint32_t j = i;
      while (j < t->used && kinds[j] == kinds[i]) ++j;
      if (kinds[i] == kind) {
        Put(w, any ? "M" : paths[kind]);
        if (!any) Put(w, "M");
        any = true;
        PutNumber(w, i);
        Put(w, " 0h");
        PutNumber(w, j - i);
        Put(w, "v1h-");
        PutNumber(w, j - i);
        Put(w, "z");
      }
      i = j;
    }
    if (any) Put(w, "\"/>");
  }
  Put(w, "</svg>");
}

// At most MostTicks + 1 ticks, a whole number of seconds, minutes or
// hours apart, however long the recording and whatever its rate.
static void PutTimeAxis(Writing* w, DWORD take, uint32_t top) {
  static const uint32_t steps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1200, 1800, 3600};
  const PageTake* t = &w->p->takes[take];
  uint32_t rate = RateOf(w, take), rest;
  uint64_t seconds = DivideWide(t->frames, rate, &rest);
  uint64_t step = 0;
  for (uint32_t s : steps) {
    step = s;
    if (seconds <= uint64_t{MostTicks} * s) break;
  }
  while (seconds > uint64_t{MostTicks} * step && step < (uint64_t{1} << 58)) step *= 2;
  uint32_t n = 0;
  for (uint64_t s = 0; s <= seconds && n <= MostTicks; s += step, ++n) {
    uint32_t x = OverviewX(t, s * rate);
    PutTick(w, x, top, 6);
    if (x > Whole - 4000) break;
    PutText(w, "axis", x, top + 18);
    PutClock(w, s * rate, rate, false);
    Put(w, "</text>");
  }
}

static uint32_t Digits(uint32_t n) {
  uint32_t digits = 1;
  for (; n >= 10; n /= 10) ++digits;
  return digits;
}

// Where the numbers of close blocks would overlap, BAD and cut blocks keep
// theirs and the others give way from left to right (in thousandths of
// the width, as if it were a thousand pixels).
static bool FreeFor(PageLayout* l, uint32_t from, uint32_t to) {
  for (uint32_t x = from; x < to && x < LabelSlots; ++x)
    if (l->labelled[x]) return false;
  for (uint32_t x = from; x < to && x < LabelSlots; ++x) l->labelled[x] = true;
  return true;
}

static bool Urgent(DWORD word) { return word == WordBad || word == WordCut; }

// The span of a reading's band, and the middle of its number.
static void BandPlace(const PageTake* t, const Reading* r, uint32_t* x, uint32_t* width) {
  enum : uint32_t { Narrowest = 200 };
  *x = OverviewX(t, r->firstFrame);
  uint32_t x2 = OverviewX(t, r->lastFrame);
  *width = x2 > *x + Narrowest ? x2 - *x : Narrowest;
}

static bool Label(PageLayout* l, DWORD k, uint32_t middle, bool urgent, bool placing) {
  uint32_t slots = Digits(k + 1) * 7 + 4, slot = middle / (Whole / LabelSlots);
  uint32_t from = slot > slots / 2 ? slot - slots / 2 : 0;
  if (placing) return FreeFor(l, from, slot + slots / 2);
  return urgent || FreeFor(l, from, slot + slots / 2);
}

static void PutBand(Writing* w, DWORD take, DWORD i, uint32_t top, uint32_t height) {
  enum : uint32_t { NumberTop = 14, BandTop = 122, BandHeight = 14 };
  const PageTake* t = &w->p->takes[take];
  const Reading* r = &w->s->reading[i];
  DWORD k = w->layout->blockOf[i];
  uint32_t x, width;
  BandPlace(t, r, &x, &width);
  uint32_t rate = RateOf(w, take);
  if (k == NoBlock) {
    Put(w, "<g class=\"echo\"");
    PutAttribute(w, "data-take", take + 1);
    Put(w, "><title>print-through at ");
    PutClock(w, r->firstFrame, rate, true);
    Put(w, ": a faint copy of a block nearby, no block</title>");
    PutRect(w, "band echo", x, BandTop, width, BandHeight);
    Put(w, "/></g>");
    return;
  }
  DWORD word = WordOf(w, k);
  Put(w, "<g class=\"block\"");
  PutAttribute(w, "data-block", k + 1);
  Put(w, " data-check=\"");
  Put(w, Words[word].css);
  Put(w, "\"");
  PutAttribute(w, "data-take", take + 1);
  Put(w, "><title>block ");
  PutNumber(w, k + 1);
  Put(w, ": ");
  Put(w, Words[word].title);
  Put(w, "; take ");
  PutNumber(w, take + 1);
  Put(w, " read it from ");
  PutClock(w, r->firstFrame, rate, true);
  Put(w, " to ");
  PutClock(w, r->lastFrame, rate, true);
  Put(w, ", ");
  PutNumber(w, r->bytes);
  Put(w, " bytes</title>");
  char cls[24];
  *AppendText(AppendText(cls, "wash "), Words[word].css) = 0;
  PutRect(w, cls, x, top, width, height);
  Put(w, "/>");
  *AppendText(AppendText(cls, "band "), Words[word].css) = 0;
  PutRect(w, cls, x, BandTop, width, BandHeight);
  Put(w, "/>");
  if (Label(w->layout, k, x + width / 2, Urgent(word), false)) {
    PutText(w, "num", x + width / 2, NumberTop);
    PutNumber(w, k + 1);
    Put(w, "</text>");
  }
  Put(w, "</g>");
}

static void PutOverview(Writing* w, DWORD take) {
  enum : uint32_t { EnvelopeTop = 20, EnvelopeHeight = 100, StretchTop = 140, StretchHeight = 8, AxisTop = 150 };
  const PageTake* t = &w->p->takes[take];
  PageLayout* l = w->layout;
  Put(w, "<p class=\"take\">take ");
  PutNumber(w, take + 1);
  Put(w, ": ");
  const char* name = w->takes[take].name;
  PutEscaped(w, name, name + 4096);
  Put(w, ", ");
  PutNumber(w, RateOf(w, take));
  Put(w, " Hz, ");
  PutClock(w, t->frames, RateOf(w, take), true);
  Put(w, " long</p>\n<svg class=\"overview\"");
  Put(w, take == 0 ? " id=\"overview\"" : "");
  PutAttribute(w, "data-take", take + 1);
  Put(w, " width=\"100%\" height=\"174\">");
  PutRect(w, "frame", 0, EnvelopeTop, Whole, EnvelopeHeight);
  Put(w, "/>");
  // BAD and cut blocks' numbers first, the others where they fit.
  for (uint32_t x = 0; x < LabelSlots; ++x) l->labelled[x] = false;
  for (DWORD i = 0; i < w->s->readings; ++i) {
    const Reading* r = &w->s->reading[i];
    if (r->take != take || l->blockOf[i] == NoBlock || !Urgent(WordOf(w, l->blockOf[i]))) continue;
    uint32_t x, width;
    BandPlace(t, r, &x, &width);
    Label(l, l->blockOf[i], x + width / 2, true, true);
  }
  for (DWORD i = 0; i < w->s->readings; ++i) {
    const Reading* r = &w->s->reading[i];
    if (r->take == take && (r->echo || l->blockOf[i] != NoBlock)) PutBand(w, take, i, EnvelopeTop, EnvelopeHeight);
  }
  PutEnvelope(w, t, EnvelopeTop, EnvelopeHeight);
  PutStretches(w, take, StretchTop, StretchHeight);
  PutTimeAxis(w, take, AxisTop);
  Put(w, "</svg>\n");
}

// ---- A block's section ------------------------------------------------------------------

// The names of the report line's columns, each over its column, each
// saying on hovering what the column holds.
static void PutHeading(Writing* w, DWORD k) {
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
  Put(w, "<pre class=\"heading\">");
  for (const Column& c : columns) {
    for (uint32_t i = 0; i < c.spaces; ++i) Put(w, " ");
    Put(w, "<span title=\"");
    Put(w, c.title);
    Put(w, "\">");
    Put(w, c.name);
    Put(w, "</span>");
  }
  Put(w, "</pre>");
}

// The strip of a reading: every cell's margin (the least in each column),
// tinted as the zoom's cells are, a scale, its parts named on hovering,
// the verdict's cells where the verdict counts them in this reading, and
// an axis of byte offsets and times.
static void PutStrip(Writing* w, DWORD k, DWORD take, DWORD i, bool judged) {
  enum : uint32_t { Top = 4, Height = 60, Scale = 200, AxisTop = Top + Height };
  const Reading* r = &w->s->reading[i];
  const PageReading* pr = &w->p->reading[i];
  const Block* b = &w->blocks->block[k];
  uint32_t rate = RateOf(w, take);
  uint32_t columns = pr->columns, shift = pr->shift;
  uint64_t span = static_cast<uint64_t>(columns) << shift;  // cells the columns hold
  uint32_t least = 255;
  for (uint32_t c = 0; c < columns; ++c) least = pr->strip[c] < least ? pr->strip[c] : least;
  Put(w, "<p class=\"strip-head\">take ");
  PutNumber(w, take + 1);
  if (w->count > 1 && i == b->first) Put(w, ", whose time, polarity and cell the report gives");
  if (w->count > 1 && judged)
    Put(w, b->source == FromCombining ? ", whose cells the takes' combined cells follow" : ", whose bytes the block holds");
  Put(w, ": from ");
  PutClock(w, r->firstFrame, rate, true);
  Put(w, r->inverted ? ", inverted, " : ", as recorded, ");
  PutNumber(w, pr->cells);
  Put(w, " cells, ");
  PutNumber(w, uint64_t{1} << shift);
  Put(w, " a column; the least margin ");
  PutNumber(w, columns == 0 ? 0 : least);
  Put(w, " %</p>\n<svg class=\"strip\"");
  PutAttribute(w, "data-take", take + 1);
  PutAttribute(w, "data-columns", columns);
  PutAttribute(w, "data-cells-per-column", uint64_t{1} << shift);
  PutAttribute(w, "data-least", columns == 0 ? 0 : least);
  Put(w, " width=\"100%\" height=\"98\">");
  PutRect(w, "frame", 0, Top, Whole, Height);
  Put(w, "/>");
  if (columns != 0) {
    PutStretched(w, Top, Height, columns, Scale);
    // Columns under 50 % are tinted from top to bottom, so that a notch
    // of a few cells shows however low it reaches.
    for (uint32_t tint = 0; tint < 2; ++tint) {
      uint32_t below = tint == 0 ? StrongPercent : 50, above = tint == 0 ? 0 : StrongPercent;
      bool any = false;
      for (uint32_t c = 0; c < columns; ++c) {
        if (pr->strip[c] >= below || pr->strip[c] < above) continue;
        Put(w, any ? "M" : tint == 0 ? "<path class=\"notch m0\" d=\"M" : "<path class=\"notch m1\" d=\"M");
        any = true;
        PutNumber(w, c);
        Put(w, " 0h1v200h-1z");
      }
      if (any) Put(w, "\"/>");
    }
    // One path per tint: runs of columns of that tint as bars, each
    // column's height from the last one's.
    for (uint32_t tint = 0; tint < 4; ++tint) {
      static const char* const paths[] = {"<path class=\"m0\" d=\"", "<path class=\"m1\" d=\"",
                                          "<path class=\"m2\" d=\"", "<path class=\"m3\" d=\""};
      static const uint32_t floors[] = {0, StrongPercent, 50, 75, 256};
      bool any = false;
      uint32_t height = 0;
      for (uint32_t c = 0; c < columns; ++c) {
        uint32_t m = pr->strip[c];
        if (m < floors[tint] || m >= floors[tint + 1]) continue;
        if (!any) Put(w, paths[tint]);
        any = true;
        bool start = c == 0 || pr->strip[c - 1] < floors[tint] || pr->strip[c - 1] >= floors[tint + 1];
        if (start) {
          Put(w, "M");
          PutNumber(w, c);
          Put(w, " 200");
          height = 0;
        }
        uint32_t next = m > Scale ? Scale : m;
        Put(w, next > height ? "v-" : "v");
        PutNumber(w, next > height ? next - height : height - next);
        Put(w, "h1");
        height = next;
        bool stop = c + 1 == columns || pr->strip[c + 1] < floors[tint] || pr->strip[c + 1] >= floors[tint + 1];
        if (stop) Put(w, "V200Z");
      }
      if (any) Put(w, "\"/>");
    }
    Put(w, "</svg>");
  }
  PutLine(w, "grid", Top + Height / 2);
  PutLine(w, "floor", Top + Height - Height * StrongPercent / Scale);
  PutText(w, "scale", Whole - 300, Top + 11);
  Put(w, "200 %</text>");
  PutText(w, "scale", Whole - 300, Top + Height / 2 - 2);
  Put(w, "100 %</text>");
  PutText(w, "scale", Whole - 300, Top + Height - Height * StrongPercent / Scale - 2);
  PutNumber(w, StrongPercent);
  Put(w, " %</text>");
  // Parts of the strip that say on hovering which bytes and times they
  // hold and their least margin.
  uint32_t parts = columns < StripSegments ? columns : StripSegments;
  for (uint32_t part = 0; part < parts; ++part) {
    uint32_t c0 = part * columns / parts, c1 = (part + 1) * columns / parts;
    uint32_t cell0 = c0 << shift, cell1 = c1 << shift;
    if (cell1 > pr->cells) cell1 = pr->cells;
    if (cell1 <= cell0) continue;
    uint32_t m = 255;
    for (uint32_t c = c0; c < c1; ++c) m = pr->strip[c] < m ? pr->strip[c] : m;
    PutRect(w, "seg", Share(c0, columns), Top, Share(c1, columns) - Share(c0, columns), Height);
    Put(w, "><title>take ");
    PutNumber(w, take + 1);
    Put(w, ", bytes ");
    PutHex(w, cell0 / 8);
    Put(w, " to ");
    PutHex(w, (cell1 - 1) / 8);
    Put(w, " (");
    PutNumber(w, cell0 / 8);
    Put(w, " to ");
    PutNumber(w, (cell1 - 1) / 8);
    Put(w, "), ");
    PutClock(w, CellTime(w->s, r, cell0), rate, true);
    Put(w, " to ");
    PutClock(w, CellTime(w->s, r, cell1 - 1), rate, true);
    Put(w, ": least margin ");
    PutNumber(w, m);
    Put(w, " %</title></rect>");
  }
  // The cells the verdict names, in the reading it counts them in.
  const Verdict* v = &b->verdict;
  if (judged && span != 0) {
    bool bad = v->word == WordBad && v->weakestCell < pr->cells;
    for (uint32_t c = 0; c < v->changed + (bad ? 1 : 0); ++c) {
      uint32_t cell = c < v->changed ? v->changedCell[c] : v->weakestCell;
      if (cell >= span) continue;
      PutRect(w, c < v->changed ? "pin mended" : "pin", Share(cell, span), 0, 0, Top + Height + 2);
      Put(w, " style=\"width:3px\"><title>");
      Put(w, c < v->changed ? "changed by mending: " : "the least sure cell: ");
      PutCell(w, cell);
      Put(w, ", at ");
      PutClock(w, c < v->changed ? b->changedFrame[c] : b->weakestFrame, rate, true);
      Put(w, "</title></rect>");
    }
  }
  // Byte offsets a power of two apart, at most six ticks.
  uint32_t bytes = (pr->cells + 7) / 8, step = 1;
  while (uint64_t{step} * 5 < bytes) step *= 2;
  for (uint32_t at = 0; at < bytes && span != 0; at += step) {
    uint32_t x = Share(uint64_t{at} * 8, span);
    PutTick(w, x, AxisTop, 5);
    if (x > Whole - 6000) break;
    const char* cls = at == 0 ? "tick first" : "tick";
    PutText(w, cls, x, AxisTop + 16);
    PutHex(w, at);
    Put(w, "</text>");
    PutText(w, cls, x, AxisTop + 30);
    PutClock(w, CellTime(w->s, r, at * 8), rate, true);
    Put(w, "</text>");
  }
  Put(w, "</svg>\n");
}

// The zoom: the samples, the cells tinted by their margin with their
// edges and middles, the weakest cell outlined (and on a BAD block every
// cell close to it, and cells mending changed), and under them each
// cell's bit weight, bit and margin and each whole byte's offset and value.
static void PutZoom(Writing* w, DWORD k, DWORD i, const Zoom* z, bool judged) {
  enum : uint32_t {
    WaveHeight = 150,
    WeightTop = 164,
    BitTop = 180,
    PercentTop = 196,
    RuleTop = 204,
    ByteTop = 220,
    Height = 228
  };
  const Reading* r = &w->s->reading[i];
  const Block* b = &w->blocks->block[k];
  const Verdict* v = &b->verdict;
  uint32_t rate = RateOf(w, r->take);
  uint32_t span = z->wanted * z->step * 16;
  if (span == 0) span = 1;
  const ZoomCell* weakest = &z->cell[z->weakest - z->firstCell];
  bool suspects = !z->end && v->word == WordBad;
  uint32_t near = 0, mendedHere = 0;
  for (uint32_t c = 0; c < z->cells; ++c) {
    uint32_t cell = z->firstCell + c;
    if (suspects && cell != z->weakest && z->cell[c].margin <= weakest->margin + SuspectPoints) ++near;
    if (judged && Changed(v, cell)) ++mendedHere;
  }
  Put(w, "<p class=\"zoom-head\">");
  if (w->count > 1) {
    Put(w, z->end ? "Where take " : "The weakest cell of take ");
    PutNumber(w, r->take + 1);
    Put(w, z->end ? "'s reading ends, its last cell: " : "'s reading: ");
  } else {
    Put(w, z->end ? "Where the block ends, its last cell: " : "The weakest cell: ");
  }
  PutCell(w, z->weakest);
  Put(w, " (cell ");
  PutNumber(w, z->weakest % 8 + 1);
  Put(w, " of the byte), at ");
  PutClock(w, z->frame + (weakest->offset >> 4), rate, true);
  Put(w, ", margin ");
  PutNumber(w, weakest->margin);
  Put(w, " %");
  if (!z->end) Put(w, ", outlined");
  if (suspects) {
    Put(w, ". ");
    PutNumber(w, near);
    Put(w, near == 1 ? " more cell here is" : " more cells here are");
    Put(w, " within ");
    PutNumber(w, SuspectPoints);
    Put(w, " points of it, outlined dashed: the wrong bit may be any of them");
  }
  if (mendedHere != 0) Put(w, ". Cells mending changed are outlined in teal");
  Put(w, ". Under the cells: each bit's weight in its byte (7 first), the bit read and its margin in %;"
         " under each byte its offset in the block and its value.</p>\n<svg class=\"zoom\"");
  PutAttribute(w, "data-take", r->take + 1);
  PutAttribute(w, "data-first", z->frame);
  PutAttribute(w, "data-last", z->frame + uint64_t{z->wanted} * z->step);
  PutAttribute(w, "data-cell", z->frame + (weakest->offset >> 4));
  PutAttribute(w, "data-cell-byte", z->weakest / 8);
  PutAttribute(w, "data-step", z->step);
  Put(w, z->end ? " data-kind=\"end\"" : " data-kind=\"weakest\"");
  Put(w, " width=\"100%\"");
  PutAttribute(w, "height", Height);
  Put(w, ">");
  for (uint32_t c = 0; c < z->cells; ++c) {
    const ZoomCell* zc = &z->cell[c];
    uint32_t cell = z->firstCell + c;
    uint32_t m = zc->margin;
    Put(w, "<rect class=\"cell ");
    Put(w, m < StrongPercent ? "m0" : m < 50 ? "m1" : m < 75 ? "m2" : (c & 1) != 0 ? "m3 alt" : "m3");
    Put(w, "\"");
    PutShareAttribute(w, "x", Share(zc->offset, span));
    Put(w, " y=\"0\"");
    PutShareAttribute(w, "width", Share(zc->length, span));
    PutAttribute(w, "height", WaveHeight);
    PutAttribute(w, "data-cell", cell);
    PutAttribute(w, "data-margin", m);
    Put(w, "><title>");
    PutCell(w, cell);
    Put(w, " (cell ");
    PutNumber(w, cell % 8 + 1);
    Put(w, " of the byte): read ");
    PutNumber(w, zc->bit);
    Put(w, ", margin ");
    PutNumber(w, m);
    Put(w, " %, at ");
    PutClock(w, z->frame + (zc->offset >> 4), rate, true);
    Put(w, "</title></rect>");
  }
  PutStretched(w, 0, WaveHeight, span, 65536);
  Put(w, "<path class=\"zero\" vector-effect=\"non-scaling-stroke\" d=\"M0 32768H");
  PutNumber(w, span);
  Put(w, "\"/><path class=\"edge\" vector-effect=\"non-scaling-stroke\" d=\"");
  for (uint32_t c = 0; c < z->cells; ++c) {
    Put(w, "M");
    PutNumber(w, z->cell[c].offset);
    Put(w, " 0V65536");
  }
  Put(w, "\"/><path class=\"middle\" vector-effect=\"non-scaling-stroke\" d=\"");
  for (uint32_t c = 0; c < z->cells; ++c) {
    Put(w, "M");
    PutNumber(w, z->cell[c].offset + z->cell[c].length / 2);
    Put(w, " 0V65536");
  }
  // The samples by their number in the zoom, in sixteenths of the full
  // range: the same width as the cells', fewer digits.
  Put(w, "\"/></svg>");
  PutStretched(w, 0, WaveHeight, z->wanted, 4096);
  Put(w, "<polyline class=\"wave\" vector-effect=\"non-scaling-stroke\" points=\"");
  for (uint32_t p = 0; p < z->points; ++p) {
    PutNumber(w, p);
    Put(w, ",");
    PutNumber(w, static_cast<uint32_t>(32768 - z->samples[p]) >> 4);
    Put(w, " ");
  }
  Put(w, "\"/></svg>");
  // Outlines over the waveform: the weakest cell, the suspects, the mended.
  for (uint32_t c = 0; c < z->cells; ++c) {
    const ZoomCell* zc = &z->cell[c];
    uint32_t cell = z->firstCell + c;
    const char* mark = judged && Changed(v, cell)                                       ? "mark mended"
                       : cell == z->weakest && !z->end                                  ? "mark weakest"
                       : suspects && zc->margin <= weakest->margin + SuspectPoints ? "mark suspect"
                                                                                        : nullptr;
    if (mark == nullptr) continue;
    PutRect(w, mark, Share(zc->offset, span), 2, Share(zc->length, span), WaveHeight - 4);
    PutAttribute(w, "data-cell", cell);
    Put(w, "/>");
  }
  for (uint32_t c = 0; c < z->cells; ++c) {
    const ZoomCell* zc = &z->cell[c];
    uint32_t x = Share(uint64_t{zc->offset} + zc->length / 2, span);
    PutText(w, "weight", x, WeightTop);
    PutNumber(w, 7 - (z->firstCell + c) % 8);
    Put(w, "</text>");
    PutText(w, "bit", x, BitTop);
    PutNumber(w, zc->bit);
    Put(w, "</text>");
    PutText(w, "pct", x, PercentTop);
    PutNumber(w, zc->margin);
    Put(w, "</text>");
  }
  // Whole bytes only: the first cell is a byte's first.
  const TapeBlock* layout = &v->layout;
  for (uint32_t c = 0; c + 8 <= z->cells; c += 8) {
    uint32_t value = 0;
    for (uint32_t j = 0; j < 8; ++j) value = value << 1 | z->cell[c + j].bit;
    uint32_t offset = (z->firstCell + c) / 8;
    uint32_t x = Share(z->cell[c].offset, span);
    uint32_t x2 = Share(uint64_t{z->cell[c + 7].offset} + z->cell[c + 7].length, span);
    PutRect(w, "tickmark", x + 200, RuleTop, x2 > x + 400 ? x2 - x - 400 : 1, 1);
    Put(w, "/>");
    PutText(w, "byte", (x + x2) / 2, ByteTop);
    Put(w, "byte ");
    PutOffset(w, offset);
    Put(w, " = ");
    PutHex(w, value, 2);
    Put(w, "<title>byte ");
    PutOffset(w, offset);
    Put(w, " of the block, read here as ");
    PutHex(w, value, 2);
    Put(w, " (");
    PutNumber(w, value);
    Put(w, ")");
    if (offset < b->count && b->bytes[offset] != value) {
      Put(w, "; its file holds ");
      PutHex(w, b->bytes[offset], 2);
    }
    bool laidOut = layout->kind != TapeRaw || layout->unfinished;
    if (laidOut && offset >= TapeHeaderBytes && offset - TapeHeaderBytes < layout->dataBytes) {
      Put(w, "; address ");
      PutHex(w, (layout->start + offset - TapeHeaderBytes) & 0xFFFF);
    }
    Put(w, "</title></text>");
  }
  Put(w, "</svg>\n");
}

static void PutSection(Writing* w, DWORD k) {
  const Block* b = &w->blocks->block[k];
  const Reading* first = &w->s->reading[b->first];
  DWORD word = b->verdict.word;
  Put(w, "<section class=\"block\"");
  PutAttribute(w, "data-block", k + 1);
  Put(w, " data-check=\"");
  Put(w, Words[word].css);
  Put(w, "\" id=\"block-");
  PutNumber(w, k + 1);
  Put(w, "\"><h2>block ");
  PutNumber(w, k + 1);
  Put(w, ": ");
  Put(w, Words[word].title);
  Put(w, ", at ");
  PutClock(w, first->firstFrame, RateOf(w, first->take), true);
  Put(w, "</h2>");
  PutHeading(w, k);
  BlockLine(w->report, w->blocks, k, w->s, w->takes, w->count);
  const char* end = w->report->end;
  while (end > w->report->line && (end[-1] == '\n' || end[-1] == '\r')) --end;
  Put(w, "\n<pre class=\"line\">");
  PutEscaped(w, w->report->line, end);
  Put(w, "</pre>\n");
  DWORD judged = JudgedReading(w->s, b);
  for (DWORD t = 0; t < w->count && t < MaxTakes; ++t)
    if (b->reading[t] != NoReading) PutStrip(w, k, t, b->reading[t], b->reading[t] == judged);
  const PageReading* pr = &w->p->reading[b->first];
  if (!w->layout->zoomed[k]) {
    Put(w, "<p class=\"note\">no zoom: the page holds ");
    PutNumber(w, PageZooms);
    Put(w, ", BAD, cut, weak and mended blocks first</p>\n");
  } else {
    PutZoom(w, k, b->first, &pr->zoom, b->first == judged);
    if (word == WordCut && pr->endZoom != 0) PutZoom(w, k, b->first, &w->p->ends[pr->endZoom - 1], b->first == judged);
  }
  Put(w, "</section>\n");
}

// ---- The page --------------------------------------------------------------------------

// Which readings make which block; which blocks get a zoom, most urgent
// first; and what each block's section would cost.
static void Lay(Writing* w) {
  PageLayout* l = w->layout;
  const Blocks* blocks = w->blocks;
  for (DWORD i = 0; i < w->s->readings; ++i) l->blockOf[i] = NoBlock;
  for (DWORD k = 0; k < blocks->count; ++k) {
    for (DWORD t = 0; t < MaxTakes; ++t)
      if (blocks->block[k].reading[t] != NoReading) l->blockOf[blocks->block[k].reading[t]] = k;
    l->zoomed[k] = false;
    l->section[k] = false;
  }
  DWORD zooms = 0;
  for (uint32_t urgency = 0; urgency < BlockWords; ++urgency)
    for (DWORD k = 0; k < blocks->count && zooms < PageZooms; ++k) {
      const Block* b = &blocks->block[k];
      if (Words[b->verdict.word].urgency != urgency || w->p->reading[b->first].zoom.cells == 0) continue;
      l->zoomed[k] = true;
      ++zooms;
    }
  PageOut* o = w->out;
  o->counting = true;
  for (DWORD k = 0; k < blocks->count; ++k) {
    o->total = 0;
    PutSection(w, k);
    l->sectionBytes[k] = static_cast<uint32_t>(o->total);
  }
  o->counting = false;
  o->total = 0;
}

// The sections that fit into what the page has left, most urgent first;
// how many blocks go without.
static DWORD ChooseSections(Writing* w, uint64_t room) {
  PageLayout* l = w->layout;
  uint64_t used = 0;
  DWORD without = w->blocks->count;
  for (uint32_t urgency = 0; urgency < BlockWords; ++urgency)
    for (DWORD k = 0; k < w->blocks->count; ++k) {
      if (Words[WordOf(w, k)].urgency != urgency || used + l->sectionBytes[k] > room) continue;
      l->section[k] = true;
      used += l->sectionBytes[k];
      --without;
    }
  return without;
}

static void PutKey(Writing* w) {
  Put(w, "<p class=\"key\">blocks:<span class=\"ok\"></span>ok<span class=\"mended\"></span>mended"
         "<span class=\"weak\"></span>weak<span class=\"bad\"></span>BAD<span class=\"raw\"></span>raw"
         "<span class=\"cut\"></span>cut<span class=\"echo\"></span>print-through (no block)</p>\n"
         "<p class=\"key\">between them:<span class=\"leader\"></span>leader<span class=\"hiss\"></span>hiss or noise"
         "<span class=\"silence\"></span>silence</p>\n"
         "<p class=\"key\">a cell's margin (how far the matched filter's output stands from zero, in % of the "
         "leader's typical cell):<span class=\"m3\"></span>75 % and more<span class=\"m2\"></span>50 to 75 %"
         "<span class=\"m1\"></span>");
  PutNumber(w, StrongPercent);
  Put(w, " to 50 %<span class=\"m0\"></span>under ");
  PutNumber(w, StrongPercent);
  Put(w, " %</p>\n<p class=\"note\">Under each block: its report line beneath the names of its columns; for"
         " every take that read it, a strip of its cells' margins (a column shows the least of its cells, from 0"
         " at the bottom to 200 %; the dashed line is ");
  PutNumber(w, StrongPercent);
  Put(w, " %, under which a byte is weak) over the byte offset in the block, in hexadecimal, and the time; and a"
         " zoom of the waveform around the weakest cell of the take the report's time comes from. Hover over a"
         " band, a part of a strip or a cell for its exact values.</p>\n");
}

void PageWrite(Page* p, const Blocks* blocks, const Store* s, const TakeRecord* takes, DWORD count, Report* scratch) {
  if (p->name == nullptr) return;
  Writing writing{p, &p->out, &p->layout, blocks, s, takes, count > MaxTakes ? MaxTakes : count, scratch};
  Writing* w = &writing;
  Lay(w);
  CreateOutputFile(p->name, Complaint("cannot create ", p->name, nullptr));
  p->out.file = FileSlots.output;
  p->out.used = 0;
  Put(w, "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>sigscan: ");
  PutEscaped(w, takes[0].name, takes[0].name + 4096);
  Put(w, "</title><style>");
  Put(w, Style);
  Put(w, "</style></head><body>\n<h1>sigscan: ");
  PutEscaped(w, takes[0].name, takes[0].name + 4096);
  Put(w, w->count > 1 ? " and more takes" : "");
  Put(w, "</h1>\n<pre class=\"summary\">");
  SummaryLines(scratch, blocks, s, takes, w->count);
  const char* end = scratch->end;
  while (end > scratch->line && (end[-1] == '\n' || end[-1] == '\r')) --end;
  PutEscaped(w, scratch->line, end);
  Put(w, "</pre>\n");
  PutKey(w);
  for (DWORD t = 0; t < w->count; ++t) PutOverview(w, t);
  uint64_t room = w->out->total + TailBytes < PageMostBytes ? PageMostBytes - w->out->total - TailBytes : 0;
  DWORD without = ChooseSections(w, room);
  if (without != 0) {
    Put(w, "<p class=\"note\">");
    PutNumber(w, without);
    Put(w, without == 1 ? " block has" : " blocks have");
    Put(w, " no section here: the page keeps under ");
    PutNumber(w, PageMostBytes >> 20);
    Put(w, " MB, BAD, cut, weak and mended blocks first. The report lists every block.</p>\n");
  }
  for (DWORD k = 0; k < blocks->count; ++k)
    if (w->layout->section[k]) PutSection(w, k);
  Put(w, "</body></html>\n");
  Flush(w);
  CloseHandle(p->out.file);
  FileSlots.output = INVALID_HANDLE_VALUE;
}
