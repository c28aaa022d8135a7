// Reading a block: bits, bytes and soft values, cell by cell.
#include "sigscan/reading.h"

#include "sigscan/picture.h"
#include "tapeblock/tapeblock.h"

bool BeginReading(BlockReader* b, Store* s, Channel* c, DWORD take, DWORD channel) {
  if (s->readings == MaxReadings || s->bytesUsed >= StoreBytes || s->softsUsed + 8 > StoreSofts ||
      s->marksUsed >= StoreMarks)
    return false;
  const CellReader* cr = &c->cells;
  Reading* r = &s->reading[s->readings++];
  *r = Reading{};
  r->take = take;
  r->channel = channel;
  r->inverted = cr->synced == 2 || cr->synced == 4;
  r->leaderFrame = cr->leaderFrame;
  r->firstFrame = cr->cellStart >> 16;
  if (r->leaderFrame > r->firstFrame) r->leaderFrame = r->firstFrame;
  r->lastFrame = r->firstFrame;
  r->cellLength = cr->cellLength;
  r->level = cr->reference;
  r->firstByte = s->bytesUsed;
  r->firstSoft = s->softsUsed;
  r->soft = true;
  r->firstMark = s->marksUsed;
  *b = BlockReader{};
  b->open = true;
  b->reading = r;
  b->channel = c;
  b->byteWeakest = 0x7FFFFFFF;
  b->weakest = 0x7FFFFFFF;
  b->level = cr->reference;
  SoftStart(&b->soft, cr->reference);
  b->pictured = take == 0;
  TapeCheckStart(&b->layout);
  c->phase = Data;
  return true;
}

// ---- Bytes and the layout -------------------------------------------------------------

static bool StoreFull(const BlockReader* b) {
  const Reading* r = b->reading;
  return r->firstByte + b->decoded >= StoreBytes || r->firstSoft + 8 * (b->decoded + 1) > StoreSofts ||
         r->firstMark + (8 * (b->decoded + 1)) / MarkCells >= StoreMarks;
}

static void EndTail(BlockReader* b, Store* s);

void EndReading(BlockReader* b, Store* s, DWORD end) {
  Reading* r = b->reading;
  if (b->tail != 0 && end != EndLayout) {
    EndTail(b, s);
    return;
  }
  SoftFlush(&b->soft, s->softs + r->firstSoft, StoreSofts - r->firstSoft);
  // A block that ends with its layout keeps every byte; one that ends
  // otherwise keeps them up to its last strong one.
  if (end == EndLayout) b->kept = b->decoded;
  r->end = end;
  r->bytes = b->kept;
  s->bytesUsed = r->firstByte + r->bytes;
  s->softsUsed = r->firstSoft + 8 * r->bytes;
  s->marksUsed = r->firstMark + (8 * r->bytes + MarkCells - 1) / MarkCells;
  b->open = false;
}

// Where the carrier ends after the layout: the first of four cells whose
// mean |m| is under a third of the block's level, or TailCells.
static void EndTail(BlockReader* b, Store* s) {
  Reading* r = b->reading;
  uint32_t cells = b->tail - 1;
  r->carrier = TailCells;
  for (uint32_t i = 0; i + 4 <= cells; ++i) {
    int64_t sum = 0;
    for (uint32_t k = i; k < i + 4; ++k) sum += b->tailMagnitude[k];
    if (3 * sum < 4 * static_cast<int64_t>(r->level)) {
      r->carrier = i;
      break;
    }
  }
  EndReading(b, s, EndLayout);
}

// One byte after the sync, through the block's layout.
static void TakeByte(BlockReader* b, Store* s, unsigned byte, bool strong) {
  Reading* r = b->reading;
  s->bytes[r->firstByte + b->decoded++] = static_cast<unsigned char>(byte);
  if (strong) b->kept = b->decoded;
  if (b->raw) return;
  bool complete = TapeCheckTake(&b->layout, byte);
  if (!complete) {
    TapeBlock l = TapeCheckResult(&b->layout);
    b->raw = l.kind == TapeRaw && !l.unfinished;
  } else {
    // The layout is complete; a few more cells tell where the carrier ends.
    SoftFlush(&b->soft, s->softs + r->firstSoft, StoreSofts - r->firstSoft);
    b->tail = 1;
  }
}



void ReadBlock(BlockReader* b, Store* s, uint64_t frames) {
  Channel* c = b->channel;
  CellReader* cr = &c->cells;
  Reading* r = b->reading;
  while (b->open && CellReady(c, frames)) {
    if (StoreFull(b)) {
      EndReading(b, s, EndStoreFull);
      return;
    }
    Quarters q = ReadCell(c);
    int32_t m = (q.q1 + q.q2) - (q.q3 + q.q4);
    if (b->tail != 0) {
      b->tailMagnitude[b->tail - 1] = Magnitude(m);
      FollowTiming(cr, q, m);
      if (++b->tail > TailCells) EndTail(b, s);
      continue;
    }
    if (b->pictured) PictureCell(cr->cellStart, cr->cellLength, m);
    uint32_t cell = b->cells;
    if (cell % MarkCells == 0) s->marks[r->firstMark + cell / MarkCells] = static_cast<uint32_t>((cr->cellStart >> 16) - r->firstFrame);
    SoftAdd(&b->soft, r->inverted ? -m : m, s->softs + r->firstSoft, StoreSofts - r->firstSoft);
    ++b->cells;
    int32_t magnitude = Magnitude(m);
    if (magnitude < b->byteWeakest) b->byteWeakest = magnitude;
    if (magnitude < b->weakest) {
      b->weakest = magnitude;
      r->weakestCell = cell;
    }
    FollowTiming(cr, q, m);
    r->lastFrame = (cr->cellStart >> 16);
    b->byte = b->byte << 1 | ((m < 0) != r->inverted ? 1u : 0u);
    b->level += (magnitude - b->level) / 32;
    if (++b->bits == 8) {
      bool strong = b->byteWeakest >= r->level * StrongPercent / 100;
      unsigned byte = b->byte & 0xFF;
      b->bits = 0;
      b->byteWeakest = 0x7FFFFFFF;
      TakeByte(b, s, byte, strong);
      if (!b->open) return;
    }
    if (b->level < r->level / 4) EndReading(b, s, b->raw ? EndSignal : EndFaded);
  }
}
