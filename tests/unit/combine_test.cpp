// Combining the readings of one block from several takes, on readings
// made here cell by cell: cells that agree add up, and a take that
// slipped a cell is brought back into line, or left out where it fits at
// no shift.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "sigscan/combine.h"
#include "tests/synth/synth.h"

namespace {

// One store for the cases; a reading's soft values follow its bytes' bits.
Store S;

// Its outputs follow its soft values, noise and all, unless given.
DWORD AddReading(const std::vector<int8_t>& soft, const std::vector<int8_t>& outputs = {}) {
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
  for (size_t i = 0; i < soft.size(); ++i)
    S.outputs[r->firstSoft + i] = outputs.empty() ? static_cast<int8_t>(soft[i] / 2) : outputs[i];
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
  CombineWork work;
  uint32_t Combine(const std::vector<DWORD>& readings, DWORD* reference) {
    return CombineReadings(&S, readings.data(), static_cast<DWORD>(readings.size()), soft.data(), bytes.data(),
                           static_cast<uint32_t>(soft.size()), reference, &work);
  }
};

// Takes whose noise is their own add up, each weighing its all (its
// weight found from the cells themselves, so within a few percent).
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
    int sum = a[i] + b[i];
    ASSERT_NEAR(soft[i], sum, 2 + (sum < 0 ? -sum : sum) / 16) << "cell " << i;
  }
}

// A recording given twice, or a copy of it made louder, or one with noise
// of its own added (a dithered or lossy copy), shares the first one's
// noise: however many such copies come, the block is no surer than the
// surest of them alone.
TEST_F(Combining, CopiesOfATakeAddNothing) {
  std::vector<int8_t> a = Cells(400, 5, 20, 1);
  std::vector<int8_t> louder;  // the same noise, scaled as a copy made louder is
  for (int8_t q : a) louder.push_back(static_cast<int8_t>(q * 5 / 4));
  // Copies with noise of their own on top of a's: outputs and soft values alike.
  auto noisy = [&](uint32_t seed) {
    std::mt19937 noise(seed);
    std::normal_distribution<double> more(0, 6);
    std::vector<int8_t> copy;
    for (int8_t q : a) copy.push_back(static_cast<int8_t>(std::lround(q + more(noise))));
    return copy;
  };
  struct Case {
    const char* what;
    std::vector<std::vector<int8_t>> copies;
  } cases[] = {
      {"the same file", {a}},
      {"louder", {louder}},
      {"with noise of its own", {noisy(7)}},
      {"seven with noise of their own", {noisy(11), noisy(12), noisy(13), noisy(14), noisy(15), noisy(16), noisy(17)}},
  };
  for (const Case& c : cases) {
    SetUp();
    std::vector<DWORD> readings{AddReading(a)};
    for (const auto& copy : c.copies) readings.push_back(AddReading(copy));
    DWORD reference;
    Combine(readings, &reference);
    int64_t combined = 0, alone = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      combined += soft[i] < 0 ? -soft[i] : soft[i];
      alone += louder[i] < 0 ? -louder[i] : louder[i];
    }
    EXPECT_LE(combined, alone + alone / 20) << c.what;
  }
}

TEST_F(Combining, ATakeThatSlippedACellIsBroughtBackIntoLine) {
  std::vector<int8_t> a = Cells(400, 2, 40, 1), own = Cells(400, 2, 40, 2);
  // A cell or two lost or gained in a dropout, or a dozen where the
  // signal was gone for a second and the timing ran on alone.
  for (int slip : {1, -1, 2, 8, -12}) {
    SetUp();
    // b lost cells (or gained them) at cell 1500: from there on each of
    // its cells is another's.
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
      int sum = a[i] + own[i];
      both += soft[i] - sum <= 2 + (sum < 0 ? -sum : sum) / 16 && sum - soft[i] <= 2 + (sum < 0 ? -sum : sum) / 16 ? 1 : 0;
    }
    EXPECT_GT(both, a.size() - 80) << "slip " << slip << ": both takes count on either side of the slip";
  }
}

// Where the signal was gone from one take, its cells are noise: mostly
// unsure, a few of them less so, their signs at random.  The take that
// has the signal there must count, whichever take the others are lined up
// with, and the take with the gap counts again after it.
TEST_F(Combining, TakesWithTheSignalGoneInDifferentStretchesFillEachOther) {
  std::vector<int8_t> truth = Cells(400, 5, 40);
  for (int surer : {0, 1}) {
    SetUp();
    std::vector<int8_t> a = Cells(400, 5, 40, 1), b = Cells(400, 5, static_cast<int8_t>(40 + 4 * surer), 2);
    std::mt19937 noise(3);
    std::uniform_int_distribution<int> gone(-24, 24);
    for (size_t i = 600; i < 1100; ++i) a[i] = static_cast<int8_t>(gone(noise));
    for (size_t i = 2000; i < 2600; ++i) b[i] = static_cast<int8_t>(gone(noise));
    DWORD reference;
    Combine({AddReading(a), AddReading(b)}, &reference);
    for (size_t i = 0; i < truth.size(); ++i) ASSERT_EQ(soft[i] > 0, truth[i] > 0) << "b surer " << surer << ", cell " << i;
  }
}

TEST_F(Combining, ATakeThatFitsNowhereIsLeftOutFromThere) {
  std::vector<int8_t> a = Cells(400, 3, 40, 1), b = Cells(400, 3, 40, 2);
  std::vector<int8_t> other = Cells(400, 4, 40, 3);
  for (size_t i = 1600; i < b.size(); ++i) b[i] = other[i];  // from here b is another signal
  DWORD reference;
  Combine({AddReading(a), AddReading(b)}, &reference);
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(soft[i] > 0, a[i] > 0) << "cell " << i;
  EXPECT_NEAR(soft[3000], a[3000], 3) << "b left out";
  EXPECT_NEAR(soft[100], a[100] + b[100], 6) << "b counted before";
}

}  // namespace
