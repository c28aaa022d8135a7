// Sound files told by their first bytes: the WAV recordings the programs
// read, and the formats a user may hand them instead (FLAC, Ogg, AIFF,
// MP3), named with the way to make a WAV of them.  sigscan's reader names
// what it cannot read; binsig refuses every one of them as a block file.
#pragma once

#include "frame/frame.h"

struct SoundKind {
  const char* name;     // "a FLAC file"
  const char* convert;  // a command that makes a WAV of it; nullptr for a RIFF file
};

// Enough of a file's start to tell every kind: an MPEG frame and the
// header of the next one.
constexpr DWORD SoundHeadBytes = 4096;

// The sound file that a file whose first count bytes are head begins
// like, or nullptr: RIFF of any form and its kinds RIFX and RF64 (a WAV
// recording when it is RIFF WAVE), FLAC, Ogg, AIFF or AIFF-C, MP3 (an ID3 tag, or two MPEG
// audio frames one after the other, so that a block's bytes that happen
// to look like one frame header are no MP3).  A count below
// SoundHeadBytes that is not the whole file may miss an MP3 without a tag.
const SoundKind* RecognizeSound(const unsigned char* head, DWORD count);

// Whether the kind is a RIFF WAVE file: a recording, not another format.
bool IsWavRecording(const SoundKind* kind);
