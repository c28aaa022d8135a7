// sigscan -p<page> on the fake platform: the page is one more output of
// the run, written at its end, refused and reported like any other
// file, and bounded on a side with more blocks than it zooms into.
// What the page looks like is checked in a browser (tests/browser/).
#include "sigscan/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "sigscan/sigscan.h"
#include "tests/expected_texts.h"
#include "tests/synth/synth.h"
#include "tests/synth/tape.h"
#include "tests/fake_platform.h"
#include "tests/wav_writer.h"

namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

synth::TapeBlock ShortBlock(uint16_t start, uint32_t seed) {
  synth::TapeBlock b;
  b.bytes = synth::LaidOutBlock(start, synth::RandomBytes(8, seed));
  b.leaderBytes = 100;
  b.gapSeconds = 0.1;
  return b;
}

class PageRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    fake::P.files["in.wav"] = synth::SideWav({ShortBlock(0x1000, 1), ShortBlock(0x2000, 2)}, synth::Side{});
  }
  int Run(const std::string& commandLine) { return fake::Run(SigscanMain, commandLine); }
};

TEST_F(PageRuns, IsWrittenAtTheEndBesideAnUnchangedReport) {
  ASSERT_EQ(0, Run("sigscan in.wav b"));
  std::string report = fake::P.out;
  SetUp();
  ASSERT_EQ(0, Run("sigscan -p\"my page.html\" in.wav b")) << fake::P.err;
  EXPECT_EQ(fake::P.out, report);
  EXPECT_EQ(fake::P.err, "");
  const std::string& page = fake::P.files["my page.html"];
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_EQ(page.substr(page.size() - 15), "</body></html>\n");
  EXPECT_EQ(Count(page, "<section class=\"block\""), 2u);
  EXPECT_EQ(fake::P.events,
            (std::vector<std::string>{"open in.wav", "close in.wav", "create my page.html", "close my page.html",
                                      "open in.wav", "close in.wav", "create b01.bin", "close b01.bin",
                                      "create b02.bin", "close b02.bin", "create my page.html",
                                      "close my page.html"}))
      << "the page is created before the recording is read, and written at the end";
  // The next run without the option writes no page.
  SetUp();
  ASSERT_EQ(0, Run("sigscan -1 in.wav"));
  EXPECT_EQ(fake::P.files.count("my page.html"), 0u);
}

struct PageRefusal {
  const char* name;
  const char* commandLine;
  bool unwritable, shortWrite;
  const char* err;
};

const PageRefusal kRefusals[] = {
    {"NoName", "sigscan -p in.wav", false, false, expected::sigscan::Usage},
    {"NoRecording", "sigscan -ppage.html", false, false, expected::sigscan::Usage},
    {"Unwritable", "sigscan -ppage.html in.wav", true, false, "sigscan: cannot create page.html\r\n"},
    {"ARecording", "sigscan -pin.wav in.wav", false, false, "sigscan: in.wav: holds a recording\r\n"},
    {"ABlockFile", "sigscan -pOut07.BIN in.wav out", false, false,
     "sigscan: Out07.BIN: the page would be one of the block files\r\n"},
    {"ShortWrite", "sigscan -ppage.html in.wav", false, true, "sigscan: cannot write page.html\r\n"},
};

class PageRefusals : public PageRuns, public testing::WithParamInterface<PageRefusal> {};

TEST_P(PageRefusals, EndTheRunWithOneLine) {
  const PageRefusal& r = GetParam();
  if (r.unwritable) fake::P.unwritable.insert("page.html");
  if (r.shortWrite) fake::P.failWriteAt = 0;  // the page's is the run's only file write
  std::string wav = fake::P.files["in.wav"];
  EXPECT_EQ(1, Run(r.commandLine));
  EXPECT_EQ(fake::P.err, r.err);
  EXPECT_EQ(fake::P.files["in.wav"], wav);
  if (!r.shortWrite) {
    EXPECT_EQ(fake::P.out, "") << "nothing is read before the page is known to be possible";
    EXPECT_EQ(std::count(fake::P.events.begin(), fake::P.events.end(), "create page.html"), 0);
    return;
  }
  EXPECT_EQ(Count(fake::P.out, " ok "), 2u) << "the report came first";
  EXPECT_EQ(std::count(fake::P.events.begin(), fake::P.events.end(), "close page.html"), 2)
      << "created empty before the reading, then written";
}

INSTANTIATE_TEST_SUITE_P(Cases, PageRefusals, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<PageRefusal>& c) { return std::string(c.param.name); });

// More blocks than the page zooms into, the last of them BAD: it takes
// the zoom of an ok block.
TEST_F(PageRuns, ABadBlockPastTheZoomsTakesOneFromAnOkBlock) {
  std::vector<synth::TapeBlock> blocks;
  for (uint32_t k = 0; k < PictureZooms + 4; ++k) blocks.push_back(ShortBlock(static_cast<uint16_t>(0x1000 + k), k));
  synth::Side side;
  std::vector<int16_t> samples = synth::SideSamples(blocks, side);
  double leader = synth::LeaderStarts(blocks, side).back();
  size_t cell = static_cast<size_t>(leader * 44100 + 0.5) + (100 + 1 + 4 + 3) * 8 * 32;
  for (size_t i = cell; i < cell + 16; ++i) samples[i] = static_cast<int16_t>(-samples[i]);
  for (size_t i = cell + 16; i < cell + 32; ++i) samples[i] = static_cast<int16_t>(samples[i] / 3);
  fake::P.files["in.wav"] = wavtest::Encode(samples, wavtest::Layout{});

  EXPECT_EQ(1, Run("sigscan -ppage.html in.wav"));
  ASSERT_EQ(Count(fake::P.out, " ok "), blocks.size() - 1) << fake::P.out;
  const std::string& page = fake::P.files["page.html"];
  EXPECT_EQ(Count(page, "<section class=\"block\""), blocks.size());
  EXPECT_EQ(Count(page, "<svg class=\"strip\""), blocks.size());
  EXPECT_EQ(Count(page, "<svg class=\"zoom\""), static_cast<size_t>(PictureZooms));
  size_t last = page.find("<section class=\"block\" data-block=\"" + std::to_string(blocks.size()) + "\"");
  ASSERT_NE(last, std::string::npos);
  std::string section = page.substr(last, page.find("</section>", last) - last);
  EXPECT_NE(section.find("data-check=\"bad\""), std::string::npos);
  EXPECT_NE(section.find("data-cell-byte=\"7\""), std::string::npos) << "the broken cell's byte";
  EXPECT_EQ(Count(page, "no zoom"), blocks.size() - PictureZooms);
}

// Past the blocks the page pictures in full, blocks still get their band.
TEST_F(PageRuns, BlocksPastThePicturedOnesAreInTheOverviewOnly) {
  std::vector<synth::TapeBlock> blocks;
  for (uint32_t k = 0; k < PictureBlocks + 3; ++k) {
    blocks.push_back(ShortBlock(static_cast<uint16_t>(0x1000 + k), k));
    blocks.back().bytes = synth::LaidOutBlock(static_cast<uint16_t>(0x1000 + k), synth::RandomBytes(1, k));
    blocks.back().leaderBytes = 80;
    blocks.back().gapSeconds = 0.05;
  }
  fake::P.files["in.wav"] = synth::SideWav(blocks, synth::Side{});

  EXPECT_EQ(0, Run("sigscan -ppage.html in.wav"));
  ASSERT_EQ(Count(fake::P.out, " ok "), blocks.size()) << fake::P.out;
  const std::string& page = fake::P.files["page.html"];
  EXPECT_EQ(Count(page, "<g class=\"block\""), blocks.size());
  EXPECT_EQ(Count(page, "<section class=\"block\""), static_cast<size_t>(PictureBlocks));
  EXPECT_EQ(Count(page, "blocks past 256 are in the overview only"), 1u);
}

// A block the recording ends inside is zoomed at its weakest cell and at
// its last one.
TEST_F(PageRuns, ACutBlockIsZoomedAtItsEndToo) {
  synth::TapeBlock block = ShortBlock(0x3000, 9);
  block.bytes = synth::LaidOutBlock(0x3000, synth::RandomBytes(200, 9));
  std::vector<int16_t> samples = synth::SideSamples({block}, synth::Side{});
  samples.resize(samples.size() * 3 / 4);
  fake::P.files["in.wav"] = wavtest::Encode(samples, wavtest::Layout{});

  EXPECT_EQ(1, Run("sigscan -ppage.html in.wav"));
  ASSERT_EQ(Count(fake::P.out, "  cut\r\n"), 1u) << fake::P.out;
  const std::string& page = fake::P.files["page.html"];
  EXPECT_EQ(Count(page, "data-kind=\"weakest\""), 1u);
  size_t end = page.find("data-kind=\"end\"");
  ASSERT_NE(end, std::string::npos);
  size_t at = page.rfind("data-cell=\"", end) + 11;
  long frame = std::strtol(page.c_str() + at, nullptr, 10);
  EXPECT_GT(frame, static_cast<long>(samples.size()) - 4 * 32) << "one of the last cells before the end";
  EXPECT_LT(frame, static_cast<long>(samples.size()));
}

}  // namespace
