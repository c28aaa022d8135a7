// Readings of several takes gathered into blocks, on readings made here
// byte by byte: which readings are one block, and which are not.
#include <gtest/gtest.h>

#include <vector>

#include "sigscan/gather.h"
#include "sigscan/judge.h"
#include "tests/synth/synth.h"
#include "tests/synth/tape.h"

namespace {

using Bytes = std::vector<uint8_t>;

Store S;
Blocks B;
Judging J;
Placing P;

// A reading of take `take` that holds bytes, sure of every cell.
void AddReading(DWORD take, const Bytes& bytes, double seconds) {
  Reading* r = &S.reading[S.readings++];
  *r = Reading{};
  r->take = take;
  r->end = EndLayout;
  r->firstFrame = static_cast<uint64_t>(seconds * 44100);
  r->cellLength = 32u << 16;
  r->level = 1000;
  r->firstByte = S.bytesUsed;
  r->bytes = static_cast<uint32_t>(bytes.size());
  r->firstMark = S.marksUsed;
  for (size_t i = 0; i < bytes.size(); ++i) S.bytes[S.bytesUsed++] = bytes[i];
  for (uint32_t m = 0; m < (8 * r->bytes + MarkCells - 1) / MarkCells; ++m) S.marks[S.marksUsed++] = m * MarkCells * 32;
}

class Gathering : public ::testing::Test {
 protected:
  void SetUp() override { S.readings = S.bytesUsed = S.softsUsed = S.marksUsed = 0; }
  void Gather(DWORD takes) {
    const DWORD rates[MaxTakes] = {44100, 44100, 44100, 44100, 44100, 44100, 44100, 44100};
    GatherBlocks(&B, &P, &S, takes, rates);
    JudgeBlocks(&J, &B, &S);
  }
};

// A reading that one take cut short after a few bytes (a fade) joins the
// block whose first bytes it holds exactly, whatever its length.
TEST_F(Gathering, AReadingCutShortJoinsTheBlockItBegins) {
  const Bytes first = synth::LaidOutBlock(0x2000, {1, 2, 3, 4}), second = synth::LaidOutBlock(0xC800, {9, 8, 7});
  for (size_t cut : {2, 5, 7}) {
    SetUp();
    AddReading(0, first, 1.0);
    AddReading(0, second, 3.0);
    AddReading(1, Bytes(first.begin(), first.begin() + static_cast<long>(cut)), 1.2);
    AddReading(1, second, 3.2);
    Gather(2);
    ASSERT_EQ(B.count, 2u) << cut << " bytes";
    EXPECT_EQ(B.block[0].readings, 2u) << cut << " bytes";
    EXPECT_EQ(B.block[0].verdict.word, WordOk);
  }
}

// Blocks whose addresses differ in a bit, as neighbouring ones often do,
// are two blocks however short one reading is.
TEST_F(Gathering, ReadingsAlikeButForABitAreTwoBlocks) {
  const Bytes block = synth::LaidOutBlock(0x2000, {1, 2, 3, 4});
  Bytes near = block;
  near[1] ^= 0x10;
  for (size_t cut : {2, 5, 7}) {
    SetUp();
    AddReading(0, block, 1.0);
    AddReading(1, Bytes(near.begin(), near.begin() + static_cast<long>(cut)), 1.2);
    Gather(2);
    EXPECT_EQ(B.count, 2u) << cut << " bytes";
  }
}

}  // namespace
