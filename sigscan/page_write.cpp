// The page sigscan draws with -p<page>, written at the end of the run.
//
// Per take an overview of the whole recording (page_overview.cpp); per
// block of the final list a section (page_section.cpp): the report line
// under the columns' names, every take's margin strip and a zoom of the
// waveform around the weakest cell of the reading whose time the report
// gives (page_zoom.cpp).  Hovering shows exact values (<title>).
//
// Bounds: the overviews hold at most EnvelopeColumns columns a take and a
// band per reading; the sections are measured first and written within
// what is left of PageMostBytes, the most urgent words first; PageZooms
// blocks get a zoom, in the same order.  Positions are 64-bit and divided
// with DivideWide: every platform writes the same bytes.
#include "sigscan/page_write.h"

#include "sigscan/block_files.h"
#include "sigscan/complaint.h"
#include "sigscan/page_html.h"
#include "sigscan/page_overview.h"
#include "sigscan/page_section.h"
#include "text/text.h"

enum : uint32_t {
  TailBytes = 2048,  // what the page holds after its sections, at most
};

const char* PageCreate(Page* p) {
  if (p->name == nullptr) return nullptr;
  unsigned char* buffer = reinterpret_cast<unsigned char*>(p->out.buffer);
  OldFile old = LookAtOldFile(p->name, nullptr, 0, buffer, PageBufferBytes);
  if (old.recording) return Complaint("", p->name, "holds a recording");
  if (old.whole) {
    char detail[80];
    char* d = AppendHex(AppendText(AppendHex(AppendText(detail, "holds the block "), old.block.start, 4), "-"),
                        old.block.end, 4);
    *AppendText(d, " whole: the page would replace it") = 0;
    return Complaint("", p->name, detail);
  }
  if (!CreateOutput(p->name)) return Complaint("cannot create ", p->name, nullptr);
  // The page's own handle: the frame's output slot serves the block files.
  p->out.file = FileSlots.output;
  FileSlots.output = INVALID_HANDLE_VALUE;
  p->out.failed = false;
  return nullptr;
}

static const char StyleStart[] =
    "body{font:14px sans-serif;margin:16px;color:#222;background:#fff}"
    "h1{font-size:20px;margin:0 0 4px}h2{font-size:16px;margin:26px 0 4px}p{margin:4px 0}"
    "pre{margin:0;font:13px monospace}pre.heading{color:#555}pre.heading span{border-bottom:1px dotted #888}"
    "svg{display:block;margin:2px 0 6px}"
    "text{font:12px sans-serif;fill:#222}.num{font-weight:bold;text-anchor:middle}"
    ".bit,.pct,.weight,.byte,.tick{text-anchor:middle}.tick.first{text-anchor:start}.bit{font:bold 13px monospace}.weight{font-size:10px;fill:#555}"
    ".byte{font:12px monospace}.scale{font-size:11px;fill:#333;text-anchor:end}";

// Then each word's colour (a band's fill, a key's background), and:
static const char StyleMiddle[] =
    ".echo{fill:#9a9a9a}"
    ".leader{fill:#9b59b6}.hiss{fill:#b8b8b8}.silence{fill:#d9c38a}"
    ".wash{fill-opacity:.18}.env{fill:#333;pointer-events:none}.frame{fill:#fafafa;stroke:#bbb}"
    "path.m3{fill:#5aa878}path.m2{fill:#d4b106}path.m1{fill:#e08a00}path.m0{fill:#d62020}"
    "path.notch.m1{fill:#fbd3a0}path.notch.m0{fill:#f4a3a3}"
    ".cell.m3{fill:#efefef}.cell.m3.alt{fill:#fafafa}.cell.m2{fill:#fcefb4}.cell.m1{fill:#fbd3a0}"
    ".cell.m0{fill:#f4a3a3}"
    ".seg{fill:#fff;fill-opacity:0}.grid{stroke:#bbb}.floor{stroke:#444;stroke-dasharray:4 3}"
    ".tickmark{fill:#666}.pin{fill:#222}.pin.mended{fill:#138d90}"
    ".mark{fill:none;pointer-events:none}.mark.weakest{stroke:#000;stroke-width:2.5}"
    ".mark.suspect{stroke:#000;stroke-width:1.5;stroke-dasharray:5 3}.mark.mended{stroke:#138d90;stroke-width:3}"
    ".edge{stroke:#999}.middle{stroke:#48c;stroke-dasharray:3 3}.wave{fill:none;stroke:#000}"
    ".edge,.middle,.wave,.zero{pointer-events:none}.zero{stroke:#bbb}"
    ".key span{display:inline-block;width:12px;height:10px;margin:0 4px 0 12px;border:1px solid #888}";

static const char StyleEnd[] =
    ".key .echo{background:#9a9a9a}.key .leader{background:#9b59b6}.key .hiss{background:#b8b8b8}"
    ".key .silence{background:#d9c38a}.key .m3{background:#efefef}.key .m2{background:#fcefb4}"
    ".key .m1{background:#fbd3a0}.key .m0{background:#f4a3a3}.note{color:#555}";

// Which readings make which block; which blocks get a zoom, most urgent
// first; and what each block's section would cost.
static void Lay(Writing* w) {
  PageLayout* l = w->layout;
  const Blocks* blocks = w->blocks;
  for (DWORD i = 0; i < w->s->readings; ++i) l->blockOf[i] = NoBlock;
  for (DWORD k = 0; k < blocks->count; ++k) {
    for (DWORD t = 0; t < MaxTakes; ++t)
      if (blocks->block[k].reading[t] != NoReading) l->blockOf[blocks->block[k].reading[t]] = k;
    l->zoomed[k] = false;
    l->section[k] = false;
  }
  DWORD zooms = 0;
  for (uint32_t urgency = 0; urgency < BlockWords; ++urgency)
    for (DWORD k = 0; k < blocks->count && zooms < PageZooms; ++k) {
      const Block* b = &blocks->block[k];
      if (Words[b->verdict.word].urgency != urgency || w->p->reading[b->first].zoom.cells == 0) continue;
      l->zoomed[k] = true;
      ++zooms;
    }
  PageOut* o = w->out;
  o->counting = true;
  for (DWORD k = 0; k < blocks->count; ++k) {
    o->total = 0;
    PutSection(w, k);
    l->sectionBytes[k] = static_cast<uint32_t>(o->total);
  }
  o->counting = false;
  o->total = 0;
}

// The sections that fit into what the page has left, most urgent first;
// how many blocks go without.
static DWORD ChooseSections(Writing* w, uint64_t room) {
  PageLayout* l = w->layout;
  uint64_t used = 0;
  DWORD without = w->blocks->count;
  for (uint32_t urgency = 0; urgency < BlockWords; ++urgency)
    for (DWORD k = 0; k < w->blocks->count; ++k) {
      if (Words[WordOfBlock(w, k)].urgency != urgency || used + l->sectionBytes[k] > room) continue;
      l->section[k] = true;
      used += l->sectionBytes[k];
      --without;
    }
  return without;
}

// A rule for each word's class: selector prefix, the class, property and
// the word's colour.
static void PutWordRules(PageOut* o, const char* prefix, const char* property) {
  for (const WordFacts& word : Words) {
    Put(o, prefix);
    Put(o, word.css);
    Put(o, property);
    Put(o, word.colour);
    Put(o, "}");
  }
}

// The page's style sheet, the words' colours from their table.
static void PutStyle(PageOut* o) {
  Put(o, StyleStart);
  PutWordRules(o, ".", "{fill:");
  Put(o, StyleMiddle);
  PutWordRules(o, ".key .", "{background:");
  Put(o, StyleEnd);
}

static void PutKey(PageOut* o) {
  Put(o, "<p class=\"key\">blocks:");
  for (const WordFacts& word : Words) {
    Put(o, "<span class=\"");
    Put(o, word.css);
    Put(o, "\"></span>");
    Put(o, word.title);
  }
  Put(o, "<span class=\"echo\"></span>print-through (no block)</p>\n"
         "<p class=\"key\">between them:<span class=\"leader\"></span>leader<span class=\"hiss\"></span>hiss or noise"
         "<span class=\"silence\"></span>silence</p>\n"
         "<p class=\"key\">a cell's margin (how far the matched filter's output stands from zero, in % of the "
         "leader's typical cell):<span class=\"m3\"></span>75 % and more<span class=\"m2\"></span>50 to 75 %"
         "<span class=\"m1\"></span>");
  PutNumber(o, StrongPercent);
  Put(o, " to 50 %<span class=\"m0\"></span>under ");
  PutNumber(o, StrongPercent);
  Put(o, " %</p>\n<p class=\"note\">Under each block: its report line beneath the names of its columns; for"
         " every take that read it, a strip of its cells' margins (a column shows the least of its cells, from 0"
         " at the bottom to 200 %; the dashed line is ");
  PutNumber(o, StrongPercent);
  Put(o, " %, under which a byte is weak) over the byte offset in the block, in hexadecimal, and the time; and a"
         " zoom of the waveform around the weakest cell of the take the report's time comes from. Hover over a"
         " band, a part of a strip or a cell for its exact values.</p>\n");
}

bool PageWrite(Page* p, const Blocks* blocks, const Store* s, const TakeRecord* takes, DWORD count, Report* scratch) {
  if (p->name == nullptr) return true;
  Writing writing{p, &p->out, &p->layout, blocks, s, takes, count > MaxTakes ? MaxTakes : count, scratch};
  Writing* w = &writing;
  PageOut* o = w->out;
  o->name = p->name;
  Lay(w);
  p->out.used = 0;
  Put(o, "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>sigscan: ");
  PutEscaped(o, takes[0].name, takes[0].name + 4096);
  Put(o, "</title><style>");
  PutStyle(o);
  Put(o, "</style></head><body>\n<h1>sigscan: ");
  PutEscaped(o, takes[0].name, takes[0].name + 4096);
  Put(o, w->count > 1 ? " and more takes" : "");
  Put(o, "</h1>\n<pre class=\"summary\">");
  SummaryLines(scratch, blocks, s, takes, w->count);
  const char* end = scratch->end;
  while (end > scratch->line && (end[-1] == '\n' || end[-1] == '\r')) --end;
  PutEscaped(o, scratch->line, end);
  Put(o, "</pre>\n");
  PutKey(o);
  for (DWORD t = 0; t < w->count; ++t) PutOverview(w, t);
  uint64_t room = w->out->total + TailBytes < PageMostBytes ? PageMostBytes - w->out->total - TailBytes : 0;
  DWORD without = ChooseSections(w, room);
  if (without != 0) {
    Put(o, "<p class=\"note\">");
    PutNumber(o, without);
    Put(o, without == 1 ? " block has" : " blocks have");
    Put(o, " no section here: the page keeps under ");
    PutNumber(o, PageMostBytes >> 20);
    Put(o, " MB, ");
    Put(o, DamagedFirst);
    Put(o, ". The report lists every block.</p>\n");
  }
  for (DWORD k = 0; k < blocks->count; ++k)
    if (w->layout->section[k]) PutSection(w, k);
  Put(o, "</body></html>\n");
  Flush(o);
  CloseHandle(p->out.file);
  p->out.file = INVALID_HANDLE_VALUE;
  return !o->failed;
}

