// The overview of a take on the page: its envelope, each of its readings
// as a band in the colour of its block's word (print-through echoes
// grey), numbered as the report numbers the blocks, what lies between
// them (leader, hiss, silence) and a time axis.
#include "sigscan/page_overview.h"

#include "sigscan/page_html.h"
#include "sigscan/units.h"
#include "text/text.h"

enum : uint32_t {
  LabelledFirst = 2,  // the words whose blocks keep their numbers: BAD and cut
  MostTicks = 10,     // ticks of an axis, past the first
};

// The x of a frame in a take's overview.
static uint32_t OverviewX(const PageTake* t, uint64_t frame) {
  uint64_t column = frame >> t->shift;
  if (column > t->used) column = t->used;
  return Share(column, t->used);
}

// The envelope as one closed path, in sixteenths of the full range: the
// highs left to right, the lows back; and over it the signal's RMS level
// either side of zero, which stands out where noise fills the envelope.
static void PutEnvelope(Writing* w, const PageTake* t, uint32_t top, uint32_t height) {
  PageOut* o = w->out;
  PutStretched(o, top, height, t->used, 4096);
  Put(o, "<path class=\"env\" d=\"M0 2048");
  for (uint32_t i = 0; i < t->used; ++i) {
    Put(o, "V");
    PutNumber(o, static_cast<uint32_t>(32767 - t->high[i]) >> 4);
    Put(o, "h1");
  }
  for (uint32_t i = t->used; i-- > 0;) {
    Put(o, "V");
    PutNumber(o, (static_cast<uint32_t>(32767 - t->low[i]) >> 4) + 1);
    Put(o, "h-1");
  }
  Put(o, "Z\"/><path class=\"rms\" d=\"M0 2048");
  uint32_t* levels = w->layout->levels;
  for (uint32_t i = 0; i < t->used; ++i) {
    uint32_t rest;
    uint64_t squares = t->squares[i];
    uint32_t count = t->counted[i] == 0 ? 1 : t->counted[i];
    levels[i] = SquareRoot(DivideWide(squares, count, &rest)) >> 4;
    if (levels[i] > 2047) levels[i] = 2047;
    Put(o, "V");
    PutNumber(o, 2048 - levels[i]);
    Put(o, "h1");
  }
  for (uint32_t i = t->used; i-- > 0;) {
    Put(o, "V");
    PutNumber(o, 2048 + levels[i] + 1);
    Put(o, "h-1");
  }
  Put(o, "Z\"/></svg>");
}

// Leader, hiss and silence: what lies between the take's readings,
// column by column, a path for each.
static void PutStretches(Writing* w, DWORD take, uint32_t top, uint32_t height) {
  PageOut* o = w->out;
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
  PutStretched(o, top, height, t->used, 1);
  static const char* const paths[] = {"<path class=\"leader\" d=\"", "<path class=\"hiss\" d=\"",
                                      "<path class=\"silence\" d=\""};
  for (uint8_t kind = KindLeader; kind < KindRead; ++kind) {
    bool any = false;
    for (uint32_t i = 0; i < t->used;) {
      uint32_t j = i;
      while (j < t->used && kinds[j] == kinds[i]) ++j;
      if (kinds[i] == kind) {
        Put(o, any ? "M" : paths[kind]);
        if (!any) Put(o, "M");
        any = true;
        PutNumber(o, i);
        Put(o, " 0h");
        PutNumber(o, j - i);
        Put(o, "v1h-");
        PutNumber(o, j - i);
        Put(o, "z");
      }
      i = j;
    }
    if (any) Put(o, "\"/>");
  }
  Put(o, "</svg>");
}

// At most MostTicks + 1 ticks, a whole number of seconds, minutes or
// hours apart, however long the recording and whatever its rate.
static void PutTimeAxis(Writing* w, DWORD take, uint32_t top) {
  PageOut* o = w->out;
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
    PutTick(o, x, top, 6);
    if (x > Whole - 4000) break;
    PutText(o, "axis", x, top + 18);
    PutClock(o, s * rate, rate, false);
    Put(o, "</text>");
  }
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

// The blocks of the most urgent words keep their numbers.
static bool Urgent(DWORD word) { return Words[word].urgency < LabelledFirst; }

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

enum : uint32_t { NumberTop = 14, BandTop = 122, BandHeight = 14 };

// An echo's band: grey, no block's.
static void PutEchoBand(PageOut* o, DWORD take, const Reading* r, uint32_t rate, uint32_t x, uint32_t width) {
  Put(o, "<g class=\"echo\"");
  PutAttribute(o, "data-take", take + 1);
  Put(o, "><title>print-through at ");
  PutClock(o, r->firstFrame, rate, true);
  Put(o, ": a faint copy of a block nearby, no block</title>");
  PutRect(o, "band echo", x, BandTop, width, BandHeight);
  Put(o, "/></g>");
}

// A reading of block k: its band and a wash over the envelope in the
// colour of the block's word, and the block's number where it fits.
static void PutBlockBand(Writing* w, DWORD take, DWORD k, const Reading* r, uint32_t x, uint32_t width, uint32_t top,
                         uint32_t height) {
  PageOut* o = w->out;
  uint32_t rate = RateOf(w, take);
  DWORD word = WordOfBlock(w, k);
  bool linked = w->layout->section[k];
  if (linked) {
    Put(o, "<a href=\"#block-");
    PutNumber(o, k + 1);
    Put(o, "\">");
  }
  Put(o, "<g class=\"block\"");
  PutAttribute(o, "data-block", k + 1);
  Put(o, " data-check=\"");
  Put(o, Words[word].css);
  Put(o, "\"");
  PutAttribute(o, "data-take", take + 1);
  Put(o, "><title>block ");
  PutNumber(o, k + 1);
  Put(o, ": ");
  Put(o, Words[word].title);
  Put(o, "; take ");
  PutNumber(o, take + 1);
  Put(o, " read it from ");
  PutClock(o, r->firstFrame, rate, true);
  Put(o, " to ");
  PutClock(o, r->lastFrame, rate, true);
  Put(o, ", ");
  PutNumber(o, r->bytes);
  Put(o, linked ? " bytes; click for its section</title>" : " bytes</title>");
  char cls[24];
  *AppendText(AppendText(cls, "wash "), Words[word].css) = 0;
  PutRect(o, cls, x, top, width, height);
  Put(o, "/>");
  *AppendText(AppendText(cls, "band "), Words[word].css) = 0;
  PutRect(o, cls, x, BandTop, width, BandHeight);
  Put(o, "/>");
  if (Label(w->layout, k, x + width / 2, Urgent(word), false)) {
    PutText(o, "num", x + width / 2, NumberTop);
    PutNumber(o, k + 1);
    Put(o, "</text>");
  }
  Put(o, linked ? "</g></a>" : "</g>");
}

static void PutBand(Writing* w, DWORD take, DWORD i, uint32_t top, uint32_t height) {
  const Reading* r = &w->s->reading[i];
  DWORD k = w->layout->blockOf[i];
  uint32_t x, width;
  BandPlace(&w->p->takes[take], r, &x, &width);
  if (k == NoBlock) PutEchoBand(w->out, take, r, RateOf(w, take), x, width);
  else PutBlockBand(w, take, k, r, x, width, top, height);
}

void PutOverview(Writing* w, DWORD take) {
  PageOut* o = w->out;
  enum : uint32_t { EnvelopeTop = 20, EnvelopeHeight = 100, StretchTop = 140, StretchHeight = 8, AxisTop = 150 };
  const PageTake* t = &w->p->takes[take];
  PageLayout* l = w->layout;
  Put(o, "<p class=\"take\">take ");
  PutNumber(o, take + 1);
  Put(o, ": ");
  const char* name = w->takes[take].name;
  PutEscaped(o, name, name + 4096);
  Put(o, ", ");
  PutNumber(o, RateOf(w, take));
  Put(o, " Hz, ");
  PutClock(o, t->frames, RateOf(w, take), true);
  Put(o, " long</p>\n<svg class=\"overview\"");
  Put(o, take == 0 ? " id=\"overview\"" : "");
  PutAttribute(o, "data-take", take + 1);
  Put(o, " width=\"100%\" height=\"174\">");
  PutRect(o, "frame", 0, EnvelopeTop, Whole, EnvelopeHeight);
  Put(o, "/>");
  // BAD and cut blocks' numbers first, the others where they fit.
  for (uint32_t x = 0; x < LabelSlots; ++x) l->labelled[x] = false;
  for (DWORD i = 0; i < w->s->readings; ++i) {
    const Reading* r = &w->s->reading[i];
    if (r->take != take || l->blockOf[i] == NoBlock || !Urgent(WordOfBlock(w, l->blockOf[i]))) continue;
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
  Put(o, "</svg>\n");
}
