// sigscan -p<page> on the fake platform: the page is one more output of
// the run, written at its end, refused and reported like any other file;
// it walks the final list of blocks (every take, echoes left out) and
// stays within PageMostBytes for any recording, length, rate, number of
// blocks or takes.  What the page looks like is checked in a browser
// (tests/browser/).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "sigscan/gather.h"
#include "sigscan/listener.h"
#include "sigscan/page.h"
#include "sigscan/page_write.h"
#include "sigscan/report.h"
#include "sigscan/sigscan.h"
#include "tests/expected_texts.h"
#include "tests/fake_platform.h"
#include "tests/helpers.h"
#include "tests/synth/synth.h"
#include "tests/synth/tape.h"
#include "tests/wav_writer.h"

namespace {

using test::Count;

// The text from the element that starts with `start` to its closing tag.
std::string Element(const std::string& page, const std::string& start, const std::string& close) {
  size_t at = page.find(start);
  if (at == std::string::npos) return "";
  return page.substr(at, page.find(close, at) - at);
}

std::string Section(const std::string& page, size_t number) {
  return Element(page, "<section class=\"block\" data-block=\"" + std::to_string(number) + "\"", "</section>");
}

synth::TapeBlock ShortBlock(uint16_t start, uint32_t seed) { return test::Laid(start, 8, seed, 0.1, 100); }

// One cell of the last block turned in each of the bytes given: both
// halves positive, the second a third as strong, so that it reads wrong
// and the block is BAD.
std::string WithBrokenLastBlock(const std::vector<synth::TapeBlock>& blocks, std::vector<size_t> bytes) {
  synth::Side side;
  std::vector<int16_t> samples = synth::SideSamples(blocks, side);
  double leader = synth::LeaderStarts(blocks, side).back();
  for (size_t byte : bytes) {
    size_t cell = static_cast<size_t>(leader * 44100 + 0.5) + (blocks.back().leaderBytes + 1 + byte) * 8 * 32;
    for (size_t i = cell; i < cell + 16; ++i) samples[i] = static_cast<int16_t>(-samples[i]);
    for (size_t i = cell + 16; i < cell + 32; ++i) samples[i] = static_cast<int16_t>(samples[i] / 3);
  }
  return wavtest::Encode(samples, wavtest::Layout{});
}

// The ticks of the time axes: at most MostTicks + 1 an overview.
size_t MostTicksOfAnOverview(const std::string& page) {
  size_t most = 0;
  for (size_t at = page.find("<svg class=\"overview\""); at != std::string::npos;
       at = page.find("<svg class=\"overview\"", at + 1)) {
    std::string overview = page.substr(at, page.find("</svg>\n", at) - at);
    most = std::max(most, Count(overview, "class=\"tickmark\""));
  }
  return most;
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
            (std::vector<std::string>{"open in.wav", "create my page.html", "close in.wav", "create b01.bin",
                                      "close b01.bin", "create b02.bin", "close b02.bin", "close my page.html"}))
      << "the page is created before the recording is read, held, and written at the end";
  // Each section holds the report's own line under the columns' names.
  size_t first = report.find('\n');
  EXPECT_NE(Section(page, 1).find("<pre class=\"line\">" + report.substr(0, first - 1) + "</pre>"), std::string::npos)
      << Section(page, 1);
  EXPECT_NE(Section(page, 1).find("<pre class=\"heading\">"), std::string::npos);
  // The next run without the option writes no page.
  SetUp();
  ASSERT_EQ(0, Run("sigscan -1 in.wav"));
  EXPECT_EQ(fake::P.files.count("my page.html"), 0u);
}

struct PageRefusal {
  const char* name;
  const char* commandLine;
  bool unwritable;
  std::string oldPage;  // what page.html holds before the run, if anything
  std::string err;
};

std::string WholeBlock() {
  std::vector<uint8_t> b = synth::LaidOutBlock(0x0800, synth::RandomBytes(64, 5));
  return std::string(b.begin(), b.end());
}

const PageRefusal kRefusals[] = {
    {"NoName", "sigscan -p in.wav", false, "",
     expected::sigscan::CommandLineError("-p needs its file name attached: -pin.wav")},
    {"NoRecording", "sigscan -ppage.html", false, "", expected::sigscan::CommandLineError("no recording given")},
    {"ToStandardOutput", "sigscan -p- in.wav", false, "",
     expected::sigscan::Error("-: the page goes into a file, not to standard output")},
    {"TwoPages", "sigscan -ppage.html -pother.html in.wav", false, "",
     expected::sigscan::CommandLineError("-ppage.html and -pother.html conflict: a run draws one page")},
    {"Unwritable", "sigscan -ppage.html in.wav", true, "", expected::sigscan::Error("cannot create page.html")},
    {"ARecording", "sigscan -pin.wav in.wav", false, "", expected::sigscan::Error("in.wav: holds a recording")},
    {"ATake", "sigscan -pin.wav -tin.wav other.wav", false, "", expected::sigscan::Error("in.wav: holds a recording")},
    // The page never replaces a block an earlier run wrote whole.
    {"ABlockWhole", "sigscan -ppage.html in.wav", false, WholeBlock(),
     expected::sigscan::Error("page.html: holds the block 0800-083F whole: the page would replace it")},
};

class PageRefusals : public PageRuns, public testing::WithParamInterface<PageRefusal> {};

TEST_P(PageRefusals, EndTheRunWithOneLineAndStatusTwo) {
  const PageRefusal& r = GetParam();
  if (r.unwritable) fake::P.unwritable.insert("page.html");
  if (!r.oldPage.empty()) fake::P.files["page.html"] = r.oldPage;
  fake::P.files["other.wav"] = fake::P.files["in.wav"];
  std::string wav = fake::P.files["in.wav"];
  EXPECT_EQ(2, Run(r.commandLine));
  EXPECT_EQ(fake::P.err, r.err);
  EXPECT_EQ(fake::P.files["in.wav"], wav);
  EXPECT_EQ(fake::P.out, "") << "nothing is read before the page is known to be possible";
  EXPECT_EQ(std::count(fake::P.events.begin(), fake::P.events.end(), "create page.html"), 0);
  if (!r.oldPage.empty()) {
    EXPECT_EQ(fake::P.files["page.html"], r.oldPage);
  }
  for (const std::string& e : fake::P.events) EXPECT_EQ(e.find("still open"), std::string::npos) << e;
}

// A page that cannot be written whole once the report is out: the report
// stands, the page is named as incomplete, and the run is flawed.
TEST_F(PageRuns, APageWrittenPartWayIsIncomplete) {
  fake::P.failWriteAt = 2;  // the block files' two writes, then the page's first
  EXPECT_EQ(1, Run("sigscan -ppage.html in.wav b"));
  EXPECT_EQ(Count(fake::P.out, " ok "), 2u) << "the report came first";
  EXPECT_NE(fake::P.out.find("2 blocks: 2 ok,"), std::string::npos) << fake::P.out;
  EXPECT_EQ(fake::P.err, expected::sigscan::Error("cannot write page.html: it is incomplete now"));
  EXPECT_EQ(fake::P.files["page.html"], "");
  EXPECT_EQ(std::count(fake::P.events.begin(), fake::P.events.end(), "close page.html"), 1);
}

// The page is held from its creation, without sharing, so that a block
// file of the same name cannot be created over it: the block's line says
// so, and the page is the page.
TEST_F(PageRuns, APageNamedAsABlockFileIsNeverReplacedByIt) {
  EXPECT_EQ(1, Run("sigscan -pb01.bin in.wav b"));
  EXPECT_EQ(fake::P.files["b01.bin"].rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(fake::P.files.count("b02.bin"), 0u);
  EXPECT_EQ(fake::P.err, expected::sigscan::Error("cannot create b01.bin"));
  std::string first = fake::P.out.substr(0, fake::P.out.find('\n'));
  EXPECT_NE(first.find(" ok "), std::string::npos) << first;
  EXPECT_NE(first.find("  not written: the file cannot be created\r"), std::string::npos) << first;
  EXPECT_NE(Section(fake::P.files["b01.bin"], 1).find("not written: the file cannot be created"), std::string::npos)
      << "the page shows the line as it was printed";
}

INSTANTIATE_TEST_SUITE_P(Cases, PageRefusals, testing::ValuesIn(kRefusals), test::ByName());

// More blocks than the page zooms into, the last of them BAD: it gets a
// zoom before the ok blocks, which get the rest in order.
TEST_F(PageRuns, BadBlocksGetTheirZoomFirst) {
  std::vector<synth::TapeBlock> blocks;
  for (uint32_t k = 0; k < PageZooms + 4; ++k) blocks.push_back(ShortBlock(static_cast<uint16_t>(0x1000 + k), k));
  fake::P.files["in.wav"] = WithBrokenLastBlock(blocks, {4 + 3});

  EXPECT_EQ(1, Run("sigscan -ppage.html in.wav"));
  ASSERT_EQ(Count(fake::P.out, " ok "), blocks.size() - 1) << fake::P.out;
  const std::string& page = fake::P.files["page.html"];
  EXPECT_EQ(Count(page, "<section class=\"block\""), blocks.size());
  EXPECT_EQ(Count(page, "<svg class=\"strip\""), blocks.size());
  EXPECT_EQ(Count(page, "<svg class=\"zoom\""), static_cast<size_t>(PageZooms));
  std::string last = Section(page, blocks.size());
  EXPECT_NE(last.find("data-check=\"bad\""), std::string::npos);
  EXPECT_NE(last.find("data-cell-byte=\"7\""), std::string::npos) << "the broken cell's byte";
  EXPECT_NE(Section(page, PageZooms - 1).find("<svg class=\"zoom\""), std::string::npos);
  EXPECT_EQ(Section(page, PageZooms).find("<svg class=\"zoom\""), std::string::npos);
  EXPECT_EQ(Count(page, "no zoom"), blocks.size() - PageZooms);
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

// The weakest cell of a BAD block: the page names the cell the report
// names, by its byte and its time, and outlines it in its zoom.  A
// broken cell; a dropout; and two takes broken in other places, whose
// cells added together are least sure where neither take alone need be.
TEST_F(PageRuns, NamesTheWeakestCellTheReportNames) {
  std::vector<synth::TapeBlock> blocks = {ShortBlock(0x1000, 30), ShortBlock(0x2000, 31)};
  for (auto& b : blocks) b.bytes = synth::LaidOutBlock(static_cast<uint16_t>(b.bytes[0] << 8), synth::RandomBytes(120, b.bytes[0]));
  synth::Side dropout;
  dropout.snrDb = 30;
  dropout.dips.depthDb = 60;
  dropout.dips.edgeMs = 0.5;
  dropout.dips.at = {synth::Span{synth::DataStarts(blocks, dropout)[1] + 0.2, 0.05}};
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"a broken cell", {WithBrokenLastBlock(blocks, {4 + 40})}},
      {"a dropout", {synth::SideWav(blocks, dropout)}},
      {"two takes", {WithBrokenLastBlock(blocks, {4 + 40}), WithBrokenLastBlock(blocks, {4 + 40, 4 + 90})}},
  };
  for (const auto& [what, takes] : cases) {
    SCOPED_TRACE(what);
    fake::Reset();
    std::string commandLine = "sigscan -ppage.html";
    for (size_t t = 1; t < takes.size(); ++t) {
      fake::P.files["t" + std::to_string(t) + ".wav"] = takes[t];
      commandLine += " -tt" + std::to_string(t) + ".wav";
    }
    fake::P.files["in.wav"] = takes[0];
    Run(commandLine + " in.wav");
    size_t bad = fake::P.out.find("02  ");
    ASSERT_NE(bad, std::string::npos) << fake::P.out;
    std::string line = fake::P.out.substr(bad, fake::P.out.find("\r\n", bad) - bad);
    size_t at = line.find(" weakest ");
    ASSERT_NE(at, std::string::npos) << line;
    char time[16];
    unsigned byte = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + at, " weakest %15s byte %u", time, &byte), 2) << line;
    std::string section = Section(fake::P.files["page.html"], 2);
    std::string zoom = Element(section, "<p class=\"zoom-head\">", "</svg>\n");
    ASSERT_NE(zoom, "") << section;
    std::string head = zoom.substr(0, zoom.find("</p>"));
    EXPECT_NE(head.find("eakest cell, as the report names it: byte 0x"), std::string::npos) << head;
    EXPECT_NE(head.find(" (" + std::to_string(byte) + "), bit "), std::string::npos) << line << "\n" << head;
    EXPECT_NE(head.find(std::string(" at ") + time), std::string::npos) << line << "\n" << head;
    EXPECT_NE(zoom.find(" data-cell-byte=\"" + std::to_string(byte) + "\""), std::string::npos) << zoom;
    EXPECT_EQ(Count(zoom, "<rect class=\"mark weakest\""), 1u);
    EXPECT_NE(section.find(std::string("<title>the weakest cell the report names: byte 0x")), std::string::npos);
  }
}

// ---- Takes and echoes ---------------------------------------------------------------

// Two takes, the second without the middle block: every block has a
// section under its number in the final list, with a strip of each take
// that read it; the middle one's strip and zoom are the second take's.
TEST_F(PageRuns, EachBlockShowsTheStripOfEveryTakeThatReadIt) {
  std::vector<synth::TapeBlock> blocks = {ShortBlock(0x1000, 3), ShortBlock(0x2000, 4), ShortBlock(0x3000, 5)};
  for (auto& b : blocks) b.bytes = synth::LaidOutBlock(static_cast<uint16_t>(b.bytes[0] << 8), synth::RandomBytes(100, b.bytes[0]));
  std::vector<synth::TapeBlock> shorter = {blocks[0], blocks[2]};
  shorter[1].gapSeconds += 0.1 + (100 + 1 + 107 + 1) * 8 * 32 / 44100.0;
  fake::P.files["a.wav"] = synth::SideWav(shorter, synth::Side{});
  fake::P.files["b.wav"] = synth::SideWav(blocks, synth::Side{});

  ASSERT_EQ(0, Run("sigscan -ppage.html -tb.wav a.wav")) << fake::P.out;
  const std::string& page = fake::P.files["page.html"];
  EXPECT_EQ(Count(page, "<svg class=\"overview\""), 2u) << "one a take";
  EXPECT_EQ(Count(page, "<g class=\"block\" data-block=\"2\""), 1u) << "only the second take has it";
  EXPECT_EQ(Count(page, "<g class=\"block\" data-block=\"3\""), 2u);
  for (size_t k : {1, 3}) {
    std::string section = Section(page, k);
    EXPECT_EQ(Count(section, "<svg class=\"strip\""), 2u) << k;
    EXPECT_EQ(Count(section, "<svg class=\"strip\" data-take=\"1\""), 1u) << k;
    EXPECT_EQ(Count(section, "<svg class=\"strip\" data-take=\"2\""), 1u) << k;
    EXPECT_EQ(Count(section, "<svg class=\"zoom\" data-take=\"1\""), 1u) << k;
  }
  std::string middle = Section(page, 2);
  ASSERT_NE(middle, "");
  EXPECT_NE(middle.find("<pre class=\"line\">02 "), std::string::npos);
  EXPECT_EQ(Count(middle, "<svg class=\"strip\" data-take=\"2\""), 1u);
  EXPECT_EQ(Count(middle, "<svg class=\"strip\""), 1u);
  EXPECT_EQ(Count(middle, "<svg class=\"zoom\" data-take=\"2\""), 1u);
}

// Print-through is read, but is no block: no section, a grey band.
TEST_F(PageRuns, EchoesHaveNoSection) {
  std::vector<synth::TapeBlock> blocks = {ShortBlock(0x1000, 12), ShortBlock(0x2000, 13)};
  for (auto& b : blocks) {
    b.bytes = synth::LaidOutBlock(static_cast<uint16_t>(b.bytes[0] << 8), synth::RandomBytes(200, b.bytes[0]));
    b.gapSeconds = 2.5;
  }
  synth::Side side;
  side.preEchoSeconds = 1.6;
  side.postEchoSeconds = 1.3;
  side.echoDb = 40;
  fake::P.files["in.wav"] = synth::SideWav(blocks, side);
  ASSERT_EQ(0, Run("sigscan -ppage.html in.wav")) << fake::P.out;
  const std::string& page = fake::P.files["page.html"];
  EXPECT_EQ(Count(page, "<section class=\"block\""), 2u);
  EXPECT_GE(Count(page, "<g class=\"echo\""), 1u) << "the case needs an echo that is read";
  EXPECT_EQ(Count(page, "<g class=\"block\""), 2u);
}

// ---- Bounds -------------------------------------------------------------------------------

// Eight takes of a side of many short blocks, the last one broken (BAD,
// or mended from the takes combined): more strips than the page has room
// for.  The page stays under its bound, the broken block keeps its
// section, and the page says how many went without.
TEST_F(PageRuns, ManyBlocksInEveryTakeStayUnderTheBound) {
  std::vector<synth::TapeBlock> blocks;
  for (uint32_t k = 0; k < 260; ++k) {
    blocks.push_back(ShortBlock(static_cast<uint16_t>(0x1000 + k), k));
    blocks.back().leaderBytes = 80;
    blocks.back().gapSeconds = 0.05;
  }
  fake::P.files["in.wav"] = WithBrokenLastBlock(blocks, {4 + 3});
  std::string commandLine = "sigscan -ppage.html";
  for (int t = 1; t < 8; ++t) {
    fake::P.files["t" + std::to_string(t) + ".wav"] = fake::P.files["in.wav"];
    commandLine += " -tt" + std::to_string(t) + ".wav";
  }
  Run(commandLine + " in.wav");
  ASSERT_EQ(Count(fake::P.out, " ok "), blocks.size() - 1) << fake::P.out;
  const std::string& page = fake::P.files["page.html"];
  EXPECT_LE(page.size(), static_cast<size_t>(PageMostBytes));
  EXPECT_GT(page.size(), static_cast<size_t>(PageMostBytes) * 3 / 4) << "the room is used";
  size_t sections = Count(page, "<section class=\"block\"");
  EXPECT_LT(sections, blocks.size());
  EXPECT_NE(page.find(std::to_string(blocks.size() - sections) + " blocks have no section here"), std::string::npos);
  EXPECT_EQ(Count(page, "<g class=\"block\""), 8 * blocks.size()) << "every take's band of every block";
  std::string bad = Section(page, blocks.size());
  EXPECT_EQ(Count(bad, "<svg class=\"strip\""), 8u);
  EXPECT_EQ(Count(bad, "<svg class=\"zoom\""), 1u);
  EXPECT_EQ(page.substr(page.size() - 15), "</body></html>\n");
}

// Headers that no tape gives: a rate of one frame a second, and the
// highest rate there is.  The page is written, bounded, with a time axis
// of a few ticks.
struct OddHeader {
  const char* name;
  uint32_t rate;
  const char* length;
};

class OddHeaders : public PageRuns, public testing::WithParamInterface<OddHeader> {};

TEST_P(OddHeaders, GiveABoundedPage) {
  const OddHeader& h = GetParam();
  wavtest::Layout layout;
  layout.rate = h.rate;
  layout.bits = 8;
  layout.dataSize = wavtest::Layout::Unset;
  std::vector<int16_t> samples(70000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i / 7) % 2 == 0 ? 9000 : -9000);
  fake::P.files["in.wav"] = wavtest::Encode(samples, layout);
  Run("sigscan -ppage.html in.wav");
  const std::string& page = fake::P.files["page.html"];
  EXPECT_EQ(page.substr(page.size() - 15), "</body></html>\n");
  EXPECT_LE(page.size(), 1u << 20);
  EXPECT_GE(MostTicksOfAnOverview(page), 1u);
  EXPECT_LE(MostTicksOfAnOverview(page), 11u);
  EXPECT_NE(page.find(h.length), std::string::npos) << h.length;
}

const OddHeader kOddHeaders[] = {
    {"OneFrameASecond", 1, " Hz, 1166:40.000 long"},
    {"FourGigaframesASecond", 0xFFFFFFFFu, " Hz, 0:00.000 long"},
};

INSTANTIATE_TEST_SUITE_P(Cases, OddHeaders, testing::ValuesIn(kOddHeaders), test::ByName());

// A recording longer than 2^32 frames at one frame a second (a header
// that says so over a sparse file of 4.6 GB): samples past frame 2^32
// handed to the page's collector directly, as the run would hand them,
// and the page written.  Its time axis reaches the end in a few ticks
// and the page stays small (a 32-bit axis never reached the end and
// wrote without end).
struct Huge {
  Page page;
  Store store;
  Blocks blocks;
  TakeRecord take;
  TakeRecord takes[MaxTakes];
  Report report;
};
Huge TheHuge;
char HugeName[] = "huge.wav";
char HugePage[] = "page.html";
constexpr uint64_t kHugeFrames = 4600000000u;

// Samples of a mono 16-bit recording handed to the page's collector as
// the run hands over its frames.
void HearSamples(Page* p, const int32_t* samples, DWORD count, uint64_t frame) {
  static const WavFormat mono16{44100, 1, 2, WavInteger, 2};
  std::vector<unsigned char> frames;
  for (DWORD i = 0; i < count; ++i) {
    frames.push_back(static_cast<unsigned char>(samples[i] & 0xFF));
    frames.push_back(static_cast<unsigned char>((samples[i] >> 8) & 0xFF));
  }
  HearFrames(p, &mono16, 0, frames.data(), count, frame);
}

void WriteHugePage() {
  BeginRun(0);
  Huge* h = &TheHuge;
  PageStart(&h->page, HugePage);
  if (PageCreate(&h->page) != nullptr) FailWith("cannot create");
  HearTake(&h->page, 0);
  int32_t samples[4096];
  for (int i = 0; i < 4096; ++i) samples[i] = i % 2 == 0 ? 5000 : -5000;
  for (uint64_t frame : {uint64_t{0}, uint64_t{1} << 32, kHugeFrames - 4096})
    HearSamples(&h->page, samples, 4096, frame);
  h->store.readings = 0;
  h->blocks.count = 0;
  h->take.name = HugeName;
  h->take.rate = 1;
  h->take.cutShort = false;
  Told told{&h->blocks, &h->store, &h->take, 1, &h->page.heard};
  PageWrite(&h->page, &told, &h->report);
  Finish();
}

TEST_F(PageRuns, ARecordingPastFourGigaframesHasAFewTicks) {
  EXPECT_EQ(0, fake::Run(WriteHugePage, "test"));
  const std::string& page = fake::P.files["page.html"];
  EXPECT_LE(page.size(), 1u << 20);
  EXPECT_EQ(page.substr(page.size() - 15), "</body></html>\n");
  EXPECT_NE(page.find(" Hz, 76666666:40.000 long"), std::string::npos) << "4.6e9 seconds";
  size_t ticks = MostTicksOfAnOverview(page);
  EXPECT_GE(ticks, 5u);
  EXPECT_LE(ticks, 11u);
  // The last tick's label is past three quarters of the length.
  size_t last = page.rfind("<text class=\"axis\"");
  ASSERT_NE(last, std::string::npos);
  std::string label = page.substr(page.find('>', last) + 1, 20);
  EXPECT_GT(std::strtol(label.c_str(), nullptr, 10), 76666666L * 3 / 4) << label;
}

// The most a page can be asked to show: eight takes, as many readings as
// the store holds, each a block of its own and BAD with as many stretches
// of lost signal as a reading keeps, every envelope column alternating
// between hiss and silence.  The page keeps under its bound.
constexpr DWORD kCellsEach = 200;
unsigned char WorstBytes[16];

void WriteWorstPage() {
  BeginRun(0);
  Huge* h = &TheHuge;
  PageStart(&h->page, HugePage);
  if (PageCreate(&h->page) != nullptr) FailWith("cannot create");
  Store* s = &h->store;
  Blocks* blocks = &h->blocks;
  s->readings = 0;
  blocks->count = 0;
  const DWORD each = MaxReadings / MaxTakes;
  const uint64_t column = 1u << 12, frames = uint64_t{EnvelopeColumns} * column;
  int32_t loud[2] = {9000, -9000};
  static int32_t wave[3200];
  for (size_t i = 0; i < 3200; ++i) wave[i] = (i / 7) % 2 == 0 ? 9000 : -9000;
  for (DWORD t = 0; t < MaxTakes; ++t) {
    HearTake(&h->page, t);
    for (DWORD k = 0; k < each; ++k) {
      Reading* r = &s->reading[s->readings];
      *r = Reading{};
      r->take = t;
      r->leaderFrame = (frames / each) * k;
      r->firstFrame = r->leaderFrame + 100;
      r->lastFrame = r->firstFrame + 3000;
      r->cellLength = 15 << 16;
      r->level = 1000;
      r->bytes = kCellsEach / 8;
      HearSamples(&h->page, wave, 3200, r->firstFrame);
      HearReadingBegins(&h->page, s, r);
      for (uint32_t cell = 0; cell < kCellsEach; ++cell)
        HearCell(&h->page, (r->firstFrame + 15 * cell) << 16, 15 << 16,
                 cell % 40 >= 20 ? 0 : cell % 7 == 0 ? 90 : -1200, 0);
      HearReadingEnds(&h->page, r);
      Block* b = &blocks->block[blocks->count++];
      *b = Block{};
      for (DWORD& x : b->reading) x = NoReading;
      b->reading[t] = s->readings;
      b->readings = 1;
      b->first = s->readings;
      b->verdict.word = WordBad;
      b->verdict.weakestCell = 3;
      b->bytes = WorstBytes;
      b->count = kCellsEach / 8;
      ++s->readings;
    }
    HearSamples(&h->page, loud, 1, frames - 1);
    for (uint32_t c = 0; c < EnvelopeColumns; c += 2) HearSamples(&h->page, loud, 2, c * column);
    h->takes[t].name = HugeName;
    h->takes[t].rate = 44100;
  }
  Told told{blocks, s, h->takes, MaxTakes, &h->page.heard};
  PageWrite(&h->page, &told, &h->report);
  Finish();
}

TEST_F(PageRuns, TheMostAPageCanShowStaysUnderTheBound) {
  EXPECT_EQ(0, fake::Run(WriteWorstPage, "test"));
  const std::string& page = fake::P.files["page.html"];
  EXPECT_LE(page.size(), static_cast<size_t>(PageMostBytes));
  EXPECT_EQ(page.substr(page.size() - 15), "</body></html>\n");
  EXPECT_EQ(Count(page, "<svg class=\"overview\""), static_cast<size_t>(MaxTakes));
  EXPECT_EQ(Count(page, "<g class=\"block\""), static_cast<size_t>(MaxReadings));
  EXPECT_EQ(Count(page, "<svg class=\"zoom\""), static_cast<size_t>(PageZooms));
  EXPECT_GE(Count(page, "<section class=\"block\""), static_cast<size_t>(PageZooms)) << page.size();
  EXPECT_EQ(Count(Section(page, 1), "data-from="), static_cast<size_t>(MostLost)) << "the stretches kept";
  EXPECT_NE(Section(page, 1).find("and 1 more"), std::string::npos) << "and those past them";
}

}  // namespace
