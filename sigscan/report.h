// What sigscan tells on standard output: a line per block and a summary.
#pragma once

#include "sigscan/blocks.h"
#include "sigscan/take.h"

struct Report {
  char line[512];
  char* end;  // of the text in line
};

// The report line of block k (number k + 1), CR LF included.
void BlockLine(Report* out, const Blocks* all, DWORD k, const Store* s, const Take* takes);

// The summary: a note on a recording cut short, and the count of blocks
// by word.
void SummaryLines(Report* out, const Blocks* all, const Take* takes, DWORD count);

// Writes the text to standard output; false when it did not go out whole.
bool PrintReport(const Report* r);
