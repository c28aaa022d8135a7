// The WAV reader on the fake platform: G.711 recordings, samples split
// over several data chunks, long runs of chunks ahead of the samples, a
// recording read once from standard input, and the other sound files it
// names.  The layouts sigscan's own tests read (PCM, float, extensible,
// unknown chunks, unset sizes) and its refusals stay in sigscan_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sigscan/sigscan.h"
#include "tests/fake_platform.h"
#include "tests/helpers.h"
#include "tests/sound_files.h"
#include "tests/synth/synth.h"
#include "tests/synth/tape.h"
#include "tests/wav_writer.h"
#include "wavfile/wavfile.h"

namespace {

// What one reading of a recording gave.
struct Read {
  std::string refused;  // empty when it was read
  WavFormat format{};
  std::vector<int32_t> samples;  // every channel, frame by frame
  DWORD dataChunks = 0;
  uint64_t dataBytes = 0;
  DWORD declared = 0;
  bool cutShort = false, failed = false;
  size_t reads = 0;  // read calls
};

WavReader Reader;

// Reads the recording from the file in.wav, or from standard input,
// opened and read once, to the end; fault sets up the platform's fault.
Read ReadWav(const std::string& bytes, bool standardInput = false, const std::function<void()>& fault = {}) {
  fake::Reset();
  fake::P.files["in.wav"] = bytes;
  fake::P.input = bytes;
  if (fault) fault();
  Read r;
  HANDLE input = OpenReading(standardInput ? "-" : "in.wav");
  const char* refused = WavOpen(&Reader, input);
  if (refused != nullptr) {
    r.refused = refused;
    return r;
  }
  r.format = Reader.format;
  std::vector<int32_t> channel(WavBufferBytes);
  for (;;) {
    const unsigned char* frames;
    DWORD count = WavNextFrames(&Reader, &frames);
    if (count == 0) break;
    size_t at = r.samples.size();
    r.samples.resize(at + count * r.format.channels);
    for (DWORD k = 0; k < r.format.channels; ++k) {
      WavChannel(&r.format, frames, count, k, channel.data());
      for (DWORD i = 0; i < count; ++i) r.samples[at + i * r.format.channels + k] = channel[i];
    }
  }
  const unsigned char* none;
  EXPECT_EQ(0u, WavNextFrames(&Reader, &none)) << "the end stays the end";
  r.dataChunks = Reader.dataChunks;
  r.dataBytes = Reader.dataBytes;
  r.declared = Reader.declared;
  r.cutShort = Reader.cutShort;
  r.failed = Reader.failed;
  r.reads = fake::P.readSizes.size();
  return r;
}

std::vector<int16_t> Ramp(size_t count, int channels) {
  std::vector<int16_t> v(count * channels);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>(i * 2654435761u >> 16);
  return v;
}

std::vector<int32_t> Wide(const std::vector<int16_t>& v) { return std::vector<int32_t>(v.begin(), v.end()); }

wavtest::Layout G711(uint16_t tag) {
  wavtest::Layout l;
  l.tag = tag;
  l.bits = 8;
  l.cbSize = true;
  l.between = {{"fact", std::string("\x40\0\0\0", 4)}};
  return l;
}

// ---- G.711 ------------------------------------------------------------------------------

// Every byte of either code: its value is the one that G.711's reference
// coder turns back into that byte, and the ends of the scale are as the
// standard's tables have them.
TEST(WavFile, ExpandsEveryMuLawAndALawByteAsTheStandardDoes) {
  for (uint16_t tag : {uint16_t{7}, uint16_t{6}}) {
    SCOPED_TRACE(tag == 7 ? "mu-law" : "A-law");
    std::string wav = wavtest::Encode(std::vector<int16_t>(256, 0), G711(tag));
    for (int b = 0; b < 256; ++b) wav[wav.size() - 256 + b] = static_cast<char>(b);
    Read r = ReadWav(wav);
    ASSERT_EQ(r.refused, "");
    EXPECT_EQ(r.format.encoding, tag == 7 ? WavMuLaw : WavALaw);
    ASSERT_EQ(r.samples.size(), 256u);
    for (int b = 0; b < 256; ++b) {
      int32_t v = r.samples[b];
      ASSERT_TRUE(v >= -32768 && v <= 32767) << b;
      int coded = tag == 7 ? wavtest::MuLawByte(static_cast<int16_t>(v)) : wavtest::ALawByte(static_cast<int16_t>(v));
      // mu-law has two zeros; the coder writes the positive one.
      EXPECT_EQ(coded, tag == 7 && b == 0x7F ? 0xFF : b) << "byte " << b << " read as " << v;
    }
    if (tag == 7) {
      EXPECT_EQ(r.samples[0x00], -32124);
      EXPECT_EQ(r.samples[0x80], 32124);
      EXPECT_EQ(r.samples[0xFF], 0);
      EXPECT_EQ(r.samples[0x7F], 0);
    } else {
      EXPECT_EQ(r.samples[0xD5], 8);
      EXPECT_EQ(r.samples[0x55], -8);
      EXPECT_EQ(r.samples[0xAA], 32256);
      EXPECT_EQ(r.samples[0x2A], -32256);
    }
  }
}

TEST(WavFile, ReadsG711InEveryHeader) {
  std::vector<int16_t> frames = Ramp(1000, 2);
  struct Row {
    const char* name;
    wavtest::Layout layout;
  } rows[] = {{"mu-law", G711(7)}, {"A-law", G711(6)}, {"extensible mu-law", G711(0xFFFE)},
              {"extensible A-law", G711(0xFFFE)}};
  rows[2].layout.subformat = 7;
  rows[3].layout.subformat = 6;
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.layout.channels = 2;
    Read r = ReadWav(wavtest::Encode(frames, row.layout));
    ASSERT_EQ(r.refused, "");
    ASSERT_EQ(r.samples.size(), frames.size());
    bool mu = row.layout.tag == 7 || row.layout.subformat == 7;
    for (size_t i = 0; i < frames.size(); ++i) {
      uint8_t coded = mu ? wavtest::MuLawByte(frames[i]) : wavtest::ALawByte(frames[i]);
      uint8_t again = mu ? wavtest::MuLawByte(static_cast<int16_t>(r.samples[i]))
                         : wavtest::ALawByte(static_cast<int16_t>(r.samples[i]));
      ASSERT_EQ(coded, again) << i;
    }
  }
}

TEST(WavFile, RefusesG711OfAnotherSize) {
  wavtest::Layout l = G711(7);
  l.bits = 16;
  EXPECT_EQ(ReadWav(wavtest::Encode(Ramp(10, 1), l)).refused, "16-bit mu-law samples");
  l.tag = 6;
  EXPECT_EQ(ReadWav(wavtest::Encode(Ramp(10, 1), l)).refused, "16-bit A-law samples");
}

// ---- Several data chunks ------------------------------------------------------------------

struct SplitCase {
  const char* name;
  int channels;
  int bits;
  std::vector<size_t> split;  // bytes of each data chunk but the last
  std::vector<std::pair<std::string, std::string>> between;
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

const SplitCase SplitCases[] = {
    {"TwoHalves", 1, 16, {20000}, {}},
    {"WithAChunkBetween", 1, 16, {20000}, {{"LIST", "INFOISFTsplit"}}},
    {"AFrameAcrossTwoChunks", 2, 16, {6, 4002}, {{"junk", std::string(3, 'j')}}},
    {"AFrameAcrossThreeChunks", 2, 24, {4, 1, 6001}, {}},
    {"OddChunksWithPadBytes", 1, 8, {1001, 3, 2999}, {{"note", "odd"}}},
    {"AnEmptyChunkBetween", 1, 16, {100, 0, 100}, {}},
    {"ManySmallChunks", 1, 16, std::vector<size_t>(500, 10), {{"cue ", std::string(9, 'c')}}},
    {"LongerThanTheBuffer", 1, 16, {40002, 30000}, {{"LIST", std::string(40000, 'L')}}},
};

class WavSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(WavSplit, ReadsEveryDataChunkInOrder) {
  const SplitCase& c = GetParam();
  std::vector<int16_t> frames = Ramp(40000, c.channels);
  wavtest::Layout l;
  l.channels = c.channels;
  l.bits = c.bits;
  l.dataSplit = c.split;
  l.betweenData = c.between;
  l.after = {{"LIST", "INFOICMTafter the data"}};
  std::string wav = wavtest::Encode(frames, l);
  wavtest::Layout whole = l;
  whole.dataSplit.clear();
  whole.betweenData.clear();
  Read want = ReadWav(wavtest::Encode(frames, whole));
  Read r = ReadWav(wav);
  ASSERT_EQ(r.refused, "");
  EXPECT_EQ(r.dataChunks, c.split.size() + 1);
  EXPECT_TRUE(r.samples == want.samples) << r.samples.size() << " samples, not " << want.samples.size();
  EXPECT_EQ(r.dataBytes, want.dataBytes);
  EXPECT_EQ(r.declared, want.declared);
  EXPECT_FALSE(r.cutShort);
  EXPECT_FALSE(r.failed);
  Read stream = ReadWav(wav, true);
  EXPECT_TRUE(stream.samples == want.samples) << "read once from standard input";
}

INSTANTIATE_TEST_SUITE_P(Cases, WavSplit, testing::ValuesIn(SplitCases), test::ByName());

TEST(WavFile, ACutInALaterDataChunkIsACutRecording) {
  wavtest::Layout l;
  l.dataSplit = {1000, 1000};
  l.cut = 501;
  std::vector<int16_t> frames = Ramp(1500, 1);
  Read r = ReadWav(wavtest::Encode(frames, l));
  ASSERT_EQ(r.refused, "");
  EXPECT_TRUE(r.cutShort);
  EXPECT_EQ(r.dataChunks, 3u);
  EXPECT_EQ(r.declared, 3000u);
  EXPECT_EQ(r.dataBytes, 2499u);
  EXPECT_TRUE(r.samples == Wide(std::vector<int16_t>(frames.begin(), frames.begin() + 1249)));
}

// ---- The buffer ---------------------------------------------------------------------------

// A chunk header costs no read of its own: 200,000 small chunks ahead of
// the samples take as many reads as their bytes fill the buffer.
TEST(WavFile, ChunksAheadOfTheSamplesCostNoReadsOfTheirOwn) {
  wavtest::Layout l;
  l.before.assign(200000, {"junk", "xy"});
  std::vector<int16_t> frames = Ramp(1000, 1);
  std::string wav = wavtest::Encode(frames, l);
  Read r = ReadWav(wav);
  ASSERT_EQ(r.refused, "");
  EXPECT_TRUE(r.samples == Wide(frames));
  EXPECT_LE(r.reads, wav.size() / WavBufferBytes + 2) << "of " << wav.size() << " bytes";
}

// ---- Standard input --------------------------------------------------------------------------

// A recording on standard input is checked and read from the one open
// handle, with the reads a file takes; at its end a read may fail, as a
// Windows pipe's does, and a failed read there ends the stream: what came
// before it is the recording, cut short where its header said more.
TEST(WavFile, ReadsARecordingOnceFromStandardInput) {
  std::vector<int16_t> frames = Ramp(50000, 2);
  wavtest::Layout l;
  l.channels = 2;
  std::string wav = wavtest::Encode(frames, l);
  Read file = ReadWav(wav);
  ASSERT_EQ(file.refused, "");
  struct Row {
    const char* name;
    std::function<void()> fault;
    size_t frames;
    bool cutShort;
    bool readsAsAFile;  // in the reads a file takes
  } const rows[] = {
      {"to its end", [] {}, 50000, false, true},
      {"ending in a failed read", [] { fake::P.inputEndFails = true; }, 50000, false, true},
      {"in short reads", [] { for (int i = 0; i < 100; ++i) fake::P.readLimit[i] = 1000 + 3 * i; }, 50000, false,
       false},
      {"failing after the first read", [] { fake::P.failReadAt = 1; }, (WavBufferBytes - 44) / 4, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Read r = ReadWav(wav, true, row.fault);
    ASSERT_EQ(r.refused, "");
    EXPECT_EQ(r.samples.size(), 2 * row.frames);
    EXPECT_TRUE(std::equal(r.samples.begin(), r.samples.end(), file.samples.begin()));
    EXPECT_EQ(r.cutShort, row.cutShort);
    EXPECT_FALSE(r.failed) << "on standard input a failed read is its end";
    if (row.readsAsAFile) {
      EXPECT_EQ(r.reads, file.reads);
    }
  }
  Read failing = ReadWav(wav, false, [] { fake::P.failReadAt = 1; });
  EXPECT_TRUE(failing.failed) << "in a file it is a failure";
  EXPECT_TRUE(failing.cutShort);
}

TEST(WavFile, AnEmptyStandardInputHoldsNoRecording) {
  EXPECT_EQ(ReadWav("", true).refused, "no RIFF header");
  EXPECT_EQ(ReadWav("", true, [] { fake::P.inputEndFails = true; }).refused, "no RIFF header");
}

// ---- Other sound files ----------------------------------------------------------------------

TEST(WavFile, NamesOtherSoundFilesWithTheWayToConvertThem) {
  for (const soundfiles::SoundFile& f : soundfiles::Others) {
    if (f.convert == nullptr) continue;  // RIFF kinds keep the lines sigscan's tests check
    SCOPED_TRACE(f.name);
    EXPECT_EQ(ReadWav(f.bytes).refused,
              std::string("is ") + f.kind + ", not a WAV recording: convert it with " + f.convert);
    EXPECT_EQ(ReadWav(f.bytes, true).refused,
              std::string("is ") + f.kind + ", not a WAV recording: convert it with " + f.convert);
  }
  EXPECT_EQ(ReadWav(soundfiles::OneFrameHeaderOnly()).refused, "no RIFF header, \"???d\" at the start");
  EXPECT_EQ(ReadWav(soundfiles::FramesOffByOne()).refused, "no RIFF header, \"???d\" at the start");
}

// ---- Through sigscan ----------------------------------------------------------------------------

// What the reader hands on decodes: a side in mu-law, in A-law, and one
// whose samples a writer split over data chunks, a frame across two.
TEST(WavFile, SigscanDecodesWhatItHandsOn) {
  std::vector<uint8_t> block = synth::LaidOutBlock(0x4000, synth::RandomBytes(120, 7));
  synth::TapeBlock b;
  b.bytes = block;
  synth::Side side;
  side.snrDb = 20;
  side.channels = 2;
  side.signalChannel = 1;
  std::vector<int16_t> frames = synth::SideSamples({b}, side);
  wavtest::Layout split;
  split.channels = 2;
  split.dataSplit = {40002, 2, 100000};
  split.betweenData = {{"LIST", "INFOISFTsplit"}};
  wavtest::Layout mu = G711(7), a = G711(6);
  mu.channels = a.channels = 2;
  for (const wavtest::Layout& l : {mu, a, split}) {
    SCOPED_TRACE(l.tag);
    fake::Reset();
    fake::P.files["in.wav"] = wavtest::Encode(frames, l);
    EXPECT_EQ(0, fake::Run(SigscanMain, "sigscan in.wav b")) << fake::P.out << fake::P.err;
    EXPECT_TRUE(fake::P.files["b01.bin"] == std::string(block.begin(), block.end())) << fake::P.out;
  }
}

}  // namespace
