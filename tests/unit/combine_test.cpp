// Combining the readings of one block from several takes, on readings
// made here cell by cell: cells that agree add up, and a take that
// slipped a cell is brought back into line, or left out where it fits at
// no shift.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "sigscan/combine.h"
#include "tests/synth/synth.h"

namespace {

// One store for the cases; a reading's soft values follow its bytes' bits.
Store S;

DWORD AddReading(const std::vector<int8_t>& soft) {
  Reading* r = &S.reading[S.readings];
  *r = Reading{};
  r->firstByte = S.bytesUsed;
  r->firstSoft = S.softsUsed;
  r->bytes = static_cast<uint32_t>(soft.size() / 8);
  r->soft = true;
  for (uint32_t i = 0; i < r->bytes; ++i) {
    unsigned value = 0;
    for (uint32_t j = 0; j < 8; ++j) value = value << 1 | (soft[8 * i + j] < 0 ? 1u : 0u);
    S.bytes[r->firstByte + i] = static_cast<unsigned char>(value);
  }
  std::memcpy(S.softs + r->firstSoft, soft.data(), soft.size());
  S.bytesUsed += r->bytes;
  S.softsUsed += 8 * r->bytes;
  return S.readings++;
}

// The soft values of random bits (from bitSeed), each about as sure as
// given; every take has noise of its own (from noiseSeed), as two
// recordings of one tape do.
std::vector<int8_t> Cells(size_t bytes, uint32_t bitSeed, int8_t sure, uint32_t noiseSeed = 99) {
  std::vector<uint8_t> bits = synth::RandomBytes(bytes, bitSeed);
  std::mt19937 noise(noiseSeed);
  std::uniform_int_distribution<int> jitter(-sure / 3, sure / 3);
  std::vector<int8_t> soft;
  for (uint8_t b : bits)
    for (int j = 7; j >= 0; --j) {
      int q = sure + jitter(noise);
      soft.push_back(static_cast<int8_t>((b >> j & 1) != 0 ? -q : q));
    }
  return soft;
}

class Combining : public ::testing::Test {
 protected:
  void SetUp() override { S.readings = S.bytesUsed = S.softsUsed = S.marksUsed = 0; }
  std::vector<int16_t> soft = std::vector<int16_t>(8 * 4096);
  std::vector<unsigned char> bytes = std::vector<unsigned char>(4096);
  uint32_t Combine(const std::vector<DWORD>& readings, DWORD* reference) {
    return CombineReadings(&S, readings.data(), static_cast<DWORD>(readings.size()), soft.data(), bytes.data(),
                           static_cast<uint32_t>(soft.size()), reference);
  }
};

TEST_F(Combining, TakesThatAgreeAddUp) {
  std::vector<int8_t> a = Cells(400, 1, 40, 1), b = Cells(400, 1, 40, 2);
  // Take b is unsure of a stretch that take a reads well, and the reverse.
  for (size_t i = 800; i < 900; ++i) b[i] = static_cast<int8_t>(b[i] > 0 ? 2 : -2);
  for (size_t i = 2000; i < 2100; ++i) a[i] = static_cast<int8_t>(-a[i] / 8);  // a reads them wrong, weakly
  std::vector<int8_t> truth = Cells(400, 1, 40);
  DWORD reference;
  ASSERT_EQ(400u, Combine({AddReading(a), AddReading(b)}, &reference));
  for (size_t i = 0; i < truth.size(); ++i) {
    ASSERT_EQ(soft[i] > 0, truth[i] > 0) << "cell " << i;
    ASSERT_EQ(soft[i], a[i] + b[i]) << "cell " << i;
  }
}

// A recording given twice, or a copy of it, shares its noise: it is no
// second take, and its cells are not added again.
TEST_F(Combining, ACopyOfATakeIsNotAddedAgain) {
  std::vector<int8_t> a = Cells(400, 5, 20, 1);
  std::vector<int8_t> louder;  // the same noise, scaled as a copy made louder is
  for (int8_t q : a) louder.push_back(static_cast<int8_t>(q * 5 / 4));
  for (const std::vector<int8_t>& copy : {a, louder}) {
    SetUp();
    DWORD reference;
    Combine({AddReading(a), AddReading(copy)}, &reference);
    const std::vector<int8_t>& kept = reference == 0 ? a : copy;
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(soft[i], kept[i]) << "cell " << i;
  }
}

TEST_F(Combining, ATakeThatSlippedACellIsBroughtBackIntoLine) {
  std::vector<int8_t> a = Cells(400, 2, 40, 1), own = Cells(400, 2, 40, 2);
  for (int slip : {1, -1, 2}) {
    SetUp();
    // b lost a cell (or gained one) at cell 1500: from there on each of its
    // cells is its neighbour's.
    std::vector<int8_t> b;
    for (size_t i = 0; i < a.size(); ++i) {
      int64_t from = i < 1500 ? static_cast<int64_t>(i) : static_cast<int64_t>(i) + slip;
      b.push_back(from >= 0 && from < static_cast<int64_t>(a.size()) ? own[static_cast<size_t>(from)] : 0);
    }
    DWORD reference;
    Combine({AddReading(a), AddReading(b)}, &reference);
    size_t both = 0;
    for (size_t i = 0; i + 8 < a.size(); ++i) {
      ASSERT_EQ(soft[i] > 0, a[i] > 0) << "slip " << slip << " cell " << i;
      both += soft[i] == a[i] + own[i] ? 1 : 0;
    }
    EXPECT_GT(both, a.size() - 80) << "slip " << slip << ": both takes count on either side of the slip";
  }
}

TEST_F(Combining, ATakeThatFitsNowhereIsLeftOutFromThere) {
  std::vector<int8_t> a = Cells(400, 3, 40, 1), b = Cells(400, 3, 40, 2);
  std::vector<int8_t> other = Cells(400, 4, 40, 3);
  for (size_t i = 1600; i < b.size(); ++i) b[i] = other[i];  // from here b is another signal
  DWORD reference;
  Combine({AddReading(a), AddReading(b)}, &reference);
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(soft[i] > 0, a[i] > 0) << "cell " << i;
  EXPECT_EQ(soft[3000], a[3000]) << "b left out";
  EXPECT_EQ(soft[100], a[100] + b[100]) << "b counted before";
}

}  // namespace
