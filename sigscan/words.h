// The words a block ends with, and everything that is told by its word:
// what the report and the page call it, which verdict wins when takes
// disagree, which blocks the page shows first.  A new word is a new row
// here and nowhere else.
#pragma once

#include "frame/frame.h"

enum BlockWord : DWORD { WordOk, WordMended, WordWeak, WordBad, WordRaw, WordCut, WordConflict };
constexpr DWORD BlockWords = 7;

struct WordFacts {
  const char* report;  // in the report's lines and summary
  const char* title;   // on the page, in headings and titles
  const char* css;     // the page's class for it
  const char* colour;  // and that class's colour
  uint32_t rank;       // which verdict wins: the lowest
  uint32_t urgency;    // which blocks the page shows first when zooms or room run out: the lowest
  bool laidOut;        // its verdict holds the block's layout
  bool alwaysCounted;  // the summary counts it even where no block has it
};

// The summary counts the words in the order of their rank.
inline constexpr WordFacts Words[BlockWords] = {
    {"ok", "ok", "ok", "#2e9d3a", 0, 5, true, true},
    {"mended", "mended", "mended", "#138d90", 1, 3, true, true},
    {"weak", "weak", "weak", "#c9a100", 2, 2, true, true},
    {"BAD", "BAD", "bad", "#d62020", 4, 0, true, true},
    {"raw", "raw", "raw", "#3a6fd0", 3, 4, false, true},
    {"cut", "cut", "cut", "#e08a00", 5, 1, false, true},
    // Takes that each read the block whole, but otherwise.
    {"conflict", "conflict", "conflict", "#9b2fae", 6, 0, true, false},
};
