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
#include "sigscan/page_style.h"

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

static const char Explanation[] =
    "<p class=\"note\">Under each block: its report line beneath the names of its columns; for every take that"
    " read it, a strip of its cells' margins (how far the matched filter's output stands from zero, in % of the"
    " leader's typical cell; a column shows the least of its cells, tinted where a cell's chance of being the other"
    " bit is over one in a million) over the byte offset in the block, in hexadecimal, and the time; and a zoom of"
    " the waveform around its least sure cell, folded for whole ok and raw blocks (click a block's zoom line to"
    " open or close it). A band of the overview leads to its block. Hover over a band, a part of a strip or a cell"
    " for its exact values.</p>\n";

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
      if (Words[b->verdict.word].urgency != urgency || w->p->reading[ShownReading(w, b)].zoom.cells == 0) continue;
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

// The overviews, written or only counted: their bands link to the
// sections chosen, or (when counting) to every block's.
static void PutOverviews(Writing* w) {
  for (DWORD t = 0; t < w->count; ++t) PutOverview(w, t);
}

bool PageWrite(Page* p, const Told* t, Report* scratch) {
  if (p->name == nullptr) return true;
  DWORD count = t->count > MaxTakes ? MaxTakes : t->count;
  Writing writing{p, &p->out, &p->layout, t, t->blocks, t->s, t->takes, count, scratch};
  Writing* w = &writing;
  PageOut* o = w->out;
  const TakeRecord* takes = t->takes;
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
  SummaryLines(scratch, t);
  const char* end = scratch->end;
  while (end > scratch->line && (end[-1] == '\n' || end[-1] == '\r')) --end;
  PutEscaped(o, scratch->line, end);
  Put(o, "</pre>\n");
  PutKey(o);
  Put(o, Explanation);
  // What the overviews cost with a link for every block, and then the
  // sections that fit into what is left.
  uint64_t head = o->total;
  o->counting = true;
  for (DWORD k = 0; k < t->blocks->count; ++k) w->layout->section[k] = true;
  PutOverviews(w);
  uint64_t overviews = o->total - head;
  o->counting = false;
  o->total = head;
  for (DWORD k = 0; k < t->blocks->count; ++k) w->layout->section[k] = false;
  uint64_t used = head + overviews + TailBytes;
  DWORD without = ChooseSections(w, used < PageMostBytes ? PageMostBytes - used : 0);
  PutOverviews(w);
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
  for (DWORD k = 0; k < t->blocks->count; ++k)
    if (w->layout->section[k]) PutSection(w, k);
  Put(o, "</body></html>\n");
  Flush(o);
  CloseHandle(p->out.file);
  p->out.file = INVALID_HANDLE_VALUE;
  return !o->failed;
}
