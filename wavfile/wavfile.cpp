// The WAV reader: a forward walk over the RIFF chunks, then the samples
// of every data chunk, all through the one buffer.
#include "wavfile/wavfile.h"

#include "text/text.h"
#include "wavfile/soundkind.h"

static char Found[128];

// Moves what is not taken yet to the buffer's front and reads behind it
// until the buffer is full or the input ends: whether anything came.
static bool Refill(WavReader* r) {
  DWORD keep = r->have - r->used;
  for (DWORD i = 0; i < keep; ++i) r->buffer[i] = r->buffer[r->used + i];
  r->have = keep;
  r->used = 0;
  if (r->ended) return false;
  DWORD room = WavBufferBytes - keep;
  DWORD got = ReadFully(r->file, r->buffer + keep, room, &r->failed);
  if (got < room) r->ended = true;
  r->have += got;
  return got != 0;
}

// Makes count bytes (a chunk header or a fmt chunk, no more) stand in the
// buffer from used on; false when the input ends first.
static bool Need(WavReader* r, DWORD count) {
  while (r->have - r->used < count)
    if (!Refill(r)) return false;
  return true;
}

// Steps over count bytes: what the buffer holds, then reads of whole buffers.
static bool Skip(WavReader* r, uint64_t count) {
  for (;;) {
    DWORD held = r->have - r->used;
    if (count <= held) {
      r->used += static_cast<DWORD>(count);
      return true;
    }
    count -= held;
    r->used = r->have;
    if (!Refill(r)) return false;
  }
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

// The GUID tail that marks a subformat as one of the classic format tags.
static const unsigned char GuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                           0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

enum FormatTag : DWORD { TagPcm = 1, TagFloat = 3, TagALaw = 6, TagMuLaw = 7 };

static bool Known(DWORD tag) { return tag == TagPcm || tag == TagFloat || tag == TagALaw || tag == TagMuLaw; }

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
    if (!classic || !Known(tag)) return Say(AppendText(Found, "extensible format with an unknown subformat"));
  }
  if (!Known(tag)) return Say(AppendHex(AppendText(Found, "format 0x"), tag, 4));
  char* p = Found;
  if (tag == TagPcm && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return Say(AppendText(AppendUnsigned(p, bits), "-bit samples"));
  if (tag == TagFloat && bits != 32) return Say(AppendText(AppendUnsigned(p, bits), "-bit float samples"));
  if (tag == TagMuLaw && bits != 8) return Say(AppendText(AppendUnsigned(p, bits), "-bit mu-law samples"));
  if (tag == TagALaw && bits != 8) return Say(AppendText(AppendUnsigned(p, bits), "-bit A-law samples"));
  if (channels < 1 || channels > 8) return Say(AppendText(AppendUnsigned(p, channels), " channels"));
  if (rate == 0) return Say(AppendText(p, "sample rate 0"));
  if (align != channels * (bits / 8))
    return Say(AppendText(AppendUnsigned(AppendText(p, "block align "), align), " for the samples"));
  DWORD encoding = tag == TagFloat ? WavFloat : tag == TagMuLaw ? WavMuLaw : tag == TagALaw ? WavALaw : WavInteger;
  reader->format = WavFormat{rate, channels, bits / 8, encoding, align};
  return nullptr;
}

// The header of a data chunk was taken: its samples come next.  The first
// one's size may be left unset (0 or all ones) by a writer that never
// came back to it, and then the samples run to the end of the file.
static void BeginData(WavReader* r, DWORD size) {
  bool first = r->dataChunks++ == 0;
  r->sized = size != 0xFFFFFFFFu && !(first && size == 0);
  r->oddData = r->sized && (size & 1) != 0;
  if (first) r->declared = size;
  else if (r->sized) r->declared = size > 0xFFFFFFFFu - r->declared ? 0xFFFFFFFFu : r->declared + size;
  r->left = size;
}

// What a file that holds no RIFF WAVE header holds instead.
static const char* NotWave(const unsigned char* b, DWORD got) {
  if (got >= 4 && SameCode(b, "RIFX")) return Say(AppendText(Found, "RIFX (big-endian) file"));
  if (got >= 12 && SameCode(b, "RIFF")) return Say(AppendText(AppendCode(AppendText(Found, "RIFF form "), b + 8), ", not WAVE"));
  const SoundKind* kind = RecognizeSound(b, got);
  if (kind != nullptr && kind->convert != nullptr) {
    char* p = AppendText(AppendText(AppendText(Found, "is "), kind->name), ", not a WAV recording: convert it with ");
    return Say(AppendText(p, kind->convert));
  }
  if (got < 4) return Say(AppendText(Found, "no RIFF header"));
  return Say(AppendText(AppendCode(AppendText(Found, "no RIFF header, "), b), " at the start"));
}

const char* WavOpen(WavReader* reader, HANDLE file) {
  reader->file = file;
  reader->dataChunks = 0;
  reader->declared = 0;
  reader->dataBytes = 0;
  reader->cutShort = false;
  reader->failed = false;
  reader->ended = false;
  reader->finished = false;
  reader->carried = 0;
  reader->have = reader->used = 0;

  Need(reader, 12);
  if (reader->failed) return Say(AppendText(Found, "read error"));
  const unsigned char* b = reader->buffer;
  if (reader->have < 12 || !SameCode(b, "RIFF") || !SameCode(b + 8, "WAVE")) return NotWave(b, reader->have);
  reader->used = 12;

  bool haveFormat = false;
  // The last chunk skipped, when its size was odd: its name, its size and
  // its pad byte as read.  Some writers leave the pad byte out, and then
  // every chunk after it reads one byte off.
  unsigned char odd[4] = {};
  DWORD oddSize = 0;
  unsigned char pad = 0;
  for (;;) {
    bool whole = Need(reader, 8);
    if (reader->failed) return Say(AppendText(Found, "read error"));
    DWORD got = whole ? 8 : reader->have - reader->used;
    const unsigned char* h = reader->buffer + reader->used;
    if (oddSize != 0 && got >= 4 && !Printable(h) && Printable(pad, h)) {
      char* p = AppendText(AppendCode(AppendText(Found, "the "), odd), " chunk of ");
      return Say(AppendText(AppendUnsigned(p, oddSize), " bytes without its pad byte"));
    }
    if (!whole) return Say(AppendText(Found, "no data chunk"));
    DWORD size = Little32(h + 4);
    unsigned char id[4] = {h[0], h[1], h[2], h[3]};
    reader->used += 8;
    if (SameCode(id, "data")) {
      if (!haveFormat) return Say(AppendText(Found, "data chunk before the fmt chunk"));
      BeginData(reader, size);
      return nullptr;
    }
    uint64_t body = size;
    if (SameCode(id, "fmt ") && !haveFormat) {
      if (size < 16) return Say(AppendText(AppendUnsigned(AppendText(Found, "fmt chunk of "), size), " bytes"));
      DWORD take = size < 40 ? size : 40;
      whole = Need(reader, take);
      if (whole) {
        unsigned char f[40] = {};
        for (DWORD i = 0; i < take; ++i) f[i] = reader->buffer[reader->used + i];
        const char* refused = TakeFormat(reader, f, size);
        if (refused != nullptr) return refused;
        haveFormat = true;
        reader->used += take;
        body -= take;
      }
    }
    if (!whole || !Skip(reader, body) || ((size & 1) != 0 && !Need(reader, 1))) {
      if (reader->failed) return Say(AppendText(Found, "read error"));
      return Say(AppendText(AppendCode(AppendText(Found, "file ends in the "), id), " chunk"));
    }
    if ((size & 1) != 0) pad = reader->buffer[reader->used++];
    oddSize = (size & 1) != 0 ? size : 0;
    for (int i = 0; i < 4; ++i) odd[i] = id[i];
  }
}

// Past the end of a sized data chunk: the next data chunk, stepping over
// any other chunk; false when the file ends first.
static bool NextDataChunk(WavReader* r) {
  if (r->oddData && !Skip(r, 1)) return false;
  for (;;) {
    if (!Need(r, 8)) return false;
    const unsigned char* h = r->buffer + r->used;
    DWORD size = Little32(h + 4);
    r->used += 8;
    if (SameCode(h, "data")) {
      BeginData(r, size);
      return true;
    }
    if (!Skip(r, uint64_t{size} + (size & 1))) return false;
  }
}

// Bytes of the data chunk being read, handed out.
static void Take(WavReader* r, DWORD count) {
  r->used += count;
  if (r->sized) r->left -= count;
  r->dataBytes += count;
}

DWORD WavNextFrames(WavReader* reader, const unsigned char** frames) {
  WavReader* r = reader;
  DWORD frameBytes = r->format.frameBytes;
  while (!r->finished) {
    DWORD held = r->have - r->used;
    if (r->sized && held > r->left) held = r->left;
    const unsigned char* at = r->buffer + r->used;
    if (r->carried != 0) {
      // The rest of a frame that the last data chunk began.
      DWORD part = frameBytes - r->carried < held ? frameBytes - r->carried : held;
      for (DWORD i = 0; i < part; ++i) r->carry[r->carried + i] = at[i];
      Take(r, part);
      r->carried += part;
      if (r->carried == frameBytes) {
        r->carried = 0;
        *frames = r->carry;
        return 1;
      }
    } else if (held >= frameBytes) {
      DWORD count = held / frameBytes;
      Take(r, count * frameBytes);
      *frames = at;
      return count;
    } else if (r->sized && held == r->left) {
      // The data chunk ends inside a frame: the next one completes it.
      for (DWORD i = 0; i < held; ++i) r->carry[i] = at[i];
      Take(r, held);
      r->carried = held;
    }
    if (r->sized && r->left == 0) {
      if (!NextDataChunk(r)) r->finished = true;
    } else if (!Refill(r)) {
      // The file ends inside a data chunk, or where an unsized one ends.
      held = r->have - r->used;
      r->dataBytes += r->sized && held > r->left ? r->left : held;
      r->cutShort = r->sized;
      r->finished = true;
    }
  }
  return 0;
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

// G.711's expansions to 16 bits, worked out rather than looked up (the
// same numbers as its tables, without their kilobyte in the image).  A
// mu-law byte is stored inverted: a sign, a three-bit segment and four
// bits within it, each segment twice as wide as the one below, all offset
// by the bias 0x84.  An A-law byte has its even bits inverted, and its
// segment 0 is as fine as segment 1.
static int32_t MuLaw(unsigned char stored) {
  unsigned u = ~stored & 0xFFu;
  int32_t magnitude = static_cast<int32_t>((((u & 0x0F) << 3) + 0x84) << ((u >> 4) & 7)) - 0x84;
  return (u & 0x80) != 0 ? -magnitude : magnitude;
}

static int32_t ALaw(unsigned char stored) {
  unsigned a = stored ^ 0x55u;
  unsigned segment = (a >> 4) & 7;
  int32_t magnitude = static_cast<int32_t>(((a & 0x0F) << 4) + (segment == 0 ? 8 : 0x108));
  if (segment > 1) magnitude <<= segment - 1;
  return (a & 0x80) != 0 ? magnitude : -magnitude;
}

void WavChannel(const WavFormat* format, const unsigned char* frames, DWORD count, DWORD channel,
                int32_t* out) {
  DWORD step = format->frameBytes;
  const unsigned char* p = frames + channel * format->sampleBytes;
  if (format->encoding == WavFloat) {
    for (DWORD i = 0; i < count; ++i, p += step) out[i] = FloatSample(Little32(p));
    return;
  }
  if (format->encoding == WavMuLaw) {
    for (DWORD i = 0; i < count; ++i, p += step) out[i] = MuLaw(p[0]);
    return;
  }
  if (format->encoding == WavALaw) {
    for (DWORD i = 0; i < count; ++i, p += step) out[i] = ALaw(p[0]);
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
