// Collecting for the page while the takes are read: each take's envelope,
// and for each reading the margin of every cell (a strip of columns that
// halve their resolution when they fill) and the waveform around its
// weakest cell, and around its last one when it was cut.  Fixed tables,
// integer arithmetic: every platform collects the same.
#include "sigscan/listener.h"

#include "sigscan/page.h"
#include "sigscan/units.h"

void PageStart(Page* p, char* name) {
  p->name = name;
  p->take = 0;
  p->open = 0;
  p->capturing = nullptr;
  p->endZooms = 0;
}

void HearTake(Page* p, DWORD take) {
  if (p == nullptr || p->name == nullptr || take >= MaxTakes) return;
  p->take = take;
  p->open = 0;
  p->capturing = nullptr;
  PageTake* t = &p->takes[take];
  t->frames = 0;
  t->shift = t->used = 0;
}

// ---- The envelope -------------------------------------------------------------------

static void HalveEnvelope(PageTake* t) {
  for (uint32_t i = 0; 2 * i < t->used; ++i) {
    uint32_t j = 2 * i + 1 < t->used ? 2 * i + 1 : 2 * i;
    t->low[i] = t->low[2 * i] < t->low[j] ? t->low[2 * i] : t->low[j];
    t->high[i] = t->high[2 * i] > t->high[j] ? t->high[2 * i] : t->high[j];
  }
  t->used = (t->used + 1) / 2;
  ++t->shift;
}

static void TakeZoomSample(Zoom* z, uint64_t frame, int16_t sample) {
  if (z->points < z->wanted && frame == z->frame + static_cast<uint64_t>(z->points) * z->step)
    z->samples[z->points++] = sample;
}

// A piece of one channel's samples (16-bit range) that starts at frame.
static void TakeSamples(Page* p, DWORD channel, const int32_t* samples, DWORD count, uint64_t frame) {
  PageTake* t = &p->takes[p->take];
  // The samples come in the 16-bit range; the ring keeps them for a zoom
  // that starts before the cell that makes it, in runs up to its end.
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
      t->high[t->used++] = -32768;
    }
    uint64_t next = (column + 1) << t->shift;
    DWORD stop = next - frame < count ? static_cast<DWORD>(next - frame) : count;
    uint32_t c = static_cast<uint32_t>(column);
    int32_t low = t->low[c], high = t->high[c];
    const int32_t* in = samples + i;
    for (DWORD n = stop - i, k = 0; k < n; ++k) {
      low = in[k] < low ? in[k] : low;
      high = in[k] > high ? in[k] : high;
    }
    i = stop;
    t->low[c] = static_cast<int16_t>(low);
    t->high[c] = static_cast<int16_t>(high);
  }
  if (p->capturing != nullptr && channel == p->channel) {
    Zoom* z = p->capturing;
    for (DWORD i = 0; i < count && z->points < z->wanted; ++i)
      TakeZoomSample(z, frame + i, ring[(frame + i) & SampleMask]);
  }
  if (frame + count > t->frames) t->frames = frame + count;
}

void HearFrames(Page* p, const WavFormat* format, DWORD channel, const unsigned char* frames, DWORD count,
                uint64_t frame) {
  if (p == nullptr || p->name == nullptr || channel >= MaxChannels || p->take >= MaxTakes) return;
  for (DWORD at = 0; at < count; at += HeardFrames) {
    DWORD n = count - at < HeardFrames ? count - at : HeardFrames;
    WavChannel(format, frames + static_cast<uint64_t>(at) * format->frameBytes, n, channel, p->samples);
    TakeSamples(p, channel, p->samples, n, frame + at);
  }
}

// ---- A reading's cells --------------------------------------------------------------

void HearReadingBegins(Page* p, const Store* s, const Reading* r) {
  if (p == nullptr || p->name == nullptr) return;
  DWORD index = static_cast<DWORD>(r - s->reading);
  PageReading* pr = &p->reading[index];
  pr->reference = r->level > 0 ? r->level : 1;
  pr->inverted = r->inverted;
  pr->cells = 0;
  pr->columns = pr->shift = 0;
  pr->weakest = 0x7FFFFFFF;
  pr->endZoom = 0;
  pr->zoom.cells = 0;
  p->open = index + 1;
  p->channel = r->channel;
  p->capturing = nullptr;
}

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

static void AddZoomCell(Zoom* z, const PageReading* pr, const RecentCell* c) {
  ZoomCell* out = &z->cell[z->cells++];
  uint64_t from = z->frame << 16;
  out->offset = c->start > from ? static_cast<uint32_t>((c->start - from) >> 12) : 0;
  out->length = c->length >> 12;
  out->margin = Margin(pr, c->m);
  out->bit = (c->m < 0) != pr->inverted ? 1 : 0;
}

// The zoom starts over at the byte before cell's, from the recent cells
// and samples; the ring reaches back SampleRing frames.
static void StartZoom(Page* p, Zoom* z, const PageReading* pr, uint32_t cell, bool end) {
  uint64_t frames = p->takes[p->take].frames;
  uint32_t first = cell >= 8 ? (cell / 8 - 1) * 8 : 0;
  const RecentCell* c = &p->recent[cell & (CellRing - 1)];
  z->end = end;
  z->firstCell = first;
  z->weakest = cell;
  z->frame = p->recent[first & (CellRing - 1)].start >> 16;
  if (frames > SampleRing && z->frame < frames - SampleRing) z->frame = frames - SampleRing;
  uint64_t span = ((static_cast<uint64_t>(ZoomCells + 1) * c->length) >> 16) + 1;
  if (span > SampleRing) span = SampleRing;
  z->step = (static_cast<uint32_t>(span) + ZoomPoints - 1) / ZoomPoints;
  z->wanted = (static_cast<uint32_t>(span) + z->step - 1) / z->step;
  z->points = 0;
  const int16_t* ring = p->rings[p->channel];
  for (uint64_t f = z->frame; f < frames; ++f) TakeZoomSample(z, f, ring[f & SampleMask]);
  z->cells = 0;
  for (uint32_t k = first; k <= cell; ++k) AddZoomCell(z, pr, &p->recent[k & (CellRing - 1)]);
}

void HearCell(Page* p, uint64_t start, uint32_t length, int32_t m) {
  if (p == nullptr || p->name == nullptr || p->open == 0) return;
  PageReading* pr = &p->reading[p->open - 1];
  uint32_t cell = pr->cells++;
  RecentCell* recent = &p->recent[cell & (CellRing - 1)];
  *recent = RecentCell{start, length, m};
  AddToStrip(pr, cell, Margin(pr, m));
  int32_t magnitude = Magnitude(m);
  if (magnitude < pr->weakest) {
    pr->weakest = magnitude;
    p->capturing = &pr->zoom;
    StartZoom(p, &pr->zoom, pr, cell, false);
  } else if (p->capturing != nullptr && p->capturing->cells < ZoomCells) {
    AddZoomCell(p->capturing, pr, recent);
  }
}

void HearReadingEnds(Page* p, const Reading* r) {
  if (p == nullptr || p->name == nullptr || p->open == 0) return;
  PageReading* pr = &p->reading[p->open - 1];
  p->open = 0;
  p->capturing = nullptr;
  // Where a reading was cut short, unless its weakest cell's zoom shows that.
  bool whole = r->end == EndLayout || r->end == EndSignal;
  const Zoom* weakest = &pr->zoom;
  if (whole || pr->cells == 0 || weakest->firstCell + weakest->cells >= pr->cells || p->endZooms == EndZooms) return;
  pr->endZoom = ++p->endZooms;
  StartZoom(p, &p->ends[pr->endZoom - 1], pr, pr->cells - 1, true);
}
