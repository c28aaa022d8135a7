// What sigscan tells on standard output: a line per block and a summary
// that ends with what to do next.  The page shows the same lines and
// names the same cells, from the same code.
#pragma once

#include "sigscan/gather.h"
#include "sigscan/heard.h"
#include "sigscan/store.h"

struct BlockFiles;

struct Report {
  char line[1024 + MaxTakes * 512 + MaxBlocks * (16 + MaxTakes * 32)];
  char* end;  // of the text in line
  const BlockFiles* files;  // what became of each block's files (block_files.h); null for none
};

// What the report is made from: the final list of blocks, the store, the
// takes' records and what was heard.
struct Told {
  const Blocks* blocks;
  const Store* s;
  const TakeRecord* takes;
  DWORD count;  // takes
  const Heard* heard;
};

// The report line of block k (number k + 1), CR LF included; with more
// than one take it ends with the takes that read the block, then with a
// mark for each of its files that was kept or not written whole.
void BlockLine(Report* out, const Told* t, DWORD k);

// The summary: a note on each recording cut short, the count of blocks by
// word, with more than one take where the blocks came from; where each
// block not whole lies on every take and what to do about it; and when no
// block was found, why, as far as the recordings tell.
void SummaryLines(Report* out, const Told* t);

// Writes the text to standard output; false when it did not go out whole.
bool PrintReport(const Report* r);

// The risk that a block's file is wrong, when that happens once in
// `once`: "risk about 1 in R that the file is wrong", or "likely wrong"
// for a chance above one half (once under 2).
char* AppendRisk(char* p, uint32_t once);

// The reading whose cells the block's verdict counts (its weakest and
// mended cells): the one of its takes that puts them where the report
// says; NoReading when none does (cells combined past a reading's end).
DWORD JudgedReading(const Store* s, const Block* b);

// The stretches where the signal fell away in reading i that lie in the
// block's bytes (count of them, at most MostLost), into stretches.
uint32_t LostIn(const Told* t, const Block* b, DWORD i, LostStretch* stretches);
