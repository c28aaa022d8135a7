// Bytes like those of the programs people rescue from tape, for the tests
// and benchmarks, which random bytes alone would flatter: the machine code
// of an 8-bit processor (a few opcodes far more often than the rest,
// absolute addresses into the program itself, short relative jumps), data
// tables (repeated small records, ascending values, sprite-like bit
// patterns), runs of 00 and FF from 8 to several hundred bytes, text
// (words, spaces, CR) and zero padding at the end; the short header block
// that names a program ahead of it; a program saved again; sides made of
// these.
//
// Everything comes from the seed: the same arguments give the same bytes
// on every run and machine, wherever they are asked for (wavsynth, the
// benchmark, the tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace synth {

// `size` bytes of a program loaded at `start` (start + size at most
// 0x10000): sections of code, tables, runs and text in random order and
// lengths; about half of the programs end in zero padding.
std::vector<uint8_t> ProgramBytes(uint16_t start, size_t size, uint32_t seed);

// The data of a header block for a program loaded at `start`, `size`
// bytes long: a kind byte, a name of 8 to 16 letters, digits and spaces,
// the start, the length and the entry point (low byte first), and zeros:
// 17 to 32 bytes.
std::vector<uint8_t> HeaderData(uint16_t start, size_t size, uint32_t seed);

// A program saved again: the same bytes, one byte edited, or two bytes
// edited so that the block's checksum stays the same (the checksum sums
// every byte but the last, so a byte up by d and another down by d, the
// last one left alone, cancel). Data of fewer than 3 bytes stays as it is.
enum class Resave { kSame, kOneByte, kSameChecksum };
std::vector<uint8_t> Resaved(const std::vector<uint8_t>& data, Resave how, uint32_t seed);

// A laid-out block (tape.h's LaidOutBlock) saved again so: its data
// changed as Resaved changes it, its addresses and trailer zeros kept, its
// checksum that of the new data. Bytes without the layout stay as they are.
std::vector<uint8_t> ResavedBlock(const std::vector<uint8_t>& block, Resave how, uint32_t seed);

// One laid-out block of a side, before its layout: where it loads, its
// data, its trailer zeros (0 to 2); header: whether it is a header block.
struct ProgramBlock {
  uint16_t start = 0;
  std::vector<uint8_t> data;
  int trailerZeros = 1;
  bool header = false;
};

// A side of `count` blocks as tapes hold them: programs of least to most
// data bytes (ProgramBytes), a fifth of them at 0000; some behind their
// header block, some saved twice in a row (the second time identical,
// with one byte edited or with an edit that keeps the checksum), a header
// block with its program again. The count is kept exactly: a header block
// or a second save goes in only where room for it is left.
std::vector<ProgramBlock> ProgramSide(int count, size_t least, size_t most, uint32_t seed);

}  // namespace synth
