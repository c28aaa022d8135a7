// Sound file formats by their first bytes.
#include "wavfile/soundkind.h"

enum Kind { Wave, Riff, Flac, Ogg, Aiff, Mp3 };

static const SoundKind Kinds[] = {
    {"a WAV recording", nullptr},
    {"a RIFF file", nullptr},
    {"a FLAC file", "flac -d"},
    {"an Ogg file", "ffmpeg -i in.ogg out.wav"},
    {"an AIFF file", "sox in.aiff out.wav"},
    {"an MP3 file", "ffmpeg -i in.mp3 out.wav"},
};

static bool Starts(const unsigned char* p, const char* code) {
  for (int i = 0; i < 4; ++i)
    if (p[i] != static_cast<unsigned char>(code[i])) return false;
  return true;
}

// An ID3v2 tag: its version 2 to 4, and a size whose bytes keep their
// top bit clear.
static bool Id3Tag(const unsigned char* h, DWORD count) {
  if (count < 10 || h[0] != 'I' || h[1] != 'D' || h[2] != '3') return false;
  if (h[3] < 2 || h[3] > 4 || h[4] == 0xFF) return false;
  return (h[6] | h[7] | h[8] | h[9]) < 0x80;
}

// The bytes of the MPEG audio frame whose header is at h, 0 for no
// header of a frame whose length can be told (free bit rates are not).
static DWORD MpegFrameBytes(const unsigned char* h) {
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
  DWORD version = (h[1] >> 3) & 3;  // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
  DWORD layer = (h[1] >> 1) & 3;    // 1 layer III, 2 layer II, 3 layer I
  DWORD bitRate = h[2] >> 4, sampleRate = (h[2] >> 2) & 3, padding = (h[2] >> 1) & 1;
  if (version == 1 || layer == 0 || bitRate == 0 || bitRate == 15 || sampleRate == 3) return 0;
  // Bit rates in units of 8,000 bits a second.
  static const unsigned char Rate8k[5][15] = {
      {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56},  // MPEG 1 layer I
      {0, 4, 6, 7, 8, 10, 12, 14, 16, 20, 24, 28, 32, 40, 48},    // MPEG 1 layer II
      {0, 4, 5, 6, 7, 8, 10, 12, 14, 16, 20, 24, 28, 32, 40},     // MPEG 1 layer III
      {0, 4, 6, 7, 8, 10, 12, 14, 16, 18, 20, 22, 24, 28, 32},    // MPEG 2 layer I
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 18, 20},        // MPEG 2 layers II, III
  };
  static const DWORD Rates[3] = {44100, 48000, 32000};
  DWORD row = version == 3 ? 3 - layer : layer == 3 ? 3 : 4;
  DWORD bits = Rate8k[row][bitRate] * 8000u;
  DWORD rate = Rates[sampleRate] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  if (layer == 3) return (12 * bits / rate + padding) * 4;
  DWORD factor = layer == 1 && version != 3 ? 72 : 144;
  return factor * bits / rate + padding;
}

// Two MPEG audio frames in a row, of one version, layer and sample rate.
static bool MpegFrames(const unsigned char* h, DWORD count) {
  if (count < 4) return false;
  DWORD first = MpegFrameBytes(h);
  if (first == 0 || count < first + 4) return false;
  const unsigned char* next = h + first;
  return MpegFrameBytes(next) != 0 && (next[1] & 0xFE) == (h[1] & 0xFE) && (next[2] & 0x0C) == (h[2] & 0x0C);
}

const SoundKind* RecognizeSound(const unsigned char* head, DWORD count) {
  if (count >= 4 && Starts(head, "RIFF")) return &Kinds[count >= 12 && Starts(head + 8, "WAVE") ? Wave : Riff];
  // Its big-endian kind, and the one for recordings past 4 GiB.
  if (count >= 4 && (Starts(head, "RIFX") || Starts(head, "RF64"))) return &Kinds[Riff];
  if (count >= 4 && Starts(head, "fLaC")) return &Kinds[Flac];
  if (count >= 5 && Starts(head, "OggS") && head[4] == 0) return &Kinds[Ogg];
  if (count >= 12 && Starts(head, "FORM") && (Starts(head + 8, "AIFF") || Starts(head + 8, "AIFC")))
    return &Kinds[Aiff];
  if (Id3Tag(head, count) || MpegFrames(head, count)) return &Kinds[Mp3];
  return nullptr;
}

bool IsWavRecording(const SoundKind* kind) { return kind == &Kinds[Wave]; }
