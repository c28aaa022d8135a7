// binsig, whole runs on the fake platform: what it writes must come back
// byte for byte through sigscan (and through sigbin at the defaults), it
// must be the clean side the tape synthesizer records, and nothing the
// user has may be lost to a refused command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "binsig/binsig.h"
#include "sigbin/sigbin.h"
#include "sigscan/sigscan.h"
#include "tests/expected_texts.h"
#include "tests/fake_platform.h"
#include "tests/helpers.h"
#include "tests/sound_files.h"
#include "tests/synth/synth.h"
#include "tests/synth/tape.h"

namespace {

using Bytes = std::vector<uint8_t>;

using test::Text;
using test::Data;
using test::BlockName;

Bytes Sample(const char* name) {
  std::string bytes = test::Sample(name);
  return Bytes(bytes.begin(), bytes.end());
}

// The bundled blocks: the two of the bundled side, and the bytes of the
// bundled recording, the largest, which have no block layout.
const Bytes Side01 = Sample("side01.bin");
const Bytes Side02 = Sample("side02.bin");
const Bytes TapeBytes = Sample("tape.bin");
const Bytes Raw = {0x20, 0x00, 0x10, 0x00, 'r', 'a', 'w'};
const Bytes CutBlock(Side01.begin(), Side01.begin() + 50);
// Every address from 0000 to FFFF: the longest block a layout holds.
const Bytes Largest = synth::LaidOutBlock(0x0000, Data(65536, 5));
Bytes Broken() {
  Bytes b = Side01;
  b[20] ^= 0x10;
  return b;
}

uint32_t Little32(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// binsig writes rec.wav from the blocks, as b1.bin, b2.bin ...
int Record(const std::string& options, const std::vector<Bytes>& blocks) {
  fake::Reset();
  std::string command = "binsig " + options + " rec.wav";
  for (size_t i = 0; i < blocks.size(); ++i) {
    std::string name = "b" + std::to_string(i + 1) + ".bin";
    fake::P.files[name] = Text(blocks[i]);
    command += " " + name;
  }
  return fake::Run(BinsigMain, command);
}

// ---- Round trips -----------------------------------------------------------------

struct RoundTrip {
  const char* name;
  const char* options;
  std::vector<Bytes> blocks;
  int sigscanStatus;      // 1 where a block reads back BAD or cut, as written
  bool sigbin;            // the defaults and one block: sigbin gives it back too
  int binsigStatus = 0;   // 1 where a BAD block is written (-f)
};
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

const RoundTrip RoundTrips[] = {
    {"Defaults", "", {Side01}, 0, true},
    {"SlowestAt8000", "-r8000 -b300", {Side01, Side02}, 0, false},
    {"NextToSlowestAt8000", "-r8000 -b301", {Side01, Side02}, 0, false},
    {"FastestAt8000", "-b2000 -r8000", {Side01, Side02}, 0, false},
    {"SlowestAt192000", "-r192000 -b300", {Side01, Side02}, 0, false},
    {"FastestAt192000", "-r192000 -b48000", {Side01, Side02}, 0, false},
    {"UnevenCellAt22050", "-r22050 -b1200", {Side01, Side02}, 0, false},
    {"UnevenCellAt48000", "-r48000 -b1100", {Side01, Side02}, 0, false},
    {"Inverted", "-i", {Side01}, 0, true},
    {"InvertedUneven", "-i -r44100 -b1234", {Side02, Side01}, 0, false},
    // Behind a raw block some silence stays, where a reader sees its end.
    {"SeveralBlocksBackToBack", "-g0", {Side01, Raw, Side02, TapeBytes, CutBlock, Raw}, 1, false},
    {"SeveralBlocksApart", "-g0.25 -l64", {Raw, Side01, Raw, Side02}, 0, false},
    {"LargestBundledBlock", "", {TapeBytes}, 0, true},
    // A long block at an uneven cell keeps its speed to the sample.
    {"LargestLayoutUneven", "-r22050 -b1200", {Largest, Side02}, 0, false},
    {"BadBlockForced", "-f", {Broken()}, 1, true, 1},
    {"CutBlock", "", {CutBlock}, 1, true},
    {"ShortestLeader", "-l8", {Side01}, 0, false},
    {"ShortestLeaderSlowest", "-l8 -r192000 -b300", {Side01}, 0, false},
};

class BinsigRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(BinsigRoundTrip, ComesBackByteForByte) {
  const RoundTrip& c = GetParam();
  ASSERT_EQ(c.binsigStatus, Record(c.options, c.blocks)) << fake::P.err;
  const std::string wav = fake::P.files["rec.wav"];
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.size() - 8, Little32(wav, 4));
  EXPECT_EQ(wav.size() - 44, Little32(wav, 40));
  EXPECT_NE(fake::P.out.find(" of sound, " + std::to_string(wav.size()) + " bytes\r\n"), std::string::npos)
      << fake::P.out;

  if (c.sigbin) {
    fake::Reset();
    fake::P.files["rec.wav"] = wav;
    EXPECT_EQ(0, fake::Run(SigbinMain, "sigbin rec.wav back.bin"));
    EXPECT_EQ(fake::P.files["back.bin"], Text(c.blocks[0])) << "sigbin";
  }

  fake::Reset();
  fake::P.files["rec.wav"] = wav;
  EXPECT_EQ(c.sigscanStatus, fake::Run(SigscanMain, "sigscan rec.wav back")) << fake::P.out;
  for (size_t i = 0; i < c.blocks.size(); ++i) {
    std::string name = BlockName("back", i + 1);
    EXPECT_TRUE(fake::P.files[name] == Text(c.blocks[i])) << name << "\n" << fake::P.out;
  }
  EXPECT_EQ(0u, fake::P.files.count(BlockName("back", c.blocks.size() + 1))) << fake::P.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, BinsigRoundTrip, testing::ValuesIn(RoundTrips), test::ByName());

// ---- The sound ----------------------------------------------------------------------

// The tape synthesizer records a clean side by the same rule, a sample
// being the mean of the signal over its interval, in floating point:
// binsig's integers must give the same samples, but for a rounding at a
// tie.  Its blocks start where the last one ended, binsig's at a whole
// sample, so only sides whose blocks end at whole samples compare.
TEST(Binsig, WritesTheCleanSideTheTapeSynthesizerRecords) {
  struct Row {
    const char* options;
    uint32_t rate;
    double halfCell;
    bool inverted;
    int leaderBytes;
    double gapSeconds;
    std::vector<Bytes> blocks;
  } const rows[] = {
      {"", 44100, 16, false, 256, 2, {Side01, Raw, Side02}},
      {"-i -g0.5 -l16", 44100, 16, true, 16, 0.5, {Side02, Side01}},
      {"-r22050 -b1200", 22050, 22050 / 2400.0, false, 256, 2, {Side01}},
      {"-r48000 -b1100 -i -l300", 48000, 48000 / 2200.0, true, 300, 2, {TapeBytes}},
      {"-r8000 -b2000", 8000, 2, false, 256, 2, {Side02}},
      {"-r192000 -b301", 192000, 192000 / 602.0, false, 256, 2, {Raw}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.options);
    ASSERT_EQ(0, Record(row.options, row.blocks)) << fake::P.err;
    const std::string wav = fake::P.files["rec.wav"];

    synth::Side side;
    side.sampleRate = row.rate;
    side.amplitude = 16384;
    side.endGapSeconds = 0.5;
    std::vector<synth::TapeBlock> tape;
    for (const Bytes& b : row.blocks) {
      synth::TapeBlock t;
      t.bytes = b;
      t.gapSeconds = tape.empty() ? 0.5 : row.gapSeconds;
      t.leaderBytes = row.leaderBytes;
      t.inverted = row.inverted;
      t.halfPeriod = row.halfCell;
      t.tailBits = 0;
      tape.push_back(t);
    }
    std::vector<int16_t> expected = synth::SideSamples(tape, side);
    ASSERT_EQ(wav.size(), 44 + 2 * expected.size());
    size_t ties = 0;
    for (size_t n = 0; n < expected.size(); ++n) {
      int got = static_cast<int16_t>(static_cast<uint8_t>(wav[44 + 2 * n]) | static_cast<uint8_t>(wav[45 + 2 * n]) << 8);
      int difference = got - expected[n];
      if (difference != 0) ++ties;
      ASSERT_LE(std::abs(difference), 1) << "sample " << n;
    }
    EXPECT_LE(ties, 2u);
  }
}

TEST(Binsig, WritesThePlainWavHeader) {
  ASSERT_EQ(0, Record("-r22050", {Side01}));
  const std::string wav = fake::P.files["rec.wav"];
  const std::string header = synth::Header(static_cast<uint32_t>(wav.size() - 44), [] {
    synth::Options o;
    o.sampleRate = 22050;
    return o;
  }());
  EXPECT_EQ(header, wav.substr(0, 44));
  // Half a second of silence, then the leader's first half cell, positive.
  EXPECT_EQ(std::string(2 * 11025, '\0'), wav.substr(44, 2 * 11025));
  EXPECT_EQ(std::string("\x00\x40", 2), wav.substr(44 + 2 * 11025, 2));
  // 64 KiB at a time.
  for (size_t i = 0; i + 1 < fake::P.writeSizes.size(); ++i) EXPECT_EQ(65536u, fake::P.writeSizes[i]);
}

TEST(Binsig, ReportsEachBlockAndTheRecording) {
  fake::Reset();
  fake::P.files["a.bin"] = Text(Side01);
  fake::P.files["raw.bin"] = Text(Raw);
  fake::P.files["bad.bin"] = Text(Broken());
  EXPECT_EQ(1, fake::Run(BinsigMain, "binsig -f -g1.5 rec.wav a.bin raw.bin bad.bin")) << "written, with a BAD block";
  // The first byte after the sync: half a second, then 257 bytes of 256
  // samples (frame 87842); then the 72 bytes, 1.5 s, the leader and sync
  // again (238216), and the same behind the raw block (371950).  The
  // broken byte adds 0x10 * 257 to the sum.
  EXPECT_EQ(fake::P.out,
            "01  0:01.991   0800-083F      72  ok AF5A\r\n"
            "02  0:05.401   raw             7  raw\r\n"
            "03  0:08.434   0800-083F      72  BAD stored AF5A computed BF6A\r\n"
            "3 blocks (1 ok, 1 raw, 1 BAD) in 0:09.352 of sound, 824908 bytes\r\n");
  EXPECT_EQ(fake::P.err, "");
  EXPECT_EQ(fake::P.files["rec.wav"].size(), 824908u);
  EXPECT_EQ(fake::P.events, (std::vector<std::string>{"open a.bin", "close a.bin", "open raw.bin", "close raw.bin",
                                                      "open bad.bin", "close bad.bin", "create rec.wav",
                                                      "open a.bin", "close a.bin", "open raw.bin", "close raw.bin",
                                                      "open bad.bin", "close bad.bin", "close rec.wav"}));
}

TEST(Binsig, ShortReadsChangeNothing) {
  ASSERT_EQ(0, Record("-r22050 -b1200", {Side01, TapeBytes}));
  const std::string wav = fake::P.files["rec.wav"];
  for (DWORD limit : {1u, 5u, 11u}) {
    fake::Reset();
    fake::P.files["a.bin"] = Text(Side01);
    fake::P.files["b.bin"] = Text(TapeBytes);
    for (int call = 0; call < 1000; ++call) fake::P.readLimit[call] = limit;
    EXPECT_EQ(0, fake::Run(BinsigMain, "binsig -r22050 -b1200 rec.wav a.bin b.bin")) << limit;
    EXPECT_TRUE(fake::P.files["rec.wav"] == wav) << limit;
  }
}

TEST(Binsig, ReplacesARecordingWhenAskedTo) {
  fake::Reset();
  fake::P.files["a.bin"] = Text(Side01);
  fake::P.files["rec.wav"] = synth::Wav(Data(10, 1), synth::Options{});
  EXPECT_EQ(0, fake::Run(BinsigMain, "binsig -y rec.wav a.bin"));
  const std::string replaced = fake::P.files["rec.wav"];
  EXPECT_EQ(0, Record("", {Side01}));
  EXPECT_TRUE(replaced == fake::P.files["rec.wav"]);
}

TEST(Binsig, TakesNamesWithSpaces) {
  fake::Reset();
  fake::P.files["my block.bin"] = Text(Side02);
  EXPECT_EQ(0, fake::Run(BinsigMain, "binsig \"my rec.wav\" \"my block.bin\""));
  EXPECT_EQ(1u, fake::P.files.count("my rec.wav"));
}

// After "--" a name may begin with a dash; "-" alone is a name too, and
// one binsig refuses for what it is (see the refusals).
TEST(Binsig, TakesNamesThatBeginWithADashAfterADoubleDash) {
  fake::Reset();
  fake::P.files["-a.bin"] = Text(Side02);
  EXPECT_EQ(0, fake::Run(BinsigMain, "binsig -i -- -rec.wav -a.bin")) << fake::P.err;
  EXPECT_EQ(1u, fake::P.files.count("-rec.wav"));
}

TEST(Binsig, HelpAndVersionGoToStandardOutput) {
  for (const char* command : {"binsig -h", "binsig --help", "binsig -i --help rec.wav a.bin", "binsig rec.wav -h"}) {
    fake::Reset();
    EXPECT_EQ(0, fake::Run(BinsigMain, command)) << command;
    EXPECT_NE(fake::P.out.find("usage: binsig "), std::string::npos) << command;
    EXPECT_NE(fake::P.out.find("-y "), std::string::npos) << command;
    EXPECT_EQ(fake::P.err, "");
    EXPECT_TRUE(fake::P.events.empty());
  }
  fake::Reset();
  EXPECT_EQ(0, fake::Run(BinsigMain, "binsig --version"));
  EXPECT_EQ(fake::P.out, expected::binsig::Version);
}

// ---- Refusals ------------------------------------------------------------------------

struct Refusal {
  const char* name;
  std::map<std::string, std::string> files;
  const char* command;
  std::string error;
};
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

const std::string Block1 = Text(Side01);
const std::string Recording = synth::Wav(Data(20, 2), synth::Options{});
const std::string Usage = expected::binsig::Usage;
std::string Error(const std::string& complaint) { return expected::binsig::Error(complaint); }

std::string CommandLineError(const std::string& complaint) { return expected::binsig::CommandLineError(complaint); }
const std::string BitsTake = "takes whole bits a second, 300 up to rate / 4 (a cell of 4 samples)";

const Refusal Refusals[] = {
    {"BadBlock", {{"a.bin", Block1}, {"bad.bin", Text(Broken())}}, "binsig rec.wav a.bin bad.bin",
     Error("bad.bin: is BAD: nothing written (-f writes it anyway)")},
    {"SwappedNames", {{"a.bin", Block1}, {"rec.wav", Recording}}, "binsig a.bin rec.wav",
     Error("a.bin: exists and is no WAV recording: not replaced")},
    {"SwappedNamesReplacing", {{"a.bin", Block1}, {"rec.wav", Recording}}, "binsig -y a.bin rec.wav",
     Error("a.bin: exists and is no WAV recording: not replaced")},
    {"AnExistingRecording", {{"a.bin", Block1}, {"rec.wav", Recording}}, "binsig rec.wav a.bin",
     Error("rec.wav: exists (-y replaces it)")},
    {"AnEmptyOutputFile", {{"a.bin", Block1}, {"rec.wav", ""}}, "binsig -y rec.wav a.bin",
     Error("rec.wav: exists and is no WAV recording: not replaced")},
    {"OutputAsInput", {{"a.bin", Block1}}, "binsig a.bin a.bin", Error("a.bin: is both the recording and a block file")},
    {"OutputAsALaterInput", {{"a.bin", Block1}}, "binsig -y new.wav a.bin new.wav",
     Error("new.wav: is both the recording and a block file")},
    {"ARecordingAsBlock", {{"a.bin", Block1}, {"old.wav", Recording}}, "binsig rec.wav a.bin old.wav",
     Error("old.wav: is a WAV recording, not a block file")},
    {"StandardInputAsBlock", {{"a.bin", Block1}}, "binsig rec.wav a.bin -",
     Error("-: standard input cannot be a block file, which binsig reads twice")},
    {"StandardOutputAsRecording", {{"a.bin", Block1}}, "binsig - a.bin",
     Error("-: the recording goes into a file, not to standard output")},
    {"EmptyBlock", {{"a.bin", Block1}, {"e.bin", ""}}, "binsig rec.wav a.bin e.bin", Error("e.bin: is empty")},
    {"MissingBlock", {{"a.bin", Block1}}, "binsig rec.wav a.bin none.bin", Error("cannot open none.bin")},
    {"BytesAfterTheChecksum", {{"a.bin", Block1 + "more"}}, "binsig rec.wav a.bin",
     Error("a.bin: goes on after its checksum")},
    // Four gaps of an hour at 192,000 samples a second are 5.5 GB.
    {"PastFourGiB", {{"a.bin", Block1}}, "binsig -r192000 -b300 -g3600 rec.wav a.bin a.bin a.bin a.bin a.bin",
     Error("the recording would pass the 4 GiB a WAV holds")},
    // The command line: a line that says what is wrong, then the usage.
    {"NoArguments", {}, "binsig", Usage},
    {"NoBlockFile", {}, "binsig rec.wav", CommandLineError("no block file after the recording's name")},
    {"OptionAfterTheNames", {{"a.bin", Block1}}, "binsig rec.wav -i a.bin",
     CommandLineError("-i after the names: options come first")},
    {"UnknownOption", {{"a.bin", Block1}}, "binsig -x rec.wav a.bin", CommandLineError("unknown option -x")},
    {"UnknownLongOption", {{"a.bin", Block1}}, "binsig --nope rec.wav a.bin", CommandLineError("unknown option --nope")},
    {"ValueApart", {{"a.bin", Block1}}, "binsig -b 2400 rec.wav a.bin",
     CommandLineError("-b needs its value attached: -b2400")},
    {"ValueApartAtTheEnd", {{"a.bin", Block1}}, "binsig -i -g", CommandLineError("-g needs its value attached")},
    {"RateMissing", {{"a.bin", Block1}}, "binsig -r rec.wav a.bin", CommandLineError("-r needs its value attached")},
    {"RateTooLow", {{"a.bin", Block1}}, "binsig -r7999 rec.wav a.bin",
     CommandLineError("-r7999: -r takes 8000 to 192000 samples a second")},
    {"RateTooHigh", {{"a.bin", Block1}}, "binsig -r192001 rec.wav a.bin",
     CommandLineError("-r192001: -r takes 8000 to 192000 samples a second")},
    {"RateNotANumber", {{"a.bin", Block1}}, "binsig -r44k rec.wav a.bin",
     CommandLineError("-r44k: -r takes 8000 to 192000 samples a second")},
    {"RateHuge", {{"a.bin", Block1}}, "binsig -r4294967296 rec.wav a.bin",
     CommandLineError("-r4294967296: -r takes 8000 to 192000 samples a second")},
    {"BitRateTooLow", {{"a.bin", Block1}}, "binsig -b299 rec.wav a.bin", CommandLineError("-b299: -b " + BitsTake)},
    {"CellShorterThanFourSamples", {{"a.bin", Block1}}, "binsig -b2001 -r8000 rec.wav a.bin",
     CommandLineError("-r8000 and -b2001 conflict: a cell needs 4 samples, so -b takes at most 2000 at that rate")},
    {"CellShorterAtTheDefaultRate", {{"a.bin", Block1}}, "binsig -b11026 rec.wav a.bin",
     CommandLineError("-r44100 (the default) and -b11026 conflict: a cell needs 4 samples, so -b takes at most "
                      "11025 at that rate")},
    {"CellShorterAtTheFastestRate", {{"a.bin", Block1}}, "binsig -r192000 -b48001 rec.wav a.bin",
     CommandLineError("-b48001: -b " + BitsTake)},
    {"LeaderTooShort", {{"a.bin", Block1}}, "binsig -l7 rec.wav a.bin",
     CommandLineError("-l7: -l takes 8 to 65535 leader bytes")},
    {"LeaderTooLong", {{"a.bin", Block1}}, "binsig -l65536 rec.wav a.bin",
     CommandLineError("-l65536: -l takes 8 to 65535 leader bytes")},
    {"GapTooLong", {{"a.bin", Block1}}, "binsig -g3600.001 rec.wav a.bin",
     CommandLineError("-g3600.001: -g takes 0 to 3600 seconds, with up to three decimals")},
    {"GapWithFourDecimals", {{"a.bin", Block1}}, "binsig -g0.1234 rec.wav a.bin",
     CommandLineError("-g0.1234: -g takes 0 to 3600 seconds, with up to three decimals")},
    {"GapWithoutWholeSeconds", {{"a.bin", Block1}}, "binsig -g.5 rec.wav a.bin",
     CommandLineError("-g.5: -g takes 0 to 3600 seconds, with up to three decimals")},
    {"GapWithoutDecimals", {{"a.bin", Block1}}, "binsig -g1. rec.wav a.bin",
     CommandLineError("-g1.: -g takes 0 to 3600 seconds, with up to three decimals")},
    {"SwitchWithAValue", {{"a.bin", Block1}}, "binsig -i1 rec.wav a.bin", CommandLineError("-i1: -i takes no value")},
    {"QuoteInAName", {{"a.bin", Block1}}, "binsig rec.wav a\"b.bin",
     CommandLineError("an argument holds a double quote, which no file name can")},
    {"EmptyName", {{"a.bin", Block1}}, "binsig \"\" a.bin", CommandLineError("an empty name")},
};

class BinsigRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(BinsigRefusal, SaysWhyAndWritesNothing) {
  const Refusal& c = GetParam();
  fake::Reset();
  fake::P.files = c.files;
  EXPECT_EQ(2, fake::Run(BinsigMain, c.command));
  EXPECT_EQ(fake::P.err, c.error);
  EXPECT_TRUE(fake::P.files == c.files) << "every file as it was";
  for (const std::string& e : fake::P.events) EXPECT_FALSE(e.starts_with("create")) << e;
  for (const std::string& e : fake::P.events) EXPECT_FALSE(e.starts_with("still open")) << e;
}

INSTANTIATE_TEST_SUITE_P(Cases, BinsigRefusal, testing::ValuesIn(Refusals), test::ByName());

// A sound file given as a block file would be written as a raw block:
// minutes of noise, from a recording the user meant to give.  Each kind
// is refused by name before anything is written, a long one at its first
// read; bytes that only begin like an MPEG frame are a block like any other.
TEST(Binsig, RefusesSoundFilesAsBlockFiles) {
  for (const soundfiles::SoundFile& f : soundfiles::Others) {
    SCOPED_TRACE(f.name);
    fake::Reset();
    fake::P.files["a.bin"] = Block1;
    fake::P.files["take.snd"] = f.bytes;
    EXPECT_EQ(2, fake::Run(BinsigMain, "binsig rec.wav a.bin take.snd"));
    EXPECT_EQ(fake::P.err, Error(std::string("take.snd: is ") + f.kind + ", not a block file"));
    EXPECT_EQ(0u, fake::P.files.count("rec.wav"));
  }
  fake::Reset();
  fake::P.files["take.flac"] = soundfiles::Flac() + soundfiles::Filler(1200000, 'f');
  EXPECT_EQ(2, fake::Run(BinsigMain, "binsig out.wav take.flac"));
  EXPECT_EQ(fake::P.err, Error("take.flac: is a FLAC file, not a block file"));
  EXPECT_EQ(fake::P.readSizes.size(), 1u);
  for (const std::string& lookalike : {soundfiles::OneFrameHeaderOnly(), soundfiles::FramesOffByOne()}) {
    fake::Reset();
    fake::P.files["b.bin"] = lookalike;
    EXPECT_EQ(0, fake::Run(BinsigMain, "binsig rec.wav b.bin")) << fake::P.err;
    EXPECT_NE(fake::P.out.find("  raw\r\n"), std::string::npos) << fake::P.out;
  }
}

TEST(Binsig, ABadBlockIsReportedBeforeTheRefusal) {
  fake::Reset();
  fake::P.files["bad.bin"] = Text(Broken());
  EXPECT_EQ(2, fake::Run(BinsigMain, "binsig rec.wav bad.bin"));
  EXPECT_EQ(fake::P.out, "01  0:01.991   0800-083F      72  BAD stored AF5A computed BF6A\r\n");
}

TEST(Binsig, FailuresOfTheFilesAreNamed) {
  struct Row {
    const char* name;
    void (*fault)();
    std::string error;
  } const rows[] = {
      {"create", [] { fake::P.unwritable.insert("rec.wav"); }, Error("cannot create rec.wav")},
      {"write", [] { fake::P.failWriteAt = 1; }, Error("cannot write rec.wav: it is incomplete now")},
      {"read", [] { fake::P.failReadAt = 0; }, Error("cannot read a.bin")},
      {"read again", [] { fake::P.failReadAt = 2; }, Error("cannot read a.bin")},
  };
  for (const Row& row : rows) {
    fake::Reset();
    fake::P.files["a.bin"] = Text(Side01);
    row.fault();
    EXPECT_EQ(2, fake::Run(BinsigMain, "binsig rec.wav a.bin")) << row.name;
    EXPECT_EQ(fake::P.err, row.error) << row.name;
    for (const std::string& e : fake::P.events) EXPECT_FALSE(e.starts_with("still open")) << row.name << e;
  }
}

// A fault at every read and every write of a run: one line naming the
// file, status 2, every file closed, and nothing created while the block
// files are checked.  After a failed write the recording holds what went
// out before it, whole samples, under a header that claims no more.
TEST(Binsig, AFaultAtEveryCallEndsWithItsLine) {
  ASSERT_EQ(0, Record("-r22050 -g0.1", {Side02, Raw}));
  const std::string wav = fake::P.files["rec.wav"];
  const std::vector<DWORD> writes = fake::P.writeSizes;
  const size_t reads = fake::P.readSizes.size();
  ASSERT_GT(writes.size(), 2u);
  auto blockFiles = [] {
    fake::Reset();
    fake::P.files["b1.bin"] = Text(Side02);
    fake::P.files["b2.bin"] = Text(Raw);
  };
  for (size_t at = 0; at < reads; ++at) {
    SCOPED_TRACE(testing::Message() << "read " << at);
    blockFiles();
    fake::P.failReadAt = static_cast<int>(at);
    EXPECT_EQ(2, fake::Run(BinsigMain, "binsig -r22050 -g0.1 rec.wav b1.bin b2.bin"));
    EXPECT_TRUE(fake::P.err == Error("cannot read b1.bin") || fake::P.err == Error("cannot read b2.bin"))
        << fake::P.err;
    // Each block file takes a read of its bytes and one that finds its end.
    bool checking = at < reads / 2;
    EXPECT_EQ(checking ? 0u : 1u, fake::P.files.count("rec.wav"));
    for (const std::string& e : fake::P.events) EXPECT_FALSE(e.starts_with("still open")) << e;
  }
  size_t before = 0;
  for (size_t at = 0; at < writes.size(); before += writes[at], ++at) {
    SCOPED_TRACE(testing::Message() << "write " << at);
    blockFiles();
    fake::P.failWriteAt = static_cast<int>(at);
    fake::P.failWriteKeeps = 101;
    if (writes[at] <= 101) continue;  // a write that short cannot come back shorter
    EXPECT_EQ(2, fake::Run(BinsigMain, "binsig -r22050 -g0.1 rec.wav b1.bin b2.bin"));
    EXPECT_EQ(fake::P.err, Error("cannot write rec.wav: it is incomplete now"));
    const std::string& left = fake::P.files["rec.wav"];
    size_t samples = (before + 101 - 44) / 2;
    ASSERT_EQ(left.size(), 44 + 2 * samples);
    EXPECT_EQ(Little32(left, 4), left.size() - 8);
    EXPECT_EQ(Little32(left, 40), left.size() - 44);
    EXPECT_TRUE(left.substr(0, 4) == wav.substr(0, 4) && left.substr(8, 32) == wav.substr(8, 32));
    EXPECT_TRUE(left.substr(44) == wav.substr(44, left.size() - 44));
    EXPECT_EQ(2, std::count(fake::P.events.begin(), fake::P.events.end(), "create rec.wav"));
    for (const std::string& e : fake::P.events) EXPECT_FALSE(e.starts_with("still open")) << e;
  }
}

}  // namespace
