#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/checksum_model.h"
#include "tests/synth/program.h"
#include "tests/synth/tape.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The longest run of `value` in the bytes.
size_t LongestRun(const Bytes& bytes, uint8_t value) {
  size_t longest = 0, run = 0;
  for (uint8_t b : bytes) {
    run = b == value ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

uint16_t Word(const Bytes& bytes, size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); }

TEST(ProgramSynth, SameSeedSameBytes) {
  const Bytes once = synth::ProgramBytes(0x8000, 3000, 4);
  ASSERT_EQ(once.size(), 3000u);
  EXPECT_EQ(synth::ProgramBytes(0x8000, 3000, 4), once);
  EXPECT_NE(synth::ProgramBytes(0x8000, 3000, 5), once);
  EXPECT_EQ(synth::ProgramSide(5, 100, 900, 3).size(), 5u);
  EXPECT_EQ(synth::ProgramSide(5, 100, 900, 3)[4].data, synth::ProgramSide(5, 100, 900, 3)[4].data);
  for (size_t size : {size_t(0), size_t(1), size_t(7), size_t(65536)})
    EXPECT_EQ(synth::ProgramBytes(0, size, 1).size(), size);
}

// What random bytes lack, over programs of a few kilobytes: runs of 00 and
// of FF from 8 bytes to hundreds, text lines ended by CR, zero padding at
// the end of about half of them, and calls whose addresses lie in the
// program itself far more often than chance would put them there.
TEST(ProgramSynth, LooksLikeRealPrograms) {
  const int kPrograms = 40;
  const uint16_t kStart = 0x6000;
  const size_t kSize = 4000;
  int zeroRuns = 0, ffRuns = 0, longRuns = 0, padded = 0, textLines = 0;
  size_t calls = 0, callsInside = 0;
  for (int seed = 1; seed <= kPrograms; ++seed) {
    const Bytes p = synth::ProgramBytes(kStart, kSize, uint32_t(seed));
    zeroRuns += LongestRun(p, 0x00) >= 8;
    ffRuns += LongestRun(p, 0xFF) >= 8;
    longRuns += std::max(LongestRun(p, 0x00), LongestRun(p, 0xFF)) >= 150;
    padded += std::all_of(p.end() - 8, p.end(), [](uint8_t b) { return b == 0; });
    for (size_t i = 4; i < p.size(); ++i)
      textLines += p[i] == 0x0D &&
                   std::all_of(p.begin() + std::ptrdiff_t(i) - 4, p.begin() + std::ptrdiff_t(i),
                               [](uint8_t b) { return b >= ' ' && b < 0x7F; });
    for (size_t i = 0; i + 2 < p.size(); ++i) {
      if (p[i] != 0xCD) continue;
      ++calls;
      uint16_t target = Word(p, i + 1);
      callsInside += target >= kStart && target < kStart + kSize;
    }
  }
  EXPECT_GT(zeroRuns, kPrograms / 2);
  EXPECT_GT(ffRuns, kPrograms / 5);
  EXPECT_GT(longRuns, 2);
  EXPECT_GT(padded, kPrograms / 4);
  EXPECT_LT(padded, kPrograms * 3 / 4);
  EXPECT_GT(textLines, kPrograms);
  // Chance alone would put 6 % of them inside.
  EXPECT_GT(callsInside * 3, calls);
}

// A header names its program: a kind byte, 8 to 16 printable characters,
// then the program's start and length, 17 to 32 bytes in all.
TEST(ProgramSynth, HeaderNamesItsProgram) {
  for (uint32_t seed = 1; seed <= 50; ++seed) {
    const uint16_t start = uint16_t(seed * 1000);
    const size_t size = 100 + seed * 300;
    const Bytes h = synth::HeaderData(start, size, seed);
    ASSERT_GE(h.size(), 17u) << seed;
    ASSERT_LE(h.size(), 32u) << seed;
    size_t name = 1;
    while (name < h.size() && h[name] >= ' ' && h[name] < 0x7F && name < 17) ++name;
    bool found = false;
    for (size_t at = 9; at <= name && at + 4 <= h.size(); ++at)
      found = found || (Word(h, at) == start && Word(h, at + 2) == uint16_t(size));
    EXPECT_TRUE(found) << seed;
  }
}

// A program saved again differs from the first save as asked: not at all,
// in one byte, or in two bytes but for the last with the same checksum.
TEST(ProgramSynth, Resaved) {
  const Bytes zeros(300, 0);
  Bytes mostlyZero = zeros;
  mostlyZero[100] = 7;
  for (const Bytes& data : {synth::ProgramBytes(0x4000, 2000, 9), zeros, mostlyZero}) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
      EXPECT_EQ(synth::Resaved(data, synth::Resave::kSame, seed), data);
      for (auto how : {synth::Resave::kOneByte, synth::Resave::kSameChecksum}) {
        const Bytes again = synth::Resaved(data, how, seed);
        ASSERT_EQ(again.size(), data.size());
        size_t differ = 0;
        for (size_t i = 0; i < data.size(); ++i) differ += again[i] != data[i];
        if (how == synth::Resave::kOneByte) {
          EXPECT_EQ(differ, 1u) << seed;
        } else if (data != zeros) {
          EXPECT_EQ(differ, 2u) << seed;
          EXPECT_EQ(again.back(), data.back());
          EXPECT_EQ(ChecksumModel(again.data(), again.size()),
                    ChecksumModel(data.data(), data.size()));
        } else {
          EXPECT_EQ(again, data) << "no byte can go down";
        }
      }
    }
  }
}

// A laid-out block saved again keeps its addresses and trailer, and its
// checksum follows its data; raw bytes stay as they are.
TEST(ProgramSynth, ResavedBlock) {
  const Bytes data = synth::ProgramBytes(0x9000, 500, 2);
  for (int zeros = 0; zeros <= 2; ++zeros) {
    const Bytes block = synth::LaidOutBlock(0x9000, data, zeros);
    for (auto how : {synth::Resave::kSame, synth::Resave::kOneByte, synth::Resave::kSameChecksum})
      EXPECT_EQ(synth::ResavedBlock(block, how, 3),
                synth::LaidOutBlock(0x9000, synth::Resaved(data, how, 3), zeros))
          << zeros;
  }
  const Bytes raw = {0x90, 0x00, 0x10, 0x00, 1, 2, 3, 4, 5, 6};
  EXPECT_EQ(synth::ResavedBlock(raw, synth::Resave::kOneByte, 3), raw);
}

// Sides: exactly the blocks asked for, every one in the address space; a
// header block is followed by the program it names; programs at 0000,
// programs saved twice in a row, the second time in each of its ways.
TEST(ProgramSynth, Sides) {
  int atZero = 0, headers = 0, same = 0, oneByte = 0, sameChecksum = 0;
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    const int count = int(1 + seed % 6);
    const std::vector<synth::ProgramBlock> side = synth::ProgramSide(count, 64, 2000, seed);
    ASSERT_EQ(side.size(), size_t(count)) << seed;
    for (size_t b = 0; b < side.size(); ++b) {
      const synth::ProgramBlock& block = side[b];
      EXPECT_LE(block.start + block.data.size(), 0x10000u);
      EXPECT_GE(block.trailerZeros, 0);
      EXPECT_LE(block.trailerZeros, 2);
      if (block.header) {
        ++headers;
        ASSERT_LT(b + 1, side.size()) << seed;
        const synth::ProgramBlock& program = side[b + 1];
        EXPECT_FALSE(program.header);
        Bytes fields{uint8_t(program.start), uint8_t(program.start >> 8),
                     uint8_t(program.data.size()), uint8_t(program.data.size() >> 8)};
        EXPECT_NE(std::search(block.data.begin(), block.data.end(), fields.begin(), fields.end()),
                  block.data.end())
            << seed;
        continue;
      }
      EXPECT_GE(block.data.size(), 64u);
      EXPECT_LE(block.data.size(), 2000u);
      atZero += block.start == 0;
      // The same program again, behind its header again if it had one.
      size_t next = b + 1 + (b > 0 && side[b - 1].header);
      if (next >= side.size() || side[next].start != block.start ||
          side[next].data.size() != block.data.size())
        continue;
      const Bytes& first = block.data;
      const Bytes& second = side[next].data;
      size_t differ = 0;
      for (size_t i = 0; i < first.size(); ++i) differ += first[i] != second[i];
      same += differ == 0;
      oneByte += differ == 1;
      sameChecksum += differ == 2 && ChecksumModel(first.data(), first.size()) ==
                                         ChecksumModel(second.data(), second.size());
    }
  }
  EXPECT_GT(atZero, 40);
  EXPECT_GT(headers, 40);
  EXPECT_GT(same, 5);
  EXPECT_GT(oneByte, 5);
  EXPECT_GT(sameChecksum, 5);
}

}  // namespace
