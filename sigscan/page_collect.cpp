// Collecting for the page while the takes are read: each take's envelope
// (lowest, highest and the squares of its samples per column), and for
// each reading the margin and soft value of every cell of its bytes (a
// strip of columns that halve their resolution when they fill) and the
// waveform around its weakest cell, and around its last one when it was
// cut.
//
// A reading's cells wait in a ring before they are taken: how many bytes
// the block keeps is known only at its end (a raw block's signal ends a
// few dozen cells before its reading does, a faded one's long before),
// and a cell's soft value some hundreds of cells after the cell.  A cell
// is taken when it is about to leave the rings, or at the reading's end;
// the zooms of the weakest cell (least margin) and of the least sure one
// (least |soft value|) are taken from the rings then.  Fixed tables,
// integer arithmetic: every platform collects the same.
#include "sigscan/page_collect.h"

#include "sigscan/units.h"

void CollectStart(Page* p, char* name) {
  p->name = name;
  p->take = 0;
  p->open = 0;
  p->endZooms = 0;
}

void CollectTake(Page* p, DWORD take) {
  p->take = take;
  p->open = 0;
  PageTake* t = &p->takes[take];
  t->frames = 0;
  t->shift = t->used = 0;
}

// ---- A reading's cells --------------------------------------------------------------

// |m| as a percentage of the reading's leader level, at most 255.
static uint8_t Margin(const PageReading* pr, int32_t m) {
  uint32_t a = static_cast<uint32_t>(Magnitude(m));
  uint32_t r = static_cast<uint32_t>(pr->reference);
  while (a >= (1u << 24) || r >= (1u << 24)) {
    a >>= 1;
    r >>= 1;
  }
  uint32_t percent = r == 0 ? 0 : a * 100 / r;
  return static_cast<uint8_t>(percent > 255 ? 255 : percent);
}

static void AddToStrip(PageReading* pr, uint32_t cell, uint8_t margin) {
  uint32_t column = cell >> pr->shift;
  if (column >= StripColumns) {
    for (uint32_t i = 0; i < StripColumns / 2; ++i)
      pr->strip[i] = pr->strip[2 * i] < pr->strip[2 * i + 1] ? pr->strip[2 * i] : pr->strip[2 * i + 1];
    pr->columns = StripColumns / 2;
    column = cell >> ++pr->shift;
  }
  if (column >= pr->columns) {
    pr->columns = column + 1;
    pr->strip[column] = margin;
  } else if (margin < pr->strip[column]) {
    pr->strip[column] = margin;
  }
}

// The soft value the store holds for a cell of the open reading, as |q|.
static uint8_t SureOf(const PageOpen* o, uint32_t cell) {
  return static_cast<uint8_t>(Magnitude(o->store->softs[o->reading->firstSoft + cell]));
}

static void AddZoomCell(Zoom* z, const PageReading* pr, const RecentCell* c) {
  ZoomCell* out = &z->cell[z->cells++];
  uint64_t from = z->frame << 16;
  out->offset = c->start > from ? static_cast<uint32_t>((c->start - from) >> 12) : 0;
  out->length = c->length >> 12;
  out->margin = Margin(pr, c->m);
  out->sure = NotWeighed;
  out->bit = (c->m < 0) != pr->inverted ? 1 : 0;
}

// The first cell of a zoom of `cell`: the byte before its own.
static uint32_t ZoomStart(uint32_t cell) { return cell >= 8 ? (cell / 8 - 1) * 8 : 0; }

// A zoom of cell from the rings: every step-th sample from the start of
// the byte before its own, and the cells from there as far as they were
// heard; false when the rings no longer reach back to it.
static bool TakeZoom(Page* p, const PageReading* pr, Zoom* z, uint32_t cell, bool end) {
  const PageOpen* o = &p->now;
  uint64_t frames = p->takes[p->take].frames;
  uint32_t first = ZoomStart(cell);
  if (o->cells - first > CellRing) return false;
  uint64_t frame = p->recent[first & CellMask].start >> 16;
  if (frames > SampleRing && frame < frames - SampleRing) return false;
  const RecentCell* c = &p->recent[cell & CellMask];
  z->end = end;
  z->missed = false;  // the weakest so far: an earlier miss is passed
  z->firstCell = first;
  z->weakest = cell;
  z->frame = frame;
  uint64_t span = ((static_cast<uint64_t>(ZoomCells + 1) * c->length) >> 16) + 1;
  if (span > SampleRing) span = SampleRing;
  z->step = (static_cast<uint32_t>(span) + ZoomPoints - 1) / ZoomPoints;
  z->wanted = (static_cast<uint32_t>(span) + z->step - 1) / z->step;
  z->points = 0;
  const int16_t* ring = p->rings[p->channel];
  for (uint64_t f = frame; z->points < z->wanted && f < frames; f += z->step) z->samples[z->points++] = ring[f & SampleMask];
  z->cells = 0;
  for (uint32_t k = first; k < o->cells && z->cells < ZoomCells; ++k) AddZoomCell(z, pr, &p->recent[k & CellMask]);
  return true;
}

// Takes the next cell waiting into the strip, and looks at it as the
// weakest and as the least sure cell.  A cell as sure as a reading gets
// is not looked at as the least sure one, as judging does not.
static void TakeCell(Page* p) {
  PageOpen* o = &p->now;
  PageReading* pr = &p->reading[p->open - 1];
  uint32_t cell = o->committed++;
  const RecentCell* c = &p->recent[cell & CellMask];
  AddToStrip(pr, cell, Margin(pr, c->m));
  int32_t magnitude = Magnitude(c->m);
  if (magnitude < o->leastMagnitude) {
    o->leastMagnitude = magnitude;
    if (!TakeZoom(p, pr, &o->byMargin, cell, false)) o->byMargin.missed = true;
  }
  if (cell >= o->softs) {
    o->softsUnseen = o->softsUnseen || o->reading->soft;
    return;
  }
  int32_t sure = SureOf(o, cell);
  if (sure < SoftLimit && sure < o->leastSure) {
    o->leastSure = sure;
    if (!TakeZoom(p, pr, &o->bySoftness, cell, false)) o->bySoftness.missed = true;
  }
}

// Takes every cell whose zoom would start before frame `from`, before
// the ring's samples there are written over.
static void TakeCellsBefore(Page* p, uint64_t from) {
  PageOpen* o = &p->now;
  while (o->committed < o->cells && (p->recent[ZoomStart(o->committed) & CellMask].start >> 16) < from) TakeCell(p);
}

void CollectReadingBegins(Page* p, const Store* s, const Reading* r) {
  DWORD index = static_cast<DWORD>(r - s->reading);
  PageReading* pr = &p->reading[index];
  pr->reference = r->level > 0 ? r->level : 1;
  pr->inverted = r->inverted;
  pr->weighed = false;
  pr->cells = 0;
  pr->columns = pr->shift = 0;
  pr->endZoom = 0;
  pr->zoom.cells = 0;
  p->open = index + 1;
  p->channel = r->channel;
  PageOpen* o = &p->now;
  o->store = s;
  o->reading = r;
  o->cells = o->committed = o->softs = 0;
  o->leastMagnitude = o->leastSure = 0x7FFFFFFF;
  o->byMargin.cells = o->bySoftness.cells = 0;
  o->softsUnseen = false;
  o->byMargin.missed = o->bySoftness.missed = false;
}

void CollectCell(Page* p, uint64_t start, uint32_t length, int32_t m, uint32_t softs) {
  if (p->open == 0) return;
  PageOpen* o = &p->now;
  // The oldest cell goes before its zoom's first cell is written over.
  while (o->cells - ZoomStart(o->committed) >= CellRing - ZoomCells) TakeCell(p);
  p->recent[o->cells++ & CellMask] = RecentCell{start, length, m};
  o->softs = softs;
}

// Whether a zoom taken holds a cell of the bytes kept.
static bool Holds(const Zoom* z, uint32_t kept) { return z->cells != 0 && z->weakest < kept; }

// Only the cells of the bytes kept, and the samples up to the end of the
// last of them; their soft values where the store holds them.
static void KeepCells(const PageOpen* o, const PageReading* pr, Zoom* z, uint32_t kept) {
  if (z->firstCell + z->cells > kept) {
    z->cells = kept - z->firstCell;
    const ZoomCell* last = &z->cell[z->cells - 1];
    uint32_t end = (last->offset + last->length) / 16 + 1;
    uint32_t points = (end + z->step - 1) / z->step;
    if (points < z->points) z->points = points;
  }
  for (uint32_t c = 0; c < z->cells && pr->weighed; ++c) z->cell[c].sure = SureOf(o, z->firstCell + c);
}

// The zoom that shows the reading: of its least sure cell where its soft
// values tell one, else of its weakest.  A cell chosen among cells past
// the bytes kept (taken before the block's end was known) is none of the
// block's.
static void KeepZoom(PageOpen* o, PageReading* pr, uint32_t kept) {
  o->bySoftness.sure = true;
  o->byMargin.sure = false;
  bool soft = pr->weighed && o->leastSure < SoftLimit && Holds(&o->bySoftness, kept);
  pr->zoom = soft ? o->bySoftness : o->byMargin;
  // A cell looked at before its soft value was known may have been less sure.
  if (pr->weighed && o->softsUnseen) pr->zoom.missed = true;
  if (!Holds(&pr->zoom, kept)) {
    pr->zoom.cells = 0;
    return;
  }
  KeepCells(o, pr, &pr->zoom, kept);
}

void CollectReadingEnds(Page* p, const Reading* r) {
  if (p->open == 0) return;
  PageReading* pr = &p->reading[p->open - 1];
  PageOpen* o = &p->now;
  uint32_t kept = 8 * r->bytes;
  if (kept > o->cells) kept = o->cells;
  pr->weighed = r->soft;
  if (r->soft) o->softs = kept;
  while (o->committed < kept) TakeCell(p);
  p->open = 0;
  // The strip ends with the bytes kept: a column may hold cells past
  // them only where the reading went on for longer than the rings hold.
  pr->cells = kept;
  uint32_t columns = (kept + (1u << pr->shift) - 1) >> pr->shift;
  if (pr->columns > columns) pr->columns = columns;
  for (uint32_t c = 0; c < pr->columns; ++c) pr->sure[c] = NotWeighed;
  pr->doubtful = 0;
  for (uint32_t cell = 0; cell < kept && pr->weighed; ++cell) {
    uint8_t sure = SureOf(o, cell);
    pr->doubtful += sure < SoftDoubtful ? 1 : 0;
    uint8_t* column = &pr->sure[cell >> pr->shift];
    if (sure < *column) *column = sure;
  }
  KeepZoom(o, pr, kept);
  // Where a reading was cut short, its last cell kept, unless the zoom
  // of its weakest cell shows that.
  bool whole = r->end == EndLayout || r->end == EndSignal;
  const Zoom* z = &pr->zoom;
  if (whole || kept == 0 || (z->cells != 0 && z->firstCell + z->cells >= kept) || p->endZooms == EndZooms) return;
  Zoom* end = &p->ends[p->endZooms];
  if (!TakeZoom(p, pr, end, kept - 1, true)) return;
  KeepCells(o, pr, end, kept);
  pr->endZoom = ++p->endZooms;
}

// ---- The envelope -------------------------------------------------------------------

static void HalveEnvelope(PageTake* t) {
  for (uint32_t i = 0; 2 * i < t->used; ++i) {
    uint32_t j = 2 * i + 1 < t->used ? 2 * i + 1 : 2 * i;
    t->low[i] = t->low[2 * i] < t->low[j] ? t->low[2 * i] : t->low[j];
    t->high[i] = t->high[2 * i] > t->high[j] ? t->high[2 * i] : t->high[j];
    t->squares[i] = t->squares[2 * i] + (j != 2 * i ? t->squares[j] : 0);
    t->counted[i] = t->counted[2 * i] + (j != 2 * i ? t->counted[j] : 0);
  }
  t->used = (t->used + 1) / 2;
  ++t->shift;
}

// A piece of one channel's samples (16-bit range) that starts at frame.
static void TakeSamples(Page* p, DWORD channel, const int32_t* samples, DWORD count, uint64_t frame) {
  PageTake* t = &p->takes[p->take];
  // The reading's cells whose zooms would start where these samples go in
  // the ring are taken first.
  if (p->open != 0 && channel == p->channel && frame + count > SampleRing)
    TakeCellsBefore(p, frame + count - SampleRing);
  int16_t* ring = p->rings[channel];
  for (DWORD i = 0; i < count;) {
    uint32_t at = static_cast<uint32_t>((frame + i) & SampleMask);
    DWORD stop = SampleRing - at < count - i ? i + (SampleRing - at) : count;
    int16_t* out = ring + at;
    const int32_t* in = samples + i;
    for (DWORD n = stop - i, k = 0; k < n; ++k) out[k] = static_cast<int16_t>(in[k]);
    i = stop;
  }
  // A run of samples at a time that falls into one envelope column.
  for (DWORD i = 0; i < count;) {
    uint64_t column = (frame + i) >> t->shift;
    while (column >= EnvelopeColumns) {
      HalveEnvelope(t);
      column = (frame + i) >> t->shift;
    }
    while (t->used <= column) {
      t->low[t->used] = 32767;
      t->high[t->used] = -32768;
      t->squares[t->used] = 0;
      t->counted[t->used++] = 0;
    }
    uint64_t next = (column + 1) << t->shift;
    DWORD stop = next - frame < count ? static_cast<DWORD>(next - frame) : count;
    uint32_t c = static_cast<uint32_t>(column);
    int32_t low = t->low[c], high = t->high[c];
    uint64_t squares = 0;
    const int32_t* in = samples + i;
    for (DWORD n = stop - i, k = 0; k < n; ++k) {
      low = in[k] < low ? in[k] : low;
      high = in[k] > high ? in[k] : high;
      squares += static_cast<uint64_t>(static_cast<int64_t>(in[k]) * in[k]);
    }
    t->squares[c] += squares;
    t->counted[c] += stop - i;
    i = stop;
    t->low[c] = static_cast<int16_t>(low);
    t->high[c] = static_cast<int16_t>(high);
  }
  if (frame + count > t->frames) t->frames = frame + count;
}

void CollectFrames(Page* p, const WavFormat* format, DWORD channel, const unsigned char* frames, DWORD count,
                   uint64_t frame) {
  for (DWORD at = 0; at < count; at += ConvertFrames) {
    DWORD n = count - at < ConvertFrames ? count - at : ConvertFrames;
    WavChannel(format, frames + static_cast<uint64_t>(at) * format->frameBytes, n, channel, p->samples);
    TakeSamples(p, channel, p->samples, n, frame + at);
  }
}
