// What sigscan's report tells a user beyond the block lines: the risk in
// words, where a BAD block's signal was lost, which stretches to play
// again and how to add them, and why no block was found.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sigscan/report.h"
#include "sigscan/sigscan.h"
#include "tests/fake_platform.h"
#include "tests/helpers.h"
#include "tests/synth/synth.h"
#include "tests/synth/tape.h"
#include "tests/wav_writer.h"

namespace {

using test::Laid;

class Report : public ::testing::Test {
 protected:
  void SetUp() override { fake::Reset(); }
  int Run(const std::string& commandLine) { return fake::Run(SigscanMain, commandLine); }
};

// The lines of the report after the block lines.
std::vector<std::string> SummaryOf(const std::string& out) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = out.find("\r\n", at)) != std::string::npos; at = end + 2) {
    std::string line = out.substr(at, end - at);
    bool block = line.size() > 4 && std::isdigit(static_cast<unsigned char>(line[0])) && line.find("  ") == 2;
    if (!block) lines.push_back(line);
  }
  return lines;
}

// ---- The risk --------------------------------------------------------------------------

struct RiskCase {
  uint32_t once;
  const char* text;
};

TEST(Risk, IsWrittenAsAChanceThatTheFileIsWrong) {
  const RiskCase cases[] = {
      {0, "likely wrong"},
      {1, "likely wrong"},  // a chance above one half
      {2, "risk about 1 in 2 that the file is wrong"},
      {160891, "risk about 1 in 160891 that the file is wrong"},
      {4294967295u, "risk about 1 in 4294967295 that the file is wrong"},
  };
  for (const RiskCase& c : cases) {
    char text[96];
    *AppendRisk(text, c.once) = 0;
    EXPECT_STREQ(text, c.text) << c.once;
  }
}

// ---- A BAD block and what to do ---------------------------------------------------------

// A side of three blocks whose second one the signal leaves for 100 ms
// (60 dB down), 0.3 s after its first byte.
struct Dropout {
  std::vector<synth::TapeBlock> blocks{Laid(0x1000, 200, 1, 0.3, 100), Laid(0x2000, 300, 2, 0.3, 100),
                                       Laid(0x3000, 200, 3, 0.3, 100)};
  synth::Side side;
  double from = 0;  // where the dropout begins, in seconds
  Dropout() {
    side.snrDb = 30;
    side.hissDb = 40;
    side.dips.depthDb = 60;
    side.dips.edgeMs = 0.5;
    from = synth::DataStarts(blocks, side)[1] + 0.3;
    side.dips.at = {synth::Span{from, 0.1}};
  }
};

// Seconds from "m:ss.mmm" or "m:ss".
double Seconds(const std::string& clock) {
  int m = 0;
  double s = 0;
  std::sscanf(clock.c_str(), "%d:%lf", &m, &s);
  return m * 60 + s;
}

TEST_F(Report, ABadBlockNamesWhereTheSignalWasLostAndWhatToPlayAgain) {
  Dropout d;
  fake::P.files["in.wav"] = synth::SideWav(d.blocks, d.side);
  EXPECT_EQ(1, Run("sigscan in.wav"));
  const std::string& out = fake::P.out;
  size_t bad = out.find("02  ");
  ASSERT_NE(bad, std::string::npos) << out;
  std::string line = out.substr(bad, out.find("\r\n", bad) - bad);
  ASSERT_NE(line.find("  BAD stored "), std::string::npos) << line;
  // "..., signal lost 0:01.234-0:01.334 bytes 51-68": the dropout, within a
  // few cells, and its bytes from where the data began.
  size_t lost = line.find(", signal lost ");
  ASSERT_NE(lost, std::string::npos) << line;
  char from[16], to[16];
  unsigned first = 0, last = 0;
  ASSERT_EQ(std::sscanf(line.c_str() + lost, ", signal lost %15[0-9:.]-%15[0-9:.] bytes %u-%u", from, to, &first, &last), 4)
      << line;
  EXPECT_NEAR(Seconds(from), d.from, 0.01) << line;
  EXPECT_NEAR(Seconds(to), d.from + 0.1, 0.01) << line;
  double cellSeconds = 32.0 / 44100;
  EXPECT_NEAR(first, 0.3 / (8 * cellSeconds), 2);
  EXPECT_NEAR(last, 0.4 / (8 * cellSeconds), 2);
  // The weakest cell the line names lies in the stretch.
  unsigned weakest = 0;
  ASSERT_EQ(std::sscanf(line.c_str() + line.find(" weakest "), " weakest %*s byte %u", &weakest), 1) << line;
  EXPECT_GE(weakest, first);
  EXPECT_LE(weakest, last);

  // The summary: the block, from its leader to its end in whole seconds,
  // and the next step.
  std::vector<std::string> summary = SummaryOf(out);
  ASSERT_EQ(summary.size(), 4u) << out;
  EXPECT_EQ(summary[0], "3 blocks: 2 ok, 0 mended, 0 weak, 0 raw, 1 BAD, 0 cut");
  EXPECT_EQ(summary[1], "still bad:");
  std::vector<double> leaders = synth::LeaderStarts(d.blocks, d.side);
  char stretch[64];
  std::snprintf(stretch, sizeof stretch, "02 BAD: 0:%02d-0:%02d", static_cast<int>(leaders[1]),
                static_cast<int>(std::ceil(synth::DataStarts(d.blocks, d.side)[1] + (4 + 300 + 5) * 8 * cellSeconds)));
  EXPECT_EQ(summary[2], stretch);
  EXPECT_EQ(summary[3].rfind("next: play each stretch above again", 0), 0u) << summary[3];
  EXPECT_NE(summary[3].find("-t<wav-file>"), std::string::npos);
}

// The same side played again without the dropout, and once more with the
// third block missing: the block is whole from the second take, and the
// report says no more; the third take's stretch of a block it lacks is
// "-".
TEST_F(Report, WithTakesTheStretchesAreGivenOnEachTake) {
  Dropout d;
  fake::P.files["a.wav"] = synth::SideWav(d.blocks, d.side);
  synth::Side again = synth::AnotherTake(d.side, 2);
  again.dips.at.clear();
  fake::P.files["b.wav"] = synth::SideWav(d.blocks, again);
  EXPECT_EQ(0, Run("sigscan -tb.wav a.wav"));
  std::vector<std::string> summary = SummaryOf(fake::P.out);
  ASSERT_EQ(summary.size(), 2u) << fake::P.out;
  EXPECT_EQ(summary[1], "3 whole from one take, 0 from combining, 0 from mending; none still bad");

  // Both takes with the dropout, the second one without its first block.
  SetUp();
  std::vector<synth::TapeBlock> later(d.blocks.begin() + 1, d.blocks.end());
  synth::Side shorter = d.side;
  shorter.startSeconds = synth::LeaderStarts(d.blocks, d.side)[1] - 0.2;
  fake::P.files["a.wav"] = synth::SideWav(d.blocks, d.side);
  fake::P.files["b.wav"] = synth::SideWav(d.blocks, shorter);
  EXPECT_EQ(1, Run("sigscan -tb.wav a.wav"));
  summary = SummaryOf(fake::P.out);
  ASSERT_EQ(summary.size(), 4u) << fake::P.out;
  EXPECT_NE(summary[1].find("; still bad:"), std::string::npos) << summary[1];
  EXPECT_EQ(summary[2].rfind("02 BAD: take 1 0:", 0), 0u) << summary[2];
  EXPECT_NE(summary[2].find(", take 2 0:0"), std::string::npos) << "the second take starts later" << summary[2];
  EXPECT_EQ(summary[3].rfind("next: ", 0), 0u);
}

// A block with one cell read wrong is BAD where that cell is: no stretch
// of lost signal, however weak the cell.
TEST_F(Report, OneWrongCellIsNoLostSignal) {
  std::vector<synth::TapeBlock> blocks{Laid(0x1000, 100, 4, 0.3, 100)};
  synth::Side side;
  std::vector<int16_t> samples = synth::SideSamples(blocks, side);
  size_t cell = static_cast<size_t>(synth::DataStarts(blocks, side)[0] * 44100 + 0.5) + (4 + 50) * 8 * 32;
  for (size_t i = cell; i < cell + 16; ++i) samples[i] = static_cast<int16_t>(-samples[i]);
  for (size_t i = cell + 16; i < cell + 32; ++i) samples[i] = static_cast<int16_t>(samples[i] / 3);
  fake::P.files["in.wav"] = wavtest::Encode(samples, wavtest::Layout{});
  EXPECT_EQ(1, Run("sigscan in.wav"));
  EXPECT_NE(fake::P.out.find(" weakest "), std::string::npos) << fake::P.out;
  EXPECT_EQ(fake::P.out.find("signal lost"), std::string::npos) << fake::P.out;
}

// ---- No block found ---------------------------------------------------------------------

// Ten seconds of something that holds no block.
std::vector<int16_t> Tone(double hertz, double amplitude, uint32_t rate, bool square) {
  std::vector<int16_t> s(10 * rate);
  for (size_t i = 0; i < s.size(); ++i) {
    double v = std::sin(2 * M_PI * hertz * (static_cast<double>(i) + 0.3) / rate);
    s[i] = static_cast<int16_t>(amplitude * (square ? (v >= 0 ? 1 : -1) : v));
  }
  return s;
}

std::vector<int16_t> Hiss(double amplitude, uint32_t seed) {
  std::vector<int16_t> s(10 * 44100);
  uint32_t x = seed;
  for (int16_t& v : s) {
    double sum = 0;
    for (int k = 0; k < 4; ++k) {
      x = x * 1664525u + 1013904223u;
      sum += static_cast<double>(x >> 8) / (1 << 24) - 0.5;
    }
    v = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, amplitude * sum)));
  }
  return s;
}

struct Cause {
  const char* name;
  std::string wav;
  const char* options;
  const char* says;
  double hertz = 0;  // of the steady tone it names, if any
};

std::string Wav(const std::vector<int16_t>& s, uint32_t rate = 44100, int channels = 1) {
  wavtest::Layout l;
  l.rate = rate;
  l.channels = channels;
  return wavtest::Encode(s, l);
}

// A side on the left channel, the right one silent.
std::string LeftOnly() {
  synth::Side side;
  side.channels = 2;
  return synth::SideWav({Laid(0x1000, 100, 5, 0.3, 100)}, side);
}

std::vector<Cause> Causes() {
  std::vector<int16_t> clipped = Hiss(90000, 3);
  return {
      {"Silence", Wav(std::vector<int16_t>(441000, 0)), "", "the recording is nearly silent: it peaks at 0.0 %"},
      {"Dither", Wav(Hiss(100, 1)), "", "the recording is nearly silent"},
      {"OtherChannel", LeftOnly(), "-2 ", "the signal is on the left channel (peaks at "},
      {"Clipped", Wav(clipped), "", "the recording is clipped: "},
      {"Hum", Wav(Tone(50, 8000, 44100, false)), "", "is slower than any leader of this kind of signal", 50},
      {"TooFast", Wav(Tone(3000, 8000, 8000, false), 8000), "", " is too fast for 8000 samples a second", 3000},
      {"ALeaderWithoutSync", Wav(Tone(1378.125, 8000, 44100, true)), "", ", like a leader, but no block began", 1378},
      {"Hiss", Wav(Hiss(12000, 2)), "", "there is a signal (peaks at "},
  };
}

TEST_F(Report, NoBlockFoundSaysWhyAsFarAsTheRecordingTells) {
  for (const Cause& c : Causes()) {
    SCOPED_TRACE(c.name);
    SetUp();
    fake::P.files["in.wav"] = c.wav;
    EXPECT_EQ(1, Run(std::string("sigscan ") + c.options + "in.wav"));
    std::vector<std::string> summary = SummaryOf(fake::P.out);
    ASSERT_EQ(summary.size(), 2u) << fake::P.out;
    EXPECT_EQ(summary[0], "no blocks found");
    EXPECT_NE(summary[1].find(c.says), std::string::npos) << summary[1];
    unsigned hertz = 0;
    if (c.hertz != 0) {
      ASSERT_EQ(std::sscanf(summary[1].c_str(), "a steady tone of %u Hz at 0:", &hertz), 1) << summary[1];
      EXPECT_NEAR(hertz, c.hertz, c.hertz / 50);
    }
  }
}

// With several takes each says its own, under its number.
TEST_F(Report, EachTakeSaysWhyUnderItsNumber) {
  fake::P.files["a.wav"] = Wav(std::vector<int16_t>(441000, 0));
  fake::P.files["b.wav"] = Wav(Tone(50, 8000, 44100, false));
  EXPECT_EQ(1, Run("sigscan -tb.wav a.wav"));
  std::vector<std::string> summary = SummaryOf(fake::P.out);
  ASSERT_EQ(summary.size(), 3u) << fake::P.out;
  EXPECT_EQ(summary[1].rfind("take 1: the recording is nearly silent", 0), 0u) << summary[1];
  EXPECT_EQ(summary[2].rfind("take 2: a steady tone of 50 Hz", 0), 0u) << summary[2];
}

}  // namespace
