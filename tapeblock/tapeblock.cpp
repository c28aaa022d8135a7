// The block layout, read one byte at a time as a tape delivers it.
#include "tapeblock/tapeblock.h"

// Checks a block's layout one byte at a time, the state telling what the next byte means: four
// address bytes, the data, up to two zeros and the marker, then the checksum, high byte first.
// Only data bytes enter the sum. Raw and Complete are final: bytes taken after them are counted
// and change nothing else.
enum CheckState : uint32_t { Header, Body, Trailer, SumHigh, SumLow, Raw, Complete };

void TapeCheckStart(TapeBlockCheck* check) {
  *check = TapeBlockCheck{};
  check->state = Header;
  ChecksumStart(&check->sum);
}

bool TapeCheckTake(TapeBlockCheck* check, unsigned byte) {
  byte &= 0xFF;
  uint32_t index = check->taken++;
  switch (check->state) {
    case Header:
      if (index < 2) check->start = check->start << 8 | byte;
      else check->end = check->end << 8 | byte;
      if (index == 3) {
        check->state = check->end >= check->start ? Body : Raw;
        // Both addresses count, so 0x0801 to 0x0900 gives 256 bytes; an end below the start has
        // gone to Raw, where this is not read.
        check->dataLeft = check->end - check->start + 1;
      }
      return false;
    case Body:
      ChecksumAdd(&check->sum, byte);
      if (--check->dataLeft == 0) check->state = Trailer;
      return false;
    case Trailer:
      // A third zero falls through to the marker test.
      if (byte == 0 && check->zeros < 2) ++check->zeros;
      else check->state = byte == TapeSyncByte ? SumHigh : Raw;
      return false;
    case SumHigh:
      check->stored = byte << 8;
      check->state = SumLow;
      return false;
    case SumLow:
      check->stored |= byte;
      // Fixed here, since taken goes on counting bytes behind the block.
      check->length = check->taken;
      check->state = Complete;
      return true;
    default:
      return false;
  }
}

TapeBlock TapeCheckResult(const TapeBlockCheck* check) {
  TapeBlock block{};
  if (check->state != Complete) {
    block.kind = TapeRaw;
    // Raw means the layout was broken; any other state, that the bytes ran out inside it.
    block.unfinished = check->state != Raw;
    block.length = check->taken;
    // A layout cut short still names its addresses.
    if (block.unfinished && check->taken >= 4) {
      block.start = check->start;
      block.end = check->end;
      block.dataBytes = check->end - check->start + 1;
    }
    return block;
  }
  block.start = check->start;
  block.end = check->end;
  block.dataBytes = check->end - check->start + 1;
  block.length = check->length;
  block.stored = static_cast<uint16_t>(check->stored);
  block.computed = ChecksumValue(&check->sum);
  block.kind = block.stored == block.computed ? TapeOk : TapeBad;
  return block;
}

TapeBlock TapeBlockOf(const unsigned char* bytes, uint32_t count) {
  TapeBlockCheck check;
  TapeCheckStart(&check);
  for (uint32_t i = 0; i < count; ++i) TapeCheckTake(&check, bytes[i]);
  return TapeCheckResult(&check);
}
