// A zoom on the page: the waveform around the weakest cell of a reading,
// or around its last one, with its cells, their bits and margins and the
// bytes they make.
#include "sigscan/page_zoom.h"

#include "sigscan/page_html.h"

enum : uint32_t {
  SuspectPoints = 10,  // a BAD block's cells this close to its weakest are suspects
  WaveHeight = 150,
  WeightTop = 164,
  BitTop = 180,
  PercentTop = 196,
  RuleTop = 204,
  ByteTop = 220,
  ZoomHeight = 228,
};

// A zoom as one section draws it.
struct ZoomView {
  const Zoom* z;
  const Reading* r;
  const Block* b;
  const Verdict* v;
  bool judged;     // the verdict counts its cells in this reading
  bool suspects;   // a BAD block's weakest cell: those close to it are outlined too
  uint32_t rate;
  uint32_t span;   // in 1/16 sample
  const ZoomCell* weakest;
};

static bool Changed(const Verdict* v, uint32_t cell) {
  for (uint32_t c = 0; c < v->changed; ++c)
    if (v->changedCell[c] == cell) return true;
  return false;
}

static bool Suspect(const ZoomView* x, const ZoomCell* zc) {
  return x->suspects && zc->margin <= x->weakest->margin + SuspectPoints;
}

// What the zoom shows, in words, and the start of its drawing.
static void PutZoomHead(Writing* w, const ZoomView* x) {
  PageOut* o = w->out;
  const Zoom* z = x->z;
  uint32_t near = 0, mendedHere = 0;
  for (uint32_t c = 0; c < z->cells; ++c) {
    uint32_t cell = z->firstCell + c;
    if (cell != z->weakest && Suspect(x, &z->cell[c])) ++near;
    if (x->judged && Changed(x->v, cell)) ++mendedHere;
  }
  Put(o, "<p class=\"zoom-head\">");
  if (w->count > 1) {
    Put(o, z->end ? "Where take " : "The weakest cell of take ");
    PutNumber(o, x->r->take + 1);
    Put(o, z->end ? "'s reading ends, its last cell: " : "'s reading: ");
  } else {
    Put(o, z->end ? "Where the block ends, its last cell: " : "The weakest cell: ");
  }
  PutCell(o, z->weakest);
  Put(o, " (cell ");
  PutNumber(o, z->weakest % 8 + 1);
  Put(o, " of the byte), at ");
  PutClock(o, z->frame + (x->weakest->offset >> 4), x->rate, true);
  Put(o, ", margin ");
  PutNumber(o, x->weakest->margin);
  Put(o, " %");
  if (!z->end) Put(o, ", outlined");
  if (x->suspects) {
    Put(o, ". ");
    PutNumber(o, near);
    Put(o, near == 1 ? " more cell here is" : " more cells here are");
    Put(o, " within ");
    PutNumber(o, SuspectPoints);
    Put(o, " points of it, outlined dashed: the wrong bit may be any of them");
  }
  if (mendedHere != 0) Put(o, ". Cells mending changed are outlined in teal");
  Put(o, ". Under the cells: each bit's weight in its byte (7 first), the bit read and its margin in %;"
         " under each byte its offset in the block and its value.</p>\n<svg class=\"zoom\"");
  PutAttribute(o, "data-take", x->r->take + 1);
  PutAttribute(o, "data-first", z->frame);
  PutAttribute(o, "data-last", z->frame + uint64_t{z->wanted} * z->step);
  PutAttribute(o, "data-cell", z->frame + (x->weakest->offset >> 4));
  PutAttribute(o, "data-cell-byte", z->weakest / 8);
  PutAttribute(o, "data-step", z->step);
  Put(o, z->end ? " data-kind=\"end\"" : " data-kind=\"weakest\"");
  Put(o, " width=\"100%\"");
  PutAttribute(o, "height", ZoomHeight);
  Put(o, ">");
}

// The cells, tinted by their margin, each named on hovering.
static void PutZoomCells(PageOut* o, const ZoomView* x) {
  const Zoom* z = x->z;
  for (uint32_t c = 0; c < z->cells; ++c) {
    const ZoomCell* zc = &z->cell[c];
    uint32_t cell = z->firstCell + c;
    uint32_t m = zc->margin;
    Put(o, "<rect class=\"cell ");
    Put(o, m < StrongPercent ? "m0" : m < 50 ? "m1" : m < 75 ? "m2" : (c & 1) != 0 ? "m3 alt" : "m3");
    Put(o, "\"");
    PutShareAttribute(o, "x", Share(zc->offset, x->span));
    Put(o, " y=\"0\"");
    PutShareAttribute(o, "width", Share(zc->length, x->span));
    PutAttribute(o, "height", WaveHeight);
    PutAttribute(o, "data-cell", cell);
    PutAttribute(o, "data-margin", m);
    Put(o, "><title>");
    PutCell(o, cell);
    Put(o, " (cell ");
    PutNumber(o, cell % 8 + 1);
    Put(o, " of the byte): read ");
    PutNumber(o, zc->bit);
    Put(o, ", margin ");
    PutNumber(o, m);
    Put(o, " %, at ");
    PutClock(o, z->frame + (zc->offset >> 4), x->rate, true);
    Put(o, "</title></rect>");
  }
}

// The zero line, the cells' edges and middles, and the samples.
static void PutWave(PageOut* o, const Zoom* z, uint32_t span) {
  PutStretched(o, 0, WaveHeight, span, 65536);
  Put(o, "<path class=\"zero\" vector-effect=\"non-scaling-stroke\" d=\"M0 32768H");
  PutNumber(o, span);
  Put(o, "\"/><path class=\"edge\" vector-effect=\"non-scaling-stroke\" d=\"");
  for (uint32_t c = 0; c < z->cells; ++c) {
    Put(o, "M");
    PutNumber(o, z->cell[c].offset);
    Put(o, " 0V65536");
  }
  Put(o, "\"/><path class=\"middle\" vector-effect=\"non-scaling-stroke\" d=\"");
  for (uint32_t c = 0; c < z->cells; ++c) {
    Put(o, "M");
    PutNumber(o, z->cell[c].offset + z->cell[c].length / 2);
    Put(o, " 0V65536");
  }
  // The samples by their number in the zoom, in sixteenths of the full
  // range: the same width as the cells', fewer digits.
  Put(o, "\"/></svg>");
  PutStretched(o, 0, WaveHeight, z->wanted, 4096);
  Put(o, "<polyline class=\"wave\" vector-effect=\"non-scaling-stroke\" points=\"");
  for (uint32_t p = 0; p < z->points; ++p) {
    PutNumber(o, p);
    Put(o, ",");
    PutNumber(o, static_cast<uint32_t>(32768 - z->samples[p]) >> 4);
    Put(o, " ");
  }
  Put(o, "\"/></svg>");
}

// Outlines over the waveform: the weakest cell, the suspects, the mended.
static void PutMarks(PageOut* o, const ZoomView* x) {
  const Zoom* z = x->z;
  for (uint32_t c = 0; c < z->cells; ++c) {
    const ZoomCell* zc = &z->cell[c];
    uint32_t cell = z->firstCell + c;
    const char* mark = x->judged && Changed(x->v, cell)   ? "mark mended"
                       : cell == z->weakest && !z->end   ? "mark weakest"
                       : Suspect(x, zc)                  ? "mark suspect"
                                                         : nullptr;
    if (mark == nullptr) continue;
    PutRect(o, mark, Share(zc->offset, x->span), 2, Share(zc->length, x->span), WaveHeight - 4);
    PutAttribute(o, "data-cell", cell);
    Put(o, "/>");
  }
}

// Under each cell its bit's weight in the byte, its bit and its margin.
static void PutBits(PageOut* o, const Zoom* z, uint32_t span) {
  for (uint32_t c = 0; c < z->cells; ++c) {
    const ZoomCell* zc = &z->cell[c];
    uint32_t at = Share(uint64_t{zc->offset} + zc->length / 2, span);
    PutText(o, "weight", at, WeightTop);
    PutNumber(o, 7 - (z->firstCell + c) % 8);
    Put(o, "</text>");
    PutText(o, "bit", at, BitTop);
    PutNumber(o, zc->bit);
    Put(o, "</text>");
    PutText(o, "pct", at, PercentTop);
    PutNumber(o, zc->margin);
    Put(o, "</text>");
  }
}

// Under each whole byte (the first cell is a byte's first) its offset and
// value, and on hovering what its file holds there and its address.
static void PutBytes(PageOut* o, const ZoomView* x) {
  const Zoom* z = x->z;
  const Block* b = x->b;
  const TapeBlock* layout = &x->v->layout;
  for (uint32_t c = 0; c + 8 <= z->cells; c += 8) {
    uint32_t value = 0;
    for (uint32_t j = 0; j < 8; ++j) value = value << 1 | z->cell[c + j].bit;
    uint32_t offset = (z->firstCell + c) / 8;
    uint32_t x1 = Share(z->cell[c].offset, x->span);
    uint32_t x2 = Share(uint64_t{z->cell[c + 7].offset} + z->cell[c + 7].length, x->span);
    PutRect(o, "tickmark", x1 + 200, RuleTop, x2 > x1 + 400 ? x2 - x1 - 400 : 1, 1);
    Put(o, "/>");
    PutText(o, "byte", (x1 + x2) / 2, ByteTop);
    Put(o, "byte ");
    PutOffset(o, offset);
    Put(o, " = ");
    PutHex(o, value, 2);
    Put(o, "<title>byte ");
    PutOffset(o, offset);
    Put(o, " of the block, read here as ");
    PutHex(o, value, 2);
    Put(o, " (");
    PutNumber(o, value);
    Put(o, ")");
    if (offset < b->count && b->bytes[offset] != value) {
      Put(o, "; its file holds ");
      PutHex(o, b->bytes[offset], 2);
    }
    bool laidOut = layout->kind != TapeRaw || layout->unfinished;
    if (laidOut && offset >= TapeHeaderBytes && offset - TapeHeaderBytes < layout->dataBytes) {
      Put(o, "; address ");
      PutHex(o, (layout->start + offset - TapeHeaderBytes) & 0xFFFF);
    }
    Put(o, "</title></text>");
  }
}

void PutZoom(Writing* w, DWORD k, DWORD i, const Zoom* z, bool judged) {
  PageOut* o = w->out;
  ZoomView x{};
  x.z = z;
  x.r = &w->s->reading[i];
  x.b = &w->blocks->block[k];
  x.v = &x.b->verdict;
  x.judged = judged;
  x.suspects = !z->end && x.v->word == WordBad;
  x.rate = RateOf(w, x.r->take);
  x.span = z->wanted * z->step * 16;
  if (x.span == 0) x.span = 1;
  x.weakest = &z->cell[z->weakest - z->firstCell];
  PutZoomHead(w, &x);
  PutZoomCells(o, &x);
  PutWave(o, z, x.span);
  PutMarks(o, &x);
  PutBits(o, z, x.span);
  PutBytes(o, &x);
  Put(o, "</svg>\n");
}
