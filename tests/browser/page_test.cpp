// The page sigscan -p draws, loaded in a headless Chromium: the DOM after
// load (with the boxes and colours the browser gave what the tests look
// at, recorded by a small script added to a copy of the page), a
// screenshot of the page as written, and the browser's console.
//
// Five pages: the bundled tape side (two ok blocks); a synthesized side
// whose second block has one cell read wrong beside a weaker one read
// right, and so is BAD; the same side with a clean second take; a raw
// block with silence after it; and a noisy side of forty blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/browser/png.h"
#include "tests/helpers.h"
#include "tests/synth/synth.h"
#include "tests/synth/tape.h"
#include "tests/system/process.h"
#include "tests/wav_writer.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr int kSamplesPerCell = 32;
constexpr size_t kBrokenByte = 57;  // of the second block's data
constexpr int kWindowWidth = 1040, kWindowHeight = 2600, kWideWindow = 1700;

// ---- The pages -------------------------------------------------------------------

// Records where the browser put what the tests look at, and its colour.
const char kMeasure[] =
    "<script>for (const e of document.querySelectorAll("
    "'svg.overview, .band, .wash, svg.zoom, svg.strip, rect.cell, rect.mark, text.byte, section.block, pre.heading,"
    " pre.line, svg.strip path, svg.overview path, rect.lost, rect.pin, path.edge, path.middle, polyline.wave,"
    " line.floor, .key span, details')) {"
    "const r = e.getBoundingClientRect(), s = getComputedStyle(e);"
    "e.setAttribute('data-box', [r.left, r.top, r.right, r.bottom].map(Math.round).join(' '));"
    "e.setAttribute('data-fill', s.fill);e.setAttribute('data-stroke', s.stroke);"
    "e.setAttribute('data-background', s.backgroundColor);e.setAttribute('data-border', s.borderTopColor);}"
    "</script>";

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
  // What it holds up to its closing tag (no nesting of the same tag).
  std::string Inside(const std::string& close) const { return rest.substr(0, rest.find(close)); }
};

// Every element whose tag starts with `start`, e.g. "<rect class=\"band ".
std::vector<Element> Find(const std::string& dom, const std::string& start) {
  std::vector<Element> found;
  for (size_t at = dom.find(start); at != std::string::npos; at = dom.find(start, at + 1)) {
    size_t close = dom.find('>', at);
    found.push_back(Element{dom.substr(at, close - at), dom.substr(close + 1, 200000)});
  }
  return found;
}

using test::Count;

struct Page {
  std::string report;              // sigscan's standard output
  std::string html;                // the page as written
  std::string dom;                 // the measured copy's DOM after load
  std::string wideDom;             // the same in a wider window
  std::string console;             // CONSOLE lines of every browser run
  Image shot;                      // screenshot of the page as written
  std::vector<double> firstCells;  // where each block's data begins, in seconds, when known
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

std::string Window(int width) { return "--window-size=" + std::to_string(width) + "," + std::to_string(kWindowHeight); }

// The page of the takes (the first the recording, the others -t), loaded.
Page MakePage(const TempDir& dir, const std::string& name, const std::vector<std::string>& takes, bool wide = false) {
  Page page;
  std::string html = dir / (name + ".html"), measured = dir / (name + "-measured.html");
  std::vector<std::string> args = {"-p" + html};
  for (size_t t = 1; t < takes.size(); ++t) args.push_back("-t" + takes[t]);
  args.push_back(takes[0]);
  ProcessResult scan = RunProcess(SIGSCAN_PATH, args);
  page.report = scan.out;
  page.html = ReadWholeFile(html);
  std::string copy = page.html;
  size_t end = copy.rfind("</body>");
  if (end != std::string::npos) copy.insert(end, kMeasure);
  WriteWholeFile(measured, copy);
  page.dom = Chromium(dir / (name + "-profile1"), {Window(kWindowWidth), "--dump-dom", "file://" + measured},
                      &page.console);
  std::string png = dir / (name + ".png");
  Chromium(dir / (name + "-profile2"), {Window(kWindowWidth), "--screenshot=" + png, "file://" + html}, &page.console);
  page.shot = ReadPng(ReadWholeFile(png));
  if (wide)
    page.wideDom = Chromium(dir / (name + "-profile3"), {Window(kWideWindow), "--dump-dom", "file://" + measured},
                            &page.console);
  return page;
}

// Where the broken cell of the damaged side starts, in frames.
size_t BrokenCell(const std::vector<synth::TapeBlock>& blocks, const synth::Side& side) {
  double leader = synth::LeaderStarts(blocks, side)[1];
  return static_cast<size_t>(leader * kRate + 0.5) + (256 + 1 + 4 + kBrokenByte) * 8 * kSamplesPerCell;
}

// Every page, made and loaded once for every case in the process.
struct Pages {
  TempDir dir;
  std::map<std::string, Page> pages;
  size_t brokenCell = 0;

  Pages() {
    pages["side"] = MakePage(dir, "side", {std::string(SAMPLES_DIR) + "/side.wav"}, true);

    // Two blocks; in the second one cell reads 0 instead of 1, weakly
    // (both halves positive, the second half as strong), and the cell after it reads right but weaker still: the
    // weakest cell is not the wrong one.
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
    for (size_t i = brokenCell + 16; i < brokenCell + 32; ++i) samples[i] = static_cast<int16_t>(samples[i] / 2);
    for (size_t i = brokenCell + 32; i < brokenCell + 64; ++i) samples[i] = static_cast<int16_t>(samples[i] / 5);
    WriteWholeFile(dir / "damaged.wav", wavtest::Encode(samples, wavtest::Layout{}));
    Page damaged = MakePage(dir, "damaged", {dir / "damaged.wav"});
    for (double leader : synth::LeaderStarts(blocks, s))
      damaged.firstCells.push_back(leader + (256 + 1) * 8.0 * kSamplesPerCell / kRate);
    pages["damaged"] = damaged;

    // The same tape played again, without the damage.
    WriteWholeFile(dir / "again.wav", synth::SideWav(blocks, synth::AnotherTake(s, 2)));
    pages["takes"] = MakePage(dir, "takes", {dir / "damaged.wav", dir / "again.wav"});

    // A raw block of 221 bytes (its end address below its start), clean,
    // with silence after it.
    std::vector<synth::TapeBlock> raw(1);
    raw[0].bytes = synth::RandomBytes(221, 23);
    raw[0].bytes[0] = 0x90;
    raw[0].bytes[2] = 0x10;
    rawBytes = raw[0].bytes.size();
    synth::Side quiet;
    quiet.endGapSeconds = 1;
    WriteWholeFile(dir / "raw.wav", synth::SideWav(raw, quiet));
    pages["raw"] = MakePage(dir, "raw", {dir / "raw.wav"});

    // Forty blocks in white noise 3 dB under the signal, which fills the
    // envelope between the blocks as it does inside them.
    std::vector<synth::TapeBlock> many(40);
    for (size_t k = 0; k < many.size(); ++k) {
      many[k].bytes = synth::LaidOutBlock(static_cast<uint16_t>(0x1000 + 0x100 * k), synth::RandomBytes(60, static_cast<uint32_t>(30 + k)));
      many[k].leaderBytes = 64;
      many[k].gapSeconds = 0.4;
    }
    synth::Side noisy;
    noisy.snrDb = 3;
    noisy.seed = 5;
    WriteWholeFile(dir / "long.wav", synth::SideWav(many, noisy));
    pages["long"] = MakePage(dir, "long", {dir / "long.wav"});
  }
  size_t rawBytes = 0;
};

const Pages& All() {
  static Pages all;
  return all;
}

const Page& Get(const std::string& name) { return All().pages.at(name); }

// The report's block lines: number, time in seconds and the check's
// first word, and the line itself.
struct Reported {
  int number;
  double seconds;
  std::string check, line;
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
      lines.push_back(Reported{number, minutes * 60 + seconds + millis / 1000.0, check, report.substr(at, end - at)});
  }
  return lines;
}

const std::map<std::string, std::string> kFills = {
    {"ok", "rgb(46, 157, 58)"},   {"mended", "rgb(19, 141, 144)"}, {"weak", "rgb(201, 161, 0)"},
    {"bad", "rgb(214, 32, 32)"},  {"raw", "rgb(58, 111, 208)"},    {"cut", "rgb(224, 138, 0)"}};

// A zoomed cell's tint by its chance of being the other bit, from its
// soft value |q| (about e^(-|q|/4)): over one in ten, a thousand, a
// million; none where that is unknown.
std::string TintOf(const std::string& sure) {
  long q = sure.empty() ? 999 : std::strtol(sure.c_str(), nullptr, 10);
  if (q < 9) return "rgb(224, 102, 154)";
  if (q < 28) return "rgb(243, 165, 195)";
  if (q < 56) return "rgb(251, 221, 231)";
  return "rgb(239, 239, 239)";
}

// A cell tinted for its chance, in a screenshot: pink to crimson.
bool ChanceTinted(Image::Pixel p) { return p.r - p.g > 30 && p.b - p.g > 5; }

std::string CheckClass(const std::string& reported) { return reported == "BAD" ? "bad" : reported; }

// The blocks whose sections the page folds, whole and ok or raw: their
// zoom opens on a click.
bool Folded(const std::string& line, const std::string& check) {
  return (check == "ok" || check == "raw") && line.find(" doubtful ") == std::string::npos;
}

bool Near(Image::Pixel p, int r, int g, int b, int tolerance = 24) {
  return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

bool Reddish(Image::Pixel p) { return p.r > 180 && p.g < 80 && p.b < 80; }

// Red or pink, as a BAD band or a cell under 25 % are; not orange.
bool RedTinted(Image::Pixel p) { return p.r - p.g > 50 && p.r - p.b > 50 && std::abs(p.g - p.b) < 40; }

bool RedTinted(const std::string& fill) {
  Image::Pixel p{};
  std::sscanf(fill.c_str(), "rgb(%d, %d, %d)", &p.r, &p.g, &p.b);
  return RedTinted(p);
}

// The section of block `number` in the DOM.
std::string SectionOf(const std::string& dom, int number) {
  size_t from = dom.find("id=\"block-" + std::to_string(number) + "\"");
  if (from == std::string::npos) return "";
  from = dom.rfind("<section", from);
  return dom.substr(from, dom.find("</section>", from) - from);
}

// The text of an element with its inner tags left out.
std::string Plain(const std::string& html) {
  std::string text;
  bool inTag = false;
  for (char c : html) {
    if (c == '<') inTag = true;
    if (!inTag) text += c;
    if (c == '>') inTag = false;
  }
  return text;
}

// ---- What every page shows ----------------------------------------------------------

class EveryPage : public testing::TestWithParam<const char*> {};

// Nothing from outside: the one kind of link leads to a block's section.
TEST_P(EveryPage, OpensOfflineWithoutConsoleMessages) {
  const Page& page = Get(GetParam());
  ASSERT_FALSE(page.html.empty()) << page.report;
  EXPECT_EQ(page.console, "");
  for (const char* outside : {"src=", "url(", "<script", "@import", "<link"})
    EXPECT_EQ(page.html.find(outside), std::string::npos) << outside;
  for (size_t at = page.html.find("href="); at != std::string::npos; at = page.html.find("href=", at + 1)) {
    std::string link = page.html.substr(at, page.html.find('>', at) - at);
    ASSERT_EQ(link.rfind("href=\"#block-", 0), 0u) << link;
    std::string id = link.substr(7, link.find('"', 6) - 7);
    EXPECT_NE(page.html.find("<section class=\"block\" data-block=\"" + id.substr(6) + "\""), std::string::npos)
        << "a section for " << link;
  }
  EXPECT_NE(page.dom.find("id=\"overview\""), std::string::npos) << "the browser loaded the page";
}

// In the first take's overview: a band per block, in its check's colour,
// numbered, where the report's time says, leading to its section.
TEST_P(EveryPage, EachBlockIsANumberedBandInItsCheckColourAtItsTime) {
  const Page& page = Get(GetParam());
  std::vector<Reported> reported = ReportLines(page.report);
  std::vector<Element> overview = Find(page.dom, "<svg class=\"overview\" id=\"overview\"");
  ASSERT_EQ(overview.size(), 1u);
  std::vector<Element> groups;
  for (const Element& g : Find(page.dom, "<g class=\"block\""))
    if (g.Attr("data-take") == "1") groups.push_back(g);
  ASSERT_EQ(groups.size(), reported.size()) << page.report;
  Box whole = overview[0].BoxOf();
  ASSERT_GT(whole.right - whole.left, kWindowWidth - 40) << "the width of the window";
  int minutes = 0;
  double seconds = 0;
  std::sscanf(page.html.c_str() + page.html.find(" Hz, ") + 5, "%d:%lf", &minutes, &seconds);
  seconds += minutes * 60;
  int previous = -1;
  for (size_t k = 0; k < reported.size(); ++k) {
    SCOPED_TRACE("block " + std::to_string(k + 1));
    EXPECT_EQ(groups[k].Number("data-block"), reported[k].number);
    EXPECT_EQ(groups[k].Attr("data-check"), CheckClass(reported[k].check));
    std::string inside = groups[k].Inside("</g>");
    EXPECT_NE(inside.find("<title>block " + std::to_string(reported[k].number) + ": "), std::string::npos) << inside;
    std::vector<Element> bands = Find(inside, "<rect class=\"band ");
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0].Attr("data-fill"), kFills.at(CheckClass(reported[k].check)));
    std::vector<Element> numbers = Find(inside, "<text class=\"num\"");
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers[0].Text(), std::to_string(reported[k].number));
    // The group is the link's, and the link leads to the block's section.
    size_t at = page.dom.find(groups[k].tag);
    size_t link = page.dom.rfind("<a ", at);
    ASSERT_NE(link, std::string::npos);
    EXPECT_EQ(page.dom.substr(link, page.dom.find('>', link) - link),
              "<a href=\"#block-" + std::to_string(reported[k].number) + "\"");
    EXPECT_GT(page.dom.find("</a>", link), at);
    Box band = bands[0].BoxOf();
    EXPECT_GT(band.left, previous) << "left to right in order";
    previous = band.left;
    // Where the band starts on the time axis: the report's time, and
    // where the block was recorded when that is known.
    double time = static_cast<double>(band.left - whole.left) / (whole.right - whole.left) * seconds;
    EXPECT_NEAR(time, reported[k].seconds, 0.02 + seconds / 1000);
    if (!page.firstCells.empty()) {
      EXPECT_NEAR(time, page.firstCells[k], 0.02);
    }
  }
}

TEST_P(EveryPage, TheScreenshotShowsTheBandsWhereTheDomPutsThem) {
  const Page& page = Get(GetParam());
  ASSERT_EQ(page.shot.width, static_cast<uint32_t>(kWindowWidth));
  std::vector<Element> bands;
  for (const Element& e : Find(page.dom, "<rect class=\"band "))
    if (e.BoxOf().top < Find(page.dom, "<svg class=\"overview\"")[0].BoxOf().bottom) bands.push_back(e);
  ASSERT_FALSE(bands.empty());
  int row = bands[0].BoxOf().CenterY();
  std::vector<bool> inBand(page.shot.width, false);
  for (const Element& e : bands) {
    Box b = e.BoxOf();
    int r = 0, g = 0, bl = 0;
    std::sscanf(e.Attr("data-fill").c_str(), "rgb(%d, %d, %d)", &r, &g, &bl);
    EXPECT_TRUE(Near(page.shot.At(static_cast<uint32_t>(b.CenterX()), static_cast<uint32_t>(b.CenterY())), r, g, bl))
        << e.tag;
    // Its edges fall between pixels: the pixels they cross are the band's.
    for (int x = std::max(b.left - 1, 0); x <= b.right && x < kWindowWidth; ++x) inBand[static_cast<size_t>(x)] = true;
  }
  // Between the bands the lane is empty: no colour of a check there.
  for (uint32_t x = 0; x < page.shot.width; ++x) {
    if (inBand[x]) continue;
    Image::Pixel p = page.shot.At(x, static_cast<uint32_t>(row));
    bool coloured = std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) > 60;
    EXPECT_FALSE(coloured) << "x " << x << " outside every band";
  }
}

// Per block: its report line under the names of its columns, each name
// over its column and saying on hovering what the column holds; a strip
// of every take that read it, with a scale, an axis of byte offsets and
// times and parts that tell their values, ending with the block's bytes;
// a zoom whose every cell does, folded for the blocks that are whole
// (ok, raw) and open for the others.
TEST_P(EveryPage, EveryBlockHasItsHeadingLineStripsAndZoom) {
  const Page& page = Get(GetParam());
  std::vector<Reported> reported = ReportLines(page.report);
  ASSERT_EQ(Find(page.dom, "<section class=\"block\"").size(), reported.size());
  for (const Reported& line : reported) {
    SCOPED_TRACE("block " + std::to_string(line.number));
    std::string inside = SectionOf(page.dom, line.number);
    std::vector<Element> lines = Find(inside, "<pre class=\"line\"");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Text(), line.line) << "the report's own line";
    std::vector<Element> headings = Find(inside, "<pre class=\"heading\"");
    ASSERT_EQ(headings.size(), 1u);
    std::string heading = Plain(headings[0].Inside("</pre>"));
    EXPECT_EQ(Count(headings[0].Inside("</pre>"), "<span title=\""), 7u);
    EXPECT_EQ(heading.find("no"), 0u);
    EXPECT_EQ(heading.find("time"), line.line.find(':') - 1) << heading << "\n" << line.line;
    EXPECT_EQ(heading.find("pol") + 1, line.line.find_first_of("+-", line.line.find(':'))) << heading;
    EXPECT_EQ(heading.find("check"), line.line.find(line.check, 40)) << heading;

    // A strip for each take the line names ("takes 1,2"), or the one.
    size_t takes = line.line.find("takes ") == std::string::npos
                       ? 1
                       : 1 + Count(line.line.substr(line.line.find("takes ")), ",");
    std::vector<Element> strips = Find(inside, "<svg class=\"strip\"");
    ASSERT_EQ(strips.size(), takes);
    unsigned bytes = 0;
    std::sscanf(line.line.c_str() + 36, "%u", &bytes);
    for (size_t s = 0; s < strips.size(); ++s) {
      size_t from = inside.find(strips[s].tag);
      std::string strip = inside.substr(from, inside.find("</svg>\n", from) - from);
      EXPECT_EQ(Count(strip, "<text class=\"scale\""), 3u);
      std::vector<Element> ticks = Find(strip, "<text class=\"tick");
      ASSERT_GE(ticks.size(), 4u) << "an offset and a time at two places at least";
      EXPECT_EQ(ticks[0].Text(), "0x0000");
      EXPECT_EQ(ticks[1].Text().substr(0, 2), "0:");
      EXPECT_GE(Count(strip, "<rect class=\"seg\""), 1u);
      EXPECT_EQ(Count(strip, "<rect class=\"seg\""), Count(strip, "<title>take "));
      // The judged take's strip holds the block's bytes, and nothing after them.
      if (takes == 1) {
        EXPECT_EQ(strips[s].Number("data-cells"), 8 * static_cast<long>(bytes)) << line.line;
      }
    }
    std::vector<Element> zooms = Find(inside, "<svg class=\"zoom\"");
    ASSERT_EQ(zooms.size(), 1u);
    std::string zoom = inside.substr(inside.find(zooms[0].tag));
    size_t cells = Count(zoom, "<rect class=\"cell");
    EXPECT_GE(cells, 16u);
    EXPECT_LE(cells, 24u);
    EXPECT_EQ(Count(zoom, "<rect class=\"mark weakest\""), 1u);
    EXPECT_GE(Count(zoom, "<title>byte 0x"), cells) << "every cell and byte tells its values";
    EXPECT_EQ(Count(zoom, "<text class=\"weight\""), cells) << "bits by weight";
    for (const Element& c : Find(zoom, "<rect class=\"cell")) {
      if (takes == 1) {
        EXPECT_LT(c.Number("data-cell"), 8 * static_cast<long>(bytes)) << c.tag;
      }
    }
    // Folded or open, as its word says: a folded zoom takes no room.
    std::vector<Element> details = Find(inside, "<details");
    ASSERT_EQ(details.size(), 1u);
    bool open = details[0].tag.find(" open") != std::string::npos;
    EXPECT_EQ(open, !Folded(line.line, line.check)) << details[0].tag;
    EXPECT_EQ(details[0].Inside("</summary>").find("<summary>"), 0u) << "the summary first";
    Box d = details[0].BoxOf();
    if (open) {
      EXPECT_GT(d.bottom - d.top, 250) << details[0].tag;
    } else {
      EXPECT_LT(d.bottom - d.top, 30) << details[0].tag;
    }
  }
}

// A cell's tint follows its chance of being the other bit.
TEST_P(EveryPage, ACellsTintFollowsItsChance) {
  const Page& page = Get(GetParam());
  std::vector<Element> cells = Find(page.dom, "<rect class=\"cell");
  ASSERT_FALSE(cells.empty());
  for (const Element& c : cells) EXPECT_EQ(c.Attr("data-fill"), TintOf(c.Attr("data-sure"))) << c.tag;
}

// Every colour that means something (bands, what lies between them, the
// envelope, the strips' bars and tints, lost signal, pins, cells, outlines
// and lines of a zoom) has a swatch in the key.
TEST_P(EveryPage, TheKeyNamesEveryColourUsed) {
  const Page& page = Get(GetParam());
  std::set<std::string> keyed;
  for (const Element& k : Find(page.dom, "<span class=\"")) {
    if (k.Attr("data-background").empty()) continue;
    keyed.insert(k.Attr("data-background"));
    keyed.insert(k.Attr("data-border"));
  }
  ASSERT_GT(keyed.size(), 10u);
  size_t looked = 0;
  auto keyedColour = [&](const Element& e, const std::string& property) {
    std::string colour = e.Attr(property);
    if (colour.empty() || colour == "none") return;
    ++looked;
    EXPECT_TRUE(keyed.count(colour) != 0) << property << " " << colour << " of " << e.tag;
  };
  for (const char* filled : {"<rect class=\"band ", "<rect class=\"wash ", "<path class=\"", "<rect class=\"lost\"",
                             "<rect class=\"pin", "<rect class=\"cell"})
    for (const Element& e : Find(page.dom, filled)) keyedColour(e, "data-fill");
  for (const char* stroked : {"<rect class=\"mark ", "<path class=\"edge\"", "<path class=\"middle\"",
                              "<polyline class=\"wave\"", "<line class=\"floor\""})
    for (const Element& e : Find(page.dom, stroked)) keyedColour(e, "data-stroke");
  EXPECT_GT(looked, 20u);
}

INSTANTIATE_TEST_SUITE_P(Pages, EveryPage, testing::Values("side", "damaged", "takes", "raw", "long"));

// ---- The bundled side: healthy blocks ------------------------------------------------------

TEST(HealthyPage, HasNoTintNorRedInItsSectionsInTheDomNorInTheScreenshot) {
  const Page& page = Get("side");
  std::vector<Element> sections = Find(page.dom, "<section class=\"block\"");
  ASSERT_EQ(sections.size(), 2u);
  for (const Element& e : Find(page.dom, "<rect class=\"cell")) EXPECT_EQ(e.Attr("class"), "cell") << e.tag;
  for (const Element& e : Find(page.dom, "<path class=\"")) EXPECT_FALSE(RedTinted(e.Attr("data-fill"))) << e.tag;
  for (const Element& e : sections) {
    Box b = e.BoxOf();
    ASSERT_LT(b.bottom, static_cast<int>(page.shot.height)) << "the section is inside the screenshot";
    size_t red = 0;
    for (int y = b.top; y < b.bottom; ++y)
      for (int x = b.left; x < b.right; ++x) {
        Image::Pixel p = page.shot.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        red += RedTinted(p) || ChanceTinted(p) ? 1 : 0;
      }
    EXPECT_EQ(red, 0u) << e.tag;
  }
}

TEST(HealthyPage, UsesTheWidthOfAWiderWindow) {
  const Page& page = Get("side");
  for (const char* what : {"<svg class=\"overview\"", "<svg class=\"strip\""}) {
    std::vector<Element> found = Find(page.wideDom, what);
    ASSERT_FALSE(found.empty()) << what;
    Box b = found[0].BoxOf();
    EXPECT_GT(b.right - b.left, kWideWindow - 40) << what;
  }
}

// ---- The damaged block ----------------------------------------------------------------

TEST(DamagedPage, TheBadBlockIsRedAndZoomedAtTheWeakestCellTheReportNames) {
  const Page& page = Get("damaged");
  size_t cell = All().brokenCell;
  std::vector<Reported> reported = ReportLines(page.report);
  ASSERT_EQ(reported.size(), 2u) << page.report;
  EXPECT_EQ(reported[0].check, "ok");
  EXPECT_EQ(reported[1].check, "BAD");
  unsigned weakestByte = 0;
  ASSERT_EQ(std::sscanf(reported[1].line.c_str() + reported[1].line.find(" weakest "), " weakest %*s byte %u",
                        &weakestByte), 1);

  std::string section = SectionOf(page.dom, 2);
  ASSERT_NE(section, "");
  std::vector<Element> zooms = Find(section, "<svg class=\"zoom\"");
  std::vector<Element> weakest = Find(section, "<rect class=\"mark weakest\"");
  ASSERT_EQ(zooms.size(), 1u);
  ASSERT_EQ(weakest.size(), 1u);
  const Element& zoom = zooms[0];
  // The cell the report names, near the broken one.
  EXPECT_EQ(zoom.Number("data-cell-byte"), static_cast<long>(weakestByte));
  EXPECT_EQ(weakest[0].Number("data-cell"), zoom.Number("data-named"));
  EXPECT_NEAR(static_cast<double>(zoom.Number("data-cell")), static_cast<double>(cell), 2.5 * kSamplesPerCell);
  EXPECT_LE(zoom.Number("data-first"), static_cast<long>(cell));
  EXPECT_GT(zoom.Number("data-last"), static_cast<long>(cell + 2 * kSamplesPerCell));
  EXPECT_NE(section.find("The weakest cell, as the report names it: byte "), std::string::npos);

  // Every other doubtful cell of the zoom is outlined as a suspect, and
  // no other; where every cell is sure, every cell within 10 points of
  // the named one's margin.  The broken cell is one of the outlined ones.
  std::vector<Element> cells = Find(section, "<rect class=\"cell");
  long named = weakest[0].Number("data-cell"), namedMargin = -1, namedSure = -1;
  for (const Element& c : cells)
    if (c.Number("data-cell") == named) namedMargin = c.Number("data-margin"), namedSure = c.Number("data-sure");
  ASSERT_GE(namedMargin, 0);
  std::vector<long> suspects;
  for (const Element& m : Find(section, "<rect class=\"mark suspect\"")) suspects.push_back(m.Number("data-cell"));
  std::vector<long> doubtful;
  long broken = -1;
  for (const Element& c : cells) {
    bool close = namedSure >= 56 ? c.Number("data-margin") <= namedMargin + 10 : c.Number("data-sure") < 56;
    if (c.Number("data-cell") != named && close) doubtful.push_back(c.Number("data-cell"));
    double at = static_cast<double>(zoom.Number("data-first")) +
                static_cast<double>(zoom.Number("data-last") - zoom.Number("data-first")) *
                    std::strtod(c.Attr("x").c_str(), nullptr) / 100;
    if (std::abs(at - static_cast<double>(cell)) < kSamplesPerCell / 2.0) broken = c.Number("data-cell");
  }
  EXPECT_EQ(suspects, doubtful);
  ASSERT_GE(broken, 0);
  EXPECT_TRUE(broken == named || std::find(suspects.begin(), suspects.end(), broken) != suspects.end())
      << "the broken cell " << broken << " is outlined";

  // The cell named sits in the zoom where its frame says, and the byte it
  // belongs to is labelled under it.
  Box z = zoom.BoxOf(), w = weakest[0].BoxOf();
  EXPECT_GE(w.left, z.left);
  EXPECT_LE(w.right, z.right);
  double share = static_cast<double>(zoom.Number("data-cell") + kSamplesPerCell / 2 - zoom.Number("data-first")) /
                 static_cast<double>(zoom.Number("data-last") - zoom.Number("data-first"));
  EXPECT_NEAR(w.CenterX(), z.left + share * (z.right - z.left), (w.right - w.left) / 2 + 2);
  bool labelled = false;
  char label[32];
  std::snprintf(label, sizeof label, "byte 0x%04X (%u) = ", weakestByte, weakestByte);
  for (const Element& byte : Find(section, "<text class=\"byte\"")) {
    Box b = byte.BoxOf();
    if (byte.Text().find(label) == std::string::npos) continue;
    labelled = true;
    EXPECT_GT(b.top, w.bottom);
    EXPECT_LT(std::abs(b.CenterX() - w.CenterX()), 4 * (w.right - w.left)) << "under its eight cells";
  }
  EXPECT_TRUE(labelled) << label;

  // In the screenshot: the BAD band is red and the ok band is not; the
  // doubtful cells are tinted inside their outlines.
  std::vector<Element> bands = Find(page.dom, "<rect class=\"band ");
  ASSERT_EQ(bands.size(), 2u);
  Box bad = bands[1].BoxOf(), ok = bands[0].BoxOf();
  EXPECT_TRUE(Reddish(page.shot.At(static_cast<uint32_t>(bad.CenterX()), static_cast<uint32_t>(bad.CenterY()))));
  EXPECT_FALSE(Reddish(page.shot.At(static_cast<uint32_t>(ok.CenterX()), static_cast<uint32_t>(ok.CenterY()))));
  ASSERT_LT(w.bottom, static_cast<int>(page.shot.height)) << "the zoom is inside the screenshot";
  for (const Element& m : Find(section, "<rect class=\"mark ")) {
    Box b = m.BoxOf();
    for (const Element& c : cells) {
      if (c.Number("data-cell") != m.Number("data-cell")) continue;
      Image::Pixel tint =
          page.shot.At(static_cast<uint32_t>(b.left + (b.right - b.left) / 4), static_cast<uint32_t>(b.top + 8));
      EXPECT_EQ(ChanceTinted(tint), c.Attr("data-fill") != TintOf("")) << m.tag << " " << tint.r << "," << tint.g
                                                                       << "," << tint.b;
    }
  }
}

// ---- Two takes -----------------------------------------------------------------------------

TEST(TakesPage, EachBlockShowsBothTakesStrips) {
  const Page& page = Get("takes");
  std::vector<Reported> reported = ReportLines(page.report);
  ASSERT_EQ(reported.size(), 2u) << page.report;
  EXPECT_EQ(Find(page.dom, "<svg class=\"overview\"").size(), 2u);
  for (const Reported& line : reported) {
    SCOPED_TRACE("block " + std::to_string(line.number));
    EXPECT_NE(line.line.find("takes 1,2"), std::string::npos) << line.line;
    std::string section = SectionOf(page.dom, line.number);
    std::vector<Element> heads = Find(section, "<p class=\"strip-head\"");
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[0].Text().substr(0, 6), "take 1");
    EXPECT_EQ(heads[1].Text().substr(0, 6), "take 2");
    std::vector<Element> strips = Find(section, "<svg class=\"strip\"");
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(strips[0].Attr("data-take"), "1");
    EXPECT_EQ(strips[1].Attr("data-take"), "2");
    EXPECT_GT(strips[1].BoxOf().top, strips[0].BoxOf().bottom) << "one beneath the other";
  }
  // The damaged block reads whole in the second take, whose strip shows
  // no notch, where the first take's does.
  std::string second = SectionOf(page.dom, 2);
  std::vector<Element> strips = Find(second, "<svg class=\"strip\"");
  EXPECT_LT(strips[0].Number("data-least"), 30);
  EXPECT_GT(strips[1].Number("data-least"), 50);
  EXPECT_EQ(strips[1].Number("data-doubtful"), 0);
}

// ---- A raw block ---------------------------------------------------------------------------

// Its strip and zoom end with its bytes: the silence after them is no
// part of it, and nothing in it is weak.
TEST(RawPage, TheStripAndZoomEndWithTheBlocksBytes) {
  const Page& page = Get("raw");
  std::vector<Reported> reported = ReportLines(page.report);
  ASSERT_EQ(reported.size(), 1u) << page.report;
  EXPECT_EQ(reported[0].check, "raw");
  EXPECT_NE(reported[0].line.find(" " + std::to_string(All().rawBytes) + "  raw"), std::string::npos)
      << reported[0].line;
  std::string section = SectionOf(page.dom, 1);
  std::vector<Element> strips = Find(section, "<svg class=\"strip\"");
  ASSERT_EQ(strips.size(), 1u);
  EXPECT_EQ(strips[0].Number("data-cells"), 8 * static_cast<long>(All().rawBytes));
  EXPECT_GT(strips[0].Number("data-least"), 50) << "no cell of the silence";
  // The last axis tick lies within the strip, before the byte past the end.
  for (const Element& c : Find(section, "<rect class=\"cell")) {
    EXPECT_LT(c.Number("data-cell"), 8 * static_cast<long>(All().rawBytes));
    EXPECT_GT(c.Number("data-margin"), 50);
  }
  // The bars reach the strip's right edge, in the screenshot too: the
  // last column is the last byte's.
  Box strip = strips[0].BoxOf();
  std::vector<Element> bars = Find(section, "<path class=\"bar\"");
  ASSERT_EQ(bars.size(), 1u);
  Box bar = bars[0].BoxOf();
  EXPECT_NEAR(bar.right, strip.right, 2);
  EXPECT_NEAR(bar.left, strip.left, 2);
}

// ---- A long noisy side ---------------------------------------------------------------------

// Noise fills the envelope between the blocks as it does inside them; the
// RMS level drawn over it stands higher where a block is.
TEST(LongPage, TheOverviewShowsTheBlocksThroughTheNoise) {
  const Page& page = Get("long");
  std::vector<Reported> reported = ReportLines(page.report);
  ASSERT_EQ(reported.size(), 40u) << page.report;
  std::vector<Element> overview = Find(page.dom, "<svg class=\"overview\" id=\"overview\"");
  ASSERT_EQ(overview.size(), 1u);
  Box o = overview[0].BoxOf();
  std::vector<Element> rms = Find(overview[0].Inside("</svg>\n"), "<path class=\"rms\"");
  ASSERT_EQ(rms.size(), 1u);
  int r = 0, g = 0, b = 0;
  std::sscanf(rms[0].Attr("data-fill").c_str(), "rgb(%d, %d, %d)", &r, &g, &b);
  std::vector<Element> bands = Find(page.dom, "<rect class=\"band ");
  ASSERT_GE(bands.size(), 40u);
  // Dark (RMS) and drawn (envelope or RMS) pixels down one column.
  auto column = [&](int x, int* dark, int* drawn) {
    *dark = *drawn = 0;
    for (int y = o.top + 21; y < o.top + 119; ++y) {
      Image::Pixel p = page.shot.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
      *dark += Near(p, r, g, b, 30) ? 1 : 0;
      *drawn += std::max({p.r, p.g, p.b}) < 225 ? 1 : 0;
    }
  };
  int minutes = 0;
  double seconds = 0;
  std::sscanf(page.html.c_str() + page.html.find(" Hz, ") + 5, "%d:%lf", &minutes, &seconds);
  double perSecond = (o.right - o.left) / (minutes * 60 + seconds);
  for (size_t k = 10; k < 13; ++k) {
    SCOPED_TRACE("block " + std::to_string(k + 1));
    // Inside the block, and 0.15 s after its end, in the gap of 0.4 s.
    Box in = bands[k].BoxOf();
    int darkIn, drawnIn, darkGap, drawnGap;
    column(in.CenterX(), &darkIn, &drawnIn);
    column(in.right + static_cast<int>(0.15 * perSecond), &darkGap, &drawnGap);
    EXPECT_GE(drawnGap * 4, drawnIn * 3) << "noise fills the envelope between the blocks";
    EXPECT_GE(darkIn * 10, darkGap * 14) << "the RMS level tells the block from the noise";
  }
}

}  // namespace
