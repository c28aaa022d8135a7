// Finding a block's trailer where a slip moved it, and moving the cells
// after the slip back into line.
#include "sigscan/trailer.h"

#include "sigscan/weigh.h"
#include "tapeblock/tapeblock.h"

static uint32_t BitAt(const unsigned char* bytes, uint32_t cell) { return bytes[cell / 8] >> (7 - cell % 8) & 1; }

static void SetBit(unsigned char* bytes, uint32_t cell, uint32_t bit) {
  unsigned char mask = static_cast<unsigned char>(0x80u >> (cell % 8));
  bytes[cell / 8] = static_cast<unsigned char>(bit != 0 ? bytes[cell / 8] | mask : bytes[cell / 8] & ~mask);
}

// Whether the eight cells from cell make the byte.
static bool ByteAt(const unsigned char* bytes, uint32_t cell, uint32_t byte) {
  for (uint32_t k = 0; k < 8; ++k)
    if (BitAt(bytes, cell + k) != (byte >> (7 - k) & 1)) return false;
  return true;
}

// Whether a trailer begins at cell: zeros zero bytes, the marker, and the
// checksum's cells all among the cells read.
static bool TrailerAt(const unsigned char* bytes, uint32_t cells, uint32_t cell, uint32_t zeros) {
  uint32_t marker = cell + 8 * zeros;
  if (marker + 8 + 16 > cells) return false;
  for (uint32_t z = 0; z < zeros; ++z)
    if (!ByteAt(bytes, cell + 8 * z, 0)) return false;
  return ByteAt(bytes, marker, TapeSyncByte);
}

int32_t TrailerShift(const unsigned char* bytes, uint32_t cells, uint32_t dataEnd, uint32_t signalEnd, uint32_t most) {
  // The checksum ends a little before the signal does (a few zero bits
  // follow it) or, where the signal's end was read late, a little after.
  enum : uint32_t { Before = 16, After = 8, Trailer = 3 * 8 };
  // Where the trailer's zeros and the data's own make it unclear, the
  // smaller slip is the likelier: the timing seldom strays far.
  int32_t found = 0;
  bool tied = false;
  uint32_t from = signalEnd > Before + Trailer ? signalEnd - Before - Trailer : 0;
  for (uint32_t marker = from; marker + Trailer <= signalEnd + After && marker + Trailer <= cells; ++marker) {
    if (!ByteAt(bytes, marker, TapeSyncByte)) continue;
    for (uint32_t zeros = 0; zeros <= 2; ++zeros) {
      if (marker < 8 * zeros || !TrailerAt(bytes, cells, marker - 8 * zeros, zeros)) continue;
      int64_t shift = static_cast<int64_t>(marker - 8 * zeros) - dataEnd;
      int64_t size = shift < 0 ? -shift : shift;
      if (shift == 0 || size > static_cast<int64_t>(most)) continue;
      int64_t best = found < 0 ? -found : found;
      if (found != 0 && size == best && shift != found) tied = true;
      if (found == 0 || size < best) {
        found = static_cast<int32_t>(shift);
        tied = false;
      }
    }
  }
  return tied ? 0 : found;
}

uint32_t ShiftCells(Store* s, Reading* r, uint32_t cells, uint32_t at, int32_t shift) {
  if (shift == 0 || at > cells || (shift > 0 && at + static_cast<uint32_t>(shift) > cells)) return cells;
  uint32_t now = static_cast<uint32_t>(static_cast<int32_t>(cells) - shift);
  if (r->firstByte + (now + 7) / 8 > StoreBytes || r->firstSoft + now > StoreSofts ||
      r->firstMark + now / MarkCells + 1 > StoreMarks)
    return cells;
  unsigned char* bytes = s->bytes + r->firstByte;
  int8_t* softs = s->softs + r->firstSoft;
  int8_t* outputs = s->outputs + r->firstSoft;
  uint32_t* marks = s->marks + r->firstMark;
  // Where an old cell lay: its mark and the cells since at the cell length.
  auto frameOf = [&](uint32_t cell) {
    uint32_t mark = cell / MarkCells;
    return marks[mark] + static_cast<uint32_t>((static_cast<uint64_t>(cell % MarkCells) * r->cellLength) >> 16);
  };
  if (shift > 0) {
    // New cell c is old cell c + shift from at on: forwards, reading ahead.
    uint32_t d = static_cast<uint32_t>(shift);
    for (uint32_t c = at; c < now; ++c) {
      SetBit(bytes, c, BitAt(bytes, c + d));
      softs[c] = softs[c + d];
      outputs[c] = outputs[c + d];
    }
    for (uint32_t m = (at + MarkCells - 1) / MarkCells; m * MarkCells < now; ++m) marks[m] = frameOf(m * MarkCells + d);
  } else {
    // New cell c + d is old cell c: backwards, the unknown cells put in at at.
    uint32_t d = static_cast<uint32_t>(-shift);
    uint32_t firstMoved = (at + d + MarkCells - 1) / MarkCells;
    for (uint32_t m = (now - 1) / MarkCells; m >= firstMoved && m * MarkCells >= at + d; --m) marks[m] = frameOf(m * MarkCells - d);
    for (uint32_t c = cells; c-- > at;) {
      SetBit(bytes, c + d, BitAt(bytes, c));
      softs[c + d] = softs[c];
      outputs[c + d] = outputs[c];
    }
    for (uint32_t c = at; c < at + d; ++c) {
      SetBit(bytes, c, 0);
      softs[c] = 0;
      outputs[c] = NoOutput;
    }
  }
  if (r->weakestCell >= at) r->weakestCell = static_cast<uint32_t>(static_cast<int32_t>(r->weakestCell) - shift);
  return now;
}
