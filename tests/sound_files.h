// The starts of the sound files a user may hand a program in place of a
// WAV recording or a block file, laid out as their formats lay them out,
// and what the programs call each: for the tests of the WAV reader, of
// binsig and of the Windows images alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/helpers.h"

namespace soundfiles {

struct SoundFile {
  const char* name;
  std::string bytes;
  const char* kind;     // as the programs name it: "a FLAC file"
  const char* convert;  // the command the WAV reader names, or nullptr
};

inline std::string Filler(size_t count, char seed) {
  std::string s(count, '\0');
  for (size_t i = 0; i < count; ++i) s[i] = static_cast<char>(seed + 37 * i);
  return s;
}

using test::Le32;

inline std::string Be32(uint32_t v) {
  std::string s;
  for (int i = 3; i >= 0; --i) s += static_cast<char>(v >> (8 * i));
  return s;
}

// count MPEG audio frames of frameBytes each (the standard's length for
// the header given), every one starting with that header.
inline std::string MpegFrames(const std::string& header, size_t frameBytes, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += header + Filler(frameBytes - header.size(), static_cast<char>(i));
  return s;
}

// MPEG 1 layer III, 128 kbit/s, 44,100 Hz, no padding: 417 bytes a frame.
inline const std::string Mpeg1Layer3("\xFF\xFB\x90\x64", 4);
// MPEG 2 layer III, 64 kbit/s, 22,050 Hz: 72 * 64000 / 22050, 208 bytes.
inline const std::string Mpeg2Layer3("\xFF\xF3\x80\xC4", 4);
// MPEG 1 layer II, 256 kbit/s, 48,000 Hz: 768 bytes.
inline const std::string Mpeg1Layer2("\xFF\xFD\xC4\x00", 4);
// MPEG 1 layer I, 128 kbit/s, 44,100 Hz: 4 * (12 * 128000 / 44100), 136 bytes.
inline const std::string Mpeg1Layer1("\xFF\xFF\x40\x00", 4);

// An ID3v2.3 tag of 20 bytes, then frames.
inline std::string Mp3Tagged() {
  return std::string("ID3\x03\x00\x00\x00\x00\x00\x14", 10) + Filler(20, 'T') + MpegFrames(Mpeg1Layer3, 417, 4);
}

inline std::string Flac() {
  return "fLaC" + std::string("\x80\x00\x00\x22", 4) + Filler(34, 'F') + Filler(2000, 'f');
}

inline std::string Ogg() { return std::string("OggS\x00\x02", 6) + Filler(20, 'O') + "\x01vorbis" + Filler(500, 'o'); }

inline std::string Aiff(const char* form) {
  std::string body = std::string(form) + "COMM" + Be32(18) + Filler(18, 'C') + "SSND" + Be32(408) + Filler(408, 's');
  return "FORM" + Be32(static_cast<uint32_t>(body.size())) + body;
}

inline std::string Riff(const char* riff, const char* form) {
  std::string body = std::string(form) + "LIST" + Le32(40) + Filler(40, 'L');
  return std::string(riff) + Le32(static_cast<uint32_t>(body.size())) + body;
}

// The sound files that no program takes as a recording or a block.
inline const std::vector<SoundFile> Others = {
    {"Flac", Flac(), "a FLAC file", "flac -d"},
    {"Ogg", Ogg(), "an Ogg file", "ffmpeg -i in.ogg out.wav"},
    {"Aiff", Aiff("AIFF"), "an AIFF file", "sox in.aiff out.wav"},
    {"Aifc", Aiff("AIFC"), "an AIFF file", "sox in.aiff out.wav"},
    {"Mp3Tagged", Mp3Tagged(), "an MP3 file", "ffmpeg -i in.mp3 out.wav"},
    {"Mp3Mpeg1Layer3", MpegFrames(Mpeg1Layer3, 417, 3), "an MP3 file", "ffmpeg -i in.mp3 out.wav"},
    {"Mp3Mpeg2Layer3", MpegFrames(Mpeg2Layer3, 208, 3), "an MP3 file", "ffmpeg -i in.mp3 out.wav"},
    {"Mp3Mpeg1Layer2", MpegFrames(Mpeg1Layer2, 768, 3), "an MP3 file", "ffmpeg -i in.mp3 out.wav"},
    {"Mp3Mpeg1Layer1", MpegFrames(Mpeg1Layer1, 136, 3), "an MP3 file", "ffmpeg -i in.mp3 out.wav"},
    {"RiffAvi", Riff("RIFF", "AVI "), "a RIFF file", nullptr},
    {"Rifx", Riff("RIFX", "WAVE"), "a RIFF file", nullptr},
    {"Rf64", Riff("RF64", "WAVE"), "a RIFF file", nullptr},
};

// Bytes that begin like an MPEG frame header, and go on as no frame does:
// a block may well start so.
inline std::string OneFrameHeaderOnly() { return Mpeg1Layer3 + Filler(600, 'x'); }
// Frames one byte longer than their headers say.
inline std::string FramesOffByOne() { return MpegFrames(Mpeg1Layer3, 418, 3); }

}  // namespace soundfiles
