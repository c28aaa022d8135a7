// A zoom on the page: the waveform around the weakest cell of a reading,
// or around its last one, with its cells, their bits and margins and the
// bytes they make.
#include "sigscan/page_zoom.h"

#include "sigscan/page_html.h"
#include "sigscan/page_style.h"
#include "sigscan/units.h"

enum : uint32_t {
  SuspectPoints = 10,  // a sure weakest cell's neighbours this close to its margin are suspects too
  WaveHeight = 150,
  LostTop = 151,
  WeightTop = 164,
  BitTop = 180,
  PercentTop = 196,
  RuleTop = 204,
  ByteTop = 220,
  ZoomHeight = 228,
};

// 1 + e^(|q|/4) rounded down for the doubtful soft values: a cell is the
// other bit about once in so many.
static const uint32_t OnceIn[SoftDoubtful] = {
    2,     2,     2,     3,     3,     4,      5,      6,      8,      10,     13,     16,     21,     26,
    34,    43,    55,    71,    91,    116,    149,    191,    245,    315,    404,    519,    666,    855,
    1097,  1409,  1809,  2322,  2981,  3828,   4915,   6311,   8104,   10405,  13360,  17155,  22027,  28283,
    36316, 46631, 59875, 76880, 98716, 126754, 162755, 208982, 268338, 344552, 442414, 568071, 729417, 936590};

// A zoom as one section draws it.
struct ZoomView {
  const Zoom* z;
  const Reading* r;
  const Block* b;
  const Verdict* v;
  bool judged;     // the verdict counts its cells in this reading
  bool reported;   // the cell named is the weakest one the report names
  bool suspects;   // a BAD block's weakest cell, alone: the other doubtful cells are outlined too
  bool byMargin;   // every cell is sure: those close to its margin are, instead
  uint32_t rate;
  uint32_t span;   // in 1/16 sample
  uint32_t named;  // the cell the zoom names and outlines
  const ZoomCell* namedCell;  // in the zoom, or null
  LostStretch lost;           // the stretch where the signal was lost that holds it
  bool inLost;
};

static bool Changed(const Verdict* v, uint32_t cell) {
  for (uint32_t c = 0; c < v->changed; ++c)
    if (v->changedCell[c] == cell) return true;
  return false;
}

static bool Suspect(const ZoomView* x, const ZoomCell* zc, uint32_t cell) {
  if (!x->suspects || cell == x->named) return false;
  return x->byMargin ? zc->margin <= x->namedCell->margin + SuspectPoints : ChanceTint(zc->sure) != 0;
}

// "read 1, the other bit about once in 3, margin 4 %"
static void PutCellWords(PageOut* o, const ZoomCell* zc) {
  Put(o, "read ");
  PutNumber(o, zc->bit);
  if (zc->sure != NotWeighed) {
    Put(o, ", the other bit ");
    if (zc->sure < SoftDoubtful) {
      Put(o, "about once in ");
      PutNumber(o, OnceIn[zc->sure]);
    } else {
      Put(o, "less than once in a million");
    }
  }
  Put(o, ", margin ");
  PutNumber(o, zc->margin);
  Put(o, " %");
}

// Which cell of what the zoom names, in words.
static void PutNamed(Writing* w, const ZoomView* x) {
  PageOut* o = w->out;
  const Zoom* z = x->z;
  if (w->count > 1) {
    Put(o, z->end ? "Where take " : "Take ");
    PutNumber(o, x->r->take + 1);
    Put(o, z->end ? "'s reading ends, its last cell kept: " : "'s reading, ");
  } else if (z->end) {
    Put(o, "Where the block ends, its last cell kept: ");
  }
  if (!z->end) {
    bool one = w->count == 1;
    Put(o, x->reported ? (one ? "The weakest cell, as the report names it" : "the weakest cell, as the report names it")
           : z->sure   ? (one ? "The least sure cell" : "its least sure cell")
                       : (one ? "The weakest cell (the least margin)" : "its weakest cell (the least margin)"));
    Put(o, ": ");
  }
  PutCell(o, x->named);
  Put(o, " (cell ");
  PutNumber(o, x->named % 8 + 1);
  Put(o, " of the byte), at ");
  if (x->reported) PutClock(o, x->b->weakestFrame, x->rate, true);
  else if (x->namedCell != nullptr) PutClock(o, z->frame + (x->namedCell->offset >> 4), x->rate, true);
  if (x->namedCell != nullptr) {
    Put(o, z->end ? ": " : ", outlined: ");
    PutCellWords(o, x->namedCell);
  }
}

// What the zoom shows, in words, and the start of its drawing.
static void PutZoomHead(Writing* w, const ZoomView* x) {
  PageOut* o = w->out;
  const Zoom* z = x->z;
  uint32_t near = 0, mendedHere = 0;
  for (uint32_t c = 0; c < z->cells; ++c) {
    uint32_t cell = z->firstCell + c;
    if (Suspect(x, &z->cell[c], cell)) ++near;
    if (x->judged && Changed(x->v, cell)) ++mendedHere;
  }
  Put(o, "<p class=\"zoom-head\">");
  PutNamed(w, x);
  if (x->reported && x->namedCell == nullptr) {
    // The takes' cells added together may be least sure where no take
    // alone is.
    Put(o, x->b->source == FromCombining ? ", where the takes' cells added together are least sure. It lies outside"
                                         : ". It lies outside");
    Put(o, " this zoom, which shows the take's own least sure cell, ");
    PutCell(o, z->weakest);
    Put(o, ", outlined");
  }
  if (z->missed) Put(o, " (a less sure cell lay where the page could no longer keep the waveform)");
  if (x->inLost) {
    Put(o, ". It lies where the signal was lost, from byte ");
    PutNumber(o, x->lost.from / 8);
    Put(o, " to byte ");
    PutNumber(o, (x->lost.to - 1) / 8);
    Put(o, ", ");
    PutClock(o, CellFrame(w->s, x->r, x->lost.from), x->rate, true);
    Put(o, " to ");
    PutClock(o, CellFrame(w->s, x->r, x->lost.to), x->rate, true);
    Put(o, ": the cells there hold noise, and any of them may be wrong");
  } else if (x->suspects && x->byMargin) {
    // The checksum fails where every cell is sure: a cell read wrong
    // without a doubt, often beside the weakest one.
    Put(o, ". No cell is doubtful, yet the checksum fails; ");
    PutNumber(o, near);
    Put(o, near == 1 ? " more cell here is" : " more cells here are");
    Put(o, " within ");
    PutNumber(o, SuspectPoints);
    Put(o, " points of its margin, outlined dashed: the wrong bit may be any of them");
  } else if (x->suspects && near == 0) {
    Put(o, ". No other cell here is doubtful (the other bit more than once in a million)");
  } else if (x->suspects) {
    Put(o, ". ");
    PutNumber(o, near);
    Put(o, near == 1 ? " more cell here is" : " more cells here are");
    Put(o, " doubtful (the other bit more than once in a million), outlined dashed: the wrong bit may be any of them");
  }
  if (mendedHere != 0) Put(o, ". Cells mending changed are outlined in teal");
  Put(o, ". Under the cells: each bit's weight in its byte (7 first), the bit read and its margin in %;"
         " under each byte its offset in the block and its value; a cell is tinted when it is the other bit"
         " more than once in a million.</p>\n<svg class=\"zoom\"");
  PutAttribute(o, "data-take", x->r->take + 1);
  PutAttribute(o, "data-first", z->frame);
  PutAttribute(o, "data-last", z->frame + uint64_t{z->wanted} * z->step);
  if (x->namedCell != nullptr) PutAttribute(o, "data-cell", z->frame + (x->namedCell->offset >> 4));
  PutAttribute(o, "data-cell-byte", x->named / 8);
  PutAttribute(o, "data-named", x->named);
  PutAttribute(o, "data-step", z->step);
  Put(o, z->end ? " data-kind=\"end\"" : " data-kind=\"weakest\"");
  Put(o, " width=\"100%\"");
  PutAttribute(o, "height", ZoomHeight);
  Put(o, ">");
}

// The cells, tinted by their chance of being the other bit, each named
// on hovering.
static void PutZoomCells(PageOut* o, const ZoomView* x) {
  const Zoom* z = x->z;
  for (uint32_t c = 0; c < z->cells; ++c) {
    const ZoomCell* zc = &z->cell[c];
    uint32_t cell = z->firstCell + c;
    const char* tint = ChanceClass(zc->sure);
    Put(o, *tint != 0 ? "<rect class=\"cell " : "<rect class=\"cell");
    Put(o, tint);
    Put(o, "\"");
    PutShareAttribute(o, "x", Share(zc->offset, x->span));
    Put(o, " y=\"0\"");
    PutShareAttribute(o, "width", Share(zc->length, x->span));
    PutAttribute(o, "height", WaveHeight);
    PutAttribute(o, "data-cell", cell);
    PutAttribute(o, "data-margin", zc->margin);
    if (zc->sure != NotWeighed) PutAttribute(o, "data-sure", zc->sure);
    Put(o, "><title>");
    PutCell(o, cell);
    Put(o, " (cell ");
    PutNumber(o, cell % 8 + 1);
    Put(o, " of the byte): ");
    PutCellWords(o, zc);
    Put(o, ", at ");
    PutClock(o, z->frame + (zc->offset >> 4), x->rate, true);
    Put(o, "</title></rect>");
  }
}

// Under the cells where the signal was lost, a bar.
static void PutLostBar(PageOut* o, const ZoomView* x) {
  const Zoom* z = x->z;
  if (!x->inLost || z->cells == 0) return;
  uint32_t first = z->firstCell, last = z->firstCell + z->cells;
  uint32_t from = x->lost.from > first ? x->lost.from : first, to = x->lost.to < last ? x->lost.to : last;
  if (from >= to) return;
  const ZoomCell* a = &z->cell[from - first];
  const ZoomCell* b = &z->cell[to - 1 - first];
  uint32_t left = Share(a->offset, x->span), right = Share(uint64_t{b->offset} + b->length, x->span);
  PutRect(o, "lost", left, LostTop, right > left ? right - left : 1, 4);
  Put(o, "/>");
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

// Outlines over the waveform: the cell named, the suspects, the mended;
// and the zoom's own cell where the cell named lies outside it.
static void PutMarks(PageOut* o, const ZoomView* x) {
  const Zoom* z = x->z;
  for (uint32_t c = 0; c < z->cells; ++c) {
    const ZoomCell* zc = &z->cell[c];
    uint32_t cell = z->firstCell + c;
    bool named = !z->end && (cell == x->named || (x->namedCell == nullptr && cell == z->weakest));
    const char* mark = x->judged && Changed(x->v, cell) ? "mark changed"
                       : named                          ? "mark weakest"
                       : Suspect(x, zc, cell)           ? "mark suspect"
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
  x.rate = RateOf(w, x.r->take);
  x.span = z->wanted * z->step * 16;
  if (x.span == 0) x.span = 1;
  // A BAD block's zoom names the weakest cell the report names, where
  // its verdict counts the cells in this reading.
  x.reported = !z->end && judged && x.v->word == WordBad;
  x.named = x.reported ? x.v->weakestCell : z->weakest;
  if (x.named >= z->firstCell && x.named < z->firstCell + z->cells) x.namedCell = &z->cell[x.named - z->firstCell];
  LostStretch lost[MostLost];
  uint32_t n = LostIn(w->told, x.b, i, lost);
  for (uint32_t s = 0; s < n && s < MostLost && !x.inLost; ++s) {
    x.inLost = x.named >= lost[s].from && x.named < lost[s].to;
    x.lost = lost[s];
  }
  x.suspects = !z->end && x.v->word == WordBad && !x.inLost && x.namedCell != nullptr;
  x.byMargin = x.suspects && ChanceTint(x.namedCell->sure) == 0;
  PutZoomHead(w, &x);
  PutZoomCells(o, &x);
  PutWave(o, z, x.span);
  PutMarks(o, &x);
  PutLostBar(o, &x);
  PutBits(o, z, x.span);
  PutBytes(o, &x);
  Put(o, "</svg>\n");
}
