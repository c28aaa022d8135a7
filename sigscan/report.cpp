// The report's lines.
#include "sigscan/report.h"

#include "sigscan/block_files.h"
#include "sigscan/units.h"
#include "tapeblock/tapeblock.h"
#include "text/text.h"

static char* AppendTime(char* p, uint64_t frame, const TakeRecord* t) { return AppendClock(p, frame, t->rate, true); }

char* AppendRisk(char* p, uint32_t once) {
  if (once < 2) return AppendText(p, "likely wrong");
  return AppendText(AppendUnsigned(AppendText(p, "risk about 1 in "), once), " that the file is wrong");
}

// ---- The cells a line names ------------------------------------------------------------

// Whether the verdict's cell lies at the frame the report gives for it,
// as counted in reading r.
static bool Places(const Store* s, const Reading* r, uint32_t cell, uint64_t frame) {
  return cell < 8 * r->bytes && CellFrame(s, r, cell) == frame;
}

DWORD JudgedReading(const Store* s, const Block* b) {
  const Verdict* v = &b->verdict;
  for (DWORD t = 0; t < MaxTakes; ++t) {
    DWORD i = b->reading[t];
    if (i == NoReading) continue;
    const Reading* r = &s->reading[i];
    bool all = Places(s, r, v->weakestCell, b->weakestFrame);
    for (uint32_t c = 0; c < v->changed && all; ++c) all = Places(s, r, v->changedCell[c], b->changedFrame[c]);
    if (all) return i;
  }
  return NoReading;
}

uint32_t LostIn(const Told* t, const Block* b, DWORD i, LostStretch* stretches) {
  const HeardReading* h = &t->heard->reading[i];
  uint32_t n = 0, cells = 8 * b->count;
  for (uint32_t k = 0; k < h->stretches && k < MostLost; ++k) {
    LostStretch s = h->lost[k];
    if (s.from >= cells) break;
    if (s.to > cells) s.to = cells;
    stretches[n++] = s;
  }
  // Past the stretches kept lie more, inside the block or not.
  return h->stretches > MostLost && n == MostLost ? h->stretches : n;
}

// "signal lost 0:02.151-0:02.251 bytes 23-40", and how many more.
static char* AppendLost(char* p, const Told* t, const Block* b, DWORD i) {
  LostStretch lost[MostLost];
  uint32_t n = LostIn(t, b, i, lost);
  if (n == 0) return p;
  const Reading* r = &t->s->reading[i];
  const TakeRecord* take = &t->takes[r->take];
  p = AppendTime(AppendText(p, ", signal lost "), CellFrame(t->s, r, lost[0].from), take);
  p = AppendTime(AppendText(p, "-"), CellFrame(t->s, r, lost[0].to), take);
  p = AppendUnsigned(AppendText(p, " bytes "), lost[0].from / 8);
  p = AppendUnsigned(AppendText(p, "-"), (lost[0].to - 1) / 8);
  if (n > 1) p = AppendText(AppendUnsigned(AppendText(p, " and "), n - 1), " more");
  return p;
}

// ---- Block lines ----------------------------------------------------------------------

// How many cells are doubtful and how likely the file is wrong.
static char* AppendDoubt(char* p, const Verdict* v) {
  p = AppendUnsigned(AppendText(p, ": "), v->doubtful);
  return AppendRisk(AppendText(p, v->doubtful == 1 ? " doubtful cell, " : " doubtful cells, "), v->odds);
}

void BlockLine(Report* out, const Told* t, DWORD k) {
  const Block* b = &t->blocks->block[k];
  const Reading* r = &t->s->reading[b->first];
  const TakeRecord* take = &t->takes[r->take];
  const Verdict* v = &b->verdict;
  char* line = out->line;
  char* p = AppendUnsigned(line, k + 1, NumberDigits(t->blocks->count));
  p = AppendText(p, "  ");
  char* field = p;
  p = PadTo(AppendTime(p, r->firstFrame, take), field, 9);
  p = AppendText(p, r->inverted ? "  -  " : "  +  ");
  uint32_t hundredths = static_cast<uint32_t>((static_cast<uint64_t>(r->cellLength) * 100 + 32768) >> 16);
  field = p;
  p = AppendUnsigned(p, hundredths / 100);
  *p++ = '.';
  p = PadTo(AppendUnsigned(p, hundredths % 100, 2), field, 6);
  p = AppendText(p, "  ");
  field = p;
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
    case WordBad: {
      p = AppendHex(AppendText(p, " stored "), v->layout.stored, 4);
      p = AppendHex(AppendText(p, " computed "), v->layout.computed, 4);
      p = AppendTime(AppendText(p, " weakest "), b->weakestFrame, take);
      p = AppendUnsigned(AppendText(p, " byte "), v->weakestCell / 8);
      DWORD judged = JudgedReading(t->s, b);
      if (judged != NoReading) p = AppendLost(p, t, b, judged);
      break;
    }
    case WordMended:
      p = AppendHex(AppendText(p, " "), v->layout.computed, 4);
      p = AppendUnsigned(AppendText(p, ": "), v->changed);
      p = AppendText(p, v->changed == 1 ? " cell changed" : " cells changed");
      for (uint32_t i = 0; i < v->changed; ++i) {
        p = AppendText(p, i == 0 ? ", at " : ", ");
        p = AppendTime(p, b->changedFrame[i], take);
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
        p = AppendUnsigned(AppendText(p, i == 0 ? ": take " : ", take "), o->take + 1);
        p = AppendText(p, o->combined ? " with the others reads " : " reads ");
        p = AppendHex(p, o->sum, 4);
        p = AppendUnsigned(AppendText(p, " from byte "), o->firstDifference);
      }
      break;
    default:
      break;
  }
  if (t->count > 1) {
    p = AppendText(p, "  takes ");
    bool comma = false;
    for (DWORD i = 0; i < t->count; ++i) {
      if (b->reading[i] == NoReading) continue;
      if (comma) *p++ = ',';
      p = AppendUnsigned(p, i + 1);
      comma = true;
    }
    if (b->source == FromCombining) p = AppendText(p, " combined");
  }
  p = AppendFileMarks(p, out->files, b, k);
  out->end = AppendText(p, "\r\n");
}

// ---- The summary ----------------------------------------------------------------------

static char* AppendTakeName(char* p, const Told* t, DWORD i) {
  return t->count > 1 ? AppendText(AppendUnsigned(AppendText(p, "take "), i + 1), ": ") : p;
}

// A sample value of the 16-bit range as a share of full scale, "12.3 %".
static char* AppendLevel(char* p, uint32_t value) {
  uint32_t tenths = static_cast<uint32_t>((uint64_t{value} * 1000 + 16384) >> 15);
  p = AppendUnsigned(p, tenths / 10);
  *p++ = '.';
  return AppendText(AppendUnsigned(p, tenths % 10), " %");
}

static uint32_t RootMeanSquare(const ChannelLevel* l) {
  uint64_t squares = l->squares, samples = l->samples;
  while (samples >> 32 != 0) {
    squares >>= 1;
    samples >>= 1;
  }
  uint32_t rest;
  return samples == 0 ? 0 : SquareRoot(DivideWide(squares, static_cast<uint32_t>(samples), &rest));
}

static char* AppendChannel(char* p, DWORD channel) {
  if (channel == 0) return AppendText(p, "the left channel");
  if (channel == 1) return AppendText(p, "the right channel");
  return AppendUnsigned(AppendText(p, "channel "), channel + 1);
}

// A steady tone: its frequency (a leader's bits a second) and where it
// was heard.
static char* AppendTone(char* p, const SteadyRun* s, DWORD rate) {
  p = AppendUnsigned(AppendText(p, "a steady tone of "), ToneHertz(s, rate));
  return AppendClock(AppendText(p, " Hz at "), s->frame, rate, false);
}

// What the recording of take i tells of why no block was found in it.
static char* AppendCause(char* p, const Told* t, DWORD i) {
  const HeardTake* h = &t->heard->takes[i];
  DWORD rate = t->takes[i].rate == 0 ? 1 : t->takes[i].rate, channel;
  HeardCause cause = CauseOf(t->heard, i, rate, &channel);
  if (cause == CauseNone) return p;
  const ChannelLevel* l = &h->level[channel];
  p = AppendTakeName(p, t, i);
  switch (cause) {
    case CauseSilent:
      p = AppendLevel(AppendText(p, "the recording is nearly silent: it peaks at "), l->peak);
      p = AppendText(p, " of full scale; check the lead, the input chosen and the recording level");
      break;
    case CauseOtherChannel:
      p = AppendText(AppendChannel(AppendText(p, "the signal is on "), channel), " (peaks at ");
      p = AppendText(AppendLevel(p, l->peak), " of full scale), which was not read: ");
      p = AppendText(p, channel < 2 ? (channel == 0 ? "read it with -1, or leave out -2" : "read it with -2, or leave out -1")
                                    : "record that channel alone");
      break;
    case CauseClipped: {
      uint64_t clipped = 0, samples = 0;
      for (DWORD c = 0; c < h->channels && c < MaxChannels; ++c)
        if ((h->searched >> c & 1) != 0) clipped += h->level[c].clipped, samples += h->level[c].samples;
      while (samples >> 22 != 0) clipped >>= 1, samples >>= 1;
      uint32_t rest;
      uint32_t tenths = static_cast<uint32_t>(DivideWide(clipped * 1000, static_cast<uint32_t>(samples), &rest));
      p = AppendUnsigned(AppendText(p, "the recording is clipped: "), tenths / 10);
      p = AppendUnsigned(AppendText(p, "."), tenths % 10);
      p = AppendText(p, " % of its samples are at full scale; record it again with the level lower");
      break;
    }
    case CauseTooFast:
      p = AppendUnsigned(AppendText(AppendTone(p, &h->steadiest, rate), " is too fast for "), rate);
      p = AppendUnsigned(AppendText(p, " samples a second (a cell takes "), ShortestCell);
      p = AppendText(p, " samples at least): digitise at a higher rate, 44100 or 48000 a second");
      break;
    case CauseTooSlow:
      p = AppendText(AppendTone(p, &h->steadiest, rate), " is slower than any leader of this kind of signal (");
      p = AppendUnsigned(p, TapeMinBitRate * 16 / 17);
      p = AppendText(p, " bits a second and up): mains hum, or a tape of another kind");
      break;
    case CauseOtherSignal:
      p = AppendText(AppendTone(p, &h->steadiest, rate), ", like a leader, but no block began after it: ");
      p = AppendText(p, "a tape of another kind, or one whose sync bytes are lost");
      break;
    default:
      p = AppendText(AppendLevel(AppendText(p, "there is a signal (peaks at "), l->peak), ", RMS ");
      p = AppendText(AppendLevel(p, RootMeanSquare(l)), " of full scale), but nothing in it as steady as a leader: ");
      p = AppendText(p, "noise, speech or music, or a tape of another kind");
      break;
  }
  return AppendText(p, "\r\n");
}

// Where block b lies on take i, from the start of its leader to its last
// cell, in whole seconds: the stretch to play again.
static char* AppendStretch(char* p, const Told* t, const Block* b, DWORD i) {
  if (b->reading[i] == NoReading) return AppendText(p, "-");
  const Reading* r = &t->s->reading[b->reading[i]];
  DWORD rate = t->takes[i].rate == 0 ? 1 : t->takes[i].rate;
  uint32_t rest;
  uint64_t to = DivideWide(r->lastFrame, rate, &rest) + (rest != 0 ? 1 : 0);
  p = AppendClock(p, r->leaderFrame, rate, false);
  return AppendClock(AppendText(p, "-"), to * rate, rate, false);
}

// The blocks not whole, each where it lies on every take, and what to do.
static char* AppendStillBad(char* p, const Told* t) {
  const Blocks* all = t->blocks;
  bool again = false, weak = false, conflict = false;
  for (DWORD k = 0; k < all->count; ++k) {
    const Block* b = &all->block[k];
    DWORD word = b->verdict.word;
    if (b->verdict.whole) continue;
    // A weak block, or a raw one with doubtful cells, is likely right.
    bool risky = word == WordWeak || word == WordRaw;
    weak = weak || risky;
    conflict = conflict || word == WordConflict;
    again = again || (!risky && word != WordConflict);
    p = AppendText(AppendText(AppendUnsigned(p, k + 1, NumberDigits(all->count)), " "), Words[word].report);
    for (DWORD i = 0; i < t->count; ++i) {
      p = AppendText(p, i == 0 ? ": " : ", ");
      if (t->count > 1) p = AppendText(AppendUnsigned(AppendText(p, "take "), i + 1), " ");
      p = AppendStretch(p, t, b, i);
    }
    p = AppendText(p, "\r\n");
  }
  if (again)
    p = AppendText(p, "next: play each stretch above again, record it to a new file and add that file with "
                      "-t<wav-file>; blocks read in several takes are put together cell by cell\r\n");
  else if (weak)
    p = AppendText(p, "next: a weak or doubtful raw block's file is likely right (see its risk); to make sure, "
                      "play its stretch again and add the recording with -t<wav-file>\r\n");
  if (conflict)
    p = AppendText(p, "next: the takes read a block in conflict whole but not alike: <prefix>NN.bin holds the first "
                      "take's reading, <prefix>NN-tK.bin take K's; another take may tell which is on the tape\r\n");
  return p;
}

void SummaryLines(Report* out, const Told* t) {
  const Blocks* all = t->blocks;
  char* p = out->line;
  for (DWORD i = 0; i < t->count; ++i) {
    const TakeRecord* w = &t->takes[i];
    if (w->cutShort) {
      p = AppendTakeName(p, t, i);
      p = AppendText(p, "the recording is cut short: its data chunk holds ");
      p = AppendUnsigned(p, static_cast<uint32_t>(w->dataBytes));
      p = AppendUnsigned(AppendText(p, " of "), w->declared);
      p = AppendText(p, " bytes\r\n");
    }
    if (w->storeFull) {
      p = AppendTakeName(p, t, i);
      p = AppendTime(AppendText(p, "no room for more blocks: nothing read from "), w->fullFrame, w);
      p = AppendText(p, " on\r\n");
    }
  }
  if (all->count == 0) {
    p = AppendText(p, "no blocks found\r\n");
    for (DWORD i = 0; i < t->count; ++i) p = AppendCause(p, t, i);
    out->end = p;
    return;
  }
  p = AppendText(AppendUnsigned(p, all->count), all->count == 1 ? " block: " : " blocks: ");
  const char* separator = "";
  for (uint32_t rank = 0; rank < BlockWords; ++rank)
    for (DWORD w = 0; w < BlockWords; ++w) {
      if (Words[w].rank != rank || (!Words[w].alwaysCounted && all->tally[w] == 0)) continue;
      p = AppendText(AppendText(AppendUnsigned(AppendText(p, separator), all->tally[w]), " "), Words[w].report);
      separator = ", ";
    }
  p = AppendText(p, "\r\n");
  DWORD bad = 0;
  for (DWORD k = 0; k < all->count; ++k) bad += all->block[k].verdict.whole ? 0 : 1;
  if (t->count > 1) {
    p = AppendText(AppendUnsigned(p, all->fromOneTake), " whole from one take, ");
    p = AppendText(AppendUnsigned(p, all->fromCombining), " from combining, ");
    p = AppendText(AppendUnsigned(p, all->fromMending), " from mending");
    p = AppendText(p, bad == 0 ? "; none still bad\r\n" : "; still bad:\r\n");
  } else if (bad != 0) {
    p = AppendText(p, "still bad:\r\n");
  }
  if (bad != 0) p = AppendStillBad(p, t);
  out->end = p;
}

bool PrintReport(const Report* r) {
  DWORD length = static_cast<DWORD>(r->end - r->line), put = 0;
  BOOL whole = WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), r->line, length, &put, nullptr);
  return whole && put == length;
}
