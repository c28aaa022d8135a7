// sigbin [-2] [-d[NN]] <wav-file> <bin-file>
//
// Recovers the bytes of a phase-encoded serial signal recorded as 16-bit
// WAV.  Only the sign of each sample counts: a bit cell starts at a change
// of sign, and the sign a fixed delay later is the bit.  Bytes are output
// from the sync byte on, corrected for the recording's polarity.
#include "sigbin/sigbin.h"

#include "frame/cp866.h"
#include "text/text.h"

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

char* AppendDecimal(char* cursor, DWORD value) { return AppendUnsigned(cursor, value); }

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

// The window keeps the frames as they were read: the selected channel's
// samples stand one every step bytes (2 mono, 4 stereo), each with its
// sign in bit 7 of the byte at the sign offset (1, or 3 for the right
// channel).  Sorting the channels out first would cost a pass over every
// byte, where decoding looks at only a part of them.
enum : DWORD {
  MaxStep = 4,
  FormatLimit = 5120,
  WindowSize = BlockSize + MaxStep * MaxDelay,
  ScanReach = 16 * MaxStep,  // bytes one step of the edge scan loads
};

// One block plus room for the look-ahead carried over from the last block.
// Behind the window lies one guard frame that never holds data: the edge
// scan plants a stop there when the valid bytes fill the whole window.  A
// scan step that finds the stop may have loaded a whole step past it.
static unsigned char SampleWindow[WindowSize + ScanReach];

// Where detection and decoding stand: the next frame in the window, the
// end of the window's valid bytes and what the data chunk still holds.
// The routines that take samples move it; a refill rewrites it whole.
struct SampleCursor {
  unsigned char* at;
  unsigned char* end;
  DWORD unread;  // data-chunk bytes not yet asked for
};

// Carries the frames from the cursor on to the window's start and reads
// the next block behind them; a partial frame or a final odd byte at the
// end of a read is dropped, never paired with a later byte.  False at the
// end of the data.
[[gnu::noinline]] static bool Refill(SampleCursor& c, DWORD step) {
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
  c.end = SampleWindow + tail + (got & ~(step - 1));
  return true;
}

// Makes sure the window holds the given bytes from the cursor on; false
// when the data ends first.  A short read can leave a refilled window
// short too.
static inline bool Hold(SampleCursor& c, DWORD step, DWORD bytes) {
  while (static_cast<DWORD>(c.end - c.at) < bytes) [[unlikely]]
    if (!Refill(c, step)) return false;
  return true;
}

// Takes the next sample: its sign bit, 0x80 when it is negative.  The
// window holds whole frames, so one that is not empty holds the next.
static inline bool TakeSign(SampleCursor& c, DWORD step, DWORD sign, unsigned char* signBit) {
  while (c.at == c.end) [[unlikely]]
    if (!Refill(c, step)) return false;
  *signBit = c.at[sign] & 0x80;
  c.at += step;
  return true;
}

// Whether the sample whose sign byte is at p has a sign other than the
// reference's: subtracting 0x80 flips bit 7 and subtracting 0 keeps it, so
// one compare serves either sign without a branch on it.
static inline bool Differs(const unsigned char* p, unsigned char referenceBit) {
  return static_cast<signed char>(static_cast<unsigned char>(*p - referenceBit)) < 0;
}

// The first frame from p on whose sample's sign is not the reference's,
// or end, whichever comes first.  A sample of the other sign planted at
// end stops the scan there, so that the scan needs no bounds test; the
// samples are taken in order, or sixteen at a time, so that it never
// reads past the stop's step.
template <DWORD Step>
static inline unsigned char* SkipRun(unsigned char* p, unsigned char* end, DWORD sign, unsigned char referenceBit) {
  end[sign] = referenceBit ^ 0x80;
  // The first eight samples one by one: in a clean recording most runs
  // from a cell's first sample end there, and these compares cost less
  // than a vector step, whose result the next cell would wait for.
  for (DWORD k = 0; k < 8 * Step; k += Step)
    if (Differs(p + k + sign, referenceBit)) return p + k;
  p += 8 * Step;
#if defined(__SSE2__)
  // Then sixteen samples a step: saturating packs keep each sample's sign
  // in a byte (a left sample is first moved to the top of its frame), the
  // mask gathers the signs, the reference's sign is flipped away and a bit
  // scan finds the edge.  One branch a step rather than one a sample,
  // which on random signs mostly goes wrong at the run's end.
  const unsigned flip = (0u - (referenceBit >> 7)) & 0xFFFF;
  const __m128i* v = reinterpret_cast<const __m128i*>(p);
  const __m128i up = _mm_cvtsi32_si128(sign == 1 ? 16 : 0);
  for (;; p += 16 * Step, v += Step) {
    __m128i halves;
    if constexpr (Step == 2) {
      halves = _mm_packs_epi16(_mm_loadu_si128(v), _mm_loadu_si128(v + 1));
    } else {
      __m128i a = _mm_sll_epi32(_mm_loadu_si128(v), up), b = _mm_sll_epi32(_mm_loadu_si128(v + 1), up);
      __m128i c = _mm_sll_epi32(_mm_loadu_si128(v + 2), up), d = _mm_sll_epi32(_mm_loadu_si128(v + 3), up);
      halves = _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    }
    unsigned other = static_cast<unsigned>(_mm_movemask_epi8(halves)) ^ flip;
    if (other != 0) return p + Step * __builtin_ctz(other);
  }
#else
  for (;; p += 4 * Step)
    for (DWORD k = 0; k < 4 * Step; k += Step)
      if (Differs(p + k + sign, referenceBit)) return p + k;
#endif
}

// ---- Bit and byte recovery --------------------------------------------------

// The length of the first complete run of the sign opposite the first
// sample's, with the sample that ends it taken too; 0 when the data ends
// first.
static DWORD FirstRun(SampleCursor& c, DWORD step, DWORD sign) {
  unsigned char reference, signBit;
  if (!TakeSign(c, step, sign, &reference)) return 0;
  do {
    if (!TakeSign(c, step, sign, &signBit)) return 0;
  } while (signBit == reference);
  DWORD run = 1;
  for (;;) {
    if (!TakeSign(c, step, sign, &signBit)) return 0;
    if (signBit == reference) return run;
    ++run;
  }
}

// Measures the delay: the bit's sample lies one and a half runs past the
// edge.  Decoding goes on after the measured samples.
static void DetectDelay(SampleCursor& c, DWORD step, DWORD sign) {
  DWORD run = FirstRun(c, step, sign);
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
template <DWORD Step>
static inline bool NextBit(SampleCursor& c, DWORD sign, DWORD lookAhead, unsigned& shift) {
  // The cell's first sample gives the reference sign.
  unsigned char reference;
  if (!TakeSign(c, Step, sign, &reference)) return false;

  // Find the edge: the first sample of the other sign.
  while ((c.at = SkipRun<Step>(c.at, c.end, sign, reference)) == c.end) [[unlikely]]
    if (!Refill(c, Step)) return false;

  // The bit's sample lies delay samples past the one after the edge; a
  // refill carries everything from just after the edge over.
  c.at += Step;
  if (!Hold(c, Step, lookAhead + Step)) return false;
  shift = (shift << 1 | c.at[lookAhead + sign] >> 7) & 0xFF;
  c.at += lookAhead + Step;
  return true;
}

template <DWORD Step>
static void Decode(SampleCursor& c, DWORD sign) {
  const DWORD lookAhead = Step * DecoderSettings.Delay;  // bytes from just after the edge
  unsigned shift = 0, bitsIn = 0;

  // Hunting: the sync byte can match once eight bits have entered.
  // 0x19 is the sync byte of a recording of reversed polarity.
  do {
    if (!NextBit<Step>(c, sign, lookAhead, shift)) {
      FlushOutput();
      return;
    }
  } while (++bitsIn < 8 || (shift != 0xE6 && shift != 0x19));

  // Byte mode, to the end of the data: every eight bits make a byte.
  const unsigned mask = shift == 0xE6 ? 0x00 : 0xFF;
  unsigned count = 8;
  while (NextBit<Step>(c, sign, lookAhead, shift)) {
    if (--count == 0) {
      EmitByte(shift ^ mask);
      count = 8;
    }
  }
  FlushOutput();
}

// Detection, when asked for, then decoding, over the selected channel.
static void DecodeData(DWORD dataSize) {
  SampleCursor samples = {SampleWindow, SampleWindow, dataSize};
  DWORD mode = DecoderSettings.ChannelMode;
  DWORD step = mode == 0 ? 2 : 4, sign = mode == 2 ? 3 : 1;
  if (DecoderSettings.AutoDetect) DetectDelay(samples, step, sign);
  if (mode == 0) {
    Decode<2>(samples, sign);
  } else {
    Decode<4>(samples, sign);
  }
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
  // Real ones hold 16 to 40 bytes.
  if (formatSize > FormatLimit) FailWith(MsgBadFormat);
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
  // A file that cannot be read or is too short is nothing to keep.
  if (LookAtFile(names.output) == FileRecording) FailWith(MsgWriteError);
  CreateOutputFile(names.output, MsgWriteError);
  StdOut = GetStdHandle(STD_OUTPUT_HANDLE);

  DecodeData(ReadHeader());

  char* p = AppendText(Report, TextSummary.bytes);
  p = AppendDecimal(p, DecodedCount);
  p = AppendText(p, "\r\n");
  WriteReport(p);
  ExitStatus = 0;
  Finish();
}

FRAME_ENTRY_866(SigbinMain)
