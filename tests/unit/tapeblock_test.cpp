// The block layout check that sigscan and binsig share: a table of blocks
// whole, cut, broken and odd, checked in one buffer and one byte at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tapeblock/tapeblock.h"
#include "tests/checksum_model.h"
#include "tests/helpers.h"
#include "tests/synth/synth.h"
#include "tests/synth/tape.h"

namespace {

using Bytes = std::vector<uint8_t>;

using test::Data;
using test::Laid;

// Takes its vector by value, so the shared Block stays whole. keep must not pass the size, or
// resize would pad with zeros instead of cutting.
Bytes Cut(Bytes b, size_t keep) {
  b.resize(keep);
  return b;
}

// at must lie inside b, since operator[] does not check it.
Bytes Changed(Bytes b, size_t at, uint8_t value) {
  b[at] = value;
  return b;
}

Bytes Longer(Bytes b, Bytes more) {
  b.insert(b.end(), more.begin(), more.end());
  return b;
}

struct Case {
  const char* name;
  Bytes bytes;
  TapeBlockKind kind;
  // For TapeRaw this is every byte given; otherwise it stops at the checksum's low byte, even if
  // more bytes follow.
  uint32_t length;  // bytes the block takes
};
// googletest finds this by argument lookup and prints the name in failures instead of the struct's
// raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Addresses 0800 to 083F: bytes 0-3 hold them, 4-67 the data, 68 the trailer zero, 69 the marker
// E6, 70-71 the checksum, 72 in all. It must stay defined above Cases, whose initializers copy and
// index it.
const Bytes Block = Laid(0x0800, 64, 7).bytes;
// The data of a block that runs from 0000 to FFFF: the most a layout holds.
const Bytes Largest = Laid(0x0000, 65536, 7).bytes;

// Lengths add up as 4 address bytes, the data, the trailer zeros, 1 marker and 2 checksum bytes: 4
// + 64 + 2 + 1 + 2 = 73 for TwoTrailerZeros. Three zeros already make a block raw.
const Case Cases[] = {
    {"Ok", Block, TapeOk, 72},
    {"NoTrailerZeros", synth::LaidOutBlock(0x0800, Data(64, 7), 0), TapeOk, 71},
    {"TwoTrailerZeros", synth::LaidOutBlock(0x0800, Data(64, 7), 2), TapeOk, 73},
    {"OneDataByte", Laid(0xC000, 1, 7).bytes, TapeOk, 9},
    {"LargestLayout", Largest, TapeOk, 65536 + 8},
    {"EndBelowStart", {0x20, 0x00, 0x10, 0x00, 1, 2, 3}, TapeRaw, 7},
    {"ShorterThanTheAddresses", {0x08, 0x00, 0x08}, TapeRaw, 3},
    {"CutInTheData", Cut(Block, 50), TapeRaw, 50},
    {"CutBeforeTheChecksum", Cut(Block, 70), TapeRaw, 70},
    {"CutInTheChecksum", Cut(Block, 71), TapeRaw, 71},
    {"ThreeTrailerZeros", Longer(Cut(synth::LaidOutBlock(0x0800, Data(64, 7), 2), 70), {0x00, 0xE6, 0x12, 0x34}),
     TapeRaw, 74},
    {"NoMarker", Changed(Block, 69, 0xE5), TapeRaw, 72},
    {"DataByteChanged", Changed(Block, 10, static_cast<uint8_t>(Block[10] ^ 0x01)), TapeBad, 72},
    {"StoredChecksumChanged", Changed(Block, 71, static_cast<uint8_t>(Block[71] + 1)), TapeBad, 72},
    {"BytesAfterTheChecksum", Longer(Block, {0x00, 0x00}), TapeOk, 72},
};

class TapeBlockCheckTest : public testing::TestWithParam<Case> {};

TEST_P(TapeBlockCheckTest, InABufferAndByteByByte) {
  const Case& c = GetParam();
  TapeBlock whole = TapeBlockOf(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
  EXPECT_EQ(c.kind, whole.kind);
  EXPECT_EQ(c.length, whole.length);
  // A raw block's addresses may be missing or reversed, so its fields are not compared with the
  // bytes.
  if (c.kind != TapeRaw) {
    uint32_t start = c.bytes[0] << 8 | c.bytes[1], end = c.bytes[2] << 8 | c.bytes[3];
    EXPECT_EQ(start, whole.start);
    EXPECT_EQ(end, whole.end);
    // Both ends count, in 32 bits: 0000 to FFFF gives 65536, which 16 bits would wrap to 0.
    EXPECT_EQ(end - start + 1, whole.dataBytes);
    EXPECT_EQ(ChecksumModel(c.bytes.data() + 4, whole.dataBytes), whole.computed);
    EXPECT_EQ(c.bytes[c.length - 2] << 8 | c.bytes[c.length - 1], whole.stored);
  }

  // One at a time, the layout completes at its checksum's low byte.
  TapeBlockCheck check;
  TapeCheckStart(&check);
  // Feeding goes on after completion: in BytesAfterTheChecksum byte 71 returns true, bytes 72 and
  // 73 false, and the length must remain 72.
  for (size_t i = 0; i < c.bytes.size(); ++i)
    EXPECT_EQ(c.kind != TapeRaw && i + 1 == c.length, TapeCheckTake(&check, c.bytes[i])) << "byte " << i;
  TapeBlock stepped = TapeCheckResult(&check);
  EXPECT_EQ(whole.kind, stepped.kind);
  EXPECT_EQ(whole.length, stepped.length);
  // Compared for raw blocks too, so both ways must agree on the checksum even when the layout
  // never completes.
  EXPECT_EQ(whole.computed, stepped.computed);
}

INSTANTIATE_TEST_SUITE_P(Blocks, TapeBlockCheckTest, testing::ValuesIn(Cases), test::ByName());

}  // namespace
