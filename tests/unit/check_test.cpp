// sigscan's judging of a block from its soft values, on blocks made here
// bit by bit: when a matching checksum is trusted, when a failing one is
// mended, and when neither is safe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sigscan/check.h"
#include "sigscan/mass.h"
#include "sigscan/store.h"
#include "tests/helpers.h"
#include "tests/synth/synth.h"
#include "tests/synth/tape.h"

namespace {

using Bytes = std::vector<uint8_t>;
using test::Laid;

// A block as read: its bytes and a soft value per cell, every cell as
// sure as a cell can be until a case says otherwise.
struct Read {
  Bytes bytes;
  std::vector<int16_t> soft;
  bool lengthShown = true;
  uint32_t weakestCell = 0;  // where the reading's signal was weakest

  explicit Read(const Bytes& truth) : bytes(truth), soft(8 * truth.size()) {
    for (size_t c = 0; c < soft.size(); ++c) soft[c] = Bit(c) ? -SoftLimit : SoftLimit;
  }
  int Bit(size_t cell) const { return bytes[cell / 8] >> (7 - cell % 8) & 1; }
  // The cell is read wrong, and only so sure of it (quarter nats).
  void Wrong(size_t cell, int16_t sureness) {
    bytes[cell / 8] ^= static_cast<uint8_t>(0x80 >> (cell % 8));
    Unsure(cell, sureness);
  }
  // The cell is read right, but only so sure of it.
  void Unsure(size_t cell, int16_t sureness) { soft[cell] = Bit(cell) ? -sureness : sureness; }
  Verdict Judge() {
    static CheckWork work;
    BlockCells b{bytes.data(), soft.data(), static_cast<uint32_t>(bytes.size()), EndLayout, weakestCell, lengthShown};
    return CheckBlock(&b, &work);
  }
};

// The cell of bit `weight` (7 = the top one) of byte `byte`.
size_t CellOf(size_t byte, int weight) { return 8 * byte + (7 - weight); }

TEST(Masses, MultiplyAddAndCompareAsNumbersDo) {
  EXPECT_EQ(Ratio(Odds(0), MassOne), 1u);
  // e^(-ln(2) 4 / 4 * k) ... e^-4 = 0.0183: its inverse is 54.6.
  EXPECT_EQ(Ratio(MassOne, Odds(16)), 54u);
  EXPECT_EQ(Ratio(Odds(-16), MassOne), 54u);
  EXPECT_EQ(Ratio(Times(Odds(-40), Odds(20)), MassOne), 148u) << "e^5";
  EXPECT_EQ(Ratio(Plus(MassOne, MassOne), MassOne), 2u);
  EXPECT_TRUE(Less(Odds(57), Odds(56)));
  EXPECT_TRUE(Less(MassZero, Odds(2000)));
  EXPECT_TRUE(IsZero(Odds(44 * 64))) << "below anything a block could notice";
  EXPECT_EQ(Ratio(MassOne, InverseFactorial(7)), 5040u);
  // Chances far below what 32 bits hold: the exponent carries them.
  EXPECT_EQ(Ratio(Odds(640), Times(Odds(400), Odds(320))), 485165195u) << "e^20";
  EXPECT_EQ(Ratio(MassOne, Odds(200)), 0xFFFFFFFFu) << "e^50, as far as a ratio goes";
}

TEST(Judging, ASureMatchingBlockIsOk) {
  Read r(Laid(0x4000, 300, 1).bytes);
  Verdict v = r.Judge();
  EXPECT_EQ(v.word, WordOk);
  EXPECT_EQ(v.layout.kind, TapeOk);
}

TEST(Judging, OneUnsureWrongCellIsMendedToTheTruth) {
  const Bytes truth = Laid(0x4000, 300, 2).bytes;
  for (size_t cell : {CellOf(4, 7), CellOf(150, 0), CellOf(303, 3), CellOf(306, 5), CellOf(307, 1)}) {
    Read r(truth);
    r.Wrong(cell, 6);
    Verdict v = r.Judge();
    ASSERT_EQ(v.word, WordMended) << "cell " << cell;
    EXPECT_EQ(v.changed, 1u);
    EXPECT_EQ(v.changedCell[0], cell);
    EXPECT_EQ(r.bytes, truth) << "cell " << cell;
  }
}

TEST(Judging, NoMendWhenAnotherChangeIsAboutAsLikely) {
  // Two cells of the same weight, both read 0 with little sureness; one of
  // them is a 1.  Either flip repairs the checksum.
  Bytes truth = Laid(0x4000, 64, 3).bytes;
  truth[10] |= 0x10;
  truth[20] &= static_cast<uint8_t>(~0x10);
  truth = synth::LaidOutBlock(0x4000, Bytes(truth.begin() + 4, truth.begin() + 4 + 64));
  Read r(truth);
  r.Wrong(CellOf(10, 4), 8);
  r.Unsure(CellOf(20, 4), 10);
  Verdict v = r.Judge();
  EXPECT_EQ(v.word, WordBad);
  EXPECT_EQ(r.bytes[10] & 0x10, 0) << "left as read";
}

TEST(Judging, CancellingErrorsMakeAMatchingBlockWeak) {
  // Bit 2 of one byte read 1 for 0 and of another read 0 for 1: the sum
  // is unchanged.
  Bytes truth = Laid(0x4000, 200, 4).bytes;
  truth[30] &= static_cast<uint8_t>(~0x04);
  truth[90] |= 0x04;
  truth = synth::LaidOutBlock(0x4000, Bytes(truth.begin() + 4, truth.begin() + 4 + 200));
  Read r(truth);
  r.Wrong(CellOf(30, 2), 12);
  r.Wrong(CellOf(90, 2), 12);
  Verdict v = r.Judge();
  EXPECT_EQ(v.layout.kind, TapeOk) << "the checksum cannot see them";
  EXPECT_EQ(v.word, WordWeak);
  EXPECT_EQ(v.doubtful, 2u);
  EXPECT_GT(v.odds, 0u);
  EXPECT_LT(v.odds, 1000000u);
}

TEST(Judging, UnsureCellsOfDifferentWeightsDoNotMakeABlockWeak) {
  // No two flips among them could keep the checksum: each has its own
  // weight and the data sum would move.
  Read r(Laid(0x4000, 200, 5).bytes);
  r.Unsure(CellOf(30, 2), 10);
  r.Unsure(CellOf(60, 5), 10);
  r.Unsure(CellOf(100, 7), 10);
  EXPECT_EQ(r.Judge().word, WordOk);
}

TEST(Judging, AnUnsureAddressIsWeakUnlessTheCarrierShowsTheLength) {
  Read r(Laid(0x4000, 100, 6).bytes);  // 4000-4063: bit 2 is 0 in both low bytes
  r.Unsure(CellOf(3, 2), 12);  // the end address
  r.lengthShown = false;
  EXPECT_EQ(r.Judge().word, WordWeak);
  r.lengthShown = true;
  EXPECT_EQ(r.Judge().word, WordOk);
  // Both addresses unsure in the same bit: flipping both keeps the length.
  r.Unsure(CellOf(1, 2), 12);
  EXPECT_EQ(r.Judge().word, WordWeak);
}

TEST(Judging, AnUnsureTrailerCellIsWeak) {
  Read r(Laid(0x4000, 100, 7).bytes);
  r.Unsure(CellOf(4 + 100 + 1, 3), 12);  // the marker
  EXPECT_EQ(r.Judge().word, WordWeak);
}

// A wrong cell as sure as every other: any cell of its weight and
// direction could be the wrong one, and no mend is safe.
TEST(Judging, AWrongCellAsSureAsTheRestIsNotMended) {
  const Bytes truth = Laid(0x4000, 300, 9).bytes;
  Read r(truth);
  r.Wrong(CellOf(61, 7), SoftLimit);
  Verdict v = r.Judge();
  EXPECT_EQ(v.word, WordBad);
  EXPECT_EQ(r.bytes[61] ^ truth[61], 0x80) << "left as read";
}

// Where every cell is sure, a BAD block points at the reading's weakest
// cell; one the reading found past the checksum is no cell of the block.
// Takes added up are surer than one take can be.
TEST(Judging, ABadBlockPointsAtACellOfItsOwn) {
  const Bytes truth = Laid(0x4000, 12, 5).bytes;
  for (size_t weakest : {CellOf(7, 3), 8 * truth.size() + 5}) {
    Read r(truth);
    for (int16_t& q : r.soft) q = static_cast<int16_t>(3 * q);
    r.weakestCell = static_cast<uint32_t>(weakest);
    r.Wrong(CellOf(6, 2), 3 * SoftLimit);
    Verdict v = r.Judge();
    EXPECT_EQ(v.word, WordBad);
    EXPECT_LT(v.weakestCell, 8 * truth.size()) << weakest;
    if (weakest < 8 * truth.size()) {
      EXPECT_EQ(v.weakestCell, weakest);
    }
  }
}

// Two checksum cells read wrong, as sure as every other cell: turning two
// data cells as sure would make the checksum agree too, and is no likelier.
// Nothing tells the two apart, so nothing is mended.
TEST(Judging, WrongChecksumCellsAsSureAsTheRestAreNotMendedAway) {
  const Bytes truth = synth::LaidOutBlock(0, {0});
  Read r(truth);
  size_t sum = truth.size() - 1;
  r.Wrong(CellOf(sum, 0), SoftLimit);
  r.Wrong(CellOf(sum, 1), SoftLimit);
  Verdict v = r.Judge();
  EXPECT_EQ(v.word, WordBad);
  EXPECT_EQ(Bytes(r.bytes.begin(), r.bytes.begin() + 4), Bytes(truth.begin(), truth.begin() + 4));
  EXPECT_EQ(r.bytes[4], 0) << "the data left as read";
}

TEST(Judging, ManyWrongCellsAreNotMended) {
  const Bytes truth = Laid(0x4000, 400, 8).bytes;
  Read r(truth);
  for (size_t k = 0; k < 6; ++k) r.Wrong(CellOf(10 + 50 * k, static_cast<int>(k)), 8);
  Verdict v = r.Judge();
  EXPECT_EQ(v.word, WordBad);
  EXPECT_EQ(r.bytes[10] ^ truth[10], 0x01) << "left as read";
}

}  // namespace
