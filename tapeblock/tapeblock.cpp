// The layout of a tape block.
#include "tapeblock/tapeblock.h"

#include "checksum/checksum.h"

TapeBlockLayout TapeBlockRead(const unsigned char* bytes, uint32_t count) {
  TapeBlockLayout l{};
  l.kind = TapeBlockShort;
  if (count < TapeBlockHeaderBytes) return l;
  l.start = static_cast<uint32_t>(bytes[0]) << 8 | bytes[1];
  l.end = static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  if (l.end < l.start) {
    l.kind = TapeBlockRaw;
    return l;
  }
  l.dataBytes = l.end - l.start + 1;
  uint32_t at = TapeBlockHeaderBytes + l.dataBytes;
  while (at < count && bytes[at] == 0 && l.zeros < TapeBlockMostZeros) {
    ++at;
    ++l.zeros;
  }
  if (at >= count) return l;
  if (bytes[at] != TapeBlockMarker) {
    l.kind = TapeBlockRaw;
    return l;
  }
  if (at + 3 > count) return l;
  l.length = at + 3;
  l.stored = static_cast<uint16_t>(bytes[at + 1] << 8 | bytes[at + 2]);
  l.computed = BlockChecksum(bytes + TapeBlockHeaderBytes, l.dataBytes);
  l.kind = l.stored == l.computed ? TapeBlockOk : TapeBlockBad;
  return l;
}
