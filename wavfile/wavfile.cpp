// The WAV reader: a forward walk over the RIFF chunks, then the samples.
#include "wavfile/wavfile.h"

#include "text/text.h"

static char Found[96];

// Fills count bytes unless the file ends or fails first; the bytes read.
static DWORD ReadUpTo(WavReader* reader, unsigned char* target, DWORD count) {
  DWORD done = 0;
  while (done < count) {
    DWORD got = 0;
    BOOL ok = ReadFile(reader->file, target + done, count - done, &got, nullptr);
    if (!ok) reader->failed = true;
    if (got == 0) break;
    done += got;
  }
  return done;
}

static DWORD Little16(const unsigned char* p) { return p[0] | static_cast<DWORD>(p[1]) << 8; }
static DWORD Little32(const unsigned char* p) { return Little16(p) | Little16(p + 2) << 16; }

// A chunk name as text, anything outside printable ASCII as '?'.
static char* AppendCode(char* cursor, const unsigned char* code) {
  *cursor++ = '"';
  for (int i = 0; i < 4; ++i) *cursor++ = code[i] >= 0x20 && code[i] < 0x7F ? static_cast<char>(code[i]) : '?';
  *cursor++ = '"';
  return cursor;
}

static const char* Say(char* end) {
  *end = 0;
  return Found;
}

static bool PrintableByte(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

// Whether a chunk name is plain ASCII: four printable bytes.
static bool Printable(const unsigned char* code) {
  return PrintableByte(code[0]) && PrintableByte(code[1]) && PrintableByte(code[2]) && PrintableByte(code[3]);
}

// The same for a name that begins with first and goes on with rest.
static bool Printable(unsigned char first, const unsigned char* rest) {
  return PrintableByte(first) && PrintableByte(rest[0]) && PrintableByte(rest[1]) && PrintableByte(rest[2]);
}

static bool SameCode(const unsigned char* p, const char* code) {
  return p[0] == code[0] && p[1] == code[1] && p[2] == code[2] && p[3] == code[3];
}

// Skips a chunk's body and its pad byte by reading them into the buffer.
static bool SkipBytes(WavReader* reader, uint64_t count) {
  while (count != 0) {
    DWORD step = count < WavBufferBytes ? static_cast<DWORD>(count) : WavBufferBytes;
    if (ReadUpTo(reader, reader->buffer, step) != step) return false;
    count -= step;
  }
  return true;
}

// The GUID tail that marks a subformat as one of the classic format tags.
static const unsigned char GuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                           0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

static const char* TakeFormat(WavReader* reader, const unsigned char* f, DWORD size) {
  DWORD tag = Little16(f);
  DWORD channels = Little16(f + 2);
  DWORD rate = Little32(f + 4);
  DWORD align = Little16(f + 12);
  DWORD bits = Little16(f + 14);
  if (tag == 0xFFFE) {
    if (size < 40)
      return Say(AppendText(AppendUnsigned(AppendText(Found, "extensible fmt chunk of "), size), " bytes"));
    tag = Little16(f + 24);
    bool classic = Little16(f + 26) == 0;
    for (int i = 0; i < 12; ++i) classic = classic && f[28 + i] == GuidTail[i];
    if (!classic || (tag != 1 && tag != 3))
      return Say(AppendText(Found, "extensible format with an unknown subformat"));
  }
  if (tag != 1 && tag != 3) return Say(AppendHex(AppendText(Found, "format 0x"), tag, 4));
  char* p = Found;
  if (tag == 1 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return Say(AppendText(AppendUnsigned(p, bits), "-bit samples"));
  if (tag == 3 && bits != 32) return Say(AppendText(AppendUnsigned(p, bits), "-bit float samples"));
  if (channels < 1 || channels > 8) return Say(AppendText(AppendUnsigned(p, channels), " channels"));
  if (rate == 0) return Say(AppendText(p, "sample rate 0"));
  if (align != channels * (bits / 8))
    return Say(AppendText(AppendUnsigned(AppendText(p, "block align "), align), " for the samples"));
  reader->format = WavFormat{rate, channels, bits / 8, tag == 3 ? WavFloat : WavInteger, align};
  return nullptr;
}

const char* WavOpen(WavReader* reader, HANDLE file) {
  reader->file = file;
  reader->dataBytes = 0;
  reader->cutShort = false;
  reader->failed = false;
  reader->have = reader->used = 0;
  unsigned char* b = reader->buffer;

  DWORD got = ReadUpTo(reader, b, 12);
  if (reader->failed) return Say(AppendText(Found, "read error"));
  if (got < 12 || !SameCode(b, "RIFF") || !SameCode(b + 8, "WAVE")) {
    if (got >= 4 && SameCode(b, "RIFX")) return Say(AppendText(Found, "RIFX (big-endian) file"));
    if (got >= 12 && SameCode(b, "RIFF")) return Say(AppendText(AppendCode(AppendText(Found, "RIFF form "), b + 8), ", not WAVE"));
    if (got < 4) return Say(AppendText(Found, "no RIFF header"));
    return Say(AppendText(AppendCode(AppendText(Found, "no RIFF header, "), b), " at the start"));
  }

  bool haveFormat = false;
  // The last chunk skipped, when its size was odd: its name, its size and
  // its pad byte as read.  Some writers leave the pad byte out, and then
  // every chunk after it reads one byte off.
  unsigned char odd[4] = {};
  DWORD oddSize = 0;
  unsigned char pad = 0;
  for (;;) {
    got = ReadUpTo(reader, b, 8);
    if (reader->failed) return Say(AppendText(Found, "read error"));
    if (oddSize != 0 && got >= 4 && !Printable(b) && Printable(pad, b)) {
      char* p = AppendText(AppendCode(AppendText(Found, "the "), odd), " chunk of ");
      return Say(AppendText(AppendUnsigned(p, oddSize), " bytes without its pad byte"));
    }
    if (got < 8) return Say(AppendText(Found, "no data chunk"));
    DWORD size = Little32(b + 4);
    if (SameCode(b, "data")) {
      if (!haveFormat) return Say(AppendText(Found, "data chunk before the fmt chunk"));
      reader->sized = size != 0 && size != 0xFFFFFFFFu;
      reader->declared = size;
      reader->left = size;
      return nullptr;
    }
    unsigned char id[4] = {b[0], b[1], b[2], b[3]};  // the buffer is reused below
    uint64_t body = size;
    bool whole = true;
    if (SameCode(id, "fmt ") && !haveFormat) {
      if (size < 16) return Say(AppendText(AppendUnsigned(AppendText(Found, "fmt chunk of "), size), " bytes"));
      unsigned char f[40] = {};
      DWORD take = size < 40 ? size : 40;
      whole = ReadUpTo(reader, f, take) == take;
      if (whole) {
        const char* refused = TakeFormat(reader, f, size);
        if (refused != nullptr) return refused;
        haveFormat = true;
        body -= take;
      }
    }
    if (!whole || !SkipBytes(reader, body) || ((size & 1) != 0 && ReadUpTo(reader, &pad, 1) != 1)) {
      if (reader->failed) return Say(AppendText(Found, "read error"));
      return Say(AppendText(AppendCode(AppendText(Found, "file ends in the "), id), " chunk"));
    }
    oddSize = (size & 1) != 0 ? size : 0;
    for (int i = 0; i < 4; ++i) odd[i] = id[i];
  }
}

DWORD WavNextFrames(WavReader* reader, const unsigned char** frames) {
  DWORD frameBytes = reader->format.frameBytes;
  // A partial frame left from the last read moves to the front.
  DWORD keep = reader->have - reader->used;
  for (DWORD i = 0; i < keep; ++i) reader->buffer[i] = reader->buffer[reader->used + i];
  reader->have = keep;
  reader->used = 0;
  DWORD room = WavBufferBytes - keep;
  room -= room % frameBytes;
  if (reader->sized && room > reader->left) room = reader->left;
  DWORD got = room == 0 ? 0 : ReadUpTo(reader, reader->buffer + keep, room);
  if (reader->sized) {
    reader->left -= got;
    if (got < room) reader->cutShort = true;
  }
  reader->dataBytes += got;
  reader->have += got;
  DWORD count = reader->have / frameBytes;
  reader->used = count * frameBytes;
  *frames = reader->buffer;
  return count;
}

// IEEE single bits to the value times 32768, cut toward zero and held to
// the 16-bit range, with integer operations only.
static int32_t FloatSample(DWORD bits) {
  int exponent = static_cast<int>((bits >> 23) & 0xFF);
  if (exponent == 0xFF && (bits & 0x7FFFFF) != 0) return 0;
  if (exponent == 0) return 0;
  DWORD mantissa = (bits & 0x7FFFFF) | 0x800000;
  int shift = exponent - 135;  // value * 2^15 = mantissa * 2^(exponent - 150 + 15)
  DWORD magnitude;
  if (shift > 0) magnitude = shift > 8 ? 0x8000 : mantissa << shift;
  else magnitude = -shift > 24 ? 0 : mantissa >> -shift;
  if (bits >> 31) return magnitude >= 0x8000 ? -32768 : -static_cast<int32_t>(magnitude);
  return magnitude >= 0x7FFF ? 32767 : static_cast<int32_t>(magnitude);
}

void WavChannel(const WavFormat* format, const unsigned char* frames, DWORD count, DWORD channel,
                int32_t* out) {
  DWORD step = format->frameBytes;
  const unsigned char* p = frames + channel * format->sampleBytes;
  if (format->encoding == WavFloat) {
    for (DWORD i = 0; i < count; ++i, p += step) out[i] = FloatSample(Little32(p));
    return;
  }
  // Integer samples keep their top 16 bits.
  switch (format->sampleBytes) {
    case 1:
      for (DWORD i = 0; i < count; ++i, p += step) out[i] = (static_cast<int32_t>(p[0]) - 128) * 256;
      break;
    case 2:
      for (DWORD i = 0; i < count; ++i, p += step) out[i] = static_cast<int16_t>(p[0] | p[1] << 8);
      break;
    default:
      p += format->sampleBytes - 2;
      for (DWORD i = 0; i < count; ++i, p += step) out[i] = static_cast<int16_t>(p[0] | p[1] << 8);
      break;
  }
}
