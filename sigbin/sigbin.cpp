// sigbin [-2] [-d[NN]] <wav-file> <bin-file>
//
// Recovers the bytes of a phase-encoded serial signal recorded as 16-bit
// WAV.  Only the sign of each sample counts: a bit cell starts at a change
// of sign, and the sign a fixed delay later is the bit.  Bytes are output
// from the sync byte on, corrected for the recording's polarity.
#include "sigbin.h"

#include "../frame/cp866.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// ---- Texts, stored as code page 866 bytes -----------------------------------

static constexpr auto TextCommandLineError = Cp866(
    "\r\nОшибка в командной строке"
    "\r\nИспользование: sigbin [-2] [-d[NN]] <wav-файл> <bin-файл>\r\n");
static constexpr auto TextReadError = Cp866("\r\nОшибка чтения\r\n");
static constexpr auto TextWriteError = Cp866("\r\nОшибка записи\r\n");
// The depth complaint stands directly ahead of the format error, so that
// one write from its start shows both lines.
static constexpr auto TextNeed16BitsBadFormat = Cp866(
    "\r\nТребуется 16-битный формат"
    "\r\nНедопустимый формат входного файла\r\n");

static constexpr auto TextParameters = Cp866("\r\nПараметры файла:\r\n\r\nРазмерность - ");
static constexpr auto TextRate = Cp866(" бит\r\nСкорость    - ");
static constexpr auto TextStereo = Cp866("\r\nСтерео");
static constexpr auto TextMono = Cp866("\r\nМоно");
static constexpr auto TextSettings = Cp866("\r\nУстановки чтения:\r\n\r\nКанал       - ");
static constexpr auto TextDelay = Cp866("\r\nЗадержка    - ");
static constexpr auto TextDetection = Cp866("\r\n\r\nАвтоопределение задержки:\r\nЗадержка    - ");
static constexpr auto TextSummary = Cp866("\r\n\r\nСчитано байт: ");

static const char* const MsgCommandLineError = TextCommandLineError.bytes;
static const char* const MsgUsage = TextCommandLineError.bytes + SecondLineOffset(TextCommandLineError.bytes);
static const char* const MsgReadError = TextReadError.bytes;
static const char* const MsgWriteError = TextWriteError.bytes;
static const char* const MsgNeed16Bits = TextNeed16BitsBadFormat.bytes;
static const char* const MsgBadFormat =
    TextNeed16BitsBadFormat.bytes + SecondLineOffset(TextNeed16BitsBadFormat.bytes);

// ---- Settings ----------------------------------------------------------------

// The default delay lives in the image behind a marker, so that it can be
// found and patched in the executable.  Volatile keeps the compiler from
// folding the value into the code: the patched bytes must be the ones read.
struct DelayPatch {
  char marker[12];
  unsigned char value[4];  // little-endian
};

static consteval DelayPatch MakeDelayPatch(DWORD delay) {
  constexpr auto marker = Cp866("*-ЗАДЕРЖКА->");
  static_assert(marker.length == 12);
  DelayPatch patch{};
  for (int i = 0; i < 12; ++i) patch.marker[i] = marker.bytes[i];
  for (int i = 0; i < 4; ++i) patch.value[i] = static_cast<unsigned char>(delay >> (8 * i));
  return patch;
}

// The test build patches it in memory instead of in an image.
#if defined(FRAME_FAKE)
[[gnu::used]] static volatile DelayPatch DefaultDelay = MakeDelayPatch(24);

void PatchDefaultDelay(DWORD delay) {
  for (int i = 0; i < 4; ++i) DefaultDelay.value[i] = static_cast<unsigned char>(delay >> (8 * i));
}
#else
[[gnu::used]] static const volatile DelayPatch DefaultDelay = MakeDelayPatch(24);
#endif

enum : DWORD { MaxDelay = 512 };  // what the window's carry room holds

struct DecoderSettingsRecord {
  DWORD ChannelMode;  // 0 mono, 1 left, 2 right
  DWORD Delay;        // samples skipped after an edge before the bit's sample
  DWORD AutoDetect;   // measure the delay from the signal first
};
static DecoderSettingsRecord DecoderSettings;

static HANDLE StdOut;
static char Report[256];

// ---- Numbers as text ----------------------------------------------------------

int32_t ParseDecimal(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  uint32_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10 + static_cast<uint32_t>(*p - '0');
  return static_cast<int32_t>(negative ? 0u - value : value);
}

char* AppendDecimal(char* cursor, DWORD value) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *cursor++ = digits[--n];
  return cursor;
}

static char* AppendText(char* cursor, const char* text) {
  while (*text != 0) *cursor++ = *text++;
  return cursor;
}

static void WriteReport(const char* end) {
  DWORD put;
  WriteFile(StdOut, Report, static_cast<DWORD>(end - Report), &put, nullptr);
}

// ---- Output -----------------------------------------------------------------

enum : DWORD { BlockSize = 4096 };

static unsigned char OutputBuffer[BlockSize];
static DWORD OutputFill;
static DWORD DecodedCount;

static void FlushOutput() {
  if (OutputFill == 0) return;
  DWORD put;
  WriteFile(FileSlots.output, OutputBuffer, OutputFill, &put, nullptr);
  if (put != OutputFill) FailWith(MsgWriteError);
  OutputFill = 0;
}

// A full buffer goes out only when the next byte arrives, so that the
// final write at the end of the data is never empty.
static void EmitByte(unsigned value) {
  ++DecodedCount;
  if (OutputFill == BlockSize) FlushOutput();
  OutputBuffer[OutputFill++] = static_cast<unsigned char>(value);
}

// ---- Sample stream ----------------------------------------------------------

enum : DWORD {
  WindowSize = BlockSize + 2 * MaxDelay,
  ScanReach = 32,  // bytes one step of the edge scan loads
};

// One block plus room for the look-ahead carried over from the last block.
// Samples are byte pairs, low byte first; bit 7 of the high byte is the sign.
// Behind the window lies one guard sample that never holds data: the edge
// scan plants a stop there when the valid bytes fill the whole window.  A
// scan step that finds the stop may have loaded a whole step past it.
static unsigned char SampleWindow[WindowSize + ScanReach];

// Where detection and decoding stand: the next sample in the window, the
// end of the window's valid bytes and what the data chunk still holds.
// The routines that take samples move it; a refill rewrites it whole.
struct SampleCursor {
  unsigned char* at;
  unsigned char* end;
  DWORD unread;  // data-chunk bytes not yet asked for
};

// A sample's sign bit as a byte: 0x80 when it is negative, 0x00 otherwise.
static inline unsigned char SignBit(const unsigned char* sample) { return sample[1] & 0x80; }

// Keeps only the selected channel of each whole frame, packed from the
// start; a partial frame or a final odd byte is dropped, never paired
// with a stale byte.  Eight frames go at a time, read whole before the
// packed values are stored over their start.
static DWORD ReduceChannels(unsigned char* block, DWORD bytes) {
  DWORD mode = DecoderSettings.ChannelMode;
  if (mode == 0) return bytes & ~1u;
  DWORD frames = bytes / 4, f = 0;
#if defined(__SSE2__)
  // Each frame as two 16-bit lanes, multiplied by 1 and 0 and added
  // pairwise: the kept value, sign-extended to 32 bits, which the
  // saturating pack then takes back to 16 bits unchanged.
  const __m128i pick = _mm_set1_epi32(mode == 2 ? 0x10000 : 1);
  for (; f + 8 <= frames; f += 8) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 4 * f));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 4 * f + 16));
    __m128i kept = _mm_packs_epi32(_mm_madd_epi16(a, pick), _mm_madd_epi16(b, pick));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 2 * f), kept);
  }
#endif
  DWORD from = mode == 2 ? 2 : 0;
  for (; f < frames; ++f) {
    block[2 * f] = block[4 * f + from];
    block[2 * f + 1] = block[4 * f + from + 1];
  }
  return frames * 2;
}

// Carries the bytes from the cursor on to the window's start and reads the
// next block behind them.  False at the end of the data.
[[gnu::noinline]] static bool Refill(SampleCursor& c) {
  if (c.unread == 0) return false;
  DWORD tail = c.at < c.end ? static_cast<DWORD>(c.end - c.at) : 0;
  __builtin_memmove(SampleWindow, c.at, tail);
  DWORD block = c.unread < BlockSize ? c.unread : BlockSize;
  c.unread -= block;
  DWORD got;
  ReadFile(FileSlots.input, SampleWindow + tail, block, &got, nullptr);
  if (got == 0) {
    // The data chunk claims more than the file holds: a cut-off recording
    // still gives every byte decoded so far.
    FlushOutput();
    FailWith(MsgReadError);
  }
  c.at = SampleWindow;
  c.end = SampleWindow + tail + ReduceChannels(SampleWindow + tail, got);
  return true;
}

// Makes sure the window holds the given bytes from the cursor on; false
// when the data ends first.  A short read can leave a refilled window
// short too.
static inline bool Hold(SampleCursor& c, DWORD bytes) {
  while (static_cast<DWORD>(c.end - c.at) < bytes) [[unlikely]]
    if (!Refill(c)) return false;
  return true;
}

// Takes the next sample: its sign bit, 0x80 when it is negative.  The
// window holds whole samples, so one that is not empty holds the next.
static inline bool TakeSign(SampleCursor& c, unsigned char* signBit) {
  while (c.at == c.end) [[unlikely]]
    if (!Refill(c)) return false;
  *signBit = SignBit(c.at);
  c.at += 2;
  return true;
}

// The first sample from p on whose sign is not the reference's, or end,
// whichever comes first.  A sample of the other sign planted at end stops
// the scan there, so that the scan needs no bounds test.
static inline unsigned char* SkipRun(unsigned char* p, unsigned char* end, unsigned char referenceBit) {
  end[1] = referenceBit ^ 0x80;
#if defined(__SSE2__)
  // Sixteen samples a step: the saturating pack keeps each sample's sign
  // in a byte, the mask gathers the signs, the reference's sign is flipped
  // away and a bit scan finds the edge.  One branch a step rather than one
  // a sample, which on random signs mostly goes wrong at the run's end.
  const unsigned flip = (0u - (referenceBit >> 7)) & 0xFFFF;
  for (;; p += 32) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    unsigned other = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(a, b))) ^ flip;
    if (other != 0) return p + 2 * __builtin_ctz(other);
  }
#else
  // Whether the sample's sign differs from the reference's: subtracting
  // 0x80 flips bit 7 and subtracting 0 keeps it, so one compare serves
  // either sign without a branch on it.  Four samples a step, still taken
  // in order, so the scan never reads past the planted stop.
  for (;; p += 8)
    for (int k = 0; k < 8; k += 2)
      if (static_cast<signed char>(static_cast<unsigned char>(p[k + 1] - referenceBit)) < 0) return p + k;
#endif
}

// ---- Bit and byte recovery --------------------------------------------------

// The length of the first complete run of the sign opposite the first
// sample's, with the sample that ends it taken too; 0 when the data ends
// first.
static DWORD FirstRun(SampleCursor& c) {
  unsigned char reference, sign;
  if (!TakeSign(c, &reference)) return 0;
  do {
    if (!TakeSign(c, &sign)) return 0;
  } while (sign == reference);
  DWORD run = 1;
  for (;;) {
    if (!TakeSign(c, &sign)) return 0;
    if (sign == reference) return run;
    ++run;
  }
}

// Measures the delay: the bit's sample lies one and a half runs past the
// edge.  Decoding goes on after the measured samples.
static void DetectDelay(SampleCursor& c) {
  DWORD run = FirstRun(c);
  if (run == 0) return;
  DecoderSettings.Delay = run + run / 2;

  char* p = AppendText(Report, TextDetection.bytes);
  p = AppendDecimal(p, DecoderSettings.Delay);
  p = AppendText(p, "\r\n");
  WriteReport(p);
  if (DecoderSettings.Delay > MaxDelay) FailWith(MsgBadFormat);
}

// Runs one bit cell and shifts its bit into the register.  False when the
// data ends first.
static inline bool NextBit(SampleCursor& c, DWORD lookAhead, unsigned& shift) {
  // The cell's first sample gives the reference sign.
  unsigned char reference;
  if (!TakeSign(c, &reference)) return false;

  // Find the edge: the first sample of the other sign.
  while ((c.at = SkipRun(c.at, c.end, reference)) == c.end) [[unlikely]]
    if (!Refill(c)) return false;

  // The bit's sample lies delay samples past the one after the edge; a
  // refill carries everything from just after the edge over.
  c.at += 2;
  if (!Hold(c, lookAhead + 2)) return false;
  shift = (shift << 1 | SignBit(c.at + lookAhead) >> 7) & 0xFF;
  c.at += lookAhead + 2;
  return true;
}

static void Decode(SampleCursor& c) {
  const DWORD lookAhead = 2 * DecoderSettings.Delay;  // bytes from just after the edge
  unsigned shift = 0, bitsIn = 0;

  // Hunting: the sync byte can match once eight bits have entered.
  // 0x19 is the sync byte of a recording of reversed polarity.
  do {
    if (!NextBit(c, lookAhead, shift)) {
      FlushOutput();
      return;
    }
  } while (++bitsIn < 8 || (shift != 0xE6 && shift != 0x19));

  // Byte mode, to the end of the data: every eight bits make a byte.
  const unsigned mask = shift == 0xE6 ? 0x00 : 0xFF;
  unsigned count = 8;
  while (NextBit(c, lookAhead, shift)) {
    if (--count == 0) {
      EmitByte(shift ^ mask);
      count = 8;
    }
  }
  FlushOutput();
}

// ---- Run sequence -------------------------------------------------------------

static void ApplyOption(const char* option) {
  if (option[1] == '2') {
    DecoderSettings.ChannelMode = 2;
    return;
  }
  if (option[2] != 0) {
    int32_t delay = ParseDecimal(option + 2);
    if (delay < 0 || delay > static_cast<int32_t>(MaxDelay)) FailWith(MsgCommandLineError);
    DecoderSettings.Delay = static_cast<DWORD>(delay);
    if (delay != 0) return;
  }
  DecoderSettings.AutoDetect = 1;
}

static bool IsOption(Token t) { return t.start[0] == '-' && (t.start[1] == '2' || t.start[1] == 'd'); }

// Whether the named file exists and begins like a WAV recording.  The
// output name of a mistyped command line (swapped names, or "-d 5" making
// the 5 the input) is often a recording, which creating the output would
// destroy before anything could be noticed.  A file that cannot be read or
// is too short is nothing to keep.
static bool IsRecording(const char* name) {
  HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char head[12];
  DWORD got;
  ReadFile(file, head, sizeof head, &got, nullptr);
  CloseHandle(file);
  if (got != sizeof head) return false;
  static const char riff[] = "RIFF", wave[] = "WAVE";
  for (int i = 0; i < 4; ++i)
    if (head[i] != riff[i] || head[8 + i] != wave[i]) return false;
  return true;
}

// One header field, one read; only a read that yields nothing is a failure.
static void ReadField(void* field, DWORD size) {
  DWORD got;
  ReadFile(FileSlots.input, field, size, &got, nullptr);
  if (got == 0) FailWith(MsgReadError);
}

static void ExpectTag(const char* tag) {
  char field[4] = {0, 0, 0, 0};
  ReadField(field, 4);
  for (int i = 0; i < 4; ++i)
    if (field[i] != tag[i]) FailWith(MsgBadFormat);
}

static DWORD ReadValue32() {
  unsigned char field[4] = {0, 0, 0, 0};
  ReadField(field, 4);
  return field[0] | field[1] << 8 | field[2] << 16 | static_cast<DWORD>(field[3]) << 24;
}

// Reads the header through the data size, printing the file parameters
// and read settings once the format is known; returns the data size.
static DWORD ReadHeader() {
  ExpectTag("RIFF");
  ReadValue32();
  ExpectTag("WAVE");
  ExpectTag("fmt ");
  DWORD formatSize = ReadValue32();
  // The format body goes into the sample window, which is not in use yet.
  if (formatSize > WindowSize) FailWith(MsgBadFormat);
  for (int i = 0; i < 16; ++i) SampleWindow[i] = 0;
  ReadField(SampleWindow, formatSize);
  const unsigned char* f = SampleWindow;
  DWORD channels = f[2] | f[3] << 8;
  DWORD rate = f[4] | f[5] << 8 | f[6] << 16 | static_cast<DWORD>(f[7]) << 24;
  DWORD bits = f[14] | f[15] << 8;

  char* p = AppendText(Report, TextParameters.bytes);
  p = AppendDecimal(p, bits);
  p = AppendText(p, TextRate.bytes);
  p = AppendDecimal(p, rate);
  if (channels == 1) DecoderSettings.ChannelMode = 0;
  p = AppendText(p, channels == 1 ? TextMono.bytes : TextStereo.bytes);
  p = AppendText(p, "\r\n");
  p = AppendText(p, TextSettings.bytes);
  p = AppendDecimal(p, DecoderSettings.ChannelMode);
  p = AppendText(p, TextDelay.bytes);
  p = AppendDecimal(p, DecoderSettings.Delay);
  p = AppendText(p, "\r\n");
  WriteReport(p);

  if (bits != 16) FailWith(MsgNeed16Bits);
  ExpectTag("data");
  return ReadValue32();
}

static void ResetState() {
  DecoderSettings.ChannelMode = 1;
  DecoderSettings.Delay = static_cast<DWORD>(DefaultDelay.value[0] | DefaultDelay.value[1] << 8 |
                                             DefaultDelay.value[2] << 16) |
                          static_cast<DWORD>(DefaultDelay.value[3]) << 24;
  DecoderSettings.AutoDetect = 0;
  OutputFill = DecodedCount = 0;
}

void SigbinMain() {
  BeginRun(2000);
  ResetState();

  Token t = NextToken(GetCommandLineA());
  t = NextToken(t.end);
  for (;;) {
    if (t.length == 0) FailWith(MsgUsage);
    if (!IsOption(t)) break;
    bool last = *t.end == 0;
    *t.end = 0;
    ApplyOption(t.start);
    t = NextToken(last ? t.end : t.end + 1);
  }
  // A default patched beyond what the window serves, and neither replaced
  // by -dNN nor by a measurement, is refused like -d513.
  if (!DecoderSettings.AutoDetect && DecoderSettings.Delay > MaxDelay) FailWith(MsgCommandLineError);

  FileNames names = TakeFileNames(t, MsgCommandLineError);
  OpenInputFile(names.input, MsgReadError);
  if (IsRecording(names.output)) FailWith(MsgWriteError);
  CreateOutputFile(names.output, MsgWriteError);
  StdOut = GetStdHandle(STD_OUTPUT_HANDLE);

  SampleCursor samples = {SampleWindow, SampleWindow, ReadHeader()};
  if (DecoderSettings.AutoDetect) DetectDelay(samples);
  Decode(samples);

  char* p = AppendText(Report, TextSummary.bytes);
  p = AppendDecimal(p, DecodedCount);
  p = AppendText(p, "\r\n");
  WriteReport(p);
  ExitStatus = 0;
  Finish();
}

FRAME_ENTRY(SigbinMain)
