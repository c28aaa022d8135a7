// The tape sound binsig writes: a 16-bit mono PCM WAV of the phase-encoded
// signal, a 1 negative then positive and a 0 positive then negative, most
// significant bit first, at half of full scale, and silence between.
//
// Time is counted in whole units small enough that a sample and half a
// cell both last a whole number of them, so every edge falls at its exact
// place however uneven the cell, and a long block keeps its speed to the
// sample.  A sample is the signal's mean over its interval, rounded half
// away from zero: integer arithmetic, the same bytes on every platform.
#pragma once

#include "frame/frame.h"

enum : uint32_t {
  SoundAmplitude = 16384,  // half of full scale
  SoundHeaderBytes = 44,
  SoundPieceSamples = 32768,  // written 64 KiB at a time
};

// The signal's pace: a sample lasts sampleUnits, half a cell halfUnits.
struct SoundPace {
  uint32_t rate;  // samples a second
  uint32_t sampleUnits;
  uint32_t halfUnits;
};

// The pace at bits / seconds bits a second.  The cell must be at least
// two samples long and the bit rate at most 48,000 bits a second, which
// keeps a sample's units below 2^17 and its mean within 32 bits.
SoundPace MakePace(uint32_t rate, uint32_t bits, uint32_t seconds);

// Samples from a signal's start to the sample in which the given half
// cell begins; and the samples a signal of that many half cells takes,
// its last one filled up with silence.
uint64_t SamplesBefore(const SoundPace* pace, uint64_t halves);
uint64_t SamplesOf(const SoundPace* pace, uint64_t halves);

// Samples in the given milliseconds, rounded to the nearest.
uint64_t SamplesIn(const SoundPace* pace, uint32_t millis);

struct Sound {
  SoundPace pace;
  uint32_t whole, rest;  // a half cell's whole samples and the units left over
  int32_t level;         // the value of a positive half: +-amplitude
  uint32_t phase;        // units of the sample under way that the signal covers
  int32_t covered;       // their sum, +1 for a positive unit and -1 for a negative one
  HANDLE file;
  uint64_t room;     // samples the file may still take, the header counted as 22
  uint64_t written;  // bytes that went out
  bool failed;       // a write failed, or came back short
  uint32_t fill;     // samples in the piece, the header counted as 22
  int16_t piece[SoundPieceSamples];
};

// Starts the file with the WAV header for the given number of samples.
// The file takes that many and no more: what the signal holds beyond them
// is left out, and so is everything after a write that failed.
void SoundStart(Sound* sound, const SoundPace* pace, bool inverted, HANDLE file, uint32_t samples);

// Whether the file takes nothing more: all it may hold went out, or a
// write failed.
inline bool SoundStopped(const Sound* sound) { return sound->room == 0; }

void SoundSilence(Sound* sound, uint64_t samples);

// The bytes of a signal, count times over.
void SoundBytes(Sound* sound, const unsigned char* bytes, uint32_t count);
void SoundRepeat(Sound* sound, unsigned byte, uint32_t count);

// Ends a signal: its last sample, filled up with silence.
void SoundEndSignal(Sound* sound);

// Writes out what is left.
void SoundFinish(Sound* sound);
