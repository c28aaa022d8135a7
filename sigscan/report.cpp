// The report's lines.
#include "sigscan/report.h"

#include "sigscan/block_files.h"
#include "text/text.h"

// Builds the report as text in the Report's line buffer and sends it to standard output. The block
// line and the summary both begin again at the buffer's start, so each must be printed before the
// next is built. Appending functions take the write position and return the new one; the finished
// text is bounded by the end pointer, which PrintReport uses for its length. Blocks supply
// verdicts, the store supplies the readings behind them, and a take's record supplies the sample
// rate that turns frames into clock time.
static char* AppendTime(char* p, uint64_t frame, const TakeRecord* t) { return AppendClock(p, frame, t->rate, true); }

// How many cells are doubtful and how likely the file is wrong.
static char* AppendDoubt(char* p, const Verdict* v) {
  p = AppendUnsigned(AppendText(p, ": "), v->doubtful);
  p = AppendText(p, v->doubtful == 1 ? " doubtful cell, risk 1 in " : " doubtful cells, risk 1 in ");
  return AppendUnsigned(p, v->odds);
}

void BlockLine(Report* out, const Blocks* all, DWORD k, const Store* s, const TakeRecord* takes, DWORD count) {
  const Block* b = &all->block[k];
  // Time, polarity and cell length come from this one reading, so with several takes the time
  // shown is on the clock of that reading's take.
  const Reading* r = &s->reading[b->first];
  const TakeRecord* t = &takes[r->take];
  const Verdict* v = &b->verdict;
  char* line = out->line;
  char* p = AppendUnsigned(line, k + 1, NumberDigits(all->count));
  p = AppendText(p, "  ");
  char* field = p;
  p = PadTo(AppendTime(p, r->firstFrame, t), field, 9);
  p = AppendText(p, r->inverted ? "  -  " : "  +  ");
  // The cell length is in 65536ths of a sample; adding 32768 rounds to the nearest hundredth.
  // 2,000,000 gives 3052, printed as 30.52. The product needs 64 bits, as lengths from about 655
  // samples would overflow 32.
  uint32_t hundredths = static_cast<uint32_t>((static_cast<uint64_t>(r->cellLength) * 100 + 32768) >> 16);
  field = p;
  p = AppendUnsigned(p, hundredths / 100);
  *p++ = '.';
  p = PadTo(AppendUnsigned(p, hundredths % 100, 2), field, 6);
  p = AppendText(p, "  ");
  field = p;
  // A block shorter than its header has no addresses to show, so this test comes first. A raw
  // layout that is unfinished still shows its addresses, unless the verdict itself is raw.
  if (b->count < TapeHeaderBytes) p = AppendText(p, "-");
  else if ((v->layout.kind == TapeRaw && !v->layout.unfinished) || v->word == WordRaw) p = AppendText(p, "raw");
  else p = AppendHex(AppendText(AppendHex(p, v->layout.start, 4), "-"), v->layout.end, 4);
  p = PadTo(p, field, 9);
  p = AppendText(AppendUnsignedRight(p, b->count, 8), "  ");
  p = AppendText(p, Words[v->word].report);
  switch (v->word) {
    case WordOk:
      p = AppendHex(AppendText(p, " "), v->layout.computed, 4);
      break;
    case WordBad:
      p = AppendHex(AppendText(p, " stored "), v->layout.stored, 4);
      p = AppendHex(AppendText(p, " computed "), v->layout.computed, 4);
      p = AppendTime(AppendText(p, " weakest "), b->weakestFrame, t);
      // Eight cells make a byte, counted from 0: cell 83 lies in byte 10.
      p = AppendUnsigned(AppendText(p, " byte "), v->weakestCell / 8);
      break;
    case WordMended:
      p = AppendHex(AppendText(p, " "), v->layout.computed, 4);
      p = AppendUnsigned(AppendText(p, ": "), v->changed);
      p = AppendText(p, v->changed == 1 ? " cell changed" : " cells changed");
      // changedFrame and changedCell run in parallel: entry i of both describes the same cell.
      for (uint32_t i = 0; i < v->changed; ++i) {
        p = AppendText(p, i == 0 ? ", at " : ", ");
        p = AppendTime(p, b->changedFrame[i], t);
        p = AppendUnsigned(AppendText(p, " byte "), v->changedCell[i] / 8);
      }
      break;
    case WordWeak:
      p = AppendHex(AppendText(p, " "), v->layout.computed, 4);
      p = AppendDoubt(p, v);
      break;
    case WordRaw:
      if (!v->whole) p = AppendDoubt(p, v);
      break;
    case WordConflict:
      p = AppendHex(AppendText(p, " "), v->layout.computed, 4);
      for (DWORD i = 0; i < b->others; ++i) {
        const OtherVersion* o = &b->other[i];
        // Takes are stored from 0 and shown from 1, as in the list of takes below.
        p = AppendUnsigned(AppendText(p, i == 0 ? ": take " : ", take "), o->take + 1);
        p = AppendText(p, o->combined ? " with the others reads " : " reads ");
        p = AppendHex(p, o->sum, 4);
        p = AppendUnsigned(AppendText(p, " from byte "), o->firstDifference);
      }
      break;
    default:
      break;
  }
  if (count > 1) {
    p = AppendText(p, "  takes ");
    bool comma = false;
    for (DWORD i = 0; i < count; ++i) {
      // A take that missed the block is left out: with the second of three missing, the line reads
      // "takes 1,3".
      if (b->reading[i] == NoReading) continue;
      if (comma) *p++ = ',';
      p = AppendUnsigned(p, i + 1);
      comma = true;
    }
    if (b->source == FromCombining) p = AppendText(p, " combined");
  }
  // The marks tell what became of the block's files, so those must be written before this line is
  // built.
  p = AppendFileMarks(p, out->files, b, k);
  out->end = AppendText(p, "\r\n");
}

void SummaryLines(Report* out, const Blocks* all, const Store* s, const TakeRecord* takes, DWORD count) {
  char* p = out->line;
  for (DWORD i = 0; i < count; ++i) {
    const TakeRecord* w = &takes[i];
    if (w->cutShort) {
      if (count > 1) p = AppendText(AppendUnsigned(AppendText(p, "take "), i + 1), ": ");
      p = AppendText(p, "the recording is cut short: its data chunk holds ");
      p = AppendUnsigned(p, static_cast<uint32_t>(w->dataBytes));
      p = AppendUnsigned(AppendText(p, " of "), w->declared);
      p = AppendText(p, " bytes\r\n");
    }
    if (takes[i].storeFull) {
      if (count > 1) p = AppendText(AppendUnsigned(AppendText(p, "take "), i + 1), ": ");
      p = AppendTime(AppendText(p, "no room for more blocks: nothing read from "), takes[i].fullFrame, &takes[i]);
      p = AppendText(p, " on\r\n");
    }
  }
  if (all->count == 0) {
    p = AppendText(p, "no blocks found\r\n");
  } else {
    p = AppendText(AppendUnsigned(p, all->count), all->count == 1 ? " block: " : " blocks: ");
    const char* separator = "";
    // One pass per rank puts the words in rank order, those of equal rank in table order. A word
    // with no blocks appears only if it is always counted.
    for (uint32_t rank = 0; rank < BlockWords; ++rank)
      for (DWORD w = 0; w < BlockWords; ++w) {
        if (Words[w].rank != rank || (!Words[w].alwaysCounted && all->tally[w] == 0)) continue;
        p = AppendText(AppendText(AppendUnsigned(AppendText(p, separator), all->tally[w]), " "), Words[w].report);
        separator = ", ";
      }
    p = AppendText(p, "\r\n");
  }
  if (count > 1 && all->count != 0) {
    p = AppendText(AppendUnsigned(p, all->fromOneTake), " whole from one take, ");
    p = AppendText(AppendUnsigned(p, all->fromCombining), " from combining, ");
    p = AppendText(AppendUnsigned(p, all->fromMending), " from mending");
    // Relies on each whole block being tallied under exactly one source: 12 blocks with 8, 2 and 1
    // leave 1 bad. The list below goes by the verdict instead, so the two must agree.
    DWORD bad = all->count - all->fromOneTake - all->fromCombining - all->fromMending;
    p = AppendText(p, bad == 0 ? "; none still bad\r\n" : "; still bad:\r\n");
    for (DWORD k = 0; k < all->count; ++k) {
      const Block* b = &all->block[k];
      DWORD word = b->verdict.word;
      if (b->verdict.whole) continue;
      p = AppendText(AppendUnsigned(p, k + 1, NumberDigits(all->count)), " ");
      p = AppendText(p, Words[word].report);
      for (DWORD i = 0; i < count; ++i) {
        p = AppendUnsigned(AppendText(p, i == 0 ? ": take " : ", take "), i + 1);
        // Each take has its own reading of the block and its own rate, so the times may differ; a
        // dash marks a take without it.
        if (b->reading[i] == NoReading) p = AppendText(p, " -");
        else p = AppendTime(AppendText(p, " at "), s->reading[b->reading[i]].firstFrame, &takes[i]);
      }
      p = AppendText(p, "\r\n");
    }
  }
  out->end = p;
}

bool PrintReport(const Report* r) {
  DWORD length = static_cast<DWORD>(r->end - r->line), put = 0;
  BOOL whole = WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), r->line, length, &put, nullptr);
  // A write that succeeds but takes fewer bytes also counts as failure; SigscanMain then carries
  // on and lets it show in the exit status.
  return whole && put == length;
}
