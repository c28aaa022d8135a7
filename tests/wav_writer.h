// WAV files of every layout a reader meets, made from 16-bit frames: the
// sample formats, the extensible header, chunks before and after the
// ones that matter, and data sizes left unset or cut short.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace wavtest {

struct Layout {
  uint16_t tag = 1;  // 1 PCM, 3 float, 6 A-law, 7 mu-law, 0xFFFE extensible, anything else
  uint16_t subformat = 1;  // of an extensible header
  int bits = 16;
  int channels = 1;
  uint32_t rate = 44100;
  std::vector<std::pair<std::string, std::string>> before;  // chunks ahead of "fmt "
  std::vector<std::pair<std::string, std::string>> between;  // between "fmt " and "data"
  bool fmtLast = false;      // "data" comes first
  bool noData = false;
  enum { Exact, Zero, Unset } dataSize = Exact;
  size_t cut = 0;            // bytes taken off the end of the file
  bool noPad = false;        // odd chunks between "fmt " and "data" lack their pad byte, as some writers leave it out
  bool cbSize = false;       // the fmt chunk ends with an extra size of 0, as writers of G.711 add
  std::vector<size_t> dataSplit;  // sample bytes of each data chunk but the last, which holds the rest
  std::vector<std::pair<std::string, std::string>> betweenData;  // chunks between those data chunks
  std::vector<std::pair<std::string, std::string>> after;  // chunks after the last data chunk
  const char* riff = "RIFF";
  const char* wave = "WAVE";
};

inline void Put(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i));
}

inline std::string Chunk(const std::string& id, const std::string& body, bool pad = true) {
  std::string s = id;
  Put(s, static_cast<uint32_t>(body.size()), 4);
  s += body;
  if (pad && body.size() % 2) s += '\0';
  return s;
}

// G.711 as its reference coder has it: a 16-bit sample to mu-law (14
// bits kept) and to A-law (13 bits kept), the bytes as stored.
inline uint8_t MuLawByte(int16_t sample) {
  int v = sample >> 2;
  uint8_t mask = 0xFF;
  if (v < 0) {
    v = -v;
    mask = 0x7F;
  }
  if (v > 8159) v = 8159;
  v += 0x84 >> 2;
  int segment = 0;
  while (segment < 8 && v > (0x40 << segment) - 1) ++segment;
  if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  return static_cast<uint8_t>(((segment << 4) | ((v >> (segment + 1)) & 0xF)) ^ mask);
}

inline uint8_t ALawByte(int16_t sample) {
  int v = sample >> 3;
  uint8_t mask = 0xD5;
  if (v < 0) {
    mask = 0x55;
    v = -v - 1;
  }
  int segment = 0;
  while (segment < 8 && v > (0x20 << segment) - 1) ++segment;
  if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  int a = segment << 4;
  a |= segment < 2 ? (v >> 1) & 0xF : (v >> segment) & 0xF;
  return static_cast<uint8_t>(a ^ mask);
}

inline std::string Sample(int16_t v, const Layout& l) {
  std::string s;
  bool isFloat = l.tag == 3 || (l.tag == 0xFFFE && l.subformat == 3);
  uint16_t g711 = l.tag == 0xFFFE ? l.subformat : l.tag;
  if (g711 == 6 || g711 == 7) {
    s += static_cast<char>(g711 == 7 ? MuLawByte(v) : ALawByte(v));
  } else if (isFloat) {
    float f = static_cast<float>(v) / 32768.0f;
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    Put(s, bits, 4);
  } else if (l.bits == 8) {
    s += static_cast<char>((v >> 8) + 128);
  } else {
    // Sizes no reader takes (12 bits, say) are written as 16 bits.
    int shift = l.bits > 16 ? l.bits - 16 : 0;
    Put(s, static_cast<uint32_t>(static_cast<int32_t>(v) * (1 << shift)), l.bits > 16 ? l.bits / 8 : 2);
  }
  return s;
}

// frames holds l.channels values per frame.
inline std::string Encode(const std::vector<int16_t>& frames, const Layout& l) {
  int sampleBytes = l.bits / 8;
  std::string fmt;
  Put(fmt, l.tag, 2);
  Put(fmt, static_cast<uint32_t>(l.channels), 2);
  Put(fmt, l.rate, 4);
  Put(fmt, l.rate * static_cast<uint32_t>(l.channels * sampleBytes), 4);
  Put(fmt, static_cast<uint32_t>(l.channels * sampleBytes), 2);
  Put(fmt, static_cast<uint32_t>(l.bits), 2);
  if (l.cbSize && l.tag != 0xFFFE) Put(fmt, 0, 2);
  if (l.tag == 0xFFFE) {
    Put(fmt, 22, 2);
    Put(fmt, static_cast<uint32_t>(l.bits), 2);
    Put(fmt, l.channels == 2 ? 3 : 4, 4);
    Put(fmt, l.subformat, 2);
    fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  }
  std::string samples;
  for (int16_t v : frames) samples += Sample(v, l);
  std::string data;
  size_t at = 0;
  for (size_t n : l.dataSplit) {
    data += Chunk("data", samples.substr(at, n));
    for (const auto& [id, b] : l.betweenData) data += Chunk(id, b);
    at += n;
  }
  data += Chunk("data", samples.substr(at));
  if (l.dataSize != Layout::Exact) {
    uint32_t size = l.dataSize == Layout::Zero ? 0 : 0xFFFFFFFFu;
    data = "data";
    Put(data, size, 4);
    data += samples;
  }
  std::string body = l.wave;
  for (const auto& [id, b] : l.before) body += Chunk(id, b);
  if (l.fmtLast && !l.noData) body += data;
  body += Chunk("fmt ", fmt);
  for (const auto& [id, b] : l.between) body += Chunk(id, b, !l.noPad);
  if (!l.fmtLast && !l.noData) body += data;
  for (const auto& [id, b] : l.after) body += Chunk(id, b);
  std::string file = l.riff;
  Put(file, static_cast<uint32_t>(body.size()), 4);
  file += body;
  file.resize(file.size() - l.cut);
  return file;
}

}  // namespace wavtest
