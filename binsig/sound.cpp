// The tape sound: half cells laid into samples, samples into 64 KiB pieces.
#include "binsig/sound.h"

#include "text/text.h"

// The pieces are written as the samples stand in memory.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "WAV samples are little-endian");

static uint32_t CommonDivisor(uint32_t a, uint32_t b) {
  while (b != 0) {
    uint32_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

SoundPace MakePace(uint32_t rate, uint32_t bits, uint32_t seconds) {
  // In units of 1 / (2 bits rate) seconds a sample lasts 2 bits units and
  // half a cell seconds * rate units; both divided by their common divisor.
  uint32_t sample = 2 * bits, half = seconds * rate;
  uint32_t common = CommonDivisor(sample, half);
  return SoundPace{rate, sample / common, half / common};
}

uint64_t SamplesBefore(const SoundPace* pace, uint64_t halves) {
  uint32_t rest;
  return DivideWide(halves * pace->halfUnits, pace->sampleUnits, &rest);
}

uint64_t SamplesOf(const SoundPace* pace, uint64_t halves) {
  uint32_t rest;
  uint64_t samples = DivideWide(halves * pace->halfUnits, pace->sampleUnits, &rest);
  return samples + (rest != 0 ? 1 : 0);
}

uint64_t SamplesIn(const SoundPace* pace, uint32_t millis) {
  uint32_t rest;
  return DivideWide(uint64_t{millis} * pace->rate + 500, 1000, &rest);
}

static void WritePiece(Sound* sound) {
  uint32_t samples = sound->fill < sound->room ? sound->fill : static_cast<uint32_t>(sound->room);
  sound->fill = 0;
  if (samples == 0) return;
  DWORD bytes = 2 * samples, put = 0;
  BOOL whole = WriteFile(sound->file, sound->piece, bytes, &put, nullptr);
  sound->written += put;
  sound->room -= samples;
  if (!whole || put != bytes) {
    sound->failed = true;
    sound->room = 0;
  }
}

// count samples of one value.
static void Run(Sound* sound, int16_t value, uint32_t count) {
  while (count != 0) {
    uint32_t room = SoundPieceSamples - sound->fill;
    uint32_t n = count < room ? count : room;
    int16_t* p = sound->piece + sound->fill;
    for (uint32_t i = 0; i < n; ++i) p[i] = value;
    sound->fill += n;
    count -= n;
    if (sound->fill == SoundPieceSamples) WritePiece(sound);
  }
}

// The sample under way, once its interval is over: the mean of what
// covered it, silence counting 0.  Twice the amplitude times a sample's
// units stays below 2^32.
static void EndSample(Sound* sound) {
  uint32_t units = sound->pace.sampleUnits;
  int32_t covered = sound->covered;
  uint32_t magnitude = static_cast<uint32_t>(covered < 0 ? -covered : covered);
  int32_t mean = static_cast<int32_t>((2 * SoundAmplitude * magnitude + units) / (2 * units));
  int32_t value = (covered < 0 ? -mean : mean) * (sound->level < 0 ? -1 : 1);
  sound->piece[sound->fill++] = static_cast<int16_t>(value);
  if (sound->fill == SoundPieceSamples) WritePiece(sound);
  sound->phase = 0;
  sound->covered = 0;
}

// One half cell, positive or negative.  It is at least two samples long,
// so at most one edge falls inside a sample.
static inline void Half(Sound* sound, bool positive) {
  int32_t sign = positive ? 1 : -1;
  uint32_t units = sound->pace.sampleUnits;
  uint32_t samples = sound->whole, phase = sound->rest;
  if (sound->phase != 0) {
    // The sample under way ends inside this half: what is left of the
    // half after it is whole - 1 samples and rest + phase units.
    uint32_t before = sound->phase;
    sound->covered += sign * static_cast<int32_t>(units - before);
    EndSample(sound);
    samples = sound->whole - 1;
    phase += before;
    if (phase >= units) {
      phase -= units;
      ++samples;
    }
  }
  Run(sound, static_cast<int16_t>(sign * sound->level), samples);
  sound->phase = phase;
  sound->covered = sign * static_cast<int32_t>(phase);
}

static inline void Byte(Sound* sound, unsigned byte) {
  for (int bit = 7; bit >= 0; --bit) {
    bool one = (byte >> bit & 1) != 0;
    Half(sound, !one);
    Half(sound, one);
  }
}

static void PutLittle(unsigned char* p, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

void SoundStart(Sound* sound, const SoundPace* pace, bool inverted, HANDLE file, uint32_t samples) {
  sound->pace = *pace;
  sound->whole = pace->halfUnits / pace->sampleUnits;
  sound->rest = pace->halfUnits % pace->sampleUnits;
  sound->level = inverted ? -static_cast<int32_t>(SoundAmplitude) : static_cast<int32_t>(SoundAmplitude);
  sound->phase = 0;
  sound->covered = 0;
  sound->file = file;
  sound->room = SoundHeaderBytes / 2 + uint64_t{samples};
  sound->written = 0;
  sound->failed = false;

  unsigned char* h = reinterpret_cast<unsigned char*>(sound->piece);
  uint32_t data = 2 * samples;
  static const char tags[] = "RIFF....WAVEfmt ";
  for (int i = 0; i < 16; ++i) h[i] = static_cast<unsigned char>(tags[i]);
  PutLittle(h + 4, 36 + data, 4);
  PutLittle(h + 16, 16, 4);             // fmt chunk size
  PutLittle(h + 20, 1, 2);              // PCM
  PutLittle(h + 22, 1, 2);              // mono
  PutLittle(h + 24, pace->rate, 4);
  PutLittle(h + 28, 2 * pace->rate, 4);  // bytes a second
  PutLittle(h + 32, 2, 2);              // bytes a frame
  PutLittle(h + 34, 16, 2);             // bits a sample
  static const char dataTag[] = "data";
  for (int i = 0; i < 4; ++i) h[36 + i] = static_cast<unsigned char>(dataTag[i]);
  PutLittle(h + 40, data, 4);
  sound->fill = SoundHeaderBytes / 2;
}

void SoundSilence(Sound* sound, uint64_t samples) {
  while (samples != 0) {
    uint32_t n = samples < SoundPieceSamples ? static_cast<uint32_t>(samples) : SoundPieceSamples;
    Run(sound, 0, n);
    samples -= n;
  }
}

void SoundBytes(Sound* sound, const unsigned char* bytes, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) Byte(sound, bytes[i]);
}

void SoundRepeat(Sound* sound, unsigned byte, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) Byte(sound, byte);
}

void SoundEndSignal(Sound* sound) {
  if (sound->phase != 0) EndSample(sound);
}

void SoundFinish(Sound* sound) {
  if (sound->fill != 0) WritePiece(sound);
}
