// A WAV reader for recordings as real programs write them: chunks in any
// order, unknown chunks skipped, integer PCM of 8 to 32 bits, 32-bit
// float, the extensible header, and data sizes never filled in.  It only
// reads forward (the frame has no seek), and turns every sample into the
// 16-bit range without the floating-point unit, so that every platform
// sees the same numbers.
#pragma once

#include "frame/frame.h"

enum WavEncoding : DWORD { WavInteger, WavFloat };

struct WavFormat {
  DWORD rate;
  DWORD channels;     // 1 to 8
  DWORD sampleBytes;  // 1 to 4
  DWORD encoding;
  DWORD frameBytes;
};

constexpr DWORD WavBufferBytes = 32768;

struct WavReader {
  HANDLE file;
  WavFormat format;
  bool sized;          // the data chunk says how long it is
  DWORD declared;      // what it says
  DWORD left;          // bytes of it not yet read, when sized
  uint64_t dataBytes;  // bytes of samples read so far
  bool cutShort;       // the file ended before the data chunk did
  bool failed;         // a read failed
  DWORD have;          // bytes in buffer
  DWORD used;          // bytes of them handed out as frames
  unsigned char buffer[WavBufferBytes];
};

// Reads the header up to the first sample.  Returns nullptr, or a short
// text naming what was found instead of a recording it can read.
const char* WavOpen(WavReader* reader, HANDLE file);

// Hands out the next whole frames: their count (0 at the end) and, in
// *frames, where the first one starts.  They stay valid until the next call.
DWORD WavNextFrames(WavReader* reader, const unsigned char** frames);

// One channel of count frames as 16-bit-range samples.
void WavChannel(const WavFormat* format, const unsigned char* frames, DWORD count, DWORD channel,
                int32_t* out);
