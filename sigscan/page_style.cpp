// The page's colours and its style sheet, and the key that says what
// each colour means, from one table (the words' colours from theirs).
#include "sigscan/page_style.h"

#include "sigscan/page_html.h"
#include "sigscan/units.h"
#include "sigscan/words.h"

// The soft values past which a cell's chance of being the other bit is
// at most one in ten, one in a thousand, one in a million: e^(-|q|/4)
// against 1 + e^(-|q|/4).
enum : uint32_t { OneInTen = 9, OneInAThousand = 28 };

// The smaller the value, the less sure the cell and the stronger the tint, from 3 down to 1. Zero
// means no tint, and PutChances, which draws tints 1 to 3, leaves such columns bare.
uint32_t ChanceTint(uint32_t sure) {
  if (sure == NotWeighed || sure >= static_cast<uint32_t>(SoftDoubtful)) return 0;
  // The limits are tried from the lowest up, each one belonging to the weaker tint. 8 gives e^-2 /
  // (1 + e^-2), about 0.119, so tint 3; 9 gives about 0.095, so tint 2; 28 gives about 0.0009, so
  // tint 1.
  return sure < OneInTen ? 3 : sure < OneInAThousand ? 2 : 1;
}

const char* ChanceClass(uint32_t sure) {
  // Indexed by the tint, 0 to 3. A further tint needs a name here, a row in Paints for its colour
  // and a wider loop in PutChances.
  static const char* const classes[] = {"", "c1", "c2", "c3"};
  return classes[ChanceTint(sure)];
}

namespace {

// How a colour is drawn: a fill, a line, a dashed line or an outline.
enum PaintKind : uint8_t { Fill, Line, Dashed, Outline };

// The key's lines.
enum KeyLine : uint8_t { KeyBlocks, KeyRecording, KeyStrips, KeyChance, KeyZoom, KeyLines };

// One row feeds both the style sheet and the key, so a drawing and its explanation share a colour.
struct Paint {
  const char* cls;
  const char* colour;
  PaintKind kind;
  KeyLine line;
  // Written with Put and not PutEscaped, so it must already be valid HTML. Figures in it are plain
  // text: "0 to 200 %" has to follow StripScale in page_section.cpp if that changes.
  const char* says;
};

// Indexed by KeyLine, so the order must match the enum; KeyLines, its last name, is the count.
const char* const KeyHeads[KeyLines] = {
    "blocks:",
    "the recording (overview):",
    "strips:",
    "a cell's chance of being the other bit (strips and zooms):",
    "zooms:",
};

// Every colour the drawings use besides the words'.
const Paint Paints[] = {
    {"echo", "#9a9a9a", Fill, KeyBlocks, "print-through (no block)"},
    {"leader", "#c4b2e3", Fill, KeyRecording, "leader"},
    {"hiss", "#b8b8b8", Fill, KeyRecording, "hiss or noise"},
    {"silence", "#d9c38a", Fill, KeyRecording, "silence"},
    {"env", "#c8ccd2", Fill, KeyRecording, "lowest to highest sample"},
    {"rms", "#3b4a5a", Fill, KeyRecording, "the signal's RMS level"},
    {"bar", "#9aa7b4", Fill, KeyStrips, "a column's least margin, 0 to 200 %"},
    {"floor", "#444444", Dashed, KeyStrips, "25 %: under it a byte is weak"},
    {"lost", "#5b6770", Fill, KeyStrips, "signal lost"},
    {"pin", "#222222", Fill, KeyStrips, "the cell the report names"},
    {"c1", "#fbdde7", Fill, KeyChance, "over 1 in a million"},
    {"c2", "#f3a5c3", Fill, KeyChance, "over 1 in a thousand"},
    {"c3", "#e0669a", Fill, KeyChance, "over 1 in ten"},
    {"cell", "#efefef", Fill, KeyZoom, "a cell, surer than that"},
    {"wave", "#000000", Line, KeyZoom, "the samples"},
    {"edge", "#999999", Line, KeyZoom, "cell edges"},
    {"middle", "#4488cc", Dashed, KeyZoom, "cell middles"},
    {"weakest", "#000000", Outline, KeyZoom, "the cell named"},
    {"suspect", "#555555", Outline, KeyZoom, "another doubtful cell"},
    {"changed", Words[WordMended].colour, Outline, KeyZoom, "a cell mending changed"},
};

// The selector ends in the dot that makes cls a class, and body opens the brace and stops at the
// property awaiting its colour: ".", "echo", "{fill:", "#9a9a9a" gives .echo{fill:#9a9a9a}.
void PutRule(PageOut* o, const char* selector, const char* cls, const char* body, const char* colour) {
  Put(o, selector);
  Put(o, cls);
  Put(o, body);
  Put(o, colour);
  Put(o, "}");
}

}  // namespace

// Rules that need no colour from the tables. The envelope is drawn after the bands, so
// pointer-events:none lets hovering reach the bands' titles beneath it. A .seg is filled but fully
// transparent, because fill:none would stop it from catching the pointer.
static const char StyleStart[] =
    "body{font:14px sans-serif;margin:16px;color:#222;background:#fff}"
    "h1{font-size:20px;margin:0 0 4px}h2{font-size:16px;margin:26px 0 4px}p{margin:4px 0}"
    "pre{margin:0;font:13px monospace;white-space:pre-wrap}pre.heading{color:#555}"
    "pre.heading span{border-bottom:1px dotted #888}"
    "svg{display:block;margin:2px 0 6px}summary{cursor:pointer;color:#555;margin:2px 0}"
    "text{font:12px sans-serif;fill:#222}.num{font-weight:bold;text-anchor:middle}"
    ".bit,.pct,.weight,.byte,.tick{text-anchor:middle}.tick.first{text-anchor:start}.bit{font:bold 13px monospace}"
    ".weight{font-size:10px;fill:#555}.byte{font:12px monospace}.scale{font-size:11px;fill:#333;text-anchor:end}"
    ".wash{fill-opacity:.18}.env,.rms{pointer-events:none}.frame{fill:#fafafa;stroke:#bbb}"
    ".lost{fill-opacity:.35}.seg{fill:#fff;fill-opacity:0}.grid{stroke:#bbb}"
    ".floor{stroke-dasharray:4 3}.middle{stroke-dasharray:3 3}.tickmark{fill:#666}"
    ".mark{fill:none;pointer-events:none}.mark.weakest{stroke-width:2.5}"
    ".mark.suspect{stroke-width:1.5;stroke-dasharray:5 3}.mark.changed{stroke-width:3}"
    ".wave{fill:none}.edge,.middle,.wave,.zero{pointer-events:none}.zero{stroke:#bbb}"
    ".key span{display:inline-block;width:12px;height:10px;margin:0 4px 0 12px;border:1px solid #888}"
    ".key .lost{opacity:.35}.note{color:#555}";

void PutStyle(PageOut* o) {
  Put(o, StyleStart);
  for (const WordFacts& word : Words) {
    PutRule(o, ".", word.css, "{fill:", word.colour);
    // The key's samples are HTML spans, which take a background where SVG shapes take a fill. Two
    // classes in the selector also outrank .key span, whatever the order.
    PutRule(o, ".key .", word.css, "{background:", word.colour);
  }
  for (const Paint& paint : Paints) {
    switch (paint.kind) {
      case Fill:
        PutRule(o, ".", paint.cls, "{fill:", paint.colour);
        PutRule(o, ".key .", paint.cls, "{background:", paint.colour);
        break;
      case Line:
      // The stroke rule is the same for both kinds: a drawing's dashes come from stroke-dasharray
      // in StyleStart, so a new Dashed row needs an entry there. In the key, border:0 must precede
      // border-top or it would erase the line.
      case Dashed:
        PutRule(o, ".", paint.cls, "{stroke:", paint.colour);
        PutRule(o, ".key .", paint.cls, paint.kind == Line ? "{height:0;border:0;border-top:2px solid "
                                                           : "{height:0;border:0;border-top:2px dashed ",
                paint.colour);
        break;
      case Outline:
        // Tied to .mark so that the outline's stroke stays off other shapes with the same class,
        // such as a "pin changed".
        PutRule(o, ".mark.", paint.cls, "{stroke:", paint.colour);
        PutRule(o, ".key .", paint.cls, "{background:none;border:2px solid ", paint.colour);
        break;
    }
  }
  // The strips' columns and pins of changed cells; the cells of a zoom,
  // tinted or not.
  PutRule(o, ".pin.", "changed", "{fill:", Words[WordMended].colour);
  // Both .c1 and .cell set a fill with equal weight, and .cell comes later in the table, so it
  // would win on a cell carrying both. The two-class selector .cell.c1 outranks it.
  for (const Paint& paint : Paints)
    if (paint.line == KeyChance) PutRule(o, ".cell.", paint.cls, "{fill:", paint.colour);
}

void PutKey(PageOut* o) {
  for (uint32_t line = 0; line < KeyLines; ++line) {
    Put(o, "<p class=\"key\">");
    Put(o, KeyHeads[line]);
    // The words come from their own table and precede the Paints rows, so echo ends the blocks'
    // line.
    if (line == KeyBlocks)
      for (const WordFacts& word : Words) {
        Put(o, "<span class=\"");
        Put(o, word.css);
        Put(o, "\"></span>");
        Put(o, word.title);
      }
    // The whole table is scanned for each line, so rows appear in table order and need not be
    // grouped by line.
    for (const Paint& paint : Paints) {
      if (paint.line != line) continue;
      Put(o, "<span class=\"");
      Put(o, paint.cls);
      Put(o, "\"></span>");
      Put(o, paint.says);
    }
    Put(o, "</p>\n");
  }
}
