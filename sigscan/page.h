// The record behind sigscan's page (-p<page>) and the limits that keep
// the page to a few megabytes whatever the recording: its length, its
// rate, its blocks and takes.
//
// page_collect.cpp fills the record while each take is read (an envelope
// per take, and per reading the margin of every cell and the waveform
// around its weakest cell); page_write.cpp writes the page from it at the
// end, walking the run's final list of blocks.
#pragma once

#include "sigscan/limits.h"

enum : uint32_t {
  EnvelopeColumns = 2048,  // per take, each a power of two frames
  StripColumns = 256,      // per reading, each a power of two cells
  ZoomCells = 24,          // the weakest cell's byte and a byte either side
  ZoomPoints = 512,        // samples drawn in a zoom: every step-th
  EndZooms = 256,          // zooms of where a reading was cut, first come
  CellRing = 32,           // recent cells, for a zoom that starts before its cell
  SampleRing = 32768,      // recent samples per channel, for the same
  SampleMask = SampleRing - 1,
  PageZooms = 64,          // zooms a page draws: BAD, cut, weak and mended blocks first
  PageMostBytes = 4u << 20,
  PageBufferBytes = 65536,
  HeardFrames = 4096,      // frames of one channel converted at a time
  LabelSlots = 1000,       // of an overview's width, for its numbers
};

// A cell in a zoom.
struct ZoomCell {
  uint32_t offset, length;  // in 1/16 sample from the zoom's first frame
  uint8_t margin;           // percent of the leader's typical |m|, at most 255
  uint8_t bit;
};

// The waveform around a reading's weakest cell, or around its last one:
// every step-th sample from frame on, and the cells from the byte before
// that cell's.
struct Zoom {
  bool end;  // the reading's last cells rather than its weakest one
  uint64_t frame;
  uint32_t step, wanted, points;
  uint32_t firstCell, cells, weakest;
  int16_t samples[ZoomPoints];
  ZoomCell cell[ZoomCells];
};

// What the page keeps of one reading, under the store's index of it.
struct PageReading {
  int32_t reference;        // the leader's typical |m|, which margins are counted in
  bool inverted;
  uint32_t cells;           // cells read
  uint32_t columns, shift;  // strip columns used, each 2^shift cells
  uint8_t strip[StripColumns];  // the least margin of each column
  int32_t weakest;          // the least |m| so far
  DWORD endZoom;            // slot + 1 in Page::ends, 0 for none
  Zoom zoom;                // around the weakest cell
};

// One take's recording, for its overview.
struct PageTake {
  uint64_t frames;
  uint32_t shift, used;  // envelope columns used, each 2^shift frames
  int16_t low[EnvelopeColumns], high[EnvelopeColumns];
};

struct RecentCell {
  uint64_t start;  // in 1/65536 sample
  uint32_t length;
  int32_t m;
};

// The page's output: written through a buffer, or only counted, so that
// the writer can learn what a part would cost before it writes it.
struct PageOut {
  const char* name;  // of the page file
  HANDLE file;       // open from the page's creation until it is written
  bool failed;       // a write fell short: nothing more is written
  bool counting;
  uint64_t total;  // bytes written or counted
  DWORD used;      // of buffer
  char buffer[PageBufferBytes];
};

// What the writer works out from the final list of blocks.
struct PageLayout {
  DWORD blockOf[MaxReadings];  // block index of each reading, or NoBlock
  uint32_t sectionBytes[MaxBlocks];
  bool section[MaxBlocks];
  bool zoomed[MaxBlocks];
  uint8_t kinds[EnvelopeColumns];  // what a take's overview column shows
  bool labelled[LabelSlots];       // thousandths of the overview under a number
};

enum : DWORD { NoBlock = 0xFFFFFFFFu };

// Everything the page holds.  A run resets the head of it alone: the
// tables are read only as far as the store's readings and the takes go,
// and each reading's entry is set when the reading begins.
struct Page {
  char* name;  // of the page file; null when no page is drawn
  DWORD take;  // being read
  DWORD open;  // the reading being read, index + 1; 0 for none
  DWORD channel;
  Zoom* capturing;  // the zoom that takes the samples still to come
  DWORD endZooms;   // of ends handed out
  PageTake takes[MaxTakes];
  PageReading reading[MaxReadings];
  Zoom ends[EndZooms];
  RecentCell recent[CellRing];
  int16_t rings[MaxChannels][SampleRing];
  int32_t samples[HeardFrames];  // the frames heard, as one channel's samples
  PageLayout layout;
  PageOut out;
};
