// Whole runs of sigbin on the fake platform.
#include <gtest/gtest.h>

#include <random>

#include "sigbin/sigbin.h"
#include "tests/expected_texts.h"
#include "tests/fake_platform.h"
#include "tests/helpers.h"
#include "tests/reference_decoder.h"
#include "tests/synth/synth.h"

namespace {

using Bytes = std::string;

// The texts the tests below compare, kept once in tests/expected_texts.h.
const Bytes& kUsage = expected::sigbin::Usage;
const Bytes& kCommandLineError = expected::sigbin::CommandLineError;
const Bytes& kReadError = expected::sigbin::ReadError;
const Bytes& kWriteError = expected::sigbin::WriteError;
const Bytes& kBadFormat = expected::sigbin::BadFormat;
const Bytes& kNeed16Bits = expected::sigbin::Need16Bits;
using expected::sigbin::Detection;
using expected::sigbin::Report;
using expected::sigbin::Summary;

using test::Le32;
using test::Text;

// A WAV of the given interleaved samples with a canonical header.
Bytes WavOf(const std::vector<int16_t>& samples, int channels = 1, uint16_t bits = 16) {
  // Only the header's bits field follows the bits argument; the samples are stored as 16-bit
  // values in any case. The data size is 2 bytes for each sample, so 5000 samples give 10000, and
  // for stereo the caller supplies left and right in turn.
  synth::Options o;
  o.channels = channels;
  o.bitsPerSample = bits;
  Bytes data(2 * samples.size(), '\0');
  synth::StoreLittleEndian(samples.data(), samples.size(), data.data());
  return synth::Header(static_cast<uint32_t>(data.size()), o) + data;
}

// Fixture for runs of SigbinMain against the global state fake::P, which holds the files, the
// captured output and an event log in call order. SetUp clears it once for each test, so a test
// that runs the program in a loop has to call fake::Reset itself, or the files and events of the
// last round would leak into the next.
class Sigbin : public ::testing::Test {
 protected:
  void SetUp() override { fake::Reset(); }

  int Run(const std::string& arguments) { return fake::Run(SigbinMain, "sigbin " + arguments); }

  // Looking up a name creates an empty entry if there is none. Comparing File("out.bin") with ""
  // therefore does not prove that the program created the file; a test that cares has to ask
  // files.count first.
  Bytes& File(const std::string& name) { return fake::P.files[name]; }

  // Every run ends the same way: files closed, then one pause, then exit.
  void ExpectClosedThenPause(std::vector<std::string> closes) {
    // Events are picked by prefix and keep their order, so the comparison also fixes which file is
    // closed first. An event that starts with "still" is collected too and fails the comparison,
    // because no caller expects one.
    std::vector<std::string> tail;
    for (auto& e : fake::P.events)
      if (e.rfind("close", 0) == 0 || e.rfind("sleep", 0) == 0 || e.rfind("still", 0) == 0)
        tail.push_back(e);
    closes.push_back("sleep 2000");
    EXPECT_EQ(closes, tail);
    EXPECT_EQ(std::vector<DWORD>{2000}, fake::P.sleeps);
  }
};

// ---- Decoding --------------------------------------------------------------

TEST_F(Sigbin, DecodesACleanMonoRecording) {
  auto payload = synth::RandomBytes(300, 7);
  File("in.wav") = synth::Wav(payload, synth::Options{});
  EXPECT_EQ(0, Run("in.wav out.bin"));
  EXPECT_EQ(Text(payload), File("out.bin"));
  EXPECT_EQ(Report(16, 44100, true, 0, 24) + Summary(300), fake::P.out);
  EXPECT_EQ("", fake::P.err);
  // The output is created directly after the input is opened, before anything else is logged. This
  // is why a bad header still leaves an empty output behind.
  EXPECT_EQ((std::vector<std::string>{"open in.wav", "create out.bin"}),
            std::vector<std::string>(fake::P.events.begin(), fake::P.events.begin() + 2));
  ExpectClosedThenPause({"close in.wav", "close out.bin"});
}

TEST_F(Sigbin, PinsTheStoredBytesOfAReport) {
  // "Моно" and "Канал" as code page 866 bytes, independent of any table.
  File("in.wav") = WavOf({});
  // A WAV without samples is enough here, since the report is made from the header alone. Spelling
  // out the bytes catches a mistake that the texts in expected_texts.h and the program might
  // share.
  EXPECT_EQ(0, Run("in.wav out.bin"));
  EXPECT_NE(Bytes::npos, fake::P.out.find("\r\n\x8C\xAE\xAD\xAE\r\n"));
  EXPECT_NE(Bytes::npos, fake::P.out.find("\x8A\xA0\xAD\xA0\xAB       - 0"));
}

// signalChannel counts from 0 and says where the synthesizer puts the signal. reportedChannel is
// the number in the report: 0 for mono, 1 for left and 2 for right.
struct ChannelCase {
  const char* name;
  int channels;
  int signalChannel;
  bool inverted;
  const char* options;
  int reportedChannel;
};

class SigbinChannels : public Sigbin, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(SigbinChannels, DecodeTheSelectedChannelInEitherPolarity) {
  const ChannelCase& c = GetParam();
  synth::Options o;
  o.channels = c.channels;
  o.signalChannel = c.signalChannel;
  o.inverted = c.inverted;
  o.noise = 800;
  // Half a bit of 15.3 samples is no whole number, so the edges wander against the sample grid.
  // The default delay of 24 still falls between one half bit (15.3) and two (30.6) after the edge.
  o.halfPeriod = 15.3;
  auto payload = synth::RandomBytes(1000, 3);
  File("in.wav") = synth::Wav(payload, o);
  EXPECT_EQ(0, Run(std::string(c.options) + " in.wav out.bin"));
  EXPECT_EQ(Text(payload), File("out.bin"));
  EXPECT_EQ(Report(16, 44100, c.channels == 1, c.reportedChannel, 24) + Summary(1000), fake::P.out);
}

// Two rows pin option rules: -2 has no effect on a mono file, which is still reported as channel
// 0, and letters after the 2, as in -2x, are ignored.
INSTANTIATE_TEST_SUITE_P(
    , SigbinChannels,
    ::testing::Values(ChannelCase{"Mono", 1, 0, false, "", 0},
                      ChannelCase{"MonoReversed", 1, 0, true, "", 0},
                      ChannelCase{"MonoIgnoresRight", 1, 0, false, "-2", 0},
                      ChannelCase{"StereoLeft", 2, 0, false, "", 1},
                      ChannelCase{"StereoLeftReversed", 2, 0, true, "", 1},
                      ChannelCase{"StereoRight", 2, 1, false, "-2", 2},
                      ChannelCase{"StereoRightReversed", 2, 1, true, "-2x", 2}),
    test::ByName());

TEST_F(Sigbin, WrongChannelFindsNoSync) {
  synth::Options o;
  o.channels = 2;
  o.signalChannel = 1;
  File("in.wav") = synth::Wav(synth::RandomBytes(100, 1), o);
  // Finding no sync is not an error: the status is 0, the output exists but is empty, and the
  // summary counts 0 bytes.
  EXPECT_EQ(0, Run("in.wav out.bin"));
  EXPECT_EQ("", File("out.bin"));
  EXPECT_EQ(Report(16, 44100, false, 1, 24) + Summary(0), fake::P.out);
}

TEST_F(Sigbin, SurvivesTapeLikeDistortion) {
  synth::Options o;
  o.noise = 1500;
  o.dcOffset = 1500;
  o.drift = 0.05;
  o.smoothing = 5;
  o.halfPeriod = 11.7;
  auto payload = synth::RandomBytes(2000, 11);
  File("in.wav") = synth::Wav(payload, o);
  // The -d matters here. Two half bits are 2 * 11.7 = 23.4 samples, so the default delay of 24
  // would reach past the part of the cell that carries the bit; the delay has to be measured from
  // the signal.
  EXPECT_EQ(0, Run("-d in.wav out.bin"));
  EXPECT_EQ(Text(payload), File("out.bin"));
}

TEST_F(Sigbin, WritesWholeBlocksOnlyWhenTheNextByteArrives) {
  for (size_t size : {4096u, 4097u, 8192u}) {
    fake::Reset();
    auto payload = synth::RandomBytes(size, 5);
    File("in.wav") = synth::Wav(payload, synth::Options{});
    EXPECT_EQ(0, Run("in.wav out.bin"));
    EXPECT_EQ(Text(payload), File("out.bin"));
    std::vector<DWORD> expected =
        size == 4096 ? std::vector<DWORD>{4096} : size == 4097 ? std::vector<DWORD>{4096, 1} : std::vector<DWORD>{4096, 4096};
    // A payload that exactly fills the 4096-byte buffer gives one write and no empty one after it,
    // while 4097 bytes give a second write of 1.
    EXPECT_EQ(expected, fake::P.writeSizes) << size;
    EXPECT_EQ(Summary(static_cast<uint32_t>(size)), fake::P.out.substr(fake::P.out.size() - Summary(static_cast<uint32_t>(size)).size()));
  }
}

TEST_F(Sigbin, ReadsTheDataInBlocks) {
  // 10,000 data bytes: 4,096, 4,096, 1,808, after the header's field reads.
  File("in.wav") = WavOf(std::vector<int16_t>(5000, 100));
  EXPECT_EQ(0, Run("in.wav out.bin"));
  // Taking the last three reads also shows that nothing is read once the data size is used up:
  // 10000 - 2 * 4096 = 1808, and any further read would shift this slice.
  std::vector<DWORD> data(fake::P.readSizes.end() - 3, fake::P.readSizes.end());
  EXPECT_EQ((std::vector<DWORD>{4096, 4096, 1808}), data);
}

TEST_F(Sigbin, RecordingWithoutSyncGivesAnEmptyFile) {
  synth::Options o;
  o.sync = 0x00;
  // Sync needs two adjacent one bits, as in 0x19 (00011001) and 0xE6 (11100110). Neither the 0x00
  // in place of the sync byte nor the repeated 0x55 after it has such a pair.
  File("in.wav") = synth::Wav(std::vector<uint8_t>(64, 0x55), o);
  EXPECT_EQ(0, Run("in.wav out.bin"));
  EXPECT_EQ("", File("out.bin"));
  // Not even a write of zero bytes is made when nothing was decoded.
  EXPECT_TRUE(fake::P.writeSizes.empty());
  EXPECT_EQ(Report(16, 44100, true, 0, 24) + Summary(0), fake::P.out);
}

// Hand-made bit cells for a delay of 1: reference, edge, one skipped
// sample, the bit's sample.
std::vector<int16_t> Cells(std::initializer_list<int> bits) {
  // Each cell starts again at +100, whatever the bit before it was, so {1, 0} becomes 100, -100,
  // 100, -100, 100, -100, 100, 100. The layout fits a delay of exactly 1, so the tests that use it
  // pass -d1.
  std::vector<int16_t> s;
  for (int bit : bits) s.insert(s.end(), {100, -100, 100, static_cast<int16_t>(bit ? -100 : 100)});
  return s;
}

TEST_F(Sigbin, SyncCountsOnlyAfterEightBits) {
  // The first five bits would read as 0x19 in a cleared register, and the
  // eight after them would then make a byte.
  File("in.wav") = WavOf(Cells({1, 1, 0, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0}));
  EXPECT_EQ(0, Run("-d1 in.wav out.bin"));
  // The thirteen bits hold six full windows of eight, 0xCD, 0x9A, 0x35, 0x6A, 0xD5 and 0xAA, and
  // none of them is a sync byte. If the register matched after five bits, the other eight would be
  // decoded and the summary would say 1.
  EXPECT_EQ(Report(16, 44100, true, 0, 1) + Summary(0), fake::P.out);
}

TEST_F(Sigbin, DropsAFinalOddByte) {
  // The sync byte and seven bits; the eighth bit's sample would be the
  // final odd byte, paired with whatever stands behind it in the window.
  std::vector<int16_t> s = Cells({1, 1, 1, 0, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1});
  // Sixteen cells are 64 samples. Dropping one leaves 63 and removes just the sample that would
  // have given the sixteenth bit.
  s.resize(s.size() - 1);
  Bytes wav = WavOf(s) + '\x80';
  // Offset 40 is the data size field of the 44-byte header. WavOf wrote 126 there; without the
  // change to 127 the added byte would lie outside the data and the test would not exercise an odd
  // size.
  wav.replace(40, 4, Le32(static_cast<uint32_t>(2 * s.size() + 1)));
  File("in.wav") = wav;
  EXPECT_EQ(0, Run("-d1 in.wav out.bin"));
  EXPECT_EQ(Report(16, 44100, true, 0, 1) + Summary(0), fake::P.out);
  EXPECT_EQ("", File("out.bin"));
}

TEST_F(Sigbin, DropsBitsOfAnUnfinishedByte) {
  auto payload = synth::RandomBytes(10, 9);
  synth::Options o;
  // Without tail bits the samples end with the payload, so the cut below hits the last byte
  // itself. A bit is 32 samples here, hence 64 samples are two bits, and the tenth byte is left
  // with six.
  o.tailBits = 0;
  auto samples = synth::Samples(payload, o);
  samples.resize(samples.size() - 4 * 16);  // the last two bits are gone
  File("in.wav") = WavOf(samples);
  EXPECT_EQ(0, Run("in.wav out.bin"));
  EXPECT_EQ(Text(payload).substr(0, 9), File("out.bin"));
}

// ---- Delay --------------------------------------------------------------------

TEST_F(Sigbin, DetectsTheDelayFromTheFirstCompleteRun) {
  for (int run : {1, 7, 16, 342}) {
    fake::Reset();
    // These three samples are a run whose start is unknown, since a recording can begin in the
    // middle of one. It must not be measured; the run of -500 after it is the first with an edge
    // at both ends, and the last three samples supply its closing edge.
    std::vector<int16_t> s(3, 500);
    s.insert(s.end(), run, -500);
    s.insert(s.end(), 3, 500);
    File("in.wav") = WavOf(s);
    // One and a half runs, with the half rounded down: 1 gives 1, 7 gives 10, 16 gives 24, and 342
    // gives 342 + 171 = 513, which is one more than the largest delay served.
    int delay = run + run / 2;
    int status = Run("-d in.wav out.bin");
    // The parameter report is printed before the measurement, so it still shows the default of 24
    // and the measured delay follows it. A delay that is too large is therefore printed before the
    // run fails.
    Bytes expected = Report(16, 44100, true, 0, 24) + Detection(delay);
    if (delay <= 512) {
      EXPECT_EQ(0, status) << run;
      EXPECT_EQ(expected + Summary(0), fake::P.out) << run;
    } else {
      // No window carry can serve it: a signal this slow is not ours.
      EXPECT_EQ(1, status);
      EXPECT_EQ(expected, fake::P.out);
      EXPECT_EQ(kBadFormat, fake::P.err);
    }
  }
}

TEST_F(Sigbin, DataEndingDuringDetectionPrintsNoDetection) {
  // The second run has no closing edge, so its length stays unknown. The run then ends normally,
  // without a detection line and with status 0.
  File("in.wav") = WavOf({500, 500, -500, -500});
  EXPECT_EQ(0, Run("-d in.wav out.bin"));
  EXPECT_EQ(Report(16, 44100, true, 0, 24) + Summary(0), fake::P.out);
}

// A reported value of -2 marks a command line that is refused, so neither number is compared for
// it.
struct DelayOptionCase {
  const char* options;
  int reported;  // in the parameter report
  int detected;  // -1: no detection
};

TEST_F(Sigbin, DelayOptions) {
  // The number and the request to measure are kept apart. The last number wins (-d3 -d9 gives 9),
  // a bare -d leaves the number alone, and a number does not cancel an earlier -d, so "-d -d7"
  // reports 7 and still measures 24. A zero, or text that is no number, asks for the measurement
  // as well.
  const DelayOptionCase cases[] = {
      {"-d7", 7, -1}, {"-d -d7", 7, 24}, {"-d7 -d", 7, 24}, {"-d0", 0, 24}, {"-dx", 0, 24},
      {"-d 5", -2, -1}, {"-d+12", 12, -1}, {"-d512", 512, -1}, {"-d3 -d9", 9, -1},
  };
  for (const auto& c : cases) {
    fake::Reset();
    auto payload = synth::RandomBytes(20, 1);
    File("in.wav") = synth::Wav(payload, synth::Options{});
    int status = Run(std::string(c.options) + " in.wav out.bin");
    if (c.reported == -2) {
      // "-d 5": the 5 is the input name, so in.wav is the output and
      // out.bin is one argument too many.
      EXPECT_EQ(1, status);
      EXPECT_EQ(kCommandLineError, fake::P.err);
      continue;
    }
    Bytes expected = Report(16, 44100, true, 0, c.reported);
    if (c.detected >= 0) expected += Detection(c.detected);
    EXPECT_EQ(0, status) << c.options;
    // Only the start of the output is compared, because delays such as 7 or 512 do not fit this
    // signal and the byte count in the summary then depends on what they happen to decode.
    EXPECT_TRUE(fake::P.out.rfind(expected, 0) == 0) << c.options;
  }
}

TEST_F(Sigbin, DecodesTheSlowestSignalTheWindowServes) {
  // Half a bit of 341.33 samples needs the largest delay, 512, and so the
  // largest carry from one block to the next.
  synth::Options o;
  // One and a half times 341.33 is exactly 512. A byte takes 16 half bits, about 5461 samples or
  // 10923 bytes, so each one stretches over more than two reads of 4096.
  o.halfPeriod = 1024.0 / 3;
  o.leaderBytes = 4;
  auto payload = synth::RandomBytes(40, 8);
  File("in.wav") = synth::Wav(payload, o);
  EXPECT_EQ(0, Run("-d512 in.wav out.bin"));
  EXPECT_EQ(Text(payload), File("out.bin"));
}

// ---- Command line and header failures ---------------------------------------

struct FailureCase {
  const char* name;
  const char* arguments;
  // An empty string is a file that exists and holds nothing, which is not the same as "-":
  // EmptyInput gets as far as creating the output, MissingInput does not.
  Bytes input;        // the content of in.wav; "-" for no such file
  Bytes out;          // expected standard output
  Bytes err;          // expected standard error
  bool outputExists;  // out.bin created (and left empty)
};

// Builds the 20 bytes up to and including the size of the format chunk; the caller appends
// whatever should follow. The RIFF size stays 0, which is not what makes these cases fail.
Bytes HeaderWithFormatSize(uint32_t size) { return "RIFF" + Le32(0) + "WAVE" + "fmt " + Le32(size); }

Bytes ValidWav() { return WavOf({1, 2, 3}); }

Bytes WithListChunk() {
  Bytes wav = ValidWav();
  // Offset 36 is where the data chunk starts after the 12-byte RIFF header and the 24-byte format
  // chunk. The inserted chunk is well formed but still refused, since the data chunk has to follow
  // the format directly.
  return wav.substr(0, 36) + "LIST" + Le32(4) + "abcd" + wav.substr(36);
}

std::vector<FailureCase> FailureCases() {
  // The rows follow the order of the program's checks. Command line errors come before any file is
  // opened, a missing input before the output is created, and header errors leave an empty output.
  // The report appears only once the format chunk was read. A file of no bytes is a read error,
  // while one to three bytes are a bad format. In the edits, offset 8 is the WAVE tag, 12 the
  // format tag and 40 the data size.
  Bytes eightBit = WavOf({}, 1, 8);
  return {
      {"NoArguments", "", "-", "", kUsage, false},
      {"OptionsOnly", "-2 -d", "-", "", kUsage, false},
      {"OptionEndsTheLine", "-d7", "-", "", kUsage, false},
      {"InputWithoutOutput", "in.wav", ValidWav(), "", kCommandLineError, false},
      {"InputWithoutOutputBlankAfter", "in.wav  ", ValidWav(), "", kCommandLineError, false},
      {"ArgumentAfterOutput", "in.wav out.bin more", ValidWav(), "", kCommandLineError, false},
      {"NegativeDelay", "-d-1 in.wav out.bin", ValidWav(), "", kCommandLineError, false},
      {"DelayAboveWindow", "-d513 in.wav out.bin", ValidWav(), "", kCommandLineError, false},
      {"MissingInput", "in.wav out.bin", "-", "", kReadError, false},
      {"EmptyInput", "in.wav out.bin", "", "", kReadError, true},
      {"OneByte", "in.wav out.bin", "R", "", kBadFormat, true},
      {"ThreeBytes", "in.wav out.bin", "RIF", "", kBadFormat, true},
      {"NotRiff", "in.wav out.bin", "RIFX" + ValidWav().substr(4), "", kBadFormat, true},
      {"NotWave", "in.wav out.bin", ValidWav().replace(8, 4, "AVI "), "", kBadFormat, true},
      {"NoFormatChunk", "in.wav out.bin", ValidWav().replace(12, 4, "data"), "", kBadFormat, true},
      {"FormatSizeZero", "in.wav out.bin", HeaderWithFormatSize(0) + "data", "", kReadError, true},
      {"FormatLargerThanWindow", "in.wav out.bin", HeaderWithFormatSize(5121) + Bytes(6000, 'x'), "",
       kBadFormat, true},
      {"HeaderCutInFormat", "in.wav out.bin", HeaderWithFormatSize(16), "", kReadError, true},
      {"ListChunkBeforeData", "in.wav out.bin", WithListChunk(), Report(16, 44100, true, 0, 24),
       kBadFormat, true},
      {"EightBitSamples", "in.wav out.bin", eightBit, Report(8, 44100, true, 0, 24),
       kNeed16Bits, true},
      {"NoDataSize", "in.wav out.bin", ValidWav().substr(0, 40), Report(16, 44100, true, 0, 24),
       kReadError, true},
  };
}

class SigbinFailures : public Sigbin, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SigbinFailures, EndWithTheirTextAndStatusOne) {
  const FailureCase& c = GetParam();
  // For "-" the name must not be touched at all, as File would create an empty in.wav.
  if (c.input != "-") File("in.wav") = c.input;
  EXPECT_EQ(1, Run(c.arguments));
  EXPECT_EQ(c.out, fake::P.out);
  EXPECT_EQ(c.err, fake::P.err);
  // This has to come before the File("out.bin") below, which would add the entry and make the
  // count 1 in every case.
  EXPECT_EQ(c.outputExists, fake::P.files.count("out.bin") == 1);
  if (c.outputExists) {
    EXPECT_EQ("", File("out.bin"));
  }
  // A run refused at the command line logs just its pause, so the closes to expect are derived
  // from whether the input was really opened.
  bool inputOpened = fake::P.events.size() > 0 && fake::P.events[0] == "open in.wav";
  std::vector<std::string> closes;
  if (inputOpened) closes.push_back("close in.wav");
  if (c.outputExists) closes.push_back("close out.bin");
  ExpectClosedThenPause(closes);
}

INSTANTIATE_TEST_SUITE_P(, SigbinFailures, ::testing::ValuesIn(FailureCases()), test::ByName());

TEST_F(Sigbin, OutputThatCannotBeCreatedClosesTheInput) {
  File("in.wav") = ValidWav();
  fake::P.unwritable.insert("out.bin");
  EXPECT_EQ(1, Run("in.wav out.bin"));
  EXPECT_EQ(kWriteError, fake::P.err);
  // No output handle exists at this point, so the input is the one file to close.
  ExpectClosedThenPause({"close in.wav"});
}

TEST_F(Sigbin, MinusD5IsAFileName) {
  File("-D5") = WavOf({});
  // Options are recognized in lower case only, so -D5 is taken as the input name.
  EXPECT_EQ(0, Run("-D5 out.bin"));
  EXPECT_EQ("open -D5", fake::P.events[0]);
}

TEST_F(Sigbin, QuotedNamesWithSpaces) {
  auto payload = synth::RandomBytes(10, 1);
  File("my tape.wav") = synth::Wav(payload, synth::Options{});
  // Calls fake::Run directly because the program's own path is quoted and holds a blank, which the
  // fixture's Run cannot express. The command line parser has to step over it as one argument.
  EXPECT_EQ(0, fake::Run(SigbinMain, "\"C:\\my tools\\sigbin.exe\" -2 \"my tape.wav\" \"out put.bin\""));
  EXPECT_EQ(Text(payload), File("out put.bin"));
}

TEST_F(Sigbin, DataSizeZeroDecodesNothing) {
  // The 100 bytes stand behind a data size of 0. They must be neither measured nor decoded, even
  // though the file holds them.
  File("in.wav") = WavOf({}) + Bytes(100, '\x80');
  EXPECT_EQ(0, Run("-d in.wav out.bin"));
  EXPECT_EQ(Report(16, 44100, true, 0, 24) + Summary(0), fake::P.out);
  EXPECT_EQ("", File("out.bin"));
}

TEST_F(Sigbin, ReportsAMissingStandardErrorOnlyThroughTheStatus) {
  fake::P.noStdHandles = true;
  // An empty command line ends in the usage text, which goes to standard error; without that
  // handle the text is dropped and the status still tells the failure.
  EXPECT_EQ(1, Run(""));
  EXPECT_EQ("", fake::P.err);
}

// ---- Failures while decoding ------------------------------------------------

TEST_F(Sigbin, CutOffRecordingKeepsEveryDecodedByte) {
  auto payload = synth::RandomBytes(6000, 12);
  Bytes wav = synth::Wav(payload, synth::Options{});
  // The header claims far more data than the file holds, as after a
  // recorder that never finished its header.
  wav.replace(40, 4, Le32(0x7FFFFFF0));
  File("in.wav") = wav;
  EXPECT_EQ(1, Run("in.wav out.bin"));
  // The first 4096 bytes were written when the buffer filled; the other 1904 were still in it when
  // the read failed and have to be written before the program ends.
  EXPECT_EQ(Text(payload), File("out.bin"));
  EXPECT_EQ(kReadError, fake::P.err);
  EXPECT_EQ(Report(16, 44100, true, 0, 24), fake::P.out);  // no summary
  ExpectClosedThenPause({"close in.wav", "close out.bin"});
}

// ---- Against a reference decoder ------------------------------------------------

TEST_F(Sigbin, AgreesWithTheReferenceOnRandomSignals) {
  // A fixed seed makes each run use the same 300 rounds. Adding or removing a draw changes all the
  // rounds after it.
  std::mt19937 rng(2024);
  for (int round = 0; round < 300; ++round) {
    fake::Reset();
    int channels = 1 + static_cast<int>(rng() % 2);
    bool right = channels == 2 && rng() % 2;
    // A quarter of the rounds draw from the whole range of 0 to 512, the others from 0 to 39,
    // where short runs still give many bits.
    int delay = static_cast<int>(rng() % 4 == 0 ? rng() % 513 : rng() % 40);
    bool detect = delay == 0 || rng() % 4 == 0;  // -d0 asks for detection
    int maxRun = 1 + static_cast<int>(rng() % 60);
    size_t frames = rng() % 30000;
    auto data = synth::RandomSigns(frames * channels, static_cast<uint32_t>(rng()), 1, maxRun);
    Bytes wav = WavOf(data, channels);
    // Now and then an odd size or a partial frame at the end of the data.
    size_t extra = rng() % 4;
    if (extra != 0) {
      wav += Bytes(extra, '\x80');
      // The header has to count the extra bytes, or they would lie behind the data and never be
      // looked at.
      wav.replace(40, 4, Le32(static_cast<uint32_t>(2 * data.size() + extra)));
    }
    File("in.wav") = wav;

    std::vector<bool> negative;
    // The reference gets only the signs of the selected channel: a sample below zero is negative,
    // and its size plays no part.
    for (size_t f = 0; f < frames; ++f) negative.push_back(data[f * channels + (right ? 1 : 0)] < 0);
    // Two or three extra bytes complete one more mono sample. A single byte completes none, and a
    // stereo frame needs four, so there the extra bytes are dropped.
    if (channels == 1 && extra >= 2) negative.push_back(true);  // the sample 0x8080
    ReferenceResult want = ReferenceDecode(negative, delay, detect);

    // The bare -d comes after the number, so the delay is still passed while the measurement is
    // asked for.
    std::string options = "-d" + std::to_string(delay) + (detect ? " -d" : "") + (right ? " -2" : "");
    int status = Run(options + " in.wav out.bin");
    SCOPED_TRACE("round " + std::to_string(round) + ": " + options + " frames " + std::to_string(frames));
    if (want.detected > 512) {
      EXPECT_EQ(1, status);
      continue;
    }
    ASSERT_EQ(0, status);
    ASSERT_EQ(want.bytes, File("out.bin"));
    // Without a detection the reference returns a negative number, and the text made from it must
    // then be absent from the output.
    EXPECT_EQ(want.detected >= 0, fake::P.out.find(Detection(want.detected)) != Bytes::npos);
    EXPECT_NE(Bytes::npos, fake::P.out.find(Summary(static_cast<uint32_t>(want.bytes.size()))));
  }
}

// ---- Number helpers ---------------------------------------------------------------

TEST(SigbinNumbers, ParseDecimal) {
  // Blanks and tabs before the number are skipped, one sign may stand directly before the digits,
  // and reading stops at the first other character; without digits the result is 0. Large values
  // wrap modulo 2^32: 4294967297 gives 1, and 2147483648 becomes INT32_MIN.
  const std::pair<const char*, int32_t> cases[] = {
      {"", 0},        {"x", 0},         {"24", 24},          {"  \t7z", 7},        {"+12", 12},
      {"-5", -5},     {"- 5", 0},       {"007", 7},          {"4294967296", 0},    {"4294967297", 1},
      {"-0", 0},      {"2147483648", INT32_MIN},             {"512 ", 512},
  };
  for (auto& [text, value] : cases) EXPECT_EQ(value, ParseDecimal(text)) << text;
}

TEST(SigbinNumbers, AppendDecimal) {
  for (DWORD v : {0u, 7u, 10u, 4096u, 4294967295u}) {
    char buf[16];
    char* end = AppendDecimal(buf, v);
    // The text ends at the returned pointer, so the test does not rely on a terminating zero. The
    // largest value has ten digits and fits the buffer.
    EXPECT_EQ(std::to_string(v), std::string(buf, end));
  }
}

}  // namespace

#include <algorithm>
#include <map>

namespace {

// ---- A default delay patched behind the marker ----------------------------------

class SigbinPatchedDelay : public Sigbin {
 protected:
  // The patched delay outlives a run. Without putting 24 back, later tests in the same process
  // that expect the default would fail.
  void TearDown() override { PatchDefaultDelay(24); }
};

struct PatchedDelayCase {
  DWORD stored;
  const char* options;
  int reported;  // in the parameter report; -1: refused before any file
  bool detects;
};

TEST_F(SigbinPatchedDelay, ServesOnlyWhatTheWindowHolds) {
  // Half a bit of 20/3 samples: delays 7 to 12 decode it, and so does the
  // measurement, 10.
  synth::Options o;
  o.halfPeriod = 20.0 / 3;
  auto payload = synth::RandomBytes(200, 4);
  // A stored delay is judged only if the run would use it. 513 is refused when no -d is given, as
  // with -2 alone, but accepted when a measurement or an explicit number such as -d10 takes its
  // place. Values with the top bit set are refused too, not taken as small negative numbers. The
  // measured run is 7 samples, and 7 + 3 gives the 10 expected below.
  const PatchedDelayCase cases[] = {
      {10, "", 10, false},          {512, "-d", 512, true},      {513, "", -1, false},
      {0x80000000u, "", -1, false}, {0xFFFFFFFFu, "", -1, false}, {513, "-d", 513, true},
      {513, "-d0", 0, true},        {513, "-d10", 10, false},     {513, "-d -d9", 9, true},
      {513, "-2", -1, false},
  };
  for (const auto& c : cases) {
    fake::Reset();
    PatchDefaultDelay(c.stored);
    File("in.wav") = synth::Wav(payload, o);
    int status = Run(std::string(c.options) + " in.wav out.bin");
    SCOPED_TRACE(std::to_string(c.stored) + " " + c.options);
    if (c.reported < 0) {
      EXPECT_EQ(1, status);
      EXPECT_EQ(kCommandLineError, fake::P.err);
      EXPECT_EQ("", fake::P.out);
      ExpectClosedThenPause({});
      // The pause is the whole event log, so the refusal comes before the input is even opened.
      EXPECT_EQ(std::vector<std::string>{"sleep 2000"}, fake::P.events);
      continue;
    }
    EXPECT_EQ(0, status);
    EXPECT_EQ(Text(payload), File("out.bin"));
    Bytes expected = Report(16, 44100, true, 0, c.reported) + (c.detects ? Detection(10) : "");
    EXPECT_EQ(expected + Summary(200), fake::P.out);
  }
}

TEST_F(SigbinPatchedDelay, MissingNamesStillShowTheUsage) {
  PatchDefaultDelay(1000);
  // The missing names are noticed before the stored delay is checked, so the user sees the usage
  // and not the command line error.
  EXPECT_EQ(1, Run(""));
  EXPECT_EQ(kUsage, fake::P.err);
}

// ---- Never replacing a recording --------------------------------------------------

struct KeptOutputCase {
  const char* name;
  const char* arguments;
  std::map<std::string, Bytes> files;  // before the run
  std::string input, output;           // the names the arguments give
  bool refused;
};

std::vector<KeptOutputCase> KeptOutputCases() {
  using namespace std::string_literals;
  // The first twelve bytes of an existing output decide: RIFF, any size, then WAVE. Twelve bytes
  // are enough to refuse, and eleven ("WAV" without its E) are not. The literals that hold zero
  // bytes need the s suffix, because a plain literal would be cut at the first zero.
  Bytes wav = synth::Wav(synth::RandomBytes(30, 2), synth::Options{});
  Bytes old = "an earlier output";
  return {
      {"SwappedNames", "old.bin rec.wav", {{"old.bin", old}, {"rec.wav", wav}}, "old.bin", "rec.wav", true},
      {"DelayTakenForAName", "-d 5 rec.wav", {{"5", old}, {"rec.wav", wav}}, "5", "rec.wav", true},
      {"TwoRecordings", "-d 5 rec.wav", {{"5", wav}, {"rec.wav", wav}}, "5", "rec.wav", true},
      {"OnlyTheHeader", "old.bin rec.wav", {{"old.bin", old}, {"rec.wav", wav.substr(0, 12)}}, "old.bin",
       "rec.wav", true},
      {"AnEarlierOutput", "rec.wav old.bin", {{"old.bin", old}, {"rec.wav", wav}}, "rec.wav", "old.bin", false},
      {"ShorterThanAHeader", "rec.wav old.bin", {{"old.bin", "RIFF\x10\0\0\0WAV"s}, {"rec.wav", wav}}, "rec.wav",
       "old.bin", false},
      {"OtherRiffFile", "rec.wav old.bin", {{"old.bin", "RIFF\x10\0\0\0AVI LIST"s}, {"rec.wav", wav}},
       "rec.wav", "old.bin", false},
      {"NotRiff", "rec.wav old.bin", {{"old.bin", "RIFX\x10\0\0\0WAVEfmt "s}, {"rec.wav", wav}}, "rec.wav",
       "old.bin", false},
      {"EmptyFile", "rec.wav old.bin", {{"old.bin", ""}, {"rec.wav", wav}}, "rec.wav", "old.bin", false},
  };
}

class SigbinKeepsRecordings : public Sigbin, public ::testing::WithParamInterface<KeptOutputCase> {};

TEST_P(SigbinKeepsRecordings, RefusesAnOutputThatIsAWav) {
  const KeptOutputCase& c = GetParam();
  fake::P.files = c.files;
  // A copy, not a reference, since the run may change the file it is compared with.
  const Bytes before = File(c.output);
  int status = Run(c.arguments);
  if (!c.refused) {
    EXPECT_EQ(0, status);
    EXPECT_EQ("", fake::P.err);
    EXPECT_NE(before, File(c.output));
    return;
  }
  EXPECT_EQ(1, status);
  // In SwappedNames the input is no WAV either, yet the error is about writing: the output is
  // checked before the input's header is read.
  EXPECT_EQ(kWriteError, fake::P.err);
  EXPECT_EQ("", fake::P.out);
  EXPECT_EQ(before, File(c.output));
  // Only looked at, and closed again before the input.
  EXPECT_EQ((std::vector<std::string>{"open " + c.input, "open " + c.output, "close " + c.output,
                                      "close " + c.input, "sleep 2000"}),
            fake::P.events);
}

INSTANTIATE_TEST_SUITE_P(, SigbinKeepsRecordings, ::testing::ValuesIn(KeptOutputCases()), test::ByName());

TEST_F(Sigbin, RefusesItsInputAsTheOutputBeforeCreatingIt) {
  Bytes wav = ValidWav();
  File("rec.wav") = wav;
  EXPECT_EQ(1, Run("rec.wav rec.wav"));
  EXPECT_EQ(kWriteError, fake::P.err);
  EXPECT_EQ(wav, File("rec.wav"));
  // Creating the file would empty the recording before a sample was read, so the refusal has to
  // come before any create event.
  EXPECT_EQ(fake::P.events.end(), std::find(fake::P.events.begin(), fake::P.events.end(), "create rec.wav"));
}

}  // namespace

namespace {

// ---- Frames kept as read ------------------------------------------------------------

TEST_F(Sigbin, DecodesTheSlowestSignalFromEitherChannelOfAStereoRecording) {
  // The largest carry from one block to the next: 513 frames of four bytes.
  for (int channel : {0, 1}) {
    fake::Reset();
    synth::Options o;
    o.channels = 2;
    o.signalChannel = channel;
    // A byte takes about 5461 frames of four bytes, roughly 21845 bytes, so it spans more than
    // five reads. Running both channels shows that the carried frames keep left and right in
    // place.
    o.halfPeriod = 1024.0 / 3;
    o.leaderBytes = 4;
    auto payload = synth::RandomBytes(40, 9);
    File("in.wav") = synth::Wav(payload, o);
    EXPECT_EQ(0, Run(channel == 1 ? "-2 -d512 in.wav out.bin" : "-d512 in.wav out.bin")) << channel;
    EXPECT_EQ(Text(payload), File("out.bin")) << channel;
  }
}

}  // namespace
