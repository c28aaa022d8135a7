// Readings of several takes gathered into blocks, on readings made here
// byte by byte: which readings are one block, and which are not.
#include <gtest/gtest.h>

#include <vector>

#include "sigscan/gather.h"
#include "sigscan/judge.h"
#include "tests/synth/program.h"
#include "tests/synth/synth.h"
#include "tests/synth/tape.h"

namespace {

using Bytes = std::vector<uint8_t>;

Store S;
Blocks B;
Judging J;
Placing P;

// The blocks' first readings' takes and times, in the order reported.
std::vector<std::pair<DWORD, double>> Order() {
  std::vector<std::pair<DWORD, double>> order;
  for (DWORD k = 0; k < B.count; ++k) {
    const Reading* r = &S.reading[B.block[k].first];
    order.push_back({r->take, static_cast<double>(r->firstFrame) / 44100});
  }
  return order;
}

// Which takes hold block k.
std::vector<DWORD> Takes(DWORD k) {
  std::vector<DWORD> takes;
  for (DWORD t = 0; t < MaxTakes; ++t)
    if (B.block[k].reading[t] != NoReading) takes.push_back(t);
  return takes;
}

// A reading of take `take` that holds bytes, sure of every cell, behind
// a leader of a second and a half, its first cell `seconds` into the take,
// which plays the tape `speed` times as fast as the first.
void AddReading(DWORD take, const Bytes& bytes, double seconds, DWORD end = EndLayout, double speed = 1) {
  Reading* r = &S.reading[S.readings++];
  *r = Reading{};
  r->take = take;
  r->end = end;
  r->firstFrame = static_cast<uint64_t>(seconds * 44100);
  r->leaderFrame = r->firstFrame - static_cast<uint64_t>(1.5 * 44100 / speed);
  r->cellLength = static_cast<uint32_t>((32u << 16) / speed);
  r->lastFrame = r->firstFrame + 8 * bytes.size() * (r->cellLength >> 16);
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

// A program saved twice, the second time with one byte edited, and a
// second take of the second save alone, played a little fast: its
// header and program join the second save's, not the first's, whose
// bytes are alike but lie out of step with the rest of the take.
TEST_F(Gathering, ATakeOfTheSecondSaveJoinsTheSecondSave) {
  const Bytes header = synth::LaidOutBlock(0, synth::HeaderData(0x4000, 300, 1), 1);
  const Bytes program = synth::LaidOutBlock(0x4000, synth::ProgramBytes(0x4000, 300, 2), 1);
  const Bytes edited = synth::ResavedBlock(program, synth::Resave::kOneByte, 3);
  ASSERT_NE(program, edited);
  for (bool edit : {false, true}) {
    SetUp();
    AddReading(0, header, 2.0);
    AddReading(0, program, 4.0);
    AddReading(0, header, 8.0);
    AddReading(0, edit ? edited : program, 10.5);
    AddReading(1, header, 1.0, EndLayout, 1.01);
    AddReading(1, edit ? edited : program, 1.0 + 2.5 / 1.01, EndLayout, 1.01);
    Gather(2);
    ASSERT_EQ(B.count, 4u) << edit;
    EXPECT_EQ(Takes(0), (std::vector<DWORD>{0})) << edit;
    EXPECT_EQ(Takes(1), (std::vector<DWORD>{0})) << edit;
    EXPECT_EQ(Takes(2), (std::vector<DWORD>{0, 1})) << edit;
    EXPECT_EQ(Takes(3), (std::vector<DWORD>{0, 1})) << edit;
  }
}

// A clip of a few seconds holding the second of two saves alike, and the
// end of the first (its trailer and checksum, read as a block behind the
// zeros before them): the clip's block is the second save.
TEST_F(Gathering, AClipOfOneOfTwoSavesAlikeIsPlacedByWhatElseItHolds) {
  const Bytes program = synth::LaidOutBlock(0x4000, synth::ProgramBytes(0x4000, 300, 9), 1);
  AddReading(0, program, 2.0);
  AddReading(0, program, 6.0);
  const size_t n = program.size();
  AddReading(1, Bytes(program.end() - 2, program.end()), 0.2 + static_cast<double>(n - 2) * 8 * 32 / 44100, EndFaded);
  AddReading(1, program, 4.2);
  Gather(2);
  ASSERT_EQ(B.count, 2u);
  EXPECT_EQ(Takes(0), (std::vector<DWORD>{0}));
  EXPECT_EQ(Takes(1), (std::vector<DWORD>{0, 1}));
}

// Two takes of parts of a side, each holding blocks the other lacks:
// the blocks come in the order of the tape, whichever take is first.
TEST_F(Gathering, BlocksAreNumberedInTapeOrder) {
  std::vector<Bytes> side;
  for (uint32_t k = 0; k < 4; ++k)
    side.push_back(synth::LaidOutBlock(static_cast<uint16_t>(0x1000 * (k + 1)), synth::ProgramBytes(0x1000, 200, k), 1));
  for (DWORD early : {0u, 1u}) {
    SetUp();
    // The early take holds blocks 0 to 2 from its second 2 on, the late
    // one blocks 1 to 3 from its second 1 on, 5 seconds apart.
    for (int k = 0; k < 3; ++k) AddReading(early, side[static_cast<size_t>(k)], 2.0 + 5 * k);
    for (int k = 1; k < 4; ++k) AddReading(1 - early, side[static_cast<size_t>(k)], 1.0 + 5 * (k - 1));
    Gather(2);
    ASSERT_EQ(B.count, 4u) << early;
    for (DWORD k = 0; k < 4; ++k)
      EXPECT_EQ(Bytes(B.block[k].bytes, B.block[k].bytes + B.block[k].count), side[k]) << early << " block " << k;
  }
}

// No part of a block is a block of its own: a take that begins inside a
// block reads a run of zeros in its data as a leader, and what follows as
// a block; it lies inside the block another take read whole.
TEST_F(Gathering, APartOfABlockIsNoBlock) {
  const Bytes first = synth::LaidOutBlock(0x2000, synth::ProgramBytes(0x2000, 400, 5), 1);
  const Bytes second = synth::LaidOutBlock(0x8000, synth::ProgramBytes(0x8000, 200, 6), 1);
  AddReading(0, first, 2.0);
  AddReading(0, second, 8.0);
  // Take 2 begins a second into the first block: its part is 1.3 s in.
  AddReading(1, Bytes(first.begin() + 300, first.begin() + 302), 0.3, EndFaded);
  AddReading(1, second, 5.0);
  Gather(2);
  ASSERT_EQ(B.count, 2u);
  EXPECT_EQ(Takes(0), (std::vector<DWORD>{0}));
  EXPECT_EQ(Takes(1), (std::vector<DWORD>{0, 1}));
}

// A take that shares no block with the others cannot be placed against
// them: its blocks follow theirs, in its own order.
TEST_F(Gathering, ATakeThatSharesNoBlockFollowsTheOthers) {
  const Bytes a = synth::LaidOutBlock(0x1000, synth::ProgramBytes(0x1000, 100, 7), 1);
  const Bytes b = synth::LaidOutBlock(0x3000, synth::ProgramBytes(0x3000, 100, 8), 1);
  AddReading(1, a, 1.0);
  AddReading(0, b, 3.0);
  Gather(2);
  EXPECT_EQ(Order(), (std::vector<std::pair<DWORD, double>>{{0, 3.0}, {1, 1.0}}));
}

// One take lost the block's trailer marker (read surely, and wrongly),
// and reads it without a layout; the other reads the layout, with a data
// byte wrong.  The block is laid out: the raw reading may not stand for
// it as whole, however sure of itself, and the block is BAD.
TEST_F(Gathering, ARawReadingNeverMakesALaidOutBlockWhole) {
  Bytes block = synth::LaidOutBlock(0x4000, synth::RandomBytes(40, 5), 1);
  Bytes lostMarker = block, wrongByte = block;
  lostMarker[4 + 40 + 1] = 0x55;
  wrongByte[20] ^= 0x10;
  AddReading(0, lostMarker, 1.0);
  AddReading(1, wrongByte, 1.1);
  Gather(2);
  ASSERT_EQ(B.count, 1u);
  EXPECT_FALSE(B.block[0].verdict.whole);
  EXPECT_NE(B.block[0].verdict.word, WordRaw);
}

}  // namespace
