// The record behind sigscan's page (-p<page>) and the limits that keep
// the page to a few megabytes whatever the recording: its length, its
// rate, its blocks and takes.  It is the listener's record (listener.h),
// and holds what the report needs of what was heard too (heard.h).
//
// page_collect.cpp fills the record while each take is read (an envelope
// per take, and per reading the margin and soft value of every cell of
// its bytes and the waveform around its weakest cell); page_write.cpp
// writes the page from it at the end, walking the run's final list of
// blocks.
#pragma once

#include "sigscan/heard.h"
#include "sigscan/store.h"

enum : uint32_t {
  EnvelopeColumns = 2048,  // per take, each a power of two frames
  StripColumns = 256,      // per reading, each a power of two cells
  ZoomCells = 24,          // the weakest cell's byte and a byte either side
  ZoomPoints = 512,        // samples drawn in a zoom: every step-th
  EndZooms = 256,          // zooms of where a reading was cut, first come
  // A reading's cells and samples are kept for a while before they are
  // drawn: the block's end, and its cells' soft values, are known only
  // some hundreds of cells later, and the zooms are taken from them.
  CellRing = 8192,
  CellMask = CellRing - 1,
  SampleRing = 1u << 18,   // recent samples per channel
  SampleMask = SampleRing - 1,
  PageZooms = 64,          // zooms a page draws: BAD, cut, weak and mended blocks first
  PageMostBytes = 4u << 20,
  PageBufferBytes = 65536,
  ConvertFrames = 4096,     // frames of one channel converted at a time
  LabelSlots = 1000,       // of an overview's width, for its numbers
  NotWeighed = 255,        // a cell whose soft value is not known
};

// A cell in a zoom.
struct ZoomCell {
  uint32_t offset, length;  // in 1/16 sample from the zoom's first frame
  uint8_t margin;           // percent of the leader's typical |m|, at most 255
  uint8_t sure;             // |soft value| (SoftLimit at most), NotWeighed when unknown
  uint8_t bit;
};

// The waveform around a reading's weakest cell, or around its last one:
// every step-th sample from frame on, and the cells from the byte before
// that cell's.
struct Zoom {
  bool end;     // the reading's last cell rather than its weakest one
  bool sure;    // its cell is the least sure of the reading (by soft value), not the least margin
  bool missed;  // a weaker cell lay where the page could no longer take a zoom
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
  bool weighed;             // its cells' soft values were known
  uint32_t cells;           // cells drawn: those of the bytes it keeps
  uint32_t doubtful;        // of them, cells with a chance above one in a million of being the other bit
  uint32_t columns, shift;  // strip columns used, each 2^shift cells
  uint8_t strip[StripColumns];  // the least margin of each column
  uint8_t sure[StripColumns];   // and its cells' least |soft value|
  DWORD endZoom;            // slot + 1 in Page::ends, 0 for none
  Zoom zoom;                // around the weakest cell
};

// One take's recording, for its overview: per column the lowest and
// highest sample and the sum of the squares of its samples.
struct PageTake {
  uint64_t frames;
  uint32_t shift, used;  // envelope columns used, each 2^shift frames
  int16_t low[EnvelopeColumns], high[EnvelopeColumns];
  uint64_t squares[EnvelopeColumns];
  uint32_t counted[EnvelopeColumns];
};

struct RecentCell {
  uint64_t start;  // in 1/65536 sample
  uint32_t length;
  int32_t m;
};

// The reading being heard, until its cells are drawn: its cells are
// taken into its strip, and its weakest ones looked for, once they are
// about to leave the rings (or once it ends); a cell's soft value is
// looked at once the store holds it.
struct PageOpen {
  const Store* store;
  const Reading* reading;
  uint32_t cells;       // heard
  uint32_t committed;   // taken into the strip and looked at
  uint32_t softs;       // cells whose soft values the store holds
  int32_t leastMagnitude, leastSure;
  bool softsUnseen;     // a cell was taken before its soft value was known
  Zoom byMargin, bySoftness;  // around the weakest and the least sure cell so far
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
  uint32_t levels[EnvelopeColumns];  // and its RMS level
  bool labelled[LabelSlots];       // thousandths of the overview under a number
};

enum : DWORD { NoBlock = 0xFFFFFFFFu };

// Everything the listener holds: what the report needs (heard), and
// with -p what the page draws.  A run resets the head of it alone: the
// tables are read only as far as the store's readings and the takes go,
// and each reading's entry is set when the reading begins.
struct Page {
  Heard heard;
  char* name;  // of the page file; null when no page is drawn
  DWORD take;  // being read
  DWORD open;  // the reading being read, index + 1; 0 for none
  DWORD channel;
  PageOpen now;
  DWORD endZooms;   // of ends handed out
  PageTake takes[MaxTakes];
  PageReading reading[MaxReadings];
  Zoom ends[EndZooms];
  RecentCell recent[CellRing];
  int16_t rings[MaxChannels][SampleRing];
  int32_t samples[ConvertFrames];  // the frames heard, as one channel's samples
  PageLayout layout;
  PageOut out;
};
