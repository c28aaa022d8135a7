// What sigscan tells on standard output: a line per block and a summary.
#pragma once

#include "sigscan/gather.h"
#include "sigscan/store.h"

struct BlockFiles;

struct Report {
  char line[512 + MaxBlocks * (8 + MaxTakes * 24)];
  char* end;  // of the text in line
  const BlockFiles* files;  // what became of each block's files (block_files.h); null for none
};

// The report line of block k (number k + 1), CR LF included; with more
// than one take it ends with the takes that read the block, then with a
// mark for each of its files that was kept or not written whole.
void BlockLine(Report* out, const Blocks* all, DWORD k, const Store* s, const TakeRecord* takes, DWORD count);

// The summary: a note on each recording cut short, the count of blocks by
// word and, with more than one take, where the blocks came from and where
// each one still bad lies on every take.
void SummaryLines(Report* out, const Blocks* all, const Store* s, const TakeRecord* takes, DWORD count);

// Writes the text to standard output; false when it did not go out whole.
bool PrintReport(const Report* r);
