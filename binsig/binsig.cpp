// binsig [-r<rate>] [-b<bits-per-second>] [-l<leader-bytes>] [-g<seconds>] [-i] [-f] [-y]
//        <wav-file> <block-file>...
//
// Writes block files, as sigscan writes them, back to tape sound: a WAV
// recording to load into the machine or to record onto a fresh cassette.
// Every block file is read twice: once to check it, so that nothing is
// written before every block is known to be fit for it, and once while
// its signal is written, so that a block of any size needs no more memory
// than a piece of it.  Nothing the user has is lost on the way: the
// output is created only after those checks, and only where no file, or
// with -y a WAV recording, stands.
#include "binsig/binsig.h"

#include "binsig/sound.h"
#include "tapeblock/tapeblock.h"
#include "text/text.h"

#if !defined(PROGRAM_VERSION)
#error "PROGRAM_VERSION comes from project() in CMakeLists.txt"
#endif

enum : uint32_t {
  MaxBlocks = 4096,
  ReadBytes = 32768,
  MinRate = 8000,
  MaxRate = 192000,
  MaxLeaderBytes = 65535,
  MaxGapMillis = 3600000,
  EdgeMillis = 500,  // silence before the first block and after the last
  // A raw block ends where its signal does, which a reader learns only
  // from the silence behind it: the level it follows takes some 44 cells
  // to fall below a quarter.  So much silence follows a raw block
  // whatever -g asks for.
  RawEndHalves = 128,
  // Each byte is 16 half cells of at least two samples, 64 bytes of WAV:
  // a block file longer than this could never fit into 4 GiB.
  MaxBlockBytes = 1u << 26,
};

static const char MsgUsage[] =
    "usage: binsig [-r<rate>] [-b<bits-per-second>] [-l<leader-bytes>] [-g<seconds>] [-i] [-f] [-y] "
    "<wav-file> <block-file>...\r\n";

static const char MsgHelp[] =
    "binsig writes block files back to tape sound: a 16-bit mono WAV recording.\r\n"
    "\r\n"
    "usage: binsig [-r<rate>] [-b<bits-per-second>] [-l<leader-bytes>] [-g<seconds>] [-i] [-f] [-y]\r\n"
    "              <wav-file> <block-file>...\r\n"
    "  -r<rate>   samples a second, 8000 to 192000 (default 44100)\r\n"
    "  -b<bits>   bits a second, from 300 up to a cell of 4 samples (rate / 4);\r\n"
    "             default 1378.125, a cell of 32 samples at 44100, which sigbin reads\r\n"
    "  -l<bytes>  leader bytes before each block's sync byte, 8 to 65535 (default 256)\r\n"
    "  -g<secs>   silence between blocks, 0 to 3600 seconds, e.g. -g0.5 (default 2)\r\n"
    "  -i         invert the polarity\r\n"
    "  -f         write BAD blocks too\r\n"
    "  -y         replace an existing WAV recording (nothing else is replaced)\r\n"
    "  -h, --help, --version\r\n"
    "\r\n"
    "A block file is what sigscan writes, of any size that keeps the recording\r\n"
    "within the 4 GiB a WAV holds (about 8 MB of blocks at the defaults).  Each\r\n"
    "is checked before anything is written and reported on one line: number,\r\n"
    "time of its first byte after the sync, address range or raw, bytes, and\r\n"
    "ok, raw (no block layout: written as it is) or BAD (the checksum does not\r\n"
    "agree: not written without -f).  A line with the recording's length and\r\n"
    "size follows.  Status 0 after a complete run, 1 after an error.\r\n";

static const char MsgVersion[] = "binsig " PROGRAM_VERSION "\r\n";

struct Settings {
  uint32_t rate;
  uint32_t bits, seconds;  // the bit rate: bits in so many seconds
  uint32_t leaderBytes;
  uint32_t gapMillis;
  bool inverted, force, replace;
};

struct BlockFile {
  char* name;
  uint32_t bytes;
  TapeBlock block;
};

struct Binsig {
  Settings settings;
  SoundPace pace;
  char* output;
  DWORD count;
  DWORD ok, raw, bad;
  const BlockFile* firstBad;
  uint64_t samples;  // of the whole recording
  BlockFile blocks[MaxBlocks];
  char complaint[ComplaintBytes];
  char writeError[ComplaintBytes];
  char line[160];
  unsigned char input[ReadBytes];
  Sound sound;
};
static Binsig Run;

// ---- Texts -------------------------------------------------------------------------

// One error line, the name cut where the line would overflow.
static const char* Complaint(char* text, const char* before, const char* name, const char* after) {
  const char* end = text + ComplaintBytes - 3;  // CR LF NUL always fit
  char* p = AppendTextWithin(AppendTextWithin(text, "binsig: ", end), before, end);
  p = AppendTextWithin(AppendTextWithin(p, name, end), after, end);
  p = AppendText(p, "\r\n");
  *p = 0;
  return text;
}

[[noreturn]] static void Fail(Binsig* run, const char* before, const char* name, const char* after) {
  FailWith(Complaint(run->complaint, before, name, after));
}

static void Print(const char* text, const char* end) {
  DWORD put;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(end - text), &put, nullptr);
}

// ---- Command line ----------------------------------------------------------------------

// Digits only, at most `most`.
static bool ReadWhole(const char* text, uint32_t most, uint32_t* value) {
  uint32_t v = 0;
  if (*text == 0) return false;
  for (; *text != 0; ++text) {
    if (*text < '0' || *text > '9') return false;
    v = v * 10 + static_cast<uint32_t>(*text - '0');
    if (v > most) return false;
  }
  *value = v;
  return true;
}

// Seconds, whole or with up to three decimals, as milliseconds.
static bool ReadMillis(const char* text, uint32_t most, uint32_t* millis) {
  uint32_t whole = 0, fraction = 0;
  int digits = 0, places = 0;
  for (; *text >= '0' && *text <= '9'; ++text, ++digits) {
    whole = whole * 10 + static_cast<uint32_t>(*text - '0');
    if (whole > most / 1000) return false;
  }
  if (digits == 0) return false;
  if (*text == '.') {
    for (++text; *text >= '0' && *text <= '9' && places < 3; ++text, ++places)
      fraction = fraction * 10 + static_cast<uint32_t>(*text - '0');
    if (places == 0) return false;
  }
  if (*text != 0) return false;
  for (; places < 3; ++places) fraction *= 10;
  if (whole * 1000 + fraction > most) return false;
  *millis = whole * 1000 + fraction;
  return true;
}

static bool Same(const char* a, const char* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

static bool TakeOption(Settings* s, const char* o) {
  const char* value = o + 2;
  switch (o[1]) {
    case 'r':
      return ReadWhole(value, MaxRate, &s->rate) && s->rate >= MinRate;
    case 'b':
      s->seconds = 1;
      return ReadWhole(value, MaxRate / TapeMinCellSamples, &s->bits) && s->bits >= TapeMinBitRate;
    case 'l':
      return ReadWhole(value, MaxLeaderBytes, &s->leaderBytes) && s->leaderBytes >= TapeMinLeaderBytes;
    case 'g':
      return ReadMillis(value, MaxGapMillis, &s->gapMillis);
    case 'i':
      s->inverted = true;
      return *value == 0;
    case 'f':
      s->force = true;
      return *value == 0;
    case 'y':
      s->replace = true;
      return *value == 0;
    default:
      return false;
  }
}

// Cuts the token out of the command line; where scanning goes on.
static char* Cut(Token t) {
  bool last = *t.end == 0;
  *t.end = 0;
  return last ? t.end : t.end + 1;
}

static void ReadCommandLine(Binsig* run) {
  Settings* s = &run->settings;
  *s = Settings{44100, 44100, 32, 256, 2000, false, false, false};
  Token t = NextToken(GetCommandLineA());
  char* at = t.end;
  for (;;) {
    t = NextToken(at);
    if (t.length == 0) FailWith(MsgUsage);
    if (*t.start != '-') break;
    at = Cut(t);
    if (Same(t.start, "-h") || Same(t.start, "--help")) PrintAndEnd(MsgHelp);
    if (Same(t.start, "--version")) PrintAndEnd(MsgVersion);
    if (!TakeOption(s, t.start)) FailWith(MsgUsage);
  }
  // A cell shorter than sigscan reads is refused whichever option came last.
  if (uint64_t{s->seconds} * s->rate < uint64_t{TapeMinCellSamples} * s->bits) FailWith(MsgUsage);

  // The names: the recording, then at least one block file.  A name that
  // begins with a dash is an option out of place.
  run->output = t.start;
  at = Cut(t);
  for (;;) {
    t = NextToken(at);
    if (t.length == 0) break;
    if (*t.start == '-') FailWith(MsgUsage);
    if (run->count == MaxBlocks) FailWith("binsig: more than 4096 block files\r\n");
    at = Cut(t);
    run->blocks[run->count++].name = t.start;
  }
  if (run->count == 0) FailWith(MsgUsage);
  PathUnquoteSpacesA(run->output);
  for (DWORD i = 0; i < run->count; ++i) PathUnquoteSpacesA(run->blocks[i].name);
}

// ---- Checks before anything is written ---------------------------------------------------

// The output may not be one of the inputs, nor replace anything but a
// recording, and that only when asked to.  The platform refuses an input
// opened for writing too, but only while it is open.
static void CheckOutput(Binsig* run) {
  for (DWORD i = 0; i < run->count; ++i) {
    if (Same(run->output, run->blocks[i].name)) Fail(run, "", run->output, " is both the recording and a block file");
    if (NamesDevice(run->blocks[i].name)) Fail(run, "", run->blocks[i].name, " is a device, not a block file");
  }
  if (NamesDevice(run->output)) Fail(run, "", run->output, " is a device, not a file");
  FileLook look = LookAtFile(run->output);
  if (look == FileOther) Fail(run, "", run->output, " exists and is no WAV recording: not replaced");
  if (look == FileRecording && !run->settings.replace) Fail(run, "", run->output, " exists (-y replaces it)");
}

// Reads the open block file through, checking it as a block and, given
// a sound, writing its signal; the bytes read.
static uint32_t TakeBlockFile(Binsig* run, const BlockFile* f, TapeBlockCheck* check, Sound* sound) {
  uint32_t bytes = 0;
  unsigned char head[12];
  for (;;) {
    DWORD got = 0;
    BOOL read = ReadFile(FileSlots.input, run->input, ReadBytes, &got, nullptr);
    if (!read) Fail(run, "cannot read ", f->name, "");
    if (got == 0) break;
    for (DWORD i = 0; i < got; ++i) {
      if (bytes + i < sizeof head) head[bytes + i] = run->input[i];
      TapeCheckTake(check, run->input[i]);
    }
    bool headComplete = bytes < sizeof head && bytes + got >= sizeof head;
    bytes += got;
    if (headComplete && BeginsLikeRecording(head, sizeof head))
      Fail(run, "", f->name, " is a WAV recording, not a block file");
    if (bytes > MaxBlockBytes) Fail(run, "", f->name, " is too long for the 4 GiB a WAV holds");
    if (sound != nullptr) SoundBytes(sound, run->input, got);
  }
  return bytes;
}

static const char* const Words[] = {"ok ", "raw", "BAD "};

// number, time of the first byte after the sync, range, bytes, check.
static void Report(Binsig* run, DWORD number, uint64_t firstByte, const BlockFile* f) {
  const TapeBlock* b = &f->block;
  char* p = AppendText(AppendUnsigned(run->line, number, 2), "  ");
  char* field = p;
  p = PadTo(AppendClock(p, firstByte, run->pace.rate, true), field, 9);
  p = AppendText(p, "  ");
  field = p;
  if (b->kind == TapeRaw) p = AppendText(p, "raw");
  else p = AppendHex(AppendText(AppendHex(p, b->start, 4), "-"), b->end, 4);
  p = PadTo(p, field, 9);
  p = AppendText(AppendUnsignedRight(p, f->bytes, 8), "  ");
  p = AppendText(p, Words[b->kind]);
  if (b->kind == TapeOk) p = AppendHex(p, b->computed, 4);
  if (b->kind == TapeBad) {
    p = AppendHex(AppendText(p, "stored "), b->stored, 4);
    p = AppendHex(AppendText(p, " computed "), b->computed, 4);
  }
  p = AppendText(p, "\r\n");
  Print(run->line, p);
}

static uint64_t SignalHalves(const Binsig* run, uint32_t bytes) {
  return 16 * (uint64_t{run->settings.leaderBytes} + 1 + bytes);
}

// The silence ahead of block i, the first one's excepted.
static uint64_t GapBefore(const Binsig* run, DWORD i) {
  uint64_t gap = SamplesIn(&run->pace, run->settings.gapMillis);
  if (run->blocks[i - 1].block.kind != TapeRaw) return gap;
  uint64_t end = SamplesOf(&run->pace, RawEndHalves);
  return gap > end ? gap : end;
}

// Checks and reports every block file and works out the recording's length.
static void CheckBlocks(Binsig* run) {
  const Settings* s = &run->settings;
  uint64_t edge = SamplesIn(&run->pace, EdgeMillis);
  uint64_t at = edge;
  for (DWORD i = 0; i < run->count; ++i) {
    BlockFile* f = &run->blocks[i];
    OpenInputFile(f->name, Complaint(run->complaint, "cannot open ", f->name, ""));
    TapeBlockCheck check;
    TapeCheckStart(&check);
    f->bytes = TakeBlockFile(run, f, &check, nullptr);
    CloseInput();
    if (f->bytes == 0) Fail(run, "", f->name, " is empty");
    f->block = TapeCheckResult(&check);
    // A reader stops at the checksum: what follows it would never come back.
    if (f->block.length != f->bytes) Fail(run, "", f->name, " goes on after its checksum");
    DWORD* tally[] = {&run->ok, &run->raw, &run->bad};
    ++*tally[f->block.kind];
    if (f->block.kind == TapeBad && run->firstBad == nullptr) run->firstBad = f;

    if (i != 0) at += GapBefore(run, i);
    Report(run, i + 1, at + SamplesBefore(&run->pace, SignalHalves(run, 0)), f);
    at += SamplesOf(&run->pace, SignalHalves(run, f->bytes));
    // The sizes in the header, and the whole file, within 32 bits.
    if (SoundHeaderBytes + 2 * (at + edge) > 0xFFFFFFFFu)
      FailWith("binsig: the recording would pass the 4 GiB a WAV holds\r\n");
  }
  run->samples = at + edge;
  if (run->firstBad != nullptr && !s->force)
    Fail(run, "", run->firstBad->name, " is BAD: nothing written (-f writes it anyway)");
}

// ---- The recording ---------------------------------------------------------------------

static void WriteRecording(Binsig* run) {
  const Settings* s = &run->settings;
  Sound* sound = &run->sound;
  CreateOutputFile(run->output, Complaint(run->complaint, "cannot create ", run->output, ""));
  SoundStart(sound, &run->pace, s->inverted, FileSlots.output,
             Complaint(run->writeError, "cannot write ", run->output, ""), static_cast<uint32_t>(run->samples));
  uint64_t edge = SamplesIn(&run->pace, EdgeMillis);
  SoundSilence(sound, edge);
  for (DWORD i = 0; i < run->count; ++i) {
    const BlockFile* f = &run->blocks[i];
    if (i != 0) SoundSilence(sound, GapBefore(run, i));
    OpenInputFile(f->name, Complaint(run->complaint, "cannot open ", f->name, ""));
    SoundRepeat(sound, 0x00, s->leaderBytes);
    SoundRepeat(sound, TapeSyncByte, 1);
    TapeBlockCheck check;
    TapeCheckStart(&check);
    uint32_t bytes = TakeBlockFile(run, f, &check, sound);
    CloseInput();
    TapeBlock again = TapeCheckResult(&check);
    if (bytes != f->bytes || again.kind != f->block.kind || again.computed != f->block.computed ||
        again.length != f->block.length)
      Fail(run, "", f->name, " changed while binsig read it");
    SoundEndSignal(sound);
  }
  SoundSilence(sound, edge);
  SoundFinish(sound);
}

void BinsigMain() {
  BeginRun(0);
  Binsig* run = &Run;
  run->count = run->ok = run->raw = run->bad = 0;
  run->firstBad = nullptr;
  ReadCommandLine(run);
  run->pace = MakePace(run->settings.rate, run->settings.bits, run->settings.seconds);
  CheckOutput(run);
  CheckBlocks(run);
  WriteRecording(run);

  char* p = AppendUnsigned(run->line, run->count);
  p = AppendText(p, run->count == 1 ? " block (" : " blocks (");
  p = AppendText(AppendUnsigned(p, run->ok), " ok, ");
  p = AppendText(AppendUnsigned(p, run->raw), " raw, ");
  p = AppendText(AppendUnsigned(p, run->bad), " BAD) in ");
  p = AppendClock(p, run->samples, run->pace.rate, true);
  p = AppendText(p, " of sound, ");
  p = AppendText(AppendUnsigned(p, static_cast<uint32_t>(SoundHeaderBytes + 2 * run->samples)), " bytes\r\n");
  Print(run->line, p);
  ExitStatus = 0;
  Finish();
}

FRAME_ENTRY_PLAIN(BinsigMain)
