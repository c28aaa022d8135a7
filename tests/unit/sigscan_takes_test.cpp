// sigscan on sides that one plain reading cannot take whole: several
// recordings of one side combined, blocks read through fades to the
// length their addresses give, print-through left out, and raw blocks
// ended where their signal ends however quiet the recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "sigscan/sigscan.h"
#include "tests/fake_platform.h"
#include "tests/helpers.h"
#include "tests/synth/synth.h"
#include "tests/synth/tape.h"
#include "tests/wav_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

using test::Text;
using test::Laid;

// The words of the report's block lines, in order.
std::vector<std::string> Words(const std::string& report) {
  std::vector<std::string> words;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string number, time, polarity, cell, range, count, word;
    fields >> number >> time >> polarity >> cell >> range >> count >> word;
    if (number.size() >= 2 && std::isdigit(static_cast<unsigned char>(number[0])) &&
        !time.empty() && std::isdigit(static_cast<unsigned char>(time[0])) && !word.empty())
      words.push_back(word);
  }
  return words;
}

class SigscanSides : public ::testing::Test {
 protected:
  void SetUp() override { fake::Reset(); }
  int Run(const std::string& commandLine) { return fake::Run(SigscanMain, commandLine); }
  std::string File(const std::string& name) { return fake::P.files[name]; }
};

// ---- Takes ------------------------------------------------------------------------

// At -3 dB a 2 KB block holds a few unsure cells in each recording, never
// the same ones: each take alone is BAD or weak, both together are ok.
TEST_F(SigscanSides, TwoNoisyTakesTogetherGiveWhatNeitherGivesAlone) {
  std::vector<synth::TapeBlock> blocks = {Laid(0x1000, 2000, 1), Laid(0x3000, 2000, 2)};
  synth::Side first;
  first.snrDb = -3.5;
  first.seed = 11;
  synth::Side second = synth::AnotherTake(first, 2);
  second.speed = 1.01;
  second.inverted = true;
  fake::P.files["a.wav"] = synth::SideWav(blocks, first);
  fake::P.files["b.wav"] = synth::SideWav(blocks, second);

  int alone = 0;
  for (const char* take : {"a.wav", "b.wav"}) {
    fake::P.out.clear();
    Run(std::string("sigscan ") + take + " x");
    for (const std::string& w : Words(fake::P.out)) alone += w == "ok" ? 1 : 0;
  }
  ASSERT_LT(alone, 4) << "the case needs blocks that one take does not read whole";

  fake::P.out.clear();
  EXPECT_EQ(0, Run("sigscan -tb.wav a.wav t")) << fake::P.out;
  EXPECT_EQ(File("t01.bin"), Text(blocks[0].bytes));
  EXPECT_EQ(File("t02.bin"), Text(blocks[1].bytes));
  EXPECT_NE(fake::P.out.find("  takes 1,2"), std::string::npos) << fake::P.out;
  EXPECT_NE(fake::P.out.find("none still bad"), std::string::npos) << fake::P.out;
}

// The same recording given twice, or a copy of it made quieter and
// filtered, is one take's evidence, not two: counted twice it would make
// weak blocks ok and mend BAD ones wrongly.  The verdicts stay those of
// the one recording.
TEST_F(SigscanSides, ACopyOfATakeAddsNothing) {
  std::vector<synth::TapeBlock> blocks = {Laid(0x1000, 3000, 21), Laid(0x3000, 3000, 22), Laid(0x5000, 3000, 23)};
  synth::Side side;
  side.snrDb = -2;
  side.seed = 5;
  std::vector<int16_t> samples = synth::SideSamples(blocks, side);
  // A copy at 0.7 of the level, through a light low-pass.
  std::vector<int16_t> copy(samples.size());
  double y = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    y += 0.6 * (0.7 * samples[i] - y);
    copy[i] = static_cast<int16_t>(std::lround(y));
  }
  fake::P.files["a.wav"] = wavtest::Encode(samples, wavtest::Layout{});
  fake::P.files["c.wav"] = wavtest::Encode(copy, wavtest::Layout{});
  Run("sigscan a.wav x");
  std::vector<std::string> alone = Words(fake::P.out);
  ASSERT_EQ(alone.size(), 3u) << fake::P.out;
  ASSERT_NE(std::count(alone.begin(), alone.end(), "ok"), 3) << "the case needs blocks that one take does not read whole";
  for (const char* takes : {"-ta.wav", "-ta.wav -ta.wav", "-tc.wav"}) {
    fake::P.out.clear();
    Run(std::string("sigscan ") + takes + " a.wav x");
    EXPECT_EQ(Words(fake::P.out), alone) << takes << "\n" << fake::P.out;
  }
}

// A block only one take holds is reported, from that take; a block still
// bad is listed with its time on every take.
TEST_F(SigscanSides, ABlockMissingFromATakeIsStillReported) {
  std::vector<synth::TapeBlock> blocks = {Laid(0x1000, 100, 3), Laid(0x2000, 100, 4), Laid(0x3000, 100, 5)};
  std::vector<synth::TapeBlock> shorter = {blocks[0], blocks[2]};
  shorter[1].gapSeconds += 0.5 + (256 + 1 + 107 + 1) * 8 * 32 / 44100.0;
  fake::P.files["a.wav"] = synth::SideWav(blocks, synth::Side{});
  fake::P.files["b.wav"] = synth::SideWav(shorter, synth::Side{});
  EXPECT_EQ(0, Run("sigscan -ta.wav b.wav t")) << fake::P.out;
  for (int k = 0; k < 3; ++k) EXPECT_EQ(File("t0" + std::to_string(k + 1) + ".bin"), Text(blocks[k].bytes)) << k;
  std::istringstream lines(fake::P.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_NE(line.find("takes 1,2"), std::string::npos) << line;
  std::getline(lines, line);
  EXPECT_NE(line.find("takes 2"), std::string::npos) << line;
  EXPECT_EQ(line.find("takes 1"), std::string::npos) << line;
}

// Two takes each read one block whole, but one byte apart: one holds a
// version of the program the other does not.  Neither is the block; it
// is in conflict, each take's reading kept in a file of its own, and
// swapping the takes swaps the files, not the verdict.
TEST_F(SigscanSides, TakesThatReadOneBlockWholeButOtherwiseAreInConflict) {
  Bytes data = synth::RandomBytes(300, 41);
  Bytes edited = data;
  edited[120] ^= 0x5A;
  synth::TapeBlock a, b;
  a.bytes = synth::LaidOutBlock(0x2000, data);
  b.bytes = synth::LaidOutBlock(0x2000, edited);
  fake::P.files["a.wav"] = synth::SideWav({a}, synth::Side{});
  fake::P.files["b.wav"] = synth::SideWav({b}, synth::Side{});
  struct Case {
    const char* command;
    const Bytes& first;
    const Bytes& second;
  } cases[] = {{"sigscan -tb.wav a.wav x", a.bytes, b.bytes}, {"sigscan -ta.wav b.wav x", b.bytes, a.bytes}};
  for (const Case& c : cases) {
    fake::P.files.erase("x01.bin");
    fake::P.files.erase("x01-t2.bin");
    fake::P.out.clear();
    EXPECT_EQ(1, Run(c.command)) << fake::P.out;
    EXPECT_EQ(Words(fake::P.out), std::vector<std::string>{"conflict"}) << fake::P.out;
    EXPECT_NE(fake::P.out.find(": take 2 reads "), std::string::npos) << fake::P.out;
    EXPECT_NE(fake::P.out.find(" from byte 124"), std::string::npos) << "4 address bytes before data byte 120";
    EXPECT_EQ(File("x01.bin"), Text(c.first));
    EXPECT_EQ(File("x01-t2.bin"), Text(c.second));
    EXPECT_NE(fake::P.out.find("1 block: 0 ok, 0 mended, 0 weak, 0 raw, 0 BAD, 0 cut, 1 conflict\r\n"),
              std::string::npos)
        << fake::P.out;
  }
}

TEST_F(SigscanSides, TakesAreRefusedPastEight) {
  fake::P.files["a.wav"] = synth::SideWav({Laid(0x1000, 10, 3)}, synth::Side{});
  std::string eight = "sigscan";
  for (int i = 0; i < 7; ++i) eight += " -ta.wav";
  EXPECT_EQ(0, Run(eight + " a.wav"));
  EXPECT_EQ(2, Run(eight + " -ta.wav a.wav"));
  EXPECT_EQ(fake::P.err.rfind("sigscan: more than 8 recordings\r\nusage: sigscan", 0), 0u) << fake::P.err;
}

// A run holds 4,096 readings: eight takes of 513 blocks pass that in the
// last take, which says where it stopped; every block still comes whole
// from the others, but the run does not pass for complete.
TEST_F(SigscanSides, ATakeTheRunHasNoRoomForSaysWhereItStopped) {
  std::vector<synth::TapeBlock> blocks;
  for (uint16_t i = 0; i < 513; ++i) {
    synth::TapeBlock b = Laid(static_cast<uint16_t>(0x100 * (i % 200)), 1, i);
    b.halfPeriod = 8;
    b.leaderBytes = 16;
    b.gapSeconds = 0.02;
    blocks.push_back(b);
  }
  fake::P.files["a.wav"] = synth::SideWav(blocks, synth::Side{});
  std::string eight = "sigscan";
  for (int i = 0; i < 7; ++i) eight += " -ta.wav";
  EXPECT_EQ(1, Run(eight + " a.wav"));
  std::vector<std::string> words = Words(fake::P.out);
  ASSERT_EQ(words.size(), 513u);
  EXPECT_EQ(std::count(words.begin(), words.end(), "ok"), 513);
  // Take 8 stopped where its first block it had no room for begins.
  std::istringstream lines(fake::P.out);
  std::string line;
  for (int i = 0; i < 4096 - 7 * 513 + 1; ++i) std::getline(lines, line);
  std::string number, time;
  std::istringstream(line) >> number >> time;
  EXPECT_NE(fake::P.out.find("take 8: no room for more blocks: nothing read from " + time + " on\r\n"), std::string::npos)
      << line << fake::P.out.substr(fake::P.out.size() - 300);
}

// The signal gone for 0.45 s in one take's first bytes, and for as long
// further on in the other: one block, read by both takes, at one place
// on the tape, and each take fills the other's gap.
TEST_F(SigscanSides, TakesWithTheSignalGoneInDifferentPlacesHoldOneBlock) {
  std::vector<synth::TapeBlock> blocks = {Laid(0x2000, 3000, 17)};
  synth::Side first;
  first.snrDb = 20;
  first.dips.depthDb = synth::kOff;
  synth::TapeLayout layout = synth::LayoutOf(blocks, first);
  const auto& place = layout.blocks[0];
  synth::Side second = synth::AnotherTake(first, 2);
  second.startSeconds = -0.2;
  first.dips.at = {{place.data + 60 * place.byteSeconds, 0.45}};
  second.dips.at = {{place.data + 1500 * place.byteSeconds, 0.45}};
  fake::P.files["a.wav"] = synth::SideWav(blocks, first);
  fake::P.files["b.wav"] = synth::SideWav(blocks, second);
  EXPECT_EQ(0, Run("sigscan -tb.wav a.wav g"));
  EXPECT_EQ(Words(fake::P.out), std::vector<std::string>{"ok"}) << fake::P.out;
  EXPECT_NE(fake::P.out.find("  takes 1,2"), std::string::npos) << fake::P.out;
  EXPECT_EQ(File("g01.bin"), Text(blocks[0].bytes));
}

// Through a mute the tape ran on a cell and a half, or half a cell, more
// or less than the timing did: the timing comes back half a cell off and
// reads the cells after it confidently and wrongly until it moves back.
// Those cells say nothing, and the other take, missing another stretch,
// fills them.
TEST_F(SigscanSides, CellsReadHalfACellOffAfterAMuteGiveWayToAnotherTake) {
  synth::TapeBlock block = Laid(0x3000, 2000, 21);
  synth::Side first;
  first.snrDb = 20;
  first.dips.depthDb = synth::kOff;
  synth::TapeLayout layout = synth::LayoutOf({block}, first);
  const auto& place = layout.blocks[0];
  synth::Side second = synth::AnotherTake(first, 2);
  second.dips.at = {{place.data + 1500 * place.byteSeconds, 0.3}};
  double mute = place.data + 600 * place.byteSeconds;
  first.dips.at = {{mute, 0.33}};
  std::vector<int16_t> samples = synth::SideSamples({block}, first);
  double cell = place.byteSeconds / 8 * first.sampleRate;
  size_t middle = static_cast<size_t>((mute + 0.16) * first.sampleRate);
  fake::P.files["b.wav"] = synth::SideWav({block}, second);
  for (double cells : {-1.5, -0.5, 0.5, 1.5}) {
    std::vector<int16_t> slipped(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(middle));
    if (cells < 0) slipped.insert(slipped.end(), static_cast<size_t>(-cells * cell), 0);
    size_t from = middle + (cells > 0 ? static_cast<size_t>(cells * cell) : 0);
    slipped.insert(slipped.end(), samples.begin() + static_cast<std::ptrdiff_t>(from), samples.end());
    fake::P.files["a.wav"] = wavtest::Encode(slipped, wavtest::Layout{});
    for (const char* name : {"h01.bin"}) fake::P.files.erase(name);
    fake::P.out.clear();
    EXPECT_EQ(0, Run("sigscan -tb.wav a.wav h")) << cells << "\n" << fake::P.out;
    EXPECT_EQ(Words(fake::P.out), std::vector<std::string>{"ok"}) << cells << "\n" << fake::P.out;
    EXPECT_TRUE(File("h01.bin") == Text(block.bytes)) << cells;
  }
}

// ---- Fades -----------------------------------------------------------------------

// Dropouts of 60 to 200 ms, the signal 30 dB down under noise 20 dB down:
// the block is read to its full length, and every byte outside them is
// right.
TEST_F(SigscanSides, ABlockIsReadThroughLongDropoutsToItsLength) {
  synth::TapeBlock block = Laid(0x0800, 4000, 6);
  synth::Side side;
  side.snrDb = 20;
  side.dips.depthDb = 30;
  for (double at : {5.0, 9.3, 14.1, 20.0}) side.dips.at.push_back({at, 0.06 + 0.035 * (at - 5) / 3});
  fake::P.files["in.wav"] = synth::SideWav({block}, side);
  Run("sigscan in.wav d");
  std::string got = File("d01.bin");
  ASSERT_EQ(got.size(), block.bytes.size()) << fake::P.out;
  std::vector<bool> dipped = synth::BytesInDips({block}, side)[0];
  for (size_t i = 0; i < got.size(); ++i) {
    if (dipped[i]) continue;
    ASSERT_EQ(static_cast<uint8_t>(got[i]), block.bytes[i]) << "byte " << i;
  }
  EXPECT_EQ(Words(fake::P.out), std::vector<std::string>{"BAD"});
}

// The signal gone for a third of a second, and the tape a few cells
// further on when it comes back (it ran fast, or slowed, through the
// mute): the cell timing, running on alone, comes back that many cells
// off, so the trailer is not where the addresses put it.  The block is
// still laid out: it is BAD, not raw, and only the bytes in the mute are
// lost, not every one after it.  (A trailer with zeros before its marker
// leaves a slip of a byte more or less open where the data may end in a
// zero too: the smaller slip is taken.  This block's trailer has none.)
TEST_F(SigscanSides, ABlockThatSlippedInAMuteLosesOnlyTheMute) {
  synth::TapeBlock block;
  block.bytes = synth::LaidOutBlock(0x1000, synth::RandomBytes(2000, 9), 0);
  synth::Side side;
  side.snrDb = 20;
  side.dips.depthDb = synth::kOff;
  synth::TapeLayout layout = synth::LayoutOf({block}, side);
  double mute = layout.blocks[0].data + 700 * layout.blocks[0].byteSeconds;
  side.dips.at.push_back({mute, 0.33});
  std::vector<bool> dipped = synth::BytesInDips({block}, side)[0];
  std::vector<int16_t> samples = synth::SideSamples({block}, side);
  double cell = layout.blocks[0].byteSeconds / 8 * side.sampleRate;
  size_t middle = static_cast<size_t>((mute + 0.16) * side.sampleRate);
  for (int cells : {-3, 5}) {
    // Cells cut out of the mute, or put in (silence: the mute holds only noise).
    std::vector<int16_t> slipped(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(middle));
    if (cells < 0) slipped.insert(slipped.end(), static_cast<size_t>(-cells * cell), 0);
    size_t from = middle + (cells > 0 ? static_cast<size_t>(cells * cell) : 0);
    slipped.insert(slipped.end(), samples.begin() + static_cast<std::ptrdiff_t>(from), samples.end());
    fake::Reset();
    fake::P.files["in.wav"] = wavtest::Encode(slipped, wavtest::Layout{});
    EXPECT_EQ(1, Run("sigscan in.wav m")) << fake::P.out;
    EXPECT_EQ(Words(fake::P.out), std::vector<std::string>{"BAD"}) << cells << "\n" << fake::P.out;
    std::string got = File("m01.bin");
    ASSERT_EQ(got.size(), block.bytes.size()) << cells;
    size_t wrong = 0;
    for (size_t i = 0; i < got.size(); ++i) wrong += !dipped[i] && static_cast<uint8_t>(got[i]) != block.bytes[i] ? 1 : 0;
    EXPECT_LE(wrong, 4u) << cells << ": bytes wrong outside the mute";
  }
}

// A level control that pumps down to a quarter, and a quiet recording:
// blocks come back as from a steady loud one.
TEST_F(SigscanSides, PumpingAndQuietRecordingsReadLikeLoudOnes) {
  std::vector<synth::TapeBlock> blocks = {Laid(0x1000, 3000, 7), Laid(0x2000, 300, 8)};
  synth::Side pumping;
  pumping.snrDb = 20;
  pumping.pumping.perSecond = 2;
  synth::Side quiet;
  quiet.amplitude = 5;
  quiet.snrDb = 25;
  for (const synth::Side& side : {pumping, quiet}) {
    fake::Reset();
    fake::P.files["in.wav"] = synth::SideWav(blocks, side);
    EXPECT_EQ(0, Run("sigscan in.wav p")) << fake::P.out;
    EXPECT_EQ(File("p01.bin"), Text(blocks[0].bytes));
    EXPECT_EQ(File("p02.bin"), Text(blocks[1].bytes));
  }
}

// A raw block ends where its signal does, in a quiet recording too, and
// the block behind it is found; a block whose addresses promise more than
// the tape holds is cut where the next leader begins.
TEST_F(SigscanSides, BlocksEndWithTheirSignalHoweverQuiet) {
  Bytes raw = {0x20, 0x00, 0x10, 0x00};
  Bytes rest = synth::RandomBytes(200, 9);
  raw.insert(raw.end(), rest.begin(), rest.end());
  synth::TapeBlock first;
  first.bytes = raw;
  synth::TapeBlock promise = Laid(0x3000, 600, 10);
  promise.bytes.resize(300);
  std::vector<synth::TapeBlock> blocks = {first, promise, Laid(0x4000, 100, 11)};
  for (double amplitude : {12000.0, 40.0, 5.0}) {
    fake::Reset();
    synth::Side side;
    side.amplitude = amplitude;
    fake::P.files["in.wav"] = synth::SideWav(blocks, side);
    Run("sigscan in.wav r");
    EXPECT_EQ(Words(fake::P.out), (std::vector<std::string>{"raw", "cut", "ok"})) << amplitude << "\n" << fake::P.out;
    EXPECT_EQ(File("r01.bin"), Text(raw)) << amplitude;
    EXPECT_EQ(File("r02.bin"), Text(promise.bytes)) << amplitude;
    EXPECT_EQ(File("r03.bin"), Text(blocks[2].bytes)) << amplitude;
  }
}

// A block is data to the length its addresses give, whatever its bytes
// look like after a fade: runs of 00 or FF as long as a short leader,
// zero padding followed by the trailer and the checksum.  The fade lies
// inside a run, or right before one; each block comes back whole and
// alone.
TEST_F(SigscanSides, RunsLikeALeaderAfterAFadeAreData) {
  struct Case {
    const char* name;
    uint8_t fill;   // the runs' byte
    size_t every;   // a run of `run` bytes every so many
    size_t run;
    bool padding;   // the data ends in 60 bytes of zeros instead
    double dipMs, depthDb;
  };
  const Case cases[] = {
      {"8 zeros in 48, a 100 ms dip to -30 dB", 0x00, 48, 8, false, 100, 30},
      {"16 FF in 64, a 100 ms dip to -30 dB", 0xFF, 64, 16, false, 100, 30},
      {"60 zeros of padding, a 20 ms dip to -20 dB", 0x00, 0, 0, true, 20, 20},
  };
  for (const Case& c : cases) {
    Bytes data = synth::RandomBytes(900, 14);
    for (size_t i = 0; c.every != 0 && i + c.run <= data.size(); i += c.every)
      std::fill(data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + c.run), c.fill);
    if (c.padding) std::fill(data.end() - 60, data.end(), 0x00);
    synth::TapeBlock block;
    block.bytes = synth::LaidOutBlock(0x5000, data, 1);
    synth::Side side;
    side.snrDb = 30;
    side.dips.depthDb = c.depthDb;
    side.dips.edgeMs = 2;
    synth::TapeLayout layout = synth::LayoutOf({block}, side);
    const auto& place = layout.blocks[0];
    // Every run of the data dipped in turn: inside it, or right before it.
    for (size_t at = c.padding ? 4 + 900 - 40 : 4 + 5 * c.every - 2; at < 4 + 900; at += c.every == 0 ? 900 : 4 * c.every) {
      fake::Reset();
      side.dips.at = {{place.data + static_cast<double>(at) * place.byteSeconds, c.dipMs / 1000}};
      fake::P.files["in.wav"] = synth::SideWav({block}, side);
      Run("sigscan in.wav f");
      std::vector<std::string> words = Words(fake::P.out);
      ASSERT_EQ(words.size(), 1u) << c.name << ", dip at byte " << at << "\n" << fake::P.out;
      EXPECT_NE(words[0], "cut") << c.name << ", dip at byte " << at << "\n" << fake::P.out;
      EXPECT_EQ(File("f01.bin").size(), block.bytes.size()) << c.name << ", dip at byte " << at;
    }
  }
}

// Another recording made over the middle of a block: after a short
// silence its leader comes at a phase unrelated to the block's cells,
// half a cell off them or a few cells and a fifth off their byte grid.
// The block is cut there, and the new one read whole.
TEST_F(SigscanSides, ANewRecordingOverABlockBeginsABlockThere) {
  synth::TapeBlock old = Laid(0x1000, 2000, 15), fresh = Laid(0x7000, 300, 16);
  fresh.gapSeconds = 0.3;
  synth::Side side;
  side.snrDb = 30;
  std::vector<int16_t> first = synth::SideSamples({old}, side), second = synth::SideSamples({fresh}, side);
  synth::TapeLayout layout = synth::LayoutOf({old}, side);
  auto cut = static_cast<size_t>(layout.blocks[0].data * 44100) + 1000 * 8 * 32;
  auto leader = static_cast<size_t>(synth::LayoutOf({fresh}, side).blocks[0].leader * 44100);
  for (size_t off : {16u, 3 * 32u + 6}) {
    fake::Reset();
    std::vector<int16_t> frames(first.begin(), first.begin() + static_cast<long>(cut));
    // Silence so that the new leader begins `off` samples past a cell of the old block.
    frames.insert(frames.end(), (off + 32 * 64 - leader % 32) % 32 + off / 32 * 32, 0);
    frames.insert(frames.end(), second.begin(), second.end());
    fake::P.files["in.wav"] = wavtest::Encode(frames, wavtest::Layout{});
    Run("sigscan in.wav n");
    EXPECT_EQ(Words(fake::P.out), (std::vector<std::string>{"cut", "ok"})) << off << "\n" << fake::P.out;
    EXPECT_EQ(File("n02.bin"), Text(fresh.bytes)) << off;
  }
}

// ---- Print-through ----------------------------------------------------------------

// A copy of the signal 40 dB down, 1.6 s ahead and 1.3 s behind: only the
// blocks are reported, each once.
TEST_F(SigscanSides, PrintThroughIsNoBlock) {
  std::vector<synth::TapeBlock> blocks = {Laid(0x1000, 200, 12), Laid(0x2000, 300, 13)};
  for (auto& b : blocks) b.gapSeconds = 2.5;
  synth::Side side;
  side.preEchoSeconds = 1.6;
  side.postEchoSeconds = 1.3;
  side.echoDb = 40;
  fake::P.files["in.wav"] = synth::SideWav(blocks, side);
  EXPECT_EQ(0, Run("sigscan in.wav e")) << fake::P.out;
  EXPECT_EQ(Words(fake::P.out), (std::vector<std::string>{"ok", "ok"})) << fake::P.out;
  EXPECT_EQ(File("e01.bin"), Text(blocks[0].bytes));
  EXPECT_EQ(File("e02.bin"), Text(blocks[1].bytes));
}

}  // namespace
