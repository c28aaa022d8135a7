// The page sigscan -p draws, loaded in a headless Chromium: the DOM after
// load (with the boxes and colours the browser gave the bands and the
// zoom, recorded by a small script added to a copy of the page), a
// screenshot of the page as written, and the browser's console.
//
// Two pages: the bundled tape side (two ok blocks) and a synthesized side
// whose second block has one broken cell and so is BAD.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/browser/png.h"
#include "tests/synth/synth.h"
#include "tests/synth/tape.h"
#include "tests/system/process.h"
#include "tests/wav_writer.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr int kSamplesPerCell = 32;
constexpr size_t kBrokenByte = 57;  // of the second block's data
constexpr int kWindowWidth = 1040, kWindowHeight = 1600;

// ---- The pages -------------------------------------------------------------------

// Records where the browser put what the tests look at.
const char kMeasure[] =
    "<script>for (const e of document.querySelectorAll("
    "'#overview, .band, svg.zoom, .cell.weakest, text.byte, section.block')) {"
    "const r = e.getBoundingClientRect();"
    "e.setAttribute('data-box', [r.left, r.top, r.right, r.bottom].map(Math.round).join(' '));"
    "e.setAttribute('data-fill', getComputedStyle(e).fill);}</script>";

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
  int CenterX() const { return (left + right) / 2; }
  int CenterY() const { return (top + bottom) / 2; }
};

// One element of the dumped DOM: its tag's text up to '>' and what follows.
struct Element {
  std::string tag, rest;
  std::string Attr(const std::string& name) const {
    size_t at = tag.find(" " + name + "=\"");
    if (at == std::string::npos) return "";
    at += name.size() + 3;
    return tag.substr(at, tag.find('"', at) - at);
  }
  long Number(const std::string& name) const { return std::strtol(Attr(name).c_str(), nullptr, 10); }
  Box BoxOf() const {
    Box b;
    std::sscanf(Attr("data-box").c_str(), "%d %d %d %d", &b.left, &b.top, &b.right, &b.bottom);
    return b;
  }
  std::string Text() const { return rest.substr(0, rest.find('<')); }
};

// Every element whose tag starts with `start`, e.g. "<rect class=\"band ".
std::vector<Element> Find(const std::string& dom, const std::string& start) {
  std::vector<Element> found;
  for (size_t at = dom.find(start); at != std::string::npos; at = dom.find(start, at + 1)) {
    size_t close = dom.find('>', at);
    found.push_back(Element{dom.substr(at, close - at), dom.substr(close + 1, 400)});
  }
  return found;
}

struct Page {
  std::string report;              // sigscan's standard output
  std::string html;                // the page as written
  std::string dom;                 // the measured copy's DOM after load
  std::string console;             // CONSOLE lines of both browser runs
  Image shot;                      // screenshot of the page as written
  std::vector<double> firstCells;  // where each block's data begins, in seconds, when known
  uint32_t rate = 0;
};

std::string Chromium(const std::string& profile, const std::vector<std::string>& what, std::string* console) {
  std::vector<std::string> args = {"60",
                                   CHROMIUM_PATH,
                                   "--headless",
                                   "--no-sandbox",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--hide-scrollbars",
                                   "--force-device-scale-factor=1",
                                   "--enable-logging=stderr",
                                   "--v=0",
                                   "--user-data-dir=" + profile};
  args.insert(args.end(), what.begin(), what.end());
  ProcessResult r = RunProcess("/usr/bin/timeout", args);
  EXPECT_EQ(r.status, 0) << "chromium: " << r.err;
  for (size_t at = r.err.find(":CONSOLE"); at != std::string::npos; at = r.err.find(":CONSOLE", at + 1))
    *console += r.err.substr(at, r.err.find('\n', at) - at) + "\n";
  return r.out;
}

Page MakePage(const TempDir& dir, const std::string& name, const std::string& wav) {
  Page page;
  std::string html = dir / (name + ".html"), measured = dir / (name + "-measured.html");
  ProcessResult scan = RunProcess(SIGSCAN_PATH, {"-p" + html, wav});
  page.report = scan.out;
  page.html = ReadWholeFile(html);
  std::string copy = page.html;
  size_t end = copy.rfind("</body>");
  if (end != std::string::npos) copy.insert(end, kMeasure);
  WriteWholeFile(measured, copy);
  std::string window = "--window-size=" + std::to_string(kWindowWidth) + "," + std::to_string(kWindowHeight);
  page.dom = Chromium(dir / (name + "-profile1"), {window, "--dump-dom", "file://" + measured}, &page.console);
  std::string png = dir / (name + ".png");
  Chromium(dir / (name + "-profile2"), {window, "--screenshot=" + png, "file://" + html}, &page.console);
  page.shot = ReadPng(ReadWholeFile(png));
  return page;
}

// Where the broken cell of the damaged side starts, in frames.
size_t BrokenCell(const std::vector<synth::TapeBlock>& blocks, const synth::Side& side) {
  double leader = synth::LeaderStarts(blocks, side)[1];
  return static_cast<size_t>(leader * kRate + 0.5) + (256 + 1 + 4 + kBrokenByte) * 8 * kSamplesPerCell;
}

// Both pages, made and loaded once for every case in the process.
struct Pages {
  TempDir dir;
  std::map<std::string, Page> pages;
  size_t brokenCell = 0;

  Pages() {
    pages["side"] = MakePage(dir, "side", std::string(SAMPLES_DIR) + "/side.wav");
    pages["side"].rate = 22050;

    // Two blocks; in the second one cell reads 0 instead of 1, weakly:
    // both halves positive, the second a third as strong.
    std::vector<synth::TapeBlock> blocks(2);
    blocks[0].bytes = synth::LaidOutBlock(0x0800, synth::RandomBytes(100, 21));
    std::vector<uint8_t> data = synth::RandomBytes(120, 22);
    data[kBrokenByte] = 0x80;
    blocks[1].bytes = synth::LaidOutBlock(0x6000, data);
    synth::Side s;
    s.snrDb = 30;
    s.hissDb = 40;
    std::vector<int16_t> samples = synth::SideSamples(blocks, s);
    brokenCell = BrokenCell(blocks, s);
    for (size_t i = brokenCell; i < brokenCell + 16; ++i) samples[i] = static_cast<int16_t>(-samples[i]);
    for (size_t i = brokenCell + 16; i < brokenCell + 32; ++i) samples[i] = static_cast<int16_t>(samples[i] / 3);
    WriteWholeFile(dir / "damaged.wav", wavtest::Encode(samples, wavtest::Layout{}));
    Page damaged = MakePage(dir, "damaged", dir / "damaged.wav");
    damaged.rate = kRate;
    for (double leader : synth::LeaderStarts(blocks, s))
      damaged.firstCells.push_back(leader + (256 + 1) * 8.0 * kSamplesPerCell / kRate);
    pages["damaged"] = damaged;
  }
};

const Pages& All() {
  static Pages all;
  return all;
}

const Page& Get(const std::string& name) { return All().pages.at(name); }

// The report's lines: number, time in seconds and the check's first word.
struct Reported {
  int number;
  double seconds;
  std::string check;
};

std::vector<Reported> ReportLines(const std::string& report) {
  std::vector<Reported> lines;
  size_t at = 0;
  for (size_t end; (end = report.find('\n', at)) != std::string::npos; at = end + 1) {
    int number, minutes, seconds, millis;
    char polarity, check[8];
    float cell;
    char range[16];
    unsigned count;
    if (std::sscanf(report.c_str() + at, "%d %d:%d.%d %c %f %15s %u %7s", &number, &minutes, &seconds, &millis,
                    &polarity, &cell, range, &count, check) == 9)
      lines.push_back(Reported{number, minutes * 60 + seconds + millis / 1000.0, check});
  }
  return lines;
}

const std::map<std::string, std::string> kFills = {
    {"ok", "rgb(46, 157, 58)"}, {"bad", "rgb(214, 32, 32)"}, {"raw", "rgb(58, 111, 208)"}, {"cut", "rgb(224, 138, 0)"}};

std::string CheckClass(const std::string& reported) { return reported == "BAD" ? "bad" : reported; }

bool Near(Image::Pixel p, int r, int g, int b, int tolerance = 24) {
  return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

bool Reddish(Image::Pixel p) { return p.r > 180 && p.g < 80 && p.b < 80; }

// ---- What every page shows ----------------------------------------------------------

class EveryPage : public testing::TestWithParam<const char*> {};

TEST_P(EveryPage, OpensOfflineWithoutConsoleMessages) {
  const Page& page = Get(GetParam());
  ASSERT_FALSE(page.html.empty()) << page.report;
  EXPECT_EQ(page.console, "");
  for (const char* outside : {"src=", "href=", "url(", "<script", "@import", "<link"})
    EXPECT_EQ(page.html.find(outside), std::string::npos) << outside;
  EXPECT_NE(page.dom.find("id=\"overview\""), std::string::npos) << "the browser loaded the page";
}

TEST_P(EveryPage, EachBlockIsANumberedBandInItsCheckColourAtItsTime) {
  const Page& page = Get(GetParam());
  std::vector<Reported> reported = ReportLines(page.report);
  std::vector<Element> groups = Find(page.dom, "<g class=\"block\"");
  std::vector<Element> bands = Find(page.dom, "<rect class=\"band ");
  std::vector<Element> overview = Find(page.dom, "<svg id=\"overview\"");
  ASSERT_EQ(overview.size(), 1u);
  ASSERT_EQ(groups.size(), reported.size()) << page.report;
  ASSERT_EQ(bands.size(), reported.size());
  Box whole = overview[0].BoxOf();
  ASSERT_GT(whole.right - whole.left, 900);
  int minutes = 0;
  double seconds = 0;
  std::sscanf(page.html.c_str() + page.html.find(" Hz, ") + 5, "%d:%lf", &minutes, &seconds);
  seconds += minutes * 60;
  int previous = -1;
  for (size_t k = 0; k < reported.size(); ++k) {
    SCOPED_TRACE("block " + std::to_string(k + 1));
    EXPECT_EQ(groups[k].Number("data-block"), reported[k].number);
    EXPECT_EQ(groups[k].Attr("data-check"), CheckClass(reported[k].check));
    EXPECT_EQ(bands[k].Attr("data-fill"), kFills.at(CheckClass(reported[k].check)));
    std::vector<Element> numbers = Find(groups[k].rest.substr(0, groups[k].rest.find("</g>")), "<text class=\"num\"");
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers[0].Text(), std::to_string(reported[k].number));
    Box band = bands[k].BoxOf();
    EXPECT_GT(band.left, previous) << "left to right in order";
    previous = band.left;
    // Where the band starts on the time axis: the report's time, and
    // where the block was recorded when that is known.
    double at = static_cast<double>(band.left - whole.left) / (whole.right - whole.left) * seconds;
    EXPECT_NEAR(at, reported[k].seconds, 0.02);
    if (!page.firstCells.empty()) {
      EXPECT_NEAR(at, page.firstCells[k], 0.02);
    }
  }
}

TEST_P(EveryPage, TheScreenshotShowsTheBandsWhereTheDomPutsThem) {
  const Page& page = Get(GetParam());
  ASSERT_EQ(page.shot.width, static_cast<uint32_t>(kWindowWidth));
  std::vector<Element> bands = Find(page.dom, "<rect class=\"band ");
  ASSERT_FALSE(bands.empty());
  int row = bands[0].BoxOf().CenterY();
  std::vector<bool> inBand(page.shot.width, false);
  for (const Element& e : bands) {
    Box b = e.BoxOf();
    int r = 0, g = 0, bl = 0;
    std::sscanf(e.Attr("data-fill").c_str(), "rgb(%d, %d, %d)", &r, &g, &bl);
    EXPECT_TRUE(Near(page.shot.At(static_cast<uint32_t>(b.CenterX()), static_cast<uint32_t>(b.CenterY())), r, g, bl))
        << e.tag;
    for (int x = b.left; x < b.right; ++x) inBand[static_cast<size_t>(x)] = true;
  }
  // Between the bands the lane is empty: no colour of a check there.
  for (uint32_t x = 0; x < page.shot.width; ++x) {
    if (inBand[x]) continue;
    Image::Pixel p = page.shot.At(x, static_cast<uint32_t>(row));
    bool coloured = std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) > 60;
    EXPECT_FALSE(coloured) << "x " << x << " outside every band";
  }
}

TEST_P(EveryPage, EveryBlockHasItsLineStripAndZoom) {
  const Page& page = Get(GetParam());
  std::vector<Reported> reported = ReportLines(page.report);
  std::vector<Element> sections = Find(page.dom, "<section class=\"block\"");
  ASSERT_EQ(sections.size(), reported.size());
  for (size_t k = 0; k < sections.size(); ++k) {
    SCOPED_TRACE("block " + std::to_string(k + 1));
    size_t from = page.dom.find(sections[k].tag), to = page.dom.find("</section>", from);
    std::string inside = page.dom.substr(from, to - from);
    std::vector<Element> lines = Find(inside, "<pre class=\"line\"");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(std::atoi(lines[0].Text().c_str()), reported[k].number);
    EXPECT_EQ(Find(inside, "<svg class=\"strip\"").size(), 1u);
    EXPECT_EQ(Find(inside, "<svg class=\"zoom\"").size(), 1u);
    EXPECT_EQ(Find(inside, "<rect class=\"cell weakest\"").size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, EveryPage, testing::Values("side", "damaged"));

// ---- The damaged block ----------------------------------------------------------------

TEST(DamagedPage, TheBadBlockIsRedAndZoomedAtItsBrokenCell) {
  const Page& page = Get("damaged");
  size_t cell = All().brokenCell;
  std::vector<Reported> reported = ReportLines(page.report);
  ASSERT_EQ(reported.size(), 2u) << page.report;
  EXPECT_EQ(reported[0].check, "ok");
  EXPECT_EQ(reported[1].check, "BAD");

  size_t from = page.dom.find("id=\"block-2\""), to = page.dom.find("</section>", from);
  ASSERT_NE(from, std::string::npos);
  std::string section = page.dom.substr(from, to - from);
  std::vector<Element> zooms = Find(section, "<svg class=\"zoom\"");
  std::vector<Element> weakest = Find(section, "<rect class=\"cell weakest\"");
  ASSERT_EQ(zooms.size(), 1u);
  ASSERT_EQ(weakest.size(), 1u);
  const Element& zoom = zooms[0];
  EXPECT_EQ(zoom.Number("data-cell-byte"), 4 + static_cast<long>(kBrokenByte)) << "after the address bytes";
  EXPECT_NEAR(static_cast<double>(zoom.Number("data-cell")), static_cast<double>(cell), kSamplesPerCell / 2);
  EXPECT_LE(zoom.Number("data-first"), static_cast<long>(cell));
  EXPECT_GT(zoom.Number("data-last"), static_cast<long>(cell + kSamplesPerCell));

  // The weakest cell sits in the zoom where its frame says, and the byte
  // it belongs to is labelled under it.
  Box z = zoom.BoxOf(), w = weakest[0].BoxOf();
  EXPECT_GE(w.left, z.left);
  EXPECT_LE(w.right, z.right);
  double share = static_cast<double>(cell + kSamplesPerCell / 2 - static_cast<size_t>(zoom.Number("data-first"))) /
                 static_cast<double>(zoom.Number("data-last") - zoom.Number("data-first"));
  EXPECT_NEAR(w.CenterX(), z.left + share * (z.right - z.left), (w.right - w.left) / 2 + 2);
  bool labelled = false;
  for (const Element& byte : Find(section, "<text class=\"byte\"")) {
    Box b = byte.BoxOf();
    if (byte.Number("data-offset") != 4 + static_cast<long>(kBrokenByte)) continue;
    labelled = true;
    EXPECT_GT(b.top, w.bottom);
    EXPECT_LT(std::abs(b.CenterX() - w.CenterX()), 4 * (w.right - w.left)) << "under its eight cells";
    EXPECT_NE(byte.Text().find("byte 61: "), std::string::npos) << byte.Text();
  }
  EXPECT_TRUE(labelled);

  // In the screenshot: the BAD band is red and the ok band is not, and the
  // weakest cell is tinted red above the waveform.
  std::vector<Element> bands = Find(page.dom, "<rect class=\"band ");
  ASSERT_EQ(bands.size(), 2u);
  Box bad = bands[1].BoxOf(), ok = bands[0].BoxOf();
  EXPECT_TRUE(Reddish(page.shot.At(static_cast<uint32_t>(bad.CenterX()), static_cast<uint32_t>(bad.CenterY()))));
  EXPECT_FALSE(Reddish(page.shot.At(static_cast<uint32_t>(ok.CenterX()), static_cast<uint32_t>(ok.CenterY()))));
  ASSERT_LT(w.top + 4, static_cast<int>(page.shot.height)) << "the zoom is inside the screenshot";
  Image::Pixel tint =
      page.shot.At(static_cast<uint32_t>(w.left + (w.right - w.left) / 4), static_cast<uint32_t>(w.top + 4));
  EXPECT_TRUE(tint.r > 200 && tint.g < 190 && tint.b < 190) << tint.r << "," << tint.g << "," << tint.b;
}

}  // namespace
