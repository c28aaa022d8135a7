// The small helpers that many tests share: bytes as text, random data laid
// out as a tape block, one channel of interleaved frames, files and the
// bundled samples, counting, file and case names. Each is written here once.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/synth/synth.h"
#include "tests/synth/tape.h"

namespace test {

// Bytes as the text a file or a fake platform's file holds.
inline std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// `count` random bytes from the seed.
inline std::vector<uint8_t> Data(size_t count, uint32_t seed) { return synth::RandomBytes(count, seed); }

// A block of `count` random bytes from the seed, laid out to load at
// `start`, on tape behind a gap of gapSeconds and a leader of leaderBytes
// zero bytes (TapeBlock's own defaults); its .bytes alone are the block.
inline synth::TapeBlock Laid(uint16_t start, size_t count, uint32_t seed, double gapSeconds = 0.5,
                             int leaderBytes = 256) {
  synth::TapeBlock b;
  b.bytes = synth::LaidOutBlock(start, Data(count, seed));
  b.gapSeconds = gapSeconds;
  b.leaderBytes = leaderBytes;
  return b;
}

// Channel `channel` of frames of `channels` interleaved samples.
inline std::vector<int16_t> Channel(const std::vector<int16_t>& frames, int channels, int channel) {
  std::vector<int16_t> samples;
  for (size_t i = size_t(channel); i < frames.size(); i += size_t(channels)) samples.push_back(frames[i]);
  return samples;
}

// The whole file, or nothing where it cannot be read.
inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

#ifdef SAMPLES_DIR
// A file of the bundled samples.
inline std::string Sample(const std::string& name) { return ReadWholeFile(std::string(SAMPLES_DIR) + "/" + name); }
#endif

inline bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// How often `what` stands in the text, overlapping runs counted.
inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The name of block file `number` as sigscan and binsig write it: prefix01.bin.
inline std::string BlockName(const char* prefix, size_t number) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%02u.bin", prefix, static_cast<unsigned>(number));
  return name;
}

// Names each case of a parameterized test by the case's own `name`:
// INSTANTIATE_TEST_SUITE_P(Cases, Suite, testing::ValuesIn(cases), test::ByName()).
struct ByName {
  template <class Info>
  std::string operator()(const Info& info) const {
    return info.param.name;
  }
};

// A 32-bit value low byte first, as a WAV header holds it.
inline std::string Le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
  return s;
}

}  // namespace test
