// sigscan, whole runs on the fake platform over small synthesized tape
// sides: what it reports, the block files it leaves, and what it refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "checksum/checksum.h"
#include "sigscan/sigscan.h"
#include "tests/expected_texts.h"
#include "tests/synth/synth.h"
#include "tests/synth/tape.h"
#include "tests/checksum_model.h"
#include "tests/fake_platform.h"
#include "tests/helpers.h"
#include "tests/sound_files.h"
#include "tests/wav_writer.h"
#include "tapeblock/tapeblock.h"

namespace {

using Bytes = std::vector<uint8_t>;

using test::Text;
using test::Data;
using test::BlockName;

// The expected value comes from ChecksumModel, a second computation beside BlockChecksum, so a
// test that compares the two does not check the production routine against itself.
uint16_t Sum(const Bytes& b) { return ChecksumModel(b.data(), b.size()); }

// halfPeriod counts samples, not time. The default 16 makes a cell of 32 samples, which is 44100 /
// 32 = 1378.125 bits a second at 44.1 kHz, and the cell arithmetic in the damage tests below (8 *
// 32 samples a byte) relies on it. Gap, leader and tail keep the defaults of TapeBlock.
synth::TapeBlock Block(const Bytes& bytes, bool inverted = false, double halfPeriod = 16) {
  synth::TapeBlock b;
  b.bytes = bytes;
  b.inverted = inverted;
  b.halfPeriod = halfPeriod;
  return b;
}

// One report line, split into its fields.
struct Line {
  // Everything stays text, so the tests compare what was printed. check holds the whole rest of
  // the line, blanks included, because its wording varies from "cut" to a string of named values.
  std::string number, time, polarity, cell, range, count, check;
};

// Picks the block lines out of a full report. A line counts when it has at least six fields and
// its first is two or more characters long and starts with a digit. The summary "1 block: 1 ok, 0
// mended, ..." also has six fields, and only its one-character number keeps it out, which holds
// for sides of fewer than ten blocks.
std::vector<Line> BlockLines(const std::string& report) {
  std::vector<Line> lines;
  std::istringstream in(report);
  for (std::string text; std::getline(in, text);) {
    std::istringstream fields(text);
    Line l;
    fields >> l.number >> l.time >> l.polarity >> l.cell >> l.range >> l.count;
    // The cast matters because isdigit is undefined for negative values, which a plain char may
    // hold.
    if (l.number.size() < 2 || !std::isdigit(static_cast<unsigned char>(l.number[0])) || l.count.empty()) continue;
    std::getline(fields, l.check);
    // When nothing but blanks is left, find_first_not_of gives npos and the erase empties the
    // string, so a line without a check needs no special case.
    l.check.erase(0, l.check.find_first_not_of(' '));
    // Report lines end in CR LF and getline stops at the LF, so the CR would otherwise stay on the
    // last field and spoil comparisons such as check == "cut".
    if (!l.check.empty() && l.check.back() == '\r') l.check.pop_back();
    lines.push_back(l);
  }
  return lines;
}

// Turns minutes, seconds and thousandths into milliseconds: "0:01.991" gives (0 * 60 + 1) * 1000 +
// 991 = 1991. The fraction is read as a whole number, so it must have three digits. Text that does
// not match at all gives 0.
int Millis(const std::string& time) {
  int m = 0, s = 0, ms = 0;
  std::sscanf(time.c_str(), "%d:%d.%d", &m, &s, &ms);
  return (m * 60 + s) * 1000 + ms;
}

// Every test starts from a freshly reset platform, but SetUp runs once a test. A test that runs
// the program several times must reset it again or clear the output itself, or the reports pile up
// and BlockLines counts the lines of earlier runs.
class Sigscan : public ::testing::Test {
 protected:
  void SetUp() override { fake::Reset(); }
  // Returns the exit status. As the tests below use it, 0 means blocks were found and none is in
  // doubt, 1 that the run was made but something is lacking, and 2 that it was refused.
  int Run(const std::string& commandLine) { return fake::Run(SigscanMain, commandLine); }
  // The index operator adds an empty entry for a name that is not there, so reading a file through
  // this changes files.size(). Tests that count the files do so without calling it first.
  std::string File(const std::string& name) { return fake::P.files[name]; }
  // Looks without adding an entry, unlike File, so it is the one to use for asserting that a file
  // was not written.
  bool Has(const std::string& name) { return fake::P.files.count(name) != 0; }
};

// ---- The checksum --------------------------------------------------------------------

TEST(BlockChecksum, MatchesThePlainModelAndHexlistsLines) {
  // The sizes take in the empty block, a single byte, odd and even lengths, and 65536, one more
  // than a 16-bit counter can hold. The seed changes with the size, so the blocks are not prefixes
  // of each other.
  for (size_t count : {0u, 1u, 2u, 16u, 255u, 4096u, 65536u}) {
    Bytes b = Data(count, static_cast<uint32_t>(count) + 5);
    EXPECT_EQ(BlockChecksum(b.data(), static_cast<uint32_t>(count)), Sum(b)) << count << " bytes";
  }
  // A constant written out here ties the checksum to a known value, which comparison with the
  // model alone could not do.
  Bytes ascending;
  for (int i = 0; i < 16; ++i) ascending.push_back(static_cast<uint8_t>(i));
  EXPECT_EQ(BlockChecksum(ascending.data(), 16), 0x6978) << "hexlist's line of 00 to 0F";
}

// ---- Whole sides ------------------------------------------------------------------------

TEST_F(Sigscan, ReportsACleanBlockAndWritesIt) {
  // 300 is 0x12C, so the data runs from C800 to C92B, last address included. The file has 308
  // bytes: 4 of addresses, the 300 of data and 4 of trailer.
  Bytes block = synth::LaidOutBlock(0xC800, Data(300, 3));
  synth::Side side;
  fake::P.files["in.wav"] = synth::SideWav({Block(block)}, side);
  EXPECT_EQ(0, Run("sigscan in.wav out"));
  // The time is where the bytes after the sync begin: half a second of gap, then 256 leader bytes
  // and the sync byte at 256 samples each, so 0.5 + 257 * 256 / 44100 = 1.9919 s. The cell is two
  // half periods of 16 samples.
  char expected[200];
  std::snprintf(expected, sizeof expected,
                "01  0:01.991   +  32.00   C800-C92B     308  ok %04X\r\n"
                "1 block: 1 ok, 0 mended, 0 weak, 0 raw, 0 BAD, 0 cut\r\n",
                Sum(Data(300, 3)));
  EXPECT_EQ(fake::P.out, expected);
  EXPECT_EQ(fake::P.err, "");
  EXPECT_EQ(File("out01.bin"), Text(block));
  EXPECT_EQ(fake::P.events, (std::vector<std::string>{"open in.wav", "close in.wav", "create out01.bin", "close out01.bin"}))
      << "the recording is opened once and read through, and only then are the block files written";
}

// One recording and what it must give. Blocks carry their own expected bytes, so only the
// polarities are listed apart.
struct SideCase {
  const char* name;
  std::vector<synth::TapeBlock> blocks;
  synth::Side side;
  // Pasted straight in front of the file name, so an option must end in a blank, as "-2 " does.
  const char* options;
  // One character for each block, in order on the side. The test indexes it by block number, so it
  // must be as long as blocks.
  const char* polarities;
};
// gtest finds this by the type of its argument and prints the name in failures in place of the
// bytes of the struct. It has to stay in the namespace of SideCase to be found.
void PrintTo(const SideCase& c, std::ostream* os) { *os << c.name; }

synth::Side Hiss() {
  synth::Side s;
  s.hissDb = 40;
  return s;
}
synth::Side RightOnly() {
  synth::Side s;
  s.channels = 2;
  // Channels count from 0 here and from 1 on the command line, so this is the channel that option
  // -2 reads.
  s.signalChannel = 1;
  s.otherWave = true;
  return s;
}
// Changes only the rate. Block lengths are in samples, so the same block at another rate has
// another bit rate: 16-sample halves are 1378 bits a second at 44.1 kHz but 250 at 8 kHz. Cases
// that want the same pace scale the half period as well.
synth::Side Rate(uint32_t rate) {
  synth::Side s;
  s.sampleRate = rate;
  return s;
}
synth::Side Hum() {
  synth::Side s;
  s.humDb = 0;
  s.humHz = 60;
  return s;
}
synth::TapeBlock AfterGap(synth::TapeBlock b, double seconds) {
  b.gapSeconds = seconds;
  return b;
}
// Short leaders a tenth of a second apart, each block read before the
// next leader ends, several within one piece of the recording.
synth::TapeBlock ShortAndSoon(synth::TapeBlock b) {
  b.gapSeconds = 0.1;
  // With 6-sample cells, 24 leader bytes are 24 * 8 * 6 = 1152 samples and the gap at 8 kHz is
  // 800, so a gap and leader together are far shorter than the 16,384 samples the program takes in
  // one read.
  b.leaderBytes = 24;
  b.halfPeriod = 3;
  return b;
}
// The running sums pass 2^31 and wrap during the block.
synth::Side Offset() {
  synth::Side s;
  // At 20000 a sample, a sum begun at the start of the recording reaches 2^31 after about 107,374
  // samples. The data starts near sample 87,842 and 400 bytes last 102,400 samples, so the wrap
  // falls among the data bytes and not in the leader.
  s.dcOffset = 20000;
  return s;
}
// A lossy codec or a steep filter leaves the edges ringing at the cut-off,
// a steady pace of its own all through the leader.
synth::Side Ringing(double cutHz) {
  synth::Side s;
  s.steepCutHz = cutHz;
  return s;
}
// A worn head's low-pass well under the bit rate makes a cell's |m|
// depend on cells beyond its neighbours.
synth::Side WornHead() {
  synth::Side s;
  // 1378.125 is the bit rate of the default block, 44100 / 32, so the cut-off lies at about 827
  // Hz. A case with another half period would need its own figure.
  s.lowPassHz = 0.6 * 1378.125;
  s.snrDb = 30;
  return s;
}
synth::Side Noisy() {
  synth::Side s;
  s.snrDb = 3;
  s.humDb = 6;
  s.dcOffset = 2000;
  s.wowPercent = 2;
  return s;
}

// The cases at other rates scale 16 by rate / 44100 to keep the pace of the tape: 2.90 samples a
// half at 8 kHz, 34.8 at 96 kHz. At192kHzSlow adds 5 percent, which makes 1312.5 bits a second.
// SideOfThreeBlocks changes speed from block to block with halves of 16, 15 and 17 samples, and
// its last one, 256 bytes from FF00, ends exactly at FFFF, the top of the address range. An empty
// brace for the side means all its defaults.
const SideCase SideCases[] = {
    {"Clean", {Block(synth::LaidOutBlock(0x0400, Data(64, 1), 0))}, {}, "", "+"},
    {"HissBeforeTheLeader", {Block(synth::LaidOutBlock(0x1000, Data(100, 2), 2))}, Hiss(), "", "+"},
    {"ReversedPolarity", {Block(synth::LaidOutBlock(0x2000, Data(80, 3)), true)}, {}, "", "-"},
    {"RightChannelFoundAlone", {Block(synth::LaidOutBlock(0x3000, Data(90, 4)))}, RightOnly(), "", "+"},
    {"RightChannelAsked", {Block(synth::LaidOutBlock(0x3000, Data(90, 4)), true)}, RightOnly(), "-2 ", "-"},
    {"SideOfThreeBlocks",
     {Block(synth::LaidOutBlock(0x0100, Data(40, 5))), Block(synth::LaidOutBlock(0x0800, Data(200, 6)), true, 15),
      Block(synth::LaidOutBlock(0xFF00, Data(256, 7), 0), false, 17)},
     {}, "", "+-+"},
    {"At22kHz", {Block(synth::LaidOutBlock(0x4000, Data(50, 8)), false, 8)}, Rate(22050), "", "+"},
    {"At96kHz", {Block(synth::LaidOutBlock(0x4000, Data(50, 8)), true, 16 * 96000 / 44100.0)}, Rate(96000), "",
     "-"},
    {"At8kHz", {Block(synth::LaidOutBlock(0x4000, Data(50, 8)), false, 16 * 8000 / 44100.0)}, Rate(8000), "",
     "+"},
    {"At192kHzSlow", {Block(synth::LaidOutBlock(0x4000, Data(50, 8)), true, 16 * 192000 / 44100.0 * 1.05)},
     Rate(192000), "", "-"},
    {"HumThroughLongGaps",
     {AfterGap(Block(synth::LaidOutBlock(0x0100, Data(40, 24))), 4),
      AfterGap(Block(synth::LaidOutBlock(0x0200, Data(40, 25)), true), 3)},
     Hum(), "", "+-"},
    {"ShortLeadersSoonAfterABlock",
     {ShortAndSoon(Block(synth::LaidOutBlock(0x0000, Data(1, 27), 0))),
      ShortAndSoon(Block(synth::LaidOutBlock(0x0001, Data(1, 28), 0), true)),
      ShortAndSoon(Block(synth::LaidOutBlock(0x0002, Data(2, 29), 0)))},
     Rate(8000), "", "+-+"},
    {"LargeOffset", {Block(synth::LaidOutBlock(0x0300, Data(400, 26)))}, Offset(), "", "+"},
    {"NoiseHumOffsetAndWow", {Block(synth::LaidOutBlock(0x5000, Data(200, 9)))}, Noisy(), "", "+"},
    {"WornHead", {Block(synth::LaidOutBlock(0x6000, Data(300, 33)))}, WornHead(), "", "+"},
    {"RingingAt8kHz", {Block(synth::LaidOutBlock(0x6000, Data(120, 30)))}, Ringing(8000), "", "+"},
    {"RingingAt11kHz",
     {Block(synth::LaidOutBlock(0x6000, Data(120, 31)), true), Block(synth::LaidOutBlock(0x7000, Data(60, 32)))},
     Ringing(11000), "", "-+"},
};

class Sides : public Sigscan, public testing::WithParamInterface<SideCase> {};

TEST_P(Sides, GiveEveryBlockExactlyWithItsPolarity) {
  const SideCase& c = GetParam();
  fake::P.files["side.wav"] = synth::SideWav(c.blocks, c.side);
  EXPECT_EQ(0, Run(std::string("sigscan ") + c.options + "side.wav blk")) << fake::P.out << fake::P.err;
  std::vector<Line> lines = BlockLines(fake::P.out);
  // An ASSERT, because the loop below indexes lines by block number and would read past its end if
  // a block had not been reported.
  ASSERT_EQ(lines.size(), c.blocks.size()) << fake::P.out;
  for (size_t i = 0; i < c.blocks.size(); ++i) {
    std::string name = BlockName("blk", i + 1);
    EXPECT_EQ(File(name), Text(c.blocks[i].bytes)) << name;
    EXPECT_EQ(lines[i].polarity, std::string(1, c.polarities[i])) << name;
    // The blank after "ok" belongs to the check: the checksum follows it.
    EXPECT_EQ(lines[i].check.substr(0, 3), "ok ") << name;
    EXPECT_EQ(lines[i].count, std::to_string(c.blocks[i].bytes.size())) << name;
  }
  // Asks for the number after the last block, so a spurious extra file fails the case as well.
  EXPECT_FALSE(Has(BlockName("blk", c.blocks.size() + 1)));
}

// ByName supplies the last part of each gtest name, which gtest requires to be unique and made of
// letters, digits and underscores. New cases need names of that kind.
INSTANTIATE_TEST_SUITE_P(Cases, Sides, testing::ValuesIn(SideCases), test::ByName());

// A clean block is found whatever whole number of samples its half cell
// is, down to the slowest leader searched for: the half cell may fill a
// hunter's width exactly, or leave its smoothed copy at zero between the
// edges, and either alignment may be the true one.
TEST_F(Sigscan, CleanBlocksAtEveryHalfCell) {
  // The longest halves come close to 300 bits a second at each rate: 44100 / 146 is 302, 8000 / 26
  // is 308 and 96000 / 300 is 320.
  struct {
    uint32_t rate;
    std::vector<int> halfCells;
  } const table[] = {
      {44100, {3, 4, 5, 6, 7, 9, 10, 11, 20, 40, 73}},
      {8000, {3, 4, 5, 6, 9, 11, 13}},
      {96000, {100, 150}},
  };
  Bytes block = synth::LaidOutBlock(0x2000, Data(40, 11));
  for (const auto& row : table) {
    for (int half : row.halfCells) {
      for (bool inverted : {false, true}) {
        SCOPED_TRACE(testing::Message() << row.rate << " Hz, half cell " << half << (inverted ? ", inverted" : ""));
        // SetUp has run only once for all these rounds, so each one clears the output and files of
        // the round before.
        fake::Reset();
        fake::P.files["in.wav"] = synth::SideWav({Block(block, inverted, half)}, Rate(row.rate));
        EXPECT_EQ(0, Run("sigscan in.wav blk"));
        std::vector<Line> lines = BlockLines(fake::P.out);
        EXPECT_EQ(lines.size(), 1u) << fake::P.out;
        // Goes on to the next round where an ASSERT would end the test, so one failure still shows
        // which other half cells fail, and lines[0] is not touched when there is none.
        if (lines.size() != 1) continue;
        EXPECT_EQ(lines[0].polarity, inverted ? "-" : "+");
        // The report gives the whole cell with two decimals, so a half cell of 3 must read "6.00"
        // exactly, without drift.
        EXPECT_EQ(lines[0].cell, std::to_string(2 * half) + ".00");
        EXPECT_EQ(lines[0].check.substr(0, 3), "ok ");
        EXPECT_EQ(File("blk01.bin"), Text(block));
      }
    }
  }
}

// Half cells of a few samples, as tapes recorded at 8 to 11 kHz have,
// through moderate noise: the noise moves a crossing of the narrowest
// smoothing by a whole sample, so such half cells must also belong to
// the next wider hunter.
TEST_F(Sigscan, NoisyBlocksAtShortHalfCells) {
  Bytes block = synth::LaidOutBlock(0x2000, Data(40, 12));
  for (uint32_t rate : {8000u, 44100u}) {
    for (int half = 3; half <= 8; ++half) {
      // Each seed gives another noise, so a block that is read only by luck has to be lucky twice.
      for (uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz, half cell " << half << ", seed " << seed);
        synth::Side side = Rate(rate);
        side.snrDb = 9;
        side.seed = seed;
        fake::Reset();
        fake::P.files["in.wav"] = synth::SideWav({Block(block, false, half)}, side);
        EXPECT_EQ(0, Run("sigscan in.wav blk")) << fake::P.out;
        EXPECT_EQ(File("blk01.bin"), Text(block));
        // Noise around such short cells must not produce a second block either.
        EXPECT_FALSE(Has("blk02.bin"));
      }
    }
  }
}

// The limits sigscan states (tapeblock.h): the slowest bit rate, the
// shortest cell and the shortest leader, at the rates where they are
// hardest to meet, each with a block of either polarity.
TEST_F(Sigscan, BlocksAtTheStatedLimits) {
  // halfCell is in samples and may be a fraction, so edges fall between samples. A bit rate r
  // gives cells of rate / r samples and halves of rate / (2 * r): 768000 / 800 is 960 samples a
  // half, 1920 a cell, thus 400 bits a second. Limits are taken from the constants in tapeblock.h,
  // so the rows move with them.
  struct {
    uint32_t rate;
    double halfCell;
    const char* what;
  } const table[] = {
      {768000, 768000.0 / (2 * TapeMinBitRate), "the slowest bit rate at 768 kHz"},
      {768000, 768000.0 / 800, "400 bits a second at 768 kHz"},
      {8000, 8000.0 / (2 * TapeMinBitRate), "the slowest bit rate at 8 kHz"},
      {11025, 11025.0 / (2 * TapeMinBitRate), "the slowest bit rate at 11.025 kHz"},
      {16000, 16000.0 / (2 * TapeMinBitRate), "the slowest bit rate at 16 kHz"},
      {44100, 44100.0 / (2 * TapeMinBitRate), "the slowest bit rate at 44.1 kHz"},
      {4000, TapeMinCellSamples / 2.0, "the shortest cell at 4 kHz"},
      {8000, TapeMinCellSamples / 2.0, "the shortest cell at 8 kHz"},
      {11025, TapeMinCellSamples / 2.0, "the shortest cell at 11.025 kHz"},
      {44100, TapeMinCellSamples / 2.0, "the shortest cell at 44.1 kHz"},
      {4000, 1.5, "3-sample cells at 4 kHz"},
      {8000, 1.5, "3-sample cells at 8 kHz"},
      {44100, 1.5, "3-sample cells at 44.1 kHz"},
      {44100, 1.75, "3.5-sample cells at 44.1 kHz"},
      {8000, 1.75, "3.5-sample cells at 8 kHz"},
      {44100, 16, "32-sample cells"},
      {44100, 13.3, "26.6-sample cells"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    // At 768 kHz and 400 bits a second a single byte takes 8 * 1920 = 15,360 samples. Fewer data
    // bytes and shorter gaps keep these recordings to a manageable size.
    bool slow = row.rate == 768000;
    std::vector<synth::TapeBlock> blocks = {Block(synth::LaidOutBlock(0x1000, Data(slow ? 4 : 40, 31)), false, row.halfCell),
                                            Block(synth::LaidOutBlock(0x2000, Data(slow ? 3 : 30, 32)), true, row.halfCell)};
    for (auto& b : blocks) {
      b.leaderBytes = TapeMinLeaderBytes;
      b.gapSeconds = slow ? 0.1 : 0.5;
    }
    fake::Reset();
    fake::P.files["in.wav"] = synth::SideWav(blocks, Rate(row.rate));
    Run("sigscan in.wav lim");
    std::vector<Line> lines = BlockLines(fake::P.out);
    ASSERT_EQ(lines.size(), 2u) << fake::P.out;
    EXPECT_EQ(File("lim01.bin"), Text(blocks[0].bytes));
    EXPECT_EQ(File("lim02.bin"), Text(blocks[1].bytes));
    EXPECT_EQ(lines[0].polarity + lines[1].polarity, "+-");
  }
}

// Neither hiss alone nor a square wave at a bit rate's pace whose edges
// jitter (a leader that never ends in a sync) may give a block.
TEST_F(Sigscan, HissAndAJitterySquareWaveGiveNoBlock) {
  synth::Side hiss;
  // There are no blocks on this side, so the gap at its end is the whole recording: a minute of
  // noise.
  hiss.endGapSeconds = 60;
  hiss.snrDb = 0;
  hiss.amplitude = 3000;
  hiss.seed = 7;
  std::vector<int16_t> square;
  std::mt19937 dice(11);
  // Each half lasts 16 samples give or take a fifth, between 12.8 and 19.2, with a mean at the
  // pace of a real leader.
  std::uniform_real_distribution<double> jitter(-0.2, 0.2);
  double edge = 0;
  for (int sign = 1; square.size() < 60 * 44100; sign = -sign) {
    // The edge is kept as a fraction and only the sample count is whole, so rounding does not add
    // up over the minute. The sign turns after each edge, which gives one half wave a round.
    edge += 16 * (1 + jitter(dice));
    while (static_cast<double>(square.size()) < edge) square.push_back(static_cast<int16_t>(sign * 12000));
  }
  const std::pair<const char*, std::string> recordings[] = {
      {"hiss", synth::SideWav({}, hiss)},
      {"jittery square wave", wavtest::Encode(square, wavtest::Layout{})},
  };
  for (const auto& [what, wav] : recordings) {
    fake::Reset();
    fake::P.files["in.wav"] = wav;
    EXPECT_EQ(1, Run("sigscan in.wav x")) << what;
    // rfind with position 0 tests only the start of the output, so other text may follow this
    // line.
    EXPECT_EQ(fake::P.out.rfind("no blocks found\r\n", 0), 0u) << what << fake::P.out;
  }
}

// At -5 dB (white noise over the whole band, 32-sample cells) one take
// seldom gives a block exactly, but its leader is found: every block gets
// its line, at its place.
TEST_F(Sigscan, LeadersAreFoundAtMinusFiveDecibels) {
  std::vector<synth::TapeBlock> blocks;
  // Odd blocks are inverted and each has its own start address and data, so a block that was
  // skipped or taken twice would upset the order of polarities and times checked below.
  for (uint32_t i = 0; i < 6; ++i) blocks.push_back(Block(synth::LaidOutBlock(static_cast<uint16_t>(0x1000 * i), Data(100, 40 + i)), i % 2 == 1));
  synth::Side side;
  side.snrDb = -5;
  side.seed = 3;
  fake::P.files["in.wav"] = synth::SideWav(blocks, side);
  // The exit status is left open, since at this noise the bytes may well be wrong. Only the lines
  // of the report are judged.
  Run("sigscan in.wav m");
  std::vector<Line> lines = BlockLines(fake::P.out);
  std::vector<double> starts = synth::DataStarts(blocks, side);
  ASSERT_EQ(lines.size(), blocks.size()) << fake::P.out;
  for (size_t i = 0; i < blocks.size(); ++i) {
    // 150 ms is about 26 bytes at this pace, a small part of the 1.5 s leader, so a line cannot
    // pass with the place of a neighbouring block.
    EXPECT_NEAR(Millis(lines[i].time), starts[i] * 1000, 150) << i;
    EXPECT_EQ(lines[i].polarity, i % 2 == 1 ? "-" : "+") << i;
  }
}

TEST_F(Sigscan, ABrokenCellMakesTheBlockBadAndIsItsWeakest) {
  Bytes data = Data(120, 11);
  data[57] = 0x80;  // its first cell is a 1: negative, then positive
  Bytes block = synth::LaidOutBlock(0x6000, data);
  synth::Side side;
  std::vector<int16_t> samples = synth::SideSamples({Block(block)}, side);
  double leader = synth::LeaderStarts({Block(block)}, side)[0];
  // Bytes before the cell are 256 of leader, the sync, 4 of addresses and 57 of data: 318 * 256 =
  // 81,408 samples after the start of the leader. Adding 0.5 rounds that start to the nearest
  // sample, where the cast alone would cut it off.
  size_t cell = static_cast<size_t>(leader * 44100 + 0.5) + (256 + 1 + 4 + 57) * 8 * 32;
  // The cell reads 0 instead of 1, and weakly: both halves positive, the
  // second only a third as strong.
  for (size_t i = cell; i < cell + 16; ++i) samples[i] = static_cast<int16_t>(-samples[i]);
  for (size_t i = cell + 16; i < cell + 32; ++i) samples[i] = static_cast<int16_t>(samples[i] / 3);
  fake::P.files["in.wav"] = wavtest::Encode(samples, wavtest::Layout{});

  EXPECT_EQ(1, Run("sigscan in.wav b"));
  std::vector<Line> lines = BlockLines(fake::P.out);
  ASSERT_EQ(lines.size(), 1u) << fake::P.out;
  char stored[8];
  // The damage is in a data cell, not in the trailer, so the checksum stored on the tape is still
  // that of the undamaged data and only the computed one differs.
  std::snprintf(stored, sizeof stored, "%04X", Sum(data));
  std::istringstream check(lines[0].check);
  std::string bad, storedWord, storedValue, computedWord, computedValue, weakestWord, time, byteWord, byte;
  // Splits the line at its blanks: the verdict, then each value after the word that names it. A
  // change in the order or number of words in the report shifts all that follows.
  check >> bad >> storedWord >> storedValue >> computedWord >> computedValue >> weakestWord >> time >> byteWord >> byte;
  EXPECT_EQ(bad, "BAD") << lines[0].check;
  EXPECT_EQ(storedValue, stored);
  EXPECT_NE(computedValue, stored);
  // The time points at the broken cell itself. One millisecond of slack covers the cut to whole
  // milliseconds on both sides.
  EXPECT_NEAR(Millis(time), static_cast<int>(cell * 1000 / 44100), 1) << lines[0].check;
  EXPECT_EQ(byte, "61") << "4 address bytes and 57 data bytes before it";
  // The addresses were read correctly, so the block keeps its full length although a byte in it is
  // wrong.
  EXPECT_EQ(File("b01.bin").size(), block.size());
  EXPECT_NE(fake::P.out.find("1 block: 0 ok, 0 mended, 0 weak, 0 raw, 1 BAD, 0 cut\r\n"), std::string::npos);
}

// Two cells of one bit weight in different bytes, one a 1 and one a 0,
// turned over at a few percent of the signal (a crease, a speck): the
// bytes are wrong, yet their sum is the checksum.  Each cell stands only
// a few noise deviations from zero while its neighbours are at full
// strength, so it is doubtful whatever they say: the block is weak, and
// the run does not end as if it were whole.
TEST_F(Sigscan, FaintCellsThatCancelInTheChecksumLeaveTheBlockWeak) {
  // factor multiplies the samples of a cell. A negative one turns the cell over, so -0.02 leaves
  // the wrong bit at 2 percent of its strength.
  struct Case {
    double factor, snrDb;
  } cases[] = {{-0.02, 20}, {-0.05, 20}, {-0.10, 12}};
  for (const Case& c : cases) {
    fake::Reset();
    Bytes data = Data(400, 31);
    // Bits go onto the tape highest first, so 0x10 is cell 3 of its byte, the cell scaled below.
    // It is forced to 1 here and to 0 in byte 250: turned over, one byte loses 0x10 and the other
    // gains it.
    data[100] |= 0x10;
    data[250] &= static_cast<uint8_t>(~0x10);
    Bytes block = synth::LaidOutBlock(0x1000, data);
    synth::Side side;
    side.snrDb = c.snrDb;
    std::vector<int16_t> samples = synth::SideSamples({Block(block)}, side);
    // Cells are addressed by block, byte and bit. The byte index counts from the first address
    // byte, hence the 4 before the index into data.
    synth::ScaleCell(samples, {Block(block)}, side, 0, 4 + 100, 3, c.factor);
    synth::ScaleCell(samples, {Block(block)}, side, 0, 4 + 250, 3, c.factor);
    fake::P.files["in.wav"] = wavtest::Encode(samples, wavtest::Layout{});

    EXPECT_EQ(1, Run("sigscan in.wav b")) << c.factor;
    std::vector<Line> lines = BlockLines(fake::P.out);
    ASSERT_EQ(lines.size(), 1u) << fake::P.out;
    EXPECT_EQ(lines[0].check.rfind("weak ", 0), 0u) << c.factor << " " << lines[0].check;
    // Guards the case itself: if the cells were still read right, the block would be whole and the
    // check for "weak" would prove nothing.
    EXPECT_NE(File("b01.bin"), Text(block)) << "the case needs the two cells read wrong";
  }
}

// The noisy channel alone still gives the block: its one broken cell is
// the only unsure one, and mending it is the one way to the checksum.
TEST_F(Sigscan, ABlockOnBothChannelsIsReadFromTheCleanerOne) {
  Bytes block = synth::LaidOutBlock(0x6000, Data(100, 23));
  synth::Side noisy, clean;
  noisy.snrDb = 3;
  clean.snrDb = 25;
  std::vector<int16_t> left = synth::SideSamples({Block(block)}, noisy);
  std::vector<int16_t> right = synth::SideSamples({Block(block)}, clean);
  // The noisy channel also has a cell without its change of sign.
  size_t cell = static_cast<size_t>(synth::LeaderStarts({Block(block)}, noisy)[0] * 44100 + 0.5) +
                (256 + 1 + 30) * 8 * 32;
  for (size_t i = cell; i < cell + 32; ++i) left[i] = 12000;
  std::vector<int16_t> frames;
  // WAV frames hold one sample of each channel in turn. Both sides carry the same block with the
  // same timing, so left and right are equally long.
  for (size_t i = 0; i < left.size(); ++i) frames.insert(frames.end(), {left[i], right[i]});
  wavtest::Layout stereo;
  stereo.channels = 2;
  fake::P.files["in.wav"] = wavtest::Encode(frames, stereo);
  // Without an option the program has both channels to choose from, -2 holds it to the quieter one
  // and -1 to the noisy one. "mended" with status 0 and the exact bytes shows that a mended block
  // counts as whole. Naming std::tuple in the first entry gives the other brace lists their type.
  for (auto [options, check] : {std::tuple{"", "ok"}, {"-2 ", "ok"}, {"-1 ", "mended"}}) {
    EXPECT_EQ(0, Run(std::string("sigscan ") + options + "in.wav b")) << options;
    std::vector<Line> lines = BlockLines(fake::P.out);
    ASSERT_EQ(lines.size(), 1u) << options << fake::P.out;
    EXPECT_EQ(lines[0].check.substr(0, strlen(check)), check) << options << lines[0].check;
    EXPECT_EQ(File("b01.bin"), Text(block)) << options;
    // Only the output is cleared, not the platform, so the recording stays in place for the next
    // option.
    fake::P.out.clear();
  }
}

TEST_F(Sigscan, ADropoutOverTheSyncByteLosesNothing) {
  Bytes block = synth::LaidOutBlock(0x6000, Data(60, 18));
  synth::Side side;
  side.snrDb = 20;
  std::vector<int16_t> samples = synth::SideSamples({Block(block)}, side);
  size_t sync = static_cast<size_t>(synth::LeaderStarts({Block(block)}, side)[0] * 44100 + 0.5) + 256 * 8 * 32;
  // The fade covers the eight cells of the sync and two more on either side. It scales the
  // finished samples, noise included, so the level falls to 15 percent while the ratio of signal
  // to noise stays as it was.
  for (size_t i = sync - 64; i < sync + 8 * 32 + 64; ++i) samples[i] = static_cast<int16_t>(samples[i] * 15 / 100);
  fake::P.files["in.wav"] = wavtest::Encode(samples, wavtest::Layout{});
  EXPECT_EQ(0, Run("sigscan in.wav d")) << fake::P.out;
  EXPECT_EQ(File("d01.bin"), Text(block));
}

TEST_F(Sigscan, ShortReadsSplittingFramesChangeNothing) {
  synth::Side side;
  side.channels = 2;
  side.signalChannel = 1;
  std::vector<synth::TapeBlock> blocks = {Block(synth::LaidOutBlock(0x0400, Data(200, 19))),
                                          Block(synth::LaidOutBlock(0x0800, Data(30, 20)), true)};
  std::string wav = synth::SideWav(blocks, side);
  fake::P.files["in.wav"] = wav;
  // One run with unlimited reads gives the report that the limited runs must repeat word for word,
  // times and checksums included.
  ASSERT_EQ(0, Run("sigscan in.wav a"));
  std::string report = fake::P.out;
  for (DWORD limit : {1u, 3u, 4097u}) {
    fake::Reset();
    fake::P.files["in.wav"] = wav;
    // A frame is 4 bytes, two channels of 16 bits, and 1, 3, 5 and 4097 are none of them multiples
    // of 4, so reads keep ending inside a frame. With limit 1 the 2000 calls give 667 * 1 + 1333 *
    // 5 = 7332 bytes, the header and the start of the side. With 4097 they give about 2.7 million,
    // well into the blocks.
    for (int call = 0; call < 2000; ++call) fake::P.readLimit[call] = call % 3 == 0 ? limit : 5;
    EXPECT_EQ(0, Run("sigscan in.wav a")) << limit;
    EXPECT_EQ(fake::P.out, report) << limit;
    EXPECT_EQ(File("a01.bin"), Text(blocks[0].bytes)) << limit;
    EXPECT_EQ(File("a02.bin"), Text(blocks[1].bytes)) << limit;
  }
}

TEST_F(Sigscan, AFailedReadEndsTheRunWithTheBlocksSoFar) {
  std::vector<synth::TapeBlock> blocks = {Block(synth::LaidOutBlock(0x0400, Data(40, 21))),
                                          Block(synth::LaidOutBlock(0x0800, Data(300, 22)))};
  fake::P.files["in.wav"] = synth::SideWav(blocks, synth::Side{});
  // The bytes of the second block run from about sample 187,972 to 266,820. Twelve reads of 16,384
  // reach 196,608 and thirteen reach 212,992, so the failure comes inside that block, after the
  // first is complete. Other block sizes or gaps would need another read number.
  fake::P.failReadAt = 13;  // the header read with the first samples; then 16,384 samples a read
  // Status 1 and not 2: the run had begun and leaves a report and files.
  EXPECT_EQ(1, Run("sigscan in.wav e"));
  EXPECT_EQ(fake::P.err, "sigscan: in.wav: read error\r\n");
  std::vector<Line> lines = BlockLines(fake::P.out);
  ASSERT_EQ(lines.size(), 2u) << fake::P.out;
  EXPECT_EQ(lines[0].check.substr(0, 3), "ok ");
  EXPECT_EQ(lines[1].check, "cut");
  EXPECT_EQ(File("e01.bin"), Text(blocks[0].bytes));
  EXPECT_NE(fake::P.out.find("\r\n2 blocks: 1 ok, 0 mended, 0 weak, 0 raw, 0 BAD, 1 cut\r\n"), std::string::npos)
      << "the report is whole";
}

TEST_F(Sigscan, ARawBlockIsKeptToTheEndOfItsSignal) {
  // With such addresses no length can be worked out, so the block can only be taken up to where
  // the signal stops, and there is no place to look for a checksum.
  Bytes raw = {0x20, 0x00, 0x10, 0x00};  // ends before it starts
  Bytes rest = Data(333, 12);
  raw.insert(raw.end(), rest.begin(), rest.end());
  Bytes noTrailer = Data(40, 13);
  Bytes laidOut = synth::LaidOutBlock(0x7000, noTrailer);
  laidOut.resize(4 + 40);  // the addresses promise a trailer that never comes
  Bytes moreBytes = Data(30, 14);
  // These 30 bytes stand where the trailer should be. The file must keep them too, 4 + 40 + 30 =
  // 74 bytes, and not stop at the end the addresses give.
  laidOut.insert(laidOut.end(), moreBytes.begin(), moreBytes.end());
  fake::P.files["in.wav"] = synth::SideWav({Block(raw), Block(laidOut, true)}, synth::Side{});
  EXPECT_EQ(0, Run("sigscan in.wav r"));
  EXPECT_EQ(File("r01.bin"), Text(raw));
  EXPECT_EQ(File("r02.bin"), Text(laidOut));
  std::vector<Line> lines = BlockLines(fake::P.out);
  ASSERT_EQ(lines.size(), 2u) << fake::P.out;
  EXPECT_EQ(lines[0].range, "raw");
  EXPECT_EQ(lines[0].check, "raw");
  // 4 address bytes and 333 of data.
  EXPECT_EQ(lines[0].count, "337");
  EXPECT_EQ(lines[1].check, "raw");
  EXPECT_NE(fake::P.out.find("2 blocks: 0 ok, 0 mended, 0 weak, 2 raw, 0 BAD, 0 cut\r\n"), std::string::npos);
}

// Without a checksum nothing vouches for a raw block but its cells: through
// noise near the signal's level some of them are doubtful, and the block
// says how likely its file is wrong and does not pass for whole; through
// light noise it does.
TEST_F(Sigscan, ARawBlockCarriesTheDoubtOfItsCells) {
  Bytes raw = {0x90, 0x00, 0x10, 0x00};  // ends before it starts
  Bytes rest = Data(600, 17);
  raw.insert(raw.end(), rest.begin(), rest.end());
  // At -3 dB the noise is stronger than the signal, at 15 dB far weaker. The bytes on the tape are
  // the same in both rounds, so only the noise can change the verdict.
  for (double snr : {-3.0, 15.0}) {
    synth::Side side;
    side.snrDb = snr;
    fake::P.files["in.wav"] = synth::SideWav({Block(raw)}, side);
    fake::P.out.clear();
    int status = Run("sigscan in.wav r");
    std::vector<Line> lines = BlockLines(fake::P.out);
    ASSERT_EQ(lines.size(), 1u) << fake::P.out;
    EXPECT_EQ(lines[0].range, "raw") << snr;
    if (snr > 0) {
      EXPECT_EQ(status, 0) << fake::P.out;
      EXPECT_EQ(lines[0].check, "raw");
      EXPECT_EQ(File("r01.bin"), Text(raw));
    } else {
      EXPECT_EQ(status, 1) << fake::P.out;
      EXPECT_EQ(lines[0].check.rfind("raw: ", 0), 0u) << lines[0].check;
      EXPECT_NE(lines[0].check.find(" doubtful cells, "), std::string::npos) << lines[0].check;
      // Either wording will do, as the number of doubtful cells decides whether a chance is given
      // or the file is called likely wrong.
      EXPECT_TRUE(lines[0].check.find(" that the file is wrong") != std::string::npos ||
                  lines[0].check.find(", likely wrong") != std::string::npos)
          << lines[0].check;
    }
  }
}

TEST_F(Sigscan, ARecordingCutInsideABlockSaysSo) {
  Bytes block = synth::LaidOutBlock(0x8000, Data(400, 15));
  std::string wav = synth::SideWav({Block(block)}, synth::Side{});
  // The header is 44 bytes and a sample 2. Kept are half a second of gap, the leader, the sync and
  // 100 bytes of the block: 22,050 + 357 * 256 = 113,442 samples, so 226,928 bytes of file.
  size_t keep = 44 + 2 * static_cast<size_t>((0.5 * 44100) + (256 + 1 + 100) * 8 * 32);
  fake::P.files["in.wav"] = wav.substr(0, keep);
  EXPECT_EQ(1, Run("sigscan in.wav c"));
  std::vector<Line> lines = BlockLines(fake::P.out);
  ASSERT_EQ(lines.size(), 1u) << fake::P.out;
  EXPECT_EQ(lines[0].check, "cut");
  // The addresses lie before the cut, so the range is the one the block claims: 8000 + 190 hex
  // (400) - 1 = 818F, not the part that was read.
  EXPECT_EQ(lines[0].range, "8000-818F");
  std::string got = File("c01.bin");
  // 100 bytes lie before the cut, and the last few may be lost with it. What is kept must still be
  // an exact prefix of the block, as the next line checks.
  EXPECT_GE(got.size(), 95u);
  EXPECT_EQ(got, Text(block).substr(0, got.size()));
  char cutLine[120];
  std::snprintf(cutLine, sizeof cutLine, "the recording is cut short: its data chunk holds %zu of %zu bytes\r\n",
                keep - 44, wav.size() - 44);
  EXPECT_NE(fake::P.out.find(cutLine), std::string::npos) << fake::P.out;
  EXPECT_NE(fake::P.out.find("1 block: 0 ok, 0 mended, 0 weak, 0 raw, 0 BAD, 1 cut\r\n"), std::string::npos);
}

TEST_F(Sigscan, ASignalEndingInsideABlockIsCut) {
  Bytes block = synth::LaidOutBlock(0x9000, Data(400, 16));
  // Here the file is whole and only the signal stops, after 200 of 408 bytes. Noise follows it,
  // and the program has to tell where the block ended without help from the file length.
  block.resize(200);
  fake::P.files["in.wav"] = synth::SideWav({Block(block)}, synth::Side{});
  EXPECT_EQ(1, Run("sigscan in.wav c"));
  std::vector<Line> lines = BlockLines(fake::P.out);
  ASSERT_EQ(lines.size(), 1u) << fake::P.out;
  EXPECT_EQ(lines[0].check, "cut");
  EXPECT_EQ(File("c01.bin"), Text(block)) << "the noise after the signal is left out";
}

TEST_F(Sigscan, WithoutAPrefixItOnlyReports) {
  fake::P.files["in.wav"] = synth::SideWav({Block(synth::LaidOutBlock(0x0400, Data(64, 1)))}, synth::Side{});
  EXPECT_EQ(0, Run("sigscan in.wav"));
  // The recording is the only file on the platform, so the count of 1 means nothing was written.
  EXPECT_EQ(fake::P.files.size(), 1u);
  EXPECT_EQ(BlockLines(fake::P.out).size(), 1u);
}

// A sync byte with nothing after it: a block of no bytes, which names no
// addresses it never read.
TEST_F(Sigscan, ASyncWithNothingAfterItNamesNoAddresses) {
  synth::TapeBlock empty = Block({});
  // No cells may follow the sync, or they would be read as the beginning of a byte.
  empty.tailBits = 0;
  fake::P.files["in.wav"] = synth::SideWav({empty}, synth::Side{});
  EXPECT_EQ(1, Run("sigscan in.wav n"));
  std::vector<Line> lines = BlockLines(fake::P.out);
  ASSERT_EQ(lines.size(), 1u) << fake::P.out;
  EXPECT_EQ(lines[0].range, "-");
  EXPECT_EQ(lines[0].count, "0");
  EXPECT_EQ(File("n01.bin"), "");
}

TEST_F(Sigscan, NoBlockIsAFailure) {
  synth::Side side = Hiss();
  fake::P.files["in.wav"] = synth::SideWav({}, side);
  EXPECT_EQ(1, Run("sigscan in.wav x"));
  EXPECT_EQ(fake::P.out.rfind("no blocks found\r\n", 0), 0u) << fake::P.out;
  EXPECT_EQ(fake::P.files.size(), 1u);
}

// ---- WAV layouts --------------------------------------------------------------------------

struct FormatCase {
  const char* name;
  wavtest::Layout layout;
  // Ends in a blank when not empty, for the same reason as in SideCase.
  const char* options;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

wavtest::Layout L(uint16_t tag, int bits, int channels = 1) {
  wavtest::Layout l;
  l.tag = tag;
  l.bits = bits;
  l.channels = channels;
  return l;
}
// Tag 0xFFFE says that the real format is given by the subformat: 1 is PCM, 3 float, 6 A-law. Two
// channels, so that a case can also ask for the right one.
wavtest::Layout Extensible(uint16_t subformat, int bits) {
  wavtest::Layout l = L(0xFFFE, bits, 2);
  l.subformat = subformat;
  return l;
}
wavtest::Layout WithChunks() {
  wavtest::Layout l;
  // The length is given because the text holds zero bytes, at which a plain literal would end. 17
  // takes in the closing zero, which makes the inner text "tape" the 5 bytes its size field
  // states. 17 is odd, so the chunk needs a pad byte, as does the 3-byte one below.
  l.before = {{"LIST", std::string("INFOISFT\x05\0\0\0tape", 17)}};
  l.between = {{"fact", "\x10\0\0\0"}, {"cue ", std::string(3, 'x')}};
  return l;
}
wavtest::Layout DataSize(int which) {
  wavtest::Layout l;
  // Either way the header does not tell how much data there is, and the reader has to go by the
  // end of the file.
  l.dataSize = which == 0 ? wavtest::Layout::Zero : wavtest::Layout::Unset;
  return l;
}

// G.711 bytes, as telephone and dictation gear writes them.
wavtest::Layout G711(uint16_t tag, uint16_t subformat = 1) {
  // The subformat counts only under tag 0xFFFE, and that case gets two channels because it is run
  // with -2.
  wavtest::Layout l = L(tag, 8, tag == 0xFFFE ? 2 : 1);
  l.subformat = subformat;
  l.cbSize = true;
  return l;
}
// Samples split over data chunks, one of them odd, a frame across two,
// with a chunk between them.
wavtest::Layout Split() {
  wavtest::Layout l = L(1, 16, 2);
  // Frames are 4 bytes here. The first 20001 bytes end one byte into a frame, and the 7 of the
  // next chunk hold its other three and one whole frame. A reader that starts afresh in each chunk
  // would swap bytes and channels from there on.
  l.dataSplit = {20001, 7, 60000};
  l.betweenData = {{"LIST", "INFOISFTsplit"}};
  return l;
}

const FormatCase FormatCases[] = {
    {"Pcm8", L(1, 8), ""},
    {"Pcm16Stereo", L(1, 16, 2), ""},
    {"Pcm24", L(1, 24), ""},
    {"Pcm32", L(1, 32), ""},
    {"Float32", L(3, 32), ""},
    {"Float32SixChannels", L(3, 32, 6), ""},
    {"ExtensiblePcm24", Extensible(1, 24), "-2 "},
    {"ExtensibleFloat", Extensible(3, 32), ""},
    {"UnknownChunksAndPadBytes", WithChunks(), ""},
    {"DataSizeZero", DataSize(0), ""},
    {"DataSizeNeverWritten", DataSize(1), ""},
    {"MuLaw", G711(7), ""},
    {"ALaw", G711(6), ""},
    {"ExtensibleALaw", G711(0xFFFE, 6), "-2 "},
    {"SeveralDataChunks", Split(), ""},
};

class Formats : public Sigscan, public testing::WithParamInterface<FormatCase> {};

TEST_P(Formats, DecodeTheSameBlock) {
  const FormatCase& c = GetParam();
  Bytes block = synth::LaidOutBlock(0xA000, Data(70, 17));
  synth::Side side;
  side.channels = c.layout.channels;
  // With more than one channel the signal is put on the second, so the cases without an option
  // also show that it is found there.
  side.signalChannel = c.layout.channels > 1 ? 1 : 0;
  std::vector<int16_t> samples = synth::SideSamples({Block(block, true)}, side);
  fake::P.files["in.wav"] = wavtest::Encode(samples, c.layout);
  EXPECT_EQ(0, Run(std::string("sigscan ") + c.options + "in.wav f")) << fake::P.out << fake::P.err;
  EXPECT_EQ(File("f01.bin"), Text(block));
  // A size of zero or one never filled in must not be mistaken for a shortened recording.
  EXPECT_EQ(fake::P.out.find("cut short"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, Formats, testing::ValuesIn(FormatCases), test::ByName());

struct RefusalCase {
  const char* name;
  std::string file;
  const char* command;
  // The whole of the error output, compared exactly, CR LF included.
  std::string error;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// 64 frames of a constant level hold no block, which does not matter here: these recordings are
// refused for their header or command line before a search could fail.
std::string Wav(wavtest::Layout l) { return wavtest::Encode(std::vector<int16_t>(64 * l.channels, 100), l); }
// Takes a plain function pointer, so the lambdas in the table may not capture anything. Each
// changes one thing in an otherwise good layout, so that the refusal can only be due to that.
std::string Refuse(void (*change)(wavtest::Layout&)) {
  wavtest::Layout l;
  change(l);
  return Wav(l);
}

// in.wav always exists, even for the cases that do not read it. In EndsInTheFmtChunk the cut
// counts from the end of the file: 64 samples are 128 bytes, the data chunk's header 8, and 10
// more leave only 6 of the 16 bytes of the fmt chunk.
const RefusalCase RefusalCases[] = {
    {"Rifx", Refuse([](wavtest::Layout& l) { l.riff = "RIFX"; }), "sigscan in.wav o",
     "sigscan: in.wav: RIFX (big-endian) file\r\n"},
    {"NotRiff", "OggX and then some bytes", "sigscan in.wav o",
     "sigscan: in.wav: no RIFF header, \"OggX\" at the start\r\n"},
    {"Empty", "", "sigscan in.wav o", "sigscan: in.wav: no RIFF header\r\n"},
    {"NotWave", Refuse([](wavtest::Layout& l) { l.wave = "AVI "; }), "sigscan in.wav o",
     "sigscan: in.wav: RIFF form \"AVI \", not WAVE\r\n"},
    {"Compressed", Refuse([](wavtest::Layout& l) { l.tag = 0x55; }), "sigscan in.wav o",
     "sigscan: in.wav: format 0x0055\r\n"},
    {"ExtensibleCompressed",
     Refuse([](wavtest::Layout& l) {
       l.tag = 0xFFFE;
       l.subformat = 2;
     }),
     "sigscan in.wav o", "sigscan: in.wav: extensible format with an unknown subformat\r\n"},
    {"TwelveBits", Refuse([](wavtest::Layout& l) { l.bits = 12; }), "sigscan in.wav o",
     "sigscan: in.wav: 12-bit samples\r\n"},
    {"DoubleFloat",
     Refuse([](wavtest::Layout& l) {
       l.tag = 3;
       l.bits = 64;
     }),
     "sigscan in.wav o", "sigscan: in.wav: 64-bit float samples\r\n"},
    {"NineChannels", Refuse([](wavtest::Layout& l) { l.channels = 9; }), "sigscan in.wav o",
     "sigscan: in.wav: 9 channels\r\n"},
    {"NoDataChunk", Refuse([](wavtest::Layout& l) { l.noData = true; }), "sigscan in.wav o",
     "sigscan: in.wav: no data chunk\r\n"},
    {"DataBeforeFmt", Refuse([](wavtest::Layout& l) { l.fmtLast = true; }), "sigscan in.wav o",
     "sigscan: in.wav: data chunk before the fmt chunk\r\n"},
    {"EndsInAChunk",
     Refuse([](wavtest::Layout& l) {
       l.before = {{"LIST", std::string(40, 'x')}};
       l.noData = true;
       // The data chunk is left out, so the file ends with the fmt chunk, 8 bytes of header and 16
       // of body. Cutting 30 bytes takes those 24 and the last 6 of the 40 in LIST.
       l.cut = 30;
     }),
     "sigscan in.wav o", "sigscan: in.wav: file ends in the \"LIST\" chunk\r\n"},
    {"MissingPadByte",
     Refuse([](wavtest::Layout& l) {
       // Chunks of odd length are followed by a pad byte in RIFF. 11 is odd, and noPad leaves that
       // byte out, so the next chunk starts one byte early.
       l.between = {{"LIST", std::string(11, 'x')}};
       l.noPad = true;
     }),
     "sigscan in.wav o", "sigscan: in.wav: the \"LIST\" chunk of 11 bytes without its pad byte\r\n"},
    {"EndsInTheFmtChunk", Refuse([](wavtest::Layout& l) { l.cut = 128 + 8 + 10; }), "sigscan in.wav o",
     "sigscan: in.wav: file ends in the \"fmt \" chunk\r\n"},
    {"RightOfMono", Wav(wavtest::Layout{}), "sigscan -2 in.wav o",
     "sigscan: in.wav: no right channel in a mono recording\r\n"},
    {"Missing", "", "sigscan nothere.wav o", "sigscan: cannot open nothere.wav\r\n"},
    {"PageIsADevice", Wav(wavtest::Layout{}), "sigscan -pnul.html in.wav", "sigscan: nul.html: is a device, not a file\r\n"},
    {"RecordingIsADevice", Wav(wavtest::Layout{}), "sigscan -tin.wav COM1", "sigscan: COM1: is a device, not a file\r\n"},
    {"BlockFilesAreDevices", Wav(wavtest::Layout{}), "sigscan in.wav \\\\.\\pipe\\b",
     "sigscan: \\\\.\\pipe\\b01.bin: is a device, not a file\r\n"},
    {"OptionAfterTheRecording", Wav(wavtest::Layout{}), "sigscan in.wav -pp.html",
     expected::sigscan::CommandLineError("-pp.html after the names: options come first")},
    {"NoArguments", "", "sigscan", expected::sigscan::Usage},
    {"UnknownOption", "", "sigscan -3 in.wav", expected::sigscan::CommandLineError("unknown option -3")},
    {"ThreeNames", "", "sigscan in.wav o p",
     expected::sigscan::CommandLineError("p: a third name: a recording and a prefix at most, more recordings with -t")},
    // Other sound files are named, with the command that makes a WAV of them.
    {"Flac", soundfiles::Flac(), "sigscan in.wav o",
     expected::sigscan::Error("in.wav: is a FLAC file, not a WAV recording: convert it with flac -d")},
    {"Ogg", soundfiles::Ogg(), "sigscan in.wav o",
     expected::sigscan::Error("in.wav: is an Ogg file, not a WAV recording: convert it with ffmpeg -i in.ogg out.wav")},
    {"Aiff", soundfiles::Aiff("AIFF"), "sigscan in.wav o",
     expected::sigscan::Error("in.wav: is an AIFF file, not a WAV recording: convert it with sox in.aiff out.wav")},
    {"Mp3", soundfiles::Mp3Tagged(), "sigscan in.wav o",
     expected::sigscan::Error("in.wav: is an MP3 file, not a WAV recording: convert it with ffmpeg -i in.mp3 out.wav")},
};

class Refusals : public Sigscan, public testing::WithParamInterface<RefusalCase> {};

// Nothing is done: one line (and the usage for a command-line error),
// status 2, no file written, none left open.
TEST_P(Refusals, GiveOneLineAndStatusTwo) {
  const RefusalCase& c = GetParam();
  // Written for every case, so the count of one file below holds whether or not the command names
  // it.
  fake::P.files["in.wav"] = c.file;
  EXPECT_EQ(2, Run(c.command));
  EXPECT_EQ(fake::P.err, c.error);
  EXPECT_EQ(fake::P.out, "");
  EXPECT_EQ(fake::P.files.size(), 1u) << "no block file";
  // The fake platform notes handles that a run leaves open in its events, so a refusal halfway
  // through the header must still close the recording.
  for (const std::string& e : fake::P.events) EXPECT_EQ(e.find("still open"), std::string::npos) << e;
}

INSTANTIATE_TEST_SUITE_P(Cases, Refusals, testing::ValuesIn(RefusalCases), test::ByName());

// A name longer than any error line would hold is cut in the line, never
// written past it.
TEST_F(Sigscan, AnErrorNamingAVeryLongNameStaysOneBoundedLine) {
  const std::string name(3000, 'n');
  fake::P.files["in.wav"] = synth::SideWav({Block(synth::LaidOutBlock(0x0400, Data(64, 1)))}, synth::Side{});
  // The second run needs a page that cannot be created. The first fails simply because no file of
  // that long name exists.
  fake::P.unwritable.insert(name + ".html");
  const std::pair<std::string, std::string> runs[] = {
      {"sigscan " + name + ".wav", "sigscan: cannot open " + name.substr(0, 500)},
      {"sigscan -p" + name + ".html in.wav", "sigscan: cannot create " + name.substr(0, 500)},
  };
  for (const auto& [command, start] : runs) {
    fake::P.err.clear();
    EXPECT_EQ(2, Run(command));
    ASSERT_GE(fake::P.err.size(), start.size());
    EXPECT_EQ(start, fake::P.err.substr(0, start.size()));
    EXPECT_LT(fake::P.err.size(), 1024u);
    EXPECT_EQ("\r\n", fake::P.err.substr(fake::P.err.size() - 2));
    // The first line feed is also the last character, so there is no second line.
    EXPECT_EQ(fake::P.err.size() - 1, fake::P.err.find('\n')) << "one line";
  }
}

// ---- Block files ----------------------------------------------------------------------------

TEST_F(Sigscan, APrefixMayNameAFolder) {
  fake::P.files["in.wav"] = synth::SideWav({Block(synth::LaidOutBlock(0x0400, Data(64, 1)))}, synth::Side{});
  // The quotes keep the blanks within one argument. The number is added straight to the prefix, so
  // its last blank becomes part of the file name and no separator is put in.
  EXPECT_EQ(0, Run("sigscan in.wav \"my dir/side \""));
  EXPECT_TRUE(Has("my dir/side 01.bin"));
}

}  // namespace
