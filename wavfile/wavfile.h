// A WAV reader for recordings as real programs write them: chunks in any
// order, unknown chunks skipped, integer PCM of 8 to 32 bits, 32-bit
// float, 8-bit mu-law and A-law, the extensible header, data sizes never
// filled in, and the samples split over several data chunks, read in
// order as one stream.  It only reads forward (the frame has no seek),
// through a buffer, so that the chunks ahead of the samples cost no read
// calls of their own; and it turns every sample into the 16-bit range
// without the floating-point unit, so that every platform sees the same
// numbers.
//
// Reading once, from a file or a stream alike: open the input (OpenReading
// takes "-" for standard input), WavOpen it, then WavNextFrames until it
// hands out nothing, from the same reader and the same open handle.  The
// samples that came in with the header wait in the reader's buffer, so a
// stream, which cannot be opened a second time, needs no second open;
// a caller that checks every recording before it reads any keeps each
// stream's reader (and handle) open in between.
#pragma once

#include "frame/frame.h"

enum WavEncoding : DWORD { WavInteger, WavFloat, WavMuLaw, WavALaw };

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
  bool sized;           // the data chunk being read says how long it is
  DWORD declared;       // what the sized data chunks met say, together (at most 0xFFFFFFFF)
  DWORD left;           // bytes of the data chunk being read not yet handed out, when sized
  bool oddData;         // the data chunk being read has a pad byte after it
  DWORD dataChunks;     // data chunks met so far
  uint64_t dataBytes;   // bytes of samples read so far, a partial frame at the end included
  bool cutShort;        // the file ended before a data chunk did
  bool failed;          // a read failed (on standard input that is its end instead)
  bool ended;           // the file's end (or a failed read) was met
  bool finished;        // the last frame was handed out
  DWORD carried;        // bytes of a frame begun at the end of one data chunk
  unsigned char carry[32];
  DWORD have;           // bytes in buffer
  DWORD used;           // bytes of them taken: header, chunks or frames
  unsigned char buffer[WavBufferBytes];
};

// Reads the header up to the first sample of an open file or stream.
// Returns nullptr, or a short text naming what was found instead of a
// recording it can read (a FLAC, Ogg, AIFF or MP3 file is named with the
// command that converts it).
const char* WavOpen(WavReader* reader, HANDLE file);

// Hands out the next whole frames of every data chunk in turn: their
// count (0 at the end, and at every later call) and, in *frames, where the
// first one starts.  They stay valid until the next call.  A frame that
// two data chunks share comes out whole.
DWORD WavNextFrames(WavReader* reader, const unsigned char** frames);

// One channel of count frames as 16-bit-range samples; mu-law and A-law
// bytes as G.711 expands them.
void WavChannel(const WavFormat* format, const unsigned char* frames, DWORD count, DWORD channel,
                int32_t* out);
