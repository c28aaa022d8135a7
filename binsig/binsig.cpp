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
#include "frame/arguments.h"
#include "tapeblock/tapeblock.h"
#include "text/text.h"
#include "wavfile/soundkind.h"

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
    "<wav-file> <block-file>...\r\n"
    "  each value goes right after its letter: -r48000 -b2400 -l256 -g0.5;\r\n"
    "  -b takes whole bits a second from 300 up to rate / 4; binsig --help tells more\r\n";

static const char MsgHelp[] =
    "binsig writes block files back to tape sound: a 16-bit mono WAV recording.\r\n"
    "\r\n"
    "usage: binsig [-r<rate>] [-b<bits-per-second>] [-l<leader-bytes>] [-g<seconds>] [-i] [-f] [-y]\r\n"
    "              <wav-file> <block-file>...\r\n"
    "  -r<rate>   samples a second, 8000 to 192000 (default 44100)\r\n"
    "  -b<bits>   bits a second, a whole number from 300 up to a cell of 4 samples\r\n"
    "             (rate / 4), e.g. -b2400; default 1378.125, a cell of 32 samples\r\n"
    "             at 44100, which sigbin reads\r\n"
    "  -l<bytes>  leader bytes before each block's sync byte, 8 to 65535 (default 256)\r\n"
    "  -g<secs>   silence between blocks, 0 to 3600 seconds, e.g. -g0.5 (default 2)\r\n"
    "  -i         invert the polarity\r\n"
    "  -f         write BAD blocks too\r\n"
    "  -y         replace an existing WAV recording (nothing else is replaced)\r\n"
    "  -h, --help, --version\r\n"
    "Each value goes right after its letter, with no space: -b2400, not -b 2400.\r\n"
    "\r\n"
    "A block file is what sigscan writes, of any size that keeps the recording\r\n"
    "within the 4 GiB a WAV holds (about 8 MB of blocks at the defaults); a sound\r\n"
    "file (WAV, FLAC, Ogg, MP3, AIFF) is none.  Each is checked before anything is\r\n"
    "written and reported on one line: number, time of its first byte after the\r\n"
    "sync, address range or raw, bytes, and ok, raw (no block layout: written as\r\n"
    "it is) or BAD (the checksum does not agree: not written without -f).  A line\r\n"
    "with the recording's length and size follows.\r\n"
    "Status 0: written; 1: written with a BAD block (-f); 2: nothing or not all\r\n"
    "written (a command-line error, a file that cannot be opened or is no block\r\n"
    "file, a BAD block without -f, a failed write).\r\n";

static const char MsgVersion[] = "binsig " PROGRAM_VERSION "\r\n";

static const OptionRule Options[] = {{'r', "value", true},  {'b', "value", true},  {'l', "value", true},
                                     {'g', "value", true},  {'i', nullptr, false}, {'f', nullptr, false},
                                     {'y', nullptr, false}};
static const CommandLineRules Rules = {"binsig", MsgUsage, MsgHelp, MsgVersion,
                                       Options, sizeof Options / sizeof Options[0]};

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
  CommandLine commandLine;
  char complaint[ComplaintBytes];
  char line[160];
  unsigned char head[SoundHeadBytes];  // the first bytes of the block file being checked
  unsigned char input[ReadBytes];
  Sound sound;
};
static Binsig Run;

// ---- Texts -------------------------------------------------------------------------

// "binsig: <what><name>: <detail>", the name cut where the line would overflow.
static const char* Complaint(Binsig* run, const char* what, const char* name, const char* detail) {
  return ComplaintLine(run->complaint, "binsig", what, name, detail);
}

// Ends a run that did not write the recording, or not all of it.
[[noreturn]] static void Refuse(Binsig* run, const char* what, const char* name, const char* detail) {
  EndWith(Complaint(run, what, name, detail), RunRefused);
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

// The options as written, for the lines that name them.
struct Given {
  const char* rate;
  const char* bits;
};

static void TakeOption(CommandLine* c, Settings* s, const Argument* a, Given* given) {
  const char* value = a->value;
  switch (a->letter) {
    case 'r':
      if (!ReadWhole(value, MaxRate, &s->rate) || s->rate < MinRate)
        RefuseValue(c, a, "8000 to 192000 samples a second");
      given->rate = a->text;
      break;
    case 'b':
      s->seconds = 1;
      if (!ReadWhole(value, MaxRate / TapeMinCellSamples, &s->bits) || s->bits < TapeMinBitRate)
        RefuseValue(c, a, "whole bits a second, 300 up to rate / 4 (a cell of 4 samples)");
      given->bits = a->text;
      break;
    case 'l':
      if (!ReadWhole(value, MaxLeaderBytes, &s->leaderBytes) || s->leaderBytes < TapeMinLeaderBytes)
        RefuseValue(c, a, "8 to 65535 leader bytes");
      break;
    case 'g':
      if (!ReadMillis(value, MaxGapMillis, &s->gapMillis))
        RefuseValue(c, a, "0 to 3600 seconds, with up to three decimals");
      break;
    case 'i': s->inverted = true; break;
    case 'f': s->force = true; break;
    default: s->replace = true; break;
  }
}

static void ReadCommandLine(Binsig* run) {
  Settings* s = &run->settings;
  *s = Settings{44100, 44100, 32, 256, 2000, false, false, false};
  CommandLine* c = &run->commandLine;
  StartCommandLine(c, &Rules);
  Given given = {nullptr, nullptr};
  Argument a;
  run->output = nullptr;
  // The names: the recording, then at least one block file.
  while (NextArgument(c, &a)) {
    if (a.letter != 0) {
      TakeOption(c, s, &a, &given);
    } else if (run->output == nullptr) {
      run->output = a.value;
    } else {
      if (run->count == MaxBlocks) Refuse(run, "more than 4096 block files", nullptr, nullptr);
      run->blocks[run->count++].name = a.value;
    }
  }
  // A cell shorter than sigscan reads is refused whichever option came last.
  if (uint64_t{s->seconds} * s->rate < uint64_t{TapeMinCellSamples} * s->bits) {
    char most[80];
    *AppendText(AppendUnsigned(AppendText(most, "a cell needs 4 samples, so -b takes at most "),
                               s->rate / TapeMinCellSamples),
                " at that rate") = 0;
    if (given.rate != nullptr) RefuseConflict(c, given.rate, given.bits, most);
    RefuseConflict(c, "-r44100 (the default)", given.bits, most);
  }
  if (run->output == nullptr) RefuseCommandLine(c, nullptr, nullptr, nullptr);
  if (run->count == 0) RefuseCommandLine(c, "no block file after the recording's name", nullptr, nullptr);
}

// ---- Checks before anything is written ---------------------------------------------------

// The output may not be one of the inputs, nor replace anything but a
// recording, and that only when asked to.  The platform refuses an input
// opened for writing too, but only while it is open.
static void CheckOutput(Binsig* run) {
  if (NamesStandardInput(run->output))
    Refuse(run, "", run->output, "the recording goes into a file, not to standard output");
  for (DWORD i = 0; i < run->count; ++i) {
    const char* name = run->blocks[i].name;
    if (SameText(run->output, name)) Refuse(run, "", run->output, "is both the recording and a block file");
    if (NamesStandardInput(name))
      Refuse(run, "", name, "standard input cannot be a block file, which binsig reads twice");
    if (NamesDevice(name)) Refuse(run, "", name, "is a device, not a block file");
  }
  if (NamesDevice(run->output)) Refuse(run, "", run->output, "is a device, not a file");
  FileLook look = LookAtFile(run->output);
  if (look == FileOther) Refuse(run, "", run->output, "exists and is no WAV recording: not replaced");
  if (look == FileRecording && !run->settings.replace) Refuse(run, "", run->output, "exists (-y replaces it)");
}

// A sound file is no block: a WAV, FLAC or MP3 written as a raw block
// would make minutes of noise out of a recording the user meant to give.
static void CheckNotSound(Binsig* run, const BlockFile* f, DWORD count) {
  const SoundKind* kind = RecognizeSound(run->head, count);
  if (kind == nullptr) return;
  char detail[80];
  *AppendText(AppendText(AppendText(detail, "is "), kind->name), ", not a block file") = 0;
  Refuse(run, "", f->name, detail);
}

// Reads the open block file through, checking it as a block and, given
// a sound, writing its signal; the bytes read.
static uint32_t TakeBlockFile(Binsig* run, const BlockFile* f, TapeBlockCheck* check, Sound* sound) {
  uint32_t bytes = 0;
  for (;;) {
    DWORD got = 0;
    BOOL read = ReadFile(FileSlots.input, run->input, ReadBytes, &got, nullptr);
    if (!read) Refuse(run, "cannot read ", f->name, nullptr);
    if (got == 0) break;
    for (DWORD i = 0; i < got; ++i) {
      if (bytes + i < SoundHeadBytes) run->head[bytes + i] = run->input[i];
      TapeCheckTake(check, run->input[i]);
    }
    bool headComplete = bytes < SoundHeadBytes && bytes + got >= SoundHeadBytes;
    bytes += got;
    if (sound == nullptr && headComplete) CheckNotSound(run, f, SoundHeadBytes);
    if (bytes > MaxBlockBytes) Refuse(run, "", f->name, "is too long for the 4 GiB a WAV holds");
    if (sound != nullptr) SoundBytes(sound, run->input, got);
  }
  if (sound == nullptr && bytes < SoundHeadBytes) CheckNotSound(run, f, bytes);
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

// Opens a block file, or ends the run naming it.
static void OpenBlockFile(Binsig* run, const BlockFile* f) {
  if (!OpenInput(f->name)) Refuse(run, "cannot open ", f->name, nullptr);
}

// Checks and reports every block file and works out the recording's length.
static void CheckBlocks(Binsig* run) {
  const Settings* s = &run->settings;
  uint64_t edge = SamplesIn(&run->pace, EdgeMillis);
  uint64_t at = edge;
  for (DWORD i = 0; i < run->count; ++i) {
    BlockFile* f = &run->blocks[i];
    OpenBlockFile(run, f);
    TapeBlockCheck check;
    TapeCheckStart(&check);
    f->bytes = TakeBlockFile(run, f, &check, nullptr);
    CloseInput();
    if (f->bytes == 0) Refuse(run, "", f->name, "is empty");
    f->block = TapeCheckResult(&check);
    // A reader stops at the checksum: what follows it would never come back.
    if (f->block.length != f->bytes) Refuse(run, "", f->name, "goes on after its checksum");
    DWORD* tally[] = {&run->ok, &run->raw, &run->bad};
    ++*tally[f->block.kind];
    if (f->block.kind == TapeBad && run->firstBad == nullptr) run->firstBad = f;

    if (i != 0) at += GapBefore(run, i);
    Report(run, i + 1, at + SamplesBefore(&run->pace, SignalHalves(run, 0)), f);
    at += SamplesOf(&run->pace, SignalHalves(run, f->bytes));
    // The sizes in the header, and the whole file, within 32 bits.
    if (SoundHeaderBytes + 2 * (at + edge) > 0xFFFFFFFFu)
      Refuse(run, "the recording would pass the 4 GiB a WAV holds", nullptr, nullptr);
  }
  run->samples = at + edge;
  if (run->firstBad != nullptr && !s->force)
    Refuse(run, "", run->firstBad->name, "is BAD: nothing written (-f writes it anyway)");
}

// ---- The recording ---------------------------------------------------------------------

// Writes the recording into the open output, its header claiming samples
// and the file taking no more than that; false when a write failed.
static bool WriteRecording(Binsig* run, uint64_t samples) {
  const Settings* s = &run->settings;
  Sound* sound = &run->sound;
  SoundStart(sound, &run->pace, s->inverted, FileSlots.output, static_cast<uint32_t>(samples));
  uint64_t edge = SamplesIn(&run->pace, EdgeMillis);
  SoundSilence(sound, edge);
  for (DWORD i = 0; i < run->count && !SoundStopped(sound); ++i) {
    const BlockFile* f = &run->blocks[i];
    if (i != 0) SoundSilence(sound, GapBefore(run, i));
    OpenBlockFile(run, f);
    SoundRepeat(sound, 0x00, s->leaderBytes);
    SoundRepeat(sound, TapeSyncByte, 1);
    TapeBlockCheck check;
    TapeCheckStart(&check);
    uint32_t bytes = TakeBlockFile(run, f, &check, sound);
    CloseInput();
    TapeBlock again = TapeCheckResult(&check);
    if (bytes != f->bytes || again.kind != f->block.kind || again.computed != f->block.computed ||
        again.length != f->block.length)
      Refuse(run, "", f->name, "changed while binsig read it");
    SoundEndSignal(sound);
  }
  SoundSilence(sound, edge);
  SoundFinish(sound);
  CloseOutput();
  return !sound->failed;
}

// A write that failed (a full disk, say) left a file whose header claims
// the whole recording, and the frame has no seek to come back to it.  So
// the file is made again, as far as the failed one went, under a header
// that claims that much: the run cannot be whole, but what is on the disk
// is a true recording of its first part that any reader takes as it is.
// Made again it takes no more room than the first time did.
[[noreturn]] static void EndIncomplete(Binsig* run) {
  uint64_t written = run->sound.written;
  uint64_t samples = written > SoundHeaderBytes ? (written - SoundHeaderBytes) / 2 : 0;
  if (CreateOutput(run->output)) WriteRecording(run, samples);
  Refuse(run, "cannot write ", run->output, "it is incomplete now");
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
  if (!CreateOutput(run->output)) Refuse(run, "cannot create ", run->output, nullptr);
  if (!WriteRecording(run, run->samples)) EndIncomplete(run);

  char* p = AppendUnsigned(run->line, run->count);
  p = AppendText(p, run->count == 1 ? " block (" : " blocks (");
  p = AppendText(AppendUnsigned(p, run->ok), " ok, ");
  p = AppendText(AppendUnsigned(p, run->raw), " raw, ");
  p = AppendText(AppendUnsigned(p, run->bad), " BAD) in ");
  p = AppendClock(p, run->samples, run->pace.rate, true);
  p = AppendText(p, " of sound, ");
  p = AppendText(AppendUnsigned(p, static_cast<uint32_t>(SoundHeaderBytes + 2 * run->samples)), " bytes\r\n");
  Print(run->line, p);
  EndRun(run->bad != 0 ? RunFlawed : RunDone);
}

FRAME_ENTRY_PLAIN(BinsigMain)
