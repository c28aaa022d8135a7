// Reading a block: bits, bytes and soft values, cell by cell.
#include "sigscan/reading.h"

#include "sigscan/listener.h"
#include "sigscan/trailer.h"
#include "tapeblock/tapeblock.h"

enum : uint32_t {
  NotFaded = 0xFFFFFFFFu,
  Recheck = 256,   // cells after a fade in which the timing may be found half a cell off
  Compared = 16,   // cells whose two readings are compared at a time
  ReturnLag = 32,  // cells the level may take to show that the signal came back
};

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
  b->fadedSince = NotFaded;
  b->lastFaded = NotFaded;
  b->sinceFade = Recheck;
  SoftStart(&b->soft, cr->reference);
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

// Notes a fade that has ended at cell `to`, if it is the longest so far.
static void NoteFade(BlockReader* b, uint32_t to) {
  if (b->fadedSince != NotFaded && to - b->fadedSince > b->muteTo - b->muteFrom) {
    b->muteFrom = b->fadedSince;
    b->muteTo = to;
  }
}

// A laid-out block whose trailer was not where its addresses put it, and
// whose signal went away for a while before that: where the trailer lies
// a few cells off, the cells after the mute are moved back by as many,
// and the block ends with its checksum.  True when it was so lined up.
static bool LinedUpAfterMute(BlockReader* b, Store* s) {
  Reading* r = b->reading;
  const unsigned char* bytes = s->bytes + r->firstByte;
  NoteFade(b, b->cells);
  if (b->decoded < TapeHeaderBytes || b->muteTo == b->muteFrom) return false;
  uint32_t start = bytes[0] << 8 | bytes[1], last = bytes[2] << 8 | bytes[3];
  if (last < start) return false;  // no layout at all
  uint32_t dataEnd = 8 * (TapeHeaderBytes + (last - start + 1));
  if (b->muteTo >= dataEnd) return false;
  // Only as many cells as the mute lasted can have been gained or lost there.
  uint32_t cells = 8 * b->decoded;
  int32_t shift = TrailerShift(bytes, cells, dataEnd, 8 * b->kept, b->muteTo - b->muteFrom);
  if (shift == 0) return false;
  uint32_t now = ShiftCells(s, r, cells, b->muteTo, shift);
  if (now == cells) return false;
  if (shift < 0) b->putIn = static_cast<uint32_t>(-shift);  // unknown cells
  TapeBlock l = TapeBlockOf(bytes, now / 8);
  if (l.kind == TapeRaw) return false;
  b->decoded = l.length;
  b->raw = false;
  r->carrier = TailCells;  // where the carrier ended was not seen
  return true;
}

void EndReading(BlockReader* b, Store* s, DWORD end) {
  Reading* r = b->reading;
  if (b->tail != 0 && end != EndLayout) {
    EndTail(b, s);
    return;
  }
  SoftFlush(&b->soft, s->softs + r->firstSoft, StoreSofts - r->firstSoft);
  if (end != EndLayout && end != EndStoreFull && b->raw && LinedUpAfterMute(b, s)) end = EndLayout;
  // A block that ends with its layout keeps every byte; one that ends
  // otherwise keeps them up to its last strong one.
  if (end == EndLayout) b->kept = b->decoded;
  if (end == EndNewLeader && b->kept > b->anomalyByte) b->kept = b->anomalyByte;
  if (end == EndFaded && b->kept > b->fadeByte) b->kept = b->fadeByte;
  if (r->resumeFrame == 0) r->resumeFrame = r->lastFrame;
  r->unsure = b->soft.unsure + b->putIn;
  r->end = end;
  r->bytes = b->kept;
  s->bytesUsed = r->firstByte + r->bytes;
  s->softsUsed = r->firstSoft + (r->soft ? 8 * r->bytes : 0);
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
    if (b->raw) {
      // Its signal is judged over exactly the cells since.
      b->rawFrom = b->cells;
      b->powerSum = b->noiseSum = 0;
      for (uint32_t k = 0; k < SignalCells; ++k) b->power[k] = b->noise[k] = 0;
    }
    // A layout broken by a byte read where the signal has faded was not
    // the block's: its signal ended before its layout did, and it is cut.
    if (b->raw && !strong && b->fadedSince != NotFaded) EndReading(b, s, EndFaded);
  } else {
    // The layout is complete; a few more cells tell where the carrier ends.
    SoftFlush(&b->soft, s->softs + r->firstSoft, StoreSofts - r->firstSoft);
    b->tail = 1;
  }
}



// Another recording begun over the block: a leader and its sync byte
// where the block's own cells would be, its leader begun as the signal
// came back from a fade.  A new recording's cells lie at a phase
// unrelated to the block's: they read better half a cell off, or the
// timing loop pulled the cells by a good part of one as the signal came
// back and the sync byte ends off the block's byte grid.  Where the tape
// went on moving through the fade the phase goes on too, and the block's
// own bytes (a trailer and a sync byte behind zero padding, or text after
// a run of zeros that reads as a sync byte a bit off the grid) stay data.
// A new recording that comes back within 1/16 cell of the block's phase
// and on its grid is read on as the block's data, which the check then
// calls BAD.
static bool NewRecording(BlockReader* b, const Quarters& q, const CellReader* cr) {
  int32_t shifted;
  DWORD found = SightCell(&b->sight, q, &shifted);
  if (found == 0 || b->lastFaded == NotFaded) return false;
  const SyncWatch* w = &b->sight.watches[found - 1];
  uint32_t leader = w->runBefore[w->count & 7] + 8;
  uint32_t begun = b->cells > leader ? b->cells - leader : 0;
  if (begun > b->lastFaded + BreakCells) return false;
  Reading* r = b->reading;
  bool pulled = 16 * (b->pull < 0 ? -b->pull : b->pull) > static_cast<int64_t>(r->cellLength);
  if (found <= 2 && (b->cells % 8 == 0 || !pulled)) return false;
  uint64_t back = (static_cast<uint64_t>(leader) * r->cellLength) >> 16;
  uint64_t at = cr->cellStart >> 16;
  r->resumeFrame = at > r->firstFrame + back ? at - back : r->firstFrame;
  return true;
}

// Where the signal stands against the block's own level and against its
// noise.  A raw block ends where its cells no longer stand out of their
// noise: the signal is no longer a block's, whatever the recording's
// loudness.  A laid-out block is data to the length its addresses give,
// whatever its bytes look like (runs of 00 or FF, a trailer and a sync
// byte among them): it reads on through a fade to that length, and ends
// early only where its signal stays gone for seconds or where another
// recording begins over it (NewRecording).  A run of cells much louder
// than the block is not its signal either: a faint block must not hide a
// loud one that starts inside it.
static void WatchLevel(BlockReader* b, Store* s, int32_t m, const Quarters& q, uint64_t uneven, const CellReader* cr) {
  Reading* r = b->reading;
  int32_t magnitude = Magnitude(m);
  b->level += (magnitude - b->level) / 4;
  int64_t power = static_cast<int64_t>(m) * m, noise = static_cast<int64_t>(uneven);
  // Rounding to whole sample values leaves noise of its own: a silent
  // stretch is no signal however small its noise.
  int64_t floor = SignalCells * (static_cast<int64_t>(r->cellLength >> 16) / 2 + 1);
  if (b->raw) {
    uint32_t slot = b->cells % SignalCells;
    b->powerSum += power - b->power[slot];
    b->noiseSum += noise - b->noise[slot];
    b->power[slot] = power;
    b->noise[slot] = noise;
    b->gone = b->cells >= SignalCells && b->powerSum < 2 * b->noiseSum + floor;
  } else {
    // A laid-out block needs no exact window: a byte's sums, and the last
    // byte's half, are cheaper.
    b->bytePower += power;
    b->byteNoise += noise;
    if (b->cells % 8 == 0) {
      b->powerSum = b->powerSum / 2 + b->bytePower;
      b->noiseSum = b->noiseSum / 2 + b->byteNoise;
      b->bytePower = b->byteNoise = 0;
      b->gone = b->cells >= SignalCells && b->powerSum < 2 * b->noiseSum + floor;
    }
  }
  bool gone = b->gone;
  if (b->raw && b->cells >= b->rawFrom + SignalCells && gone) {
    // The block keeps its whole bytes up to where its signal ended.  Where
    // they end inside a layout that still holds, the block was cut;
    // otherwise it was raw.
    uint32_t whole = SignalEnd(&b->soft) / 8;
    b->kept = whole < b->decoded ? whole : b->decoded;
    TapeBlock kept = TapeBlockOf(s->bytes + r->firstByte, b->kept);
    EndReading(b, s, kept.unfinished ? EndFaded : EndSignal);
    return;
  }
  // Faded: far below the block's own level, or no longer standing out of
  // its noise (a gap between blocks under hiss).
  bool faded = 8 * static_cast<int64_t>(b->level) < r->level || gone;
  bool loud = static_cast<int64_t>(b->level) > 8 * static_cast<int64_t>(r->level);
  if (faded && b->fadedSince == NotFaded) {
    b->fadedSince = b->cells;
    b->fadeByte = b->kept;
  }
  if (!faded) {
    if (b->fadedSince != NotFaded) {
      b->sinceFade = 0;
      b->alignedSum = b->shiftedSum = 0;
      for (uint32_t k = 0; k < Compared; ++k) b->aligned[k] = b->shifted[k] = 0;
    }
    NoteFade(b, b->cells);
    b->fadedSince = NotFaded;
  }
  if (faded) {
    b->lastFaded = b->cells;
    b->pull = 0;
    b->pulled = 0;
  }
  if ((faded || loud) && !b->watching) {
    b->watching = true;
    b->anomalyByte = b->kept;
    SightStart(&b->sight, 0);
  }
  if (b->fadedSince != NotFaded && b->cells - b->fadedSince > FadeCells) {
    EndReading(b, s, EndFaded);
    return;
  }
  if (!b->watching) return;
  if (!b->raw && NewRecording(b, q, cr)) {
    EndReading(b, s, EndNewLeader);
    return;
  }
  // A run of one bit: loud cells in any block, strong ones in a raw block
  // after a fade (it has no length that says where it ends).
  uint32_t bit = m < 0 ? 1 : 0;
  bool strong = b->raw ? 4 * static_cast<int64_t>(magnitude) >= r->level && !faded
                       : static_cast<int64_t>(magnitude) > 4 * static_cast<int64_t>(r->level);
  if (strong && bit == b->runBit && b->run != 0) {
    ++b->run;
  } else {
    b->run = strong ? 1 : 0;
    b->runBit = bit;
    b->runFrame = cr->cellStart >> 16;
  }
  if (b->run >= NewLeaderCells) {
    r->resumeFrame = b->runFrame - ((static_cast<uint64_t>(NewLeaderCells) * r->cellLength) >> 16);
    EndReading(b, s, EndNewLeader);
  }
}

// Through a fade the cell timing runs on alone; where the signal comes
// back, the timing may lock onto the changes of sign between cells
// instead of those in their middles, half a cell off.  Cells of data
// change sign in the middle always and between cells only where two bits
// are alike, so read half a cell off they come out weaker on the whole;
// where they come out clearly stronger so, the timing moves back by half
// a cell.  (In a run of one bit both readings are alike, and nothing
// moves.)
static void RecheckAlignment(BlockReader* b, CellReader* cr, const Quarters& q) {
  int32_t first = q.q1 + q.q2, second = q.q3 + q.q4;
  int32_t aligned = Magnitude(first - second), shifted = Magnitude(b->previousHalf - first);
  b->previousHalf = second;
  if (b->sinceFade >= Recheck) return;
  uint32_t slot = b->sinceFade++ % Compared;
  b->alignedSum += aligned - b->aligned[slot];
  b->shiftedSum += shifted - b->shifted[slot];
  b->aligned[slot] = aligned;
  b->shifted[slot] = shifted;
  if (b->sinceFade < Compared || b->shiftedSum <= 2 * b->alignedSum) return;
  cr->cellStart -= cr->cellLength >> 1;
  // The cells read since the signal came back were read half a cell off,
  // confident and wrong as often as not, and so were the few before the
  // level showed it back.  (Where the level is low, the cells compared
  // were noise, after the block's end: those before it stand.)
  uint32_t since = b->sinceFade + ReturnLag;
  if (4 * static_cast<int64_t>(b->level) >= b->reading->level) SoftForget(&b->soft, b->cells > since ? b->cells - since : 0);
  b->sinceFade = Recheck;
}

void ReadBlock(BlockReader* b, Store* s, uint64_t frames) {
  Channel* c = b->channel;
  CellReader* cr = &c->cells;
  Reading* r = b->reading;
  while (b->open && CellReady(c, frames)) {
    if (b->bits == 0 && StoreFull(b)) {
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
    HearCell(b->listener, cr->cellStart, cr->cellLength, m, b->soft.done);
    uint32_t cell = b->cells;
    if (cell % MarkCells == 0) s->marks[r->firstMark + cell / MarkCells] = static_cast<uint32_t>((cr->cellStart >> 16) - r->firstFrame);
    int64_t d1 = q.q1 - q.q2, d2 = q.q3 - q.q4;
    uint64_t uneven = static_cast<uint64_t>(d1 * d1 + d2 * d2);
    SoftAdd(&b->soft, r->inverted ? -m : m, uneven, s->softs + r->firstSoft, s->outputs + r->firstSoft,
            StoreSofts - r->firstSoft);
    ++b->cells;
    int32_t magnitude = Magnitude(m);
    if (magnitude < b->byteWeakest) b->byteWeakest = magnitude;
    if (magnitude < b->weakest) {
      b->weakest = magnitude;
      r->weakestCell = cell;
    }
    uint64_t expected = cr->cellStart + cr->cellLength;
    FollowTiming(cr, q, m);
    if (b->pulled < PullCells) {
      b->pull += static_cast<int64_t>(cr->cellStart - expected);
      ++b->pulled;
    }
    RecheckAlignment(b, cr, q);
    r->lastFrame = (cr->cellStart >> 16);
    b->byte = b->byte << 1 | ((m < 0) != r->inverted ? 1u : 0u);
    if (++b->bits == 8) {
      bool strong = b->byteWeakest >= r->level * StrongPercent / 100;
      unsigned byte = b->byte & 0xFF;
      b->bits = 0;
      b->byteWeakest = 0x7FFFFFFF;
      TakeByte(b, s, byte, strong);
      if (!b->open) return;
    }
    WatchLevel(b, s, m, q, uneven, cr);
  }
}
