// The page sigscan draws with -p<page>: an overview of the whole recording
// (its envelope, every block as a band coloured by its check, the leader,
// hiss and silence between them, a time axis), and per block its report
// line, a strip of every cell's decision margin and a zoom of the
// waveform around its weakest cell (and a cut block's last one) with the
// cells, bits and bytes under it.
//
// Everything is collected while the scanner runs, into fixed tables that
// halve their resolution when they fill (envelope columns and margin
// strip columns cover a power of two frames or cells each), and written at
// the end.  All arithmetic is integer and 32-bit where it divides, so
// that every platform writes the same bytes for the same recording.
#include "sigscan/picture.h"

#include "sigscan/complaint.h"

#include "text/text.h"

enum : DWORD {
  EnvelopeColumns = 2048,
  StripColumns = 256,
  ZoomCells = 24,  // the weakest cell's byte and a byte either side
  ZoomPoints = 1024,
  CellRing = 32,
  SampleRing = 32768,  // per channel: reaches back over a zoom's cells
  SampleMask = SampleRing - 1,
  LineBytes = 160,
  PageBytes = 65536,
  Width = 1000,        // of every drawing, in CSS pixels
  SilenceSpan = 200,   // a column whose samples span less is silence
};

// A block in the overview: frames of its leader, its first cell after the
// sync and the end of its last cell.
struct Band {
  uint64_t leader, first, last;
  DWORD end;
  bool ended;
};

struct ZoomCell {
  uint32_t offset, length;  // in 1/16 sample from the zoom's first frame
  uint32_t margin;  // percent of the reference
  uint32_t bit;
};

// The waveform around a block's weakest cell, or a cut block's last one:
// every step-th sample from frame on, and the cells from the byte before
// that cell's.
struct Zoom {
  bool end;  // the block's last cells rather than its weakest one
  uint64_t frame;
  uint32_t step, wanted, points;
  uint32_t firstCell, cells, weakest;
  int16_t samples[ZoomPoints];
  ZoomCell cell[ZoomCells];
};

struct BlockPicture {
  DWORD lineLength;
  DWORD zoom;  // slot + 1, 0 for none
  DWORD tail;  // slot + 1 of a cut block's last cells, 0 for none
  uint32_t columns, shift;  // strip columns used, cells per column 2^shift
  uint8_t strip[StripColumns];
  char line[LineBytes];
};

// One recent cell, for a zoom that starts before the cell that makes it.
struct RecentCell {
  uint64_t start;
  uint32_t length;
  int32_t m;
};

// The run's picture state; the tables below it are only read up to what
// these counts say, so a run starts by resetting this record alone.
struct Picture {
  char* name;
  uint64_t frames;
  uint32_t envelopeShift, envelopeUsed;
  DWORD bands, blocks;  // blocks seen, of which the first PictureBands have bands
  bool open;
  DWORD channel;
  int32_t reference;
  bool inverted;
  uint32_t cells;
  int32_t weakest;
  DWORD zooms;      // slots handed out
  DWORD capturing;  // slot + 1 of the zoom being filled
  DWORD used;       // bytes in Page
  HANDLE file;
};

static Picture P;
static int16_t EnvelopeLow[EnvelopeColumns], EnvelopeHigh[EnvelopeColumns];
static Band Bands[PictureBands];
static BlockPicture Blocks[PictureBlocks];
static Zoom Zooms[PictureZooms + 1];  // the last one fills while no slot is free
static RecentCell Recent[CellRing];
static int16_t Rings[MaxChannels][SampleRing];
static uint8_t Kinds[EnvelopeColumns];
static bool Labelled[Width];  // overview pixels under a block's number
static char Page[PageBytes];

bool PictureOn() { return P.name != nullptr; }

void PictureStart(char* name) {
  P = Picture{};
  P.file = INVALID_HANDLE_VALUE;
  P.name = name;
}

static char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether name is prefix, two or more digits and ".bin", letters in any case.
static bool BlockFileName(const char* name, const char* prefix) {
  const char* p = name;
  for (; *prefix != 0; ++p, ++prefix)
    if (Lower(*p) != Lower(*prefix)) return false;
  const char* digits = p;
  while (*p >= '0' && *p <= '9') ++p;
  if (p - digits < 2) return false;
  const char* bin = ".bin";
  for (; *bin != 0; ++p, ++bin)
    if (Lower(*p) != *bin) return false;
  return *p == 0;
}

const char* PictureCreate(const char* prefix) {
  if (P.name == nullptr) return nullptr;
  if (LookAtFile(P.name) == FileRecording) return Complaint("", P.name, "holds a recording");
  if (prefix != nullptr && BlockFileName(P.name, prefix))
    return Complaint("", P.name, "the page would be one of the block files");
  CreateOutputFile(P.name, Complaint("cannot create ", P.name, nullptr));
  CloseHandle(FileSlots.output);
  FileSlots.output = INVALID_HANDLE_VALUE;
  return nullptr;
}

// ---- Collecting -------------------------------------------------------------

static void HalveEnvelope() {
  for (uint32_t i = 0; 2 * i < P.envelopeUsed; ++i) {
    uint32_t j = 2 * i + 1 < P.envelopeUsed ? 2 * i + 1 : 2 * i;
    EnvelopeLow[i] = EnvelopeLow[2 * i] < EnvelopeLow[j] ? EnvelopeLow[2 * i] : EnvelopeLow[j];
    EnvelopeHigh[i] = EnvelopeHigh[2 * i] > EnvelopeHigh[j] ? EnvelopeHigh[2 * i] : EnvelopeHigh[j];
  }
  P.envelopeUsed = (P.envelopeUsed + 1) / 2;
  ++P.envelopeShift;
}

static void TakeZoomSample(Zoom* z, uint64_t frame, int16_t sample) {
  if (z->points < z->wanted && frame == z->frame + static_cast<uint64_t>(z->points) * z->step)
    z->samples[z->points++] = sample;
}

void PictureSamples(DWORD channel, const int32_t* samples, DWORD count, uint64_t frame) {
  if (P.name == nullptr || channel >= MaxChannels) return;
  int16_t* ring = Rings[channel];
  uint32_t base = static_cast<uint32_t>(frame);
  // A run of samples at a time that falls into one envelope column.
  for (DWORD i = 0; i < count;) {
    uint64_t column = (frame + i) >> P.envelopeShift;
    while (column >= EnvelopeColumns) {
      HalveEnvelope();
      column = (frame + i) >> P.envelopeShift;
    }
    while (P.envelopeUsed <= column) {
      EnvelopeLow[P.envelopeUsed] = 32767;
      EnvelopeHigh[P.envelopeUsed++] = -32768;
    }
    uint64_t next = (column + 1) << P.envelopeShift;
    DWORD stop = next - frame < count ? static_cast<DWORD>(next - frame) : count;
    uint32_t c = static_cast<uint32_t>(column);
    int32_t low = EnvelopeLow[c], high = EnvelopeHigh[c];
    for (; i < stop; ++i) {
      int32_t x = samples[i] < -32768 ? -32768 : samples[i] > 32767 ? 32767 : samples[i];
      ring[(base + i) & SampleMask] = static_cast<int16_t>(x);
      if (x < low) low = x;
      if (x > high) high = x;
    }
    EnvelopeLow[c] = static_cast<int16_t>(low);
    EnvelopeHigh[c] = static_cast<int16_t>(high);
  }
  if (P.capturing != 0 && channel == P.channel) {
    Zoom* z = &Zooms[P.capturing - 1];
    for (DWORD i = 0; i < count && z->points < z->wanted; ++i)
      TakeZoomSample(z, frame + i, ring[(base + i) & SampleMask]);
  }
  if (frame + count > P.frames) P.frames = frame + count;
}

void PictureBegin(DWORD channel, uint64_t leaderFrame, uint64_t firstFrame, int32_t reference, bool inverted) {
  if (P.name == nullptr) return;
  DWORD number = P.blocks++;
  P.open = true;
  P.channel = channel;
  P.reference = reference;
  P.inverted = inverted;
  P.cells = 0;
  P.weakest = 0x7FFFFFFF;
  P.capturing = 0;
  if (number < PictureBands) {
    Band* b = &Bands[P.bands++];
    b->leader = leaderFrame < firstFrame ? leaderFrame : firstFrame;
    b->first = b->last = firstFrame;
    b->ended = false;
  }
  if (number >= PictureBlocks) return;
  BlockPicture* p = &Blocks[number];
  p->lineLength = 0;
  p->columns = p->shift = 0;
  p->zoom = P.zooms < PictureZooms ? ++P.zooms : 0;
  p->tail = 0;
}

static uint32_t Margin(int32_t m) {
  uint32_t a = static_cast<uint32_t>(m < 0 ? -static_cast<int64_t>(m) : m);
  uint32_t r = static_cast<uint32_t>(P.reference > 0 ? P.reference : 1);
  while (a >= (1u << 24) || r >= (1u << 24)) {
    a >>= 1;
    r >>= 1;
  }
  uint32_t percent = r == 0 ? 0 : a * 100 / r;
  return percent > 255 ? 255 : percent;
}

static void AddToStrip(BlockPicture* p, uint32_t cell, uint32_t margin) {
  uint32_t column = cell >> p->shift;
  if (column >= StripColumns) {
    for (uint32_t i = 0; i < StripColumns / 2; ++i)
      p->strip[i] = p->strip[2 * i] < p->strip[2 * i + 1] ? p->strip[2 * i] : p->strip[2 * i + 1];
    p->columns = StripColumns / 2;
    column = cell >> ++p->shift;
  }
  if (column >= p->columns) {
    p->columns = column + 1;
    p->strip[column] = static_cast<uint8_t>(margin);
  } else if (margin < p->strip[column]) {
    p->strip[column] = static_cast<uint8_t>(margin);
  }
}

static void AddZoomCell(Zoom* z, const RecentCell* c) {
  ZoomCell* out = &z->cell[z->cells++];
  uint64_t from = z->frame << 16;
  out->offset = c->start > from ? static_cast<uint32_t>((c->start - from) >> 12) : 0;
  out->length = c->length >> 12;
  out->margin = Margin(c->m);
  out->bit = (c->m < 0) != P.inverted ? 1 : 0;
}

// The cell just taken is the block's weakest so far: its zoom starts over
// at the byte before this cell's, from the recent cells and samples.
static void StartZoom(Zoom* z, uint32_t cell, bool end) {
  uint32_t first = cell >= 8 ? (cell / 8 - 1) * 8 : 0;
  const RecentCell* c = &Recent[cell & (CellRing - 1)];
  z->end = end;
  z->firstCell = first;
  z->weakest = cell;
  z->frame = Recent[first & (CellRing - 1)].start >> 16;
  if (P.frames > SampleRing && z->frame < P.frames - SampleRing) z->frame = P.frames - SampleRing;
  uint32_t span = static_cast<uint32_t>((static_cast<uint64_t>(ZoomCells + 1) * c->length) >> 16) + 1;
  z->step = (span + ZoomPoints - 1) / ZoomPoints;
  z->wanted = (span + z->step - 1) / z->step;
  z->points = 0;
  const int16_t* ring = Rings[P.channel];
  for (uint64_t f = z->frame; f < P.frames; ++f) TakeZoomSample(z, f, ring[f & SampleMask]);
  z->cells = 0;
  for (uint32_t k = first; k <= cell; ++k) AddZoomCell(z, &Recent[k & (CellRing - 1)]);
}

void PictureCell(uint64_t start, uint32_t length, int32_t m) {
  if (P.name == nullptr || !P.open) return;
  uint32_t cell = P.cells++;
  RecentCell* recent = &Recent[cell & (CellRing - 1)];
  *recent = RecentCell{start, length, m};
  Band* band = P.blocks <= PictureBands ? &Bands[P.blocks - 1] : nullptr;
  if (band != nullptr) band->last = (start + length) >> 16;
  if (P.blocks > PictureBlocks) return;
  BlockPicture* p = &Blocks[P.blocks - 1];
  AddToStrip(p, cell, Margin(m));
  int32_t magnitude = m < 0 ? (m == -2147483647 - 1 ? 2147483647 : -m) : m;
  DWORD slot = p->zoom != 0 ? p->zoom : PictureZooms + 1;
  if (magnitude < P.weakest) {
    P.weakest = magnitude;
    P.capturing = slot;
    StartZoom(&Zooms[slot - 1], cell, false);
  } else if (P.capturing != 0) {
    Zoom* z = &Zooms[P.capturing - 1];
    if (z->cells < ZoomCells) AddZoomCell(z, recent);
  }
}

// A zoom slot for a BAD or cut block: a free one, or the one of the last
// ok or raw block that has one; slot + 1, or 0 when there is none.
static DWORD TakeSlot() {
  if (P.zooms < PictureZooms) return ++P.zooms;
  for (DWORD k = P.blocks - 1; k-- > 0;) {
    if (k >= PictureBlocks || Blocks[k].zoom == 0) continue;
    DWORD end = Bands[k].end;
    if (end == WordBad || end == WordCut) continue;
    DWORD slot = Blocks[k].zoom;
    Blocks[k].zoom = 0;
    return slot;
  }
  return 0;
}

void PictureEnd(DWORD end) {
  if (P.name == nullptr || !P.open) return;
  P.open = false;
  P.capturing = 0;
  DWORD number = P.blocks - 1;
  if (number < PictureBands) {
    Bands[number].end = end;
    Bands[number].ended = true;
  }
  if (number >= PictureBlocks) return;
  BlockPicture* p = &Blocks[number];
  if (P.cells == 0 || (end != WordBad && end != WordCut)) return;
  if (p->zoom == 0) {
    p->zoom = TakeSlot();
    if (p->zoom != 0) Zooms[p->zoom - 1] = Zooms[PictureZooms];
  }
  // Where a cut block ends, unless its weakest cell's zoom shows that.
  const Zoom* weakest = &Zooms[p->zoom != 0 ? p->zoom - 1 : PictureZooms];
  if (end != WordCut || weakest->firstCell + weakest->cells >= P.cells) return;
  p->tail = TakeSlot();
  if (p->tail != 0) StartZoom(&Zooms[p->tail - 1], P.cells - 1, true);
}

void PictureLine(DWORD k, const char* line, const char* lineEnd) {
  if (P.name == nullptr || k >= PictureBlocks || k >= P.blocks) return;
  BlockPicture* p = &Blocks[k];
  while (lineEnd > line && (lineEnd[-1] == '\n' || lineEnd[-1] == '\r')) --lineEnd;
  DWORD length = static_cast<DWORD>(lineEnd - line);
  if (length > LineBytes) length = LineBytes;
  for (DWORD i = 0; i < length; ++i) p->line[i] = line[i];
  p->lineLength = length;
}

// ---- Writing ----------------------------------------------------------------

static void Flush() {
  DWORD put = 0;
  if (P.used != 0) WriteFile(P.file, Page, P.used, &put, nullptr);
  if (put != P.used) {
    FailWith(Complaint("cannot write ", P.name, nullptr));
  }
  P.used = 0;
}

static void Put(const char* text) {
  while (*text != 0) {
    if (P.used == PageBytes) Flush();
    Page[P.used++] = *text++;
  }
}

// Text from the recording or the report, with HTML's special characters
// written as references.
static void PutEscaped(const char* text, const char* end) {
  for (; text < end && *text != 0; ++text) {
    char c[2] = {*text, 0};
    Put(*text == '&' ? "&amp;" : *text == '<' ? "&lt;" : *text == '>' ? "&gt;" : *text == '"' ? "&quot;" : c);
  }
}

static void PutNumber(uint32_t value) {
  char digits[12];
  *AppendUnsigned(digits, value) = 0;
  Put(digits);
}

static void PutHex(uint32_t value, int width) {
  char digits[12];
  *AppendHex(digits, value, width) = 0;
  Put(digits);
}

// A frame as m:ss, with .mmm when millis is set.
static void PutTime(uint64_t frame, DWORD rate, bool millis) {
  char text[24];
  *AppendClock(text, frame, rate, millis) = 0;
  Put(text);
}

static void PutAttribute(const char* name, uint32_t value) {
  Put(" ");
  Put(name);
  Put("=\"");
  PutNumber(value);
  Put("\"");
}

static void PutFrameAttribute(const char* name, uint64_t frame) {
  PutAttribute(name, frame >> 32 != 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(frame));
}

static const char* const CheckNames[BlockWords] = {"ok", "mended", "weak", "bad", "raw", "cut"};
static const char* const CheckTitles[BlockWords] = {"ok", "mended", "weak", "BAD", "raw", "cut"};

// A block's check as a class name; a block the run ended inside is cut.
static const char* CheckOf(DWORD k) { return Bands[k].ended ? CheckNames[Bands[k].end] : "cut"; }

// The opening of a block's element in the overview or in its section.
static void PutBlockTag(const char* tag, DWORD k) {
  Put("<");
  Put(tag);
  Put(" class=\"block\"");
  PutAttribute("data-block", k + 1);
  Put(" data-check=\"");
  Put(CheckOf(k));
  Put("\"");
}

// The x of a frame in the overview, in pixels.
static uint32_t OverviewX(uint64_t frame) {
  uint64_t column = frame >> P.envelopeShift;
  if (column > P.envelopeUsed) column = P.envelopeUsed;
  return P.envelopeUsed == 0 ? 0 : static_cast<uint32_t>(column) * Width / P.envelopeUsed;
}

static void PutRect(const char* cls, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  Put("<rect class=\"");
  Put(cls);
  Put("\"");
  PutAttribute("x", x);
  PutAttribute("y", y);
  PutAttribute("width", w);
  PutAttribute("height", h);
}

static void PutText(const char* cls, uint32_t x, uint32_t y) {
  Put("<text class=\"");
  Put(cls);
  Put("\"");
  PutAttribute("x", x);
  PutAttribute("y", y);
  Put(">");
}

static const char Style[] =
    "body{font:14px sans-serif;margin:16px;color:#222;background:#fff}"
    "h1{font-size:20px;margin:0 0 4px}h2{font-size:16px;margin:18px 0 4px}"
    "pre{margin:2px 0;font:13px monospace}svg{display:block;margin:4px 0}"
    "text{font:11px sans-serif;fill:#222}.axis{fill:#555}.num{font-weight:bold;text-anchor:middle}"
    ".bit,.pct,.byte{text-anchor:middle}.bit{font:13px monospace}.pct{font-size:9px;fill:#777}"
    ".byte{font:12px monospace}"
    ".ok{fill:#2e9d3a}.bad{fill:#d62020}.raw{fill:#3a6fd0}.cut{fill:#e08a00}"
    ".leader{fill:#9b59b6}.hiss{fill:#b8b8b8}.silence{fill:#ececec}"
    ".wash{fill-opacity:.18}.env{fill:#333}.frame{fill:#fafafa;stroke:#ccc}"
    ".margin{fill:#5a8}.weak{fill:#d62020}.floor{stroke:#d62020;stroke-dasharray:4 3}"
    ".cell{fill:#f4f4f4}.cell.alt{fill:#fff}.cell.weakcell{fill:#fbd5d5}.cell.weakest{fill:#f59a9a}"
    ".cell.last{fill:#f5c27a}"
    ".edge{stroke:#999}.middle{stroke:#48c;stroke-dasharray:3 3}.wave{fill:none;stroke:#000}"
    ".zero{stroke:#bbb}.key span{display:inline-block;width:12px;height:10px;margin:0 4px 0 12px}"
    ".key .ok{background:#2e9d3a}.key .bad{background:#d62020}.key .raw{background:#3a6fd0}"
    ".key .cut{background:#e08a00}.key .leader{background:#9b59b6}.key .hiss{background:#b8b8b8}"
    ".key .silence{background:#ececec}.note{color:#777}";

// The envelope as one closed path: the highs left to right, the lows back.
static void PutEnvelope(uint32_t top, uint32_t height) {
  Put("<svg x=\"0\"");
  PutAttribute("y", top);
  PutAttribute("width", Width);
  PutAttribute("height", height);
  Put(" viewBox=\"0 0 ");
  PutNumber(P.envelopeUsed);
  Put(" 65536\" preserveAspectRatio=\"none\"><path class=\"env\" d=\"M0 32768");
  for (uint32_t i = 0; i < P.envelopeUsed; ++i) {
    Put("L");
    PutNumber(i);
    Put(" ");
    PutNumber(static_cast<uint32_t>(32767 - EnvelopeHigh[i]));
    Put("H");
    PutNumber(i + 1);
  }
  for (uint32_t i = P.envelopeUsed; i-- > 0;) {
    Put("L");
    PutNumber(i + 1);
    Put(" ");
    PutNumber(static_cast<uint32_t>(32769 - EnvelopeLow[i]));
    Put("H");
    PutNumber(i);
  }
  Put("Z\"/></svg>");
}

// Leader, hiss and silence: what lies between the blocks, column by column.
static void PutStretches(uint32_t top, uint32_t height) {
  for (uint32_t i = 0; i < P.envelopeUsed; ++i)
    Kinds[i] = EnvelopeHigh[i] - EnvelopeLow[i] < static_cast<int32_t>(SilenceSpan) ? 2 : 1;
  for (DWORD k = 0; k < P.bands; ++k) {
    uint64_t leader = Bands[k].leader >> P.envelopeShift, first = Bands[k].first >> P.envelopeShift;
    uint64_t last = Bands[k].last >> P.envelopeShift;
    for (uint64_t i = leader; i <= last && i < P.envelopeUsed; ++i) Kinds[i] = i < first ? 0 : 3;
  }
  static const char* const names[] = {"stretch leader", "stretch hiss", "stretch silence"};
  for (uint32_t i = 0; i < P.envelopeUsed;) {
    uint32_t j = i;
    while (j < P.envelopeUsed && Kinds[j] == Kinds[i]) ++j;
    if (Kinds[i] != 3) {
      uint32_t x = i * Width / P.envelopeUsed, x2 = j * Width / P.envelopeUsed;
      PutRect(names[Kinds[i]], x, top, x2 > x ? x2 - x : 1, height);
      Put("/>");
    }
    i = j;
  }
}

static void PutAxis(DWORD rate, uint32_t top) {
  static const uint32_t steps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1200, 1800, 3600, 7200};
  uint32_t frames = P.frames >> 32 != 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(P.frames);
  uint32_t seconds = frames / rate, step = steps[0];
  for (uint32_t s : steps) {
    step = s;
    if (seconds / s <= 10) break;
  }
  for (uint32_t s = 0; s <= seconds; s += step) {
    uint32_t x = OverviewX(static_cast<uint64_t>(s) * rate);
    PutRect("zero", x, top, 1, 6);
    Put("/>");
    if (x + 40 > Width) break;
    PutText("axis", x + 2, top + 18);
    PutTime(static_cast<uint64_t>(s) * rate, rate, false);
    Put("</text>");
  }
}

// Where the numbers of close blocks would overlap, BAD and cut blocks keep
// theirs and the others give way from left to right.
static bool FreeFor(uint32_t from, uint32_t to) {
  for (uint32_t x = from; x < to && x < Width; ++x)
    if (Labelled[x]) return false;
  for (uint32_t x = from; x < to && x < Width; ++x) Labelled[x] = true;
  return true;
}

static uint32_t LabelWidth(DWORD k) {
  uint32_t digits = 1;
  for (DWORD n = k + 1; n >= 10; n /= 10) ++digits;
  return digits * 7 + 4;
}

static bool Urgent(DWORD k) { return !Bands[k].ended || Bands[k].end == WordBad || Bands[k].end == WordCut; }

static void PlaceUrgentLabels() {
  for (uint32_t x = 0; x < Width; ++x) Labelled[x] = false;
  for (DWORD k = 0; k < P.bands; ++k) {
    if (!Urgent(k)) continue;
    uint32_t w = LabelWidth(k), x1 = OverviewX(Bands[k].first), x2 = OverviewX(Bands[k].last);
    uint32_t middle = (x1 + (x2 > x1 + 2 ? x2 : x1 + 2)) / 2;
    FreeFor(middle > w / 2 ? middle - w / 2 : 0, middle + w / 2);
  }
}

static bool Label(DWORD k, uint32_t middle) {
  uint32_t w = LabelWidth(k), from = middle > w / 2 ? middle - w / 2 : 0;
  if (Urgent(k)) return true;
  return FreeFor(from, middle + w / 2);
}

static void PutOverview(DWORD rate) {
  enum : uint32_t {
    NumberTop = 14,
    EnvelopeTop = 20,
    EnvelopeHeight = 100,
    BandTop = 122,
    BandHeight = 14,
    StretchTop = 140,
    StretchHeight = 8,
    AxisTop = 150,
    Height = 174
  };
  Put("<svg id=\"overview\"");
  PutAttribute("width", Width);
  PutAttribute("height", Height);
  Put(" viewBox=\"0 0 1000 174\">");
  PutRect("frame", 0, EnvelopeTop, Width, EnvelopeHeight);
  Put("/>");
  PlaceUrgentLabels();
  for (DWORD k = 0; k < P.bands; ++k) {
    const Band* b = &Bands[k];
    uint32_t x = OverviewX(b->first), x2 = OverviewX(b->last);
    uint32_t w = x2 > x + 2 ? x2 - x : 2;
    const char* check = CheckOf(k);
    PutBlockTag("g", k);
    PutFrameAttribute("data-first", b->first);
    PutFrameAttribute("data-last", b->last);
    Put("><title>block ");
    PutNumber(k + 1);
    Put(" ");
    Put(b->ended ? CheckTitles[b->end] : "cut");
    Put("</title>");
    char cls[24];
    *AppendText(AppendText(cls, "wash "), check) = 0;
    PutRect(cls, x, EnvelopeTop, w, EnvelopeHeight);
    Put("/>");
    *AppendText(AppendText(cls, "band "), check) = 0;
    PutRect(cls, x, BandTop, w, BandHeight);
    Put("/>");
    if (Label(k, x + w / 2)) {
      PutText("num", x + w / 2, NumberTop);
      PutNumber(k + 1);
      Put("</text>");
    }
    Put("</g>");
  }
  PutEnvelope(EnvelopeTop, EnvelopeHeight);
  PutStretches(StretchTop, StretchHeight);
  PutAxis(rate, AxisTop);
  Put("</svg>\n");
}

static void PutStrip(const BlockPicture* p) {
  const uint32_t Top = 4, Height = 60, Scale = 200, Strong = StrongPercent;
  Put("<svg class=\"strip\"");
  PutAttribute("width", Width);
  PutAttribute("height", Height + 2 * Top);
  PutAttribute("data-columns", p->columns);
  PutAttribute("data-cells-per-column", 1u << p->shift);
  Put("><rect class=\"frame\" x=\"0\" y=\"4\" width=\"1000\" height=\"60\"/><svg x=\"0\" y=\"4\" width=\"1000\" "
      "height=\"60\" viewBox=\"0 0 ");
  PutNumber(p->columns);
  Put(" 200\" preserveAspectRatio=\"none\"><path class=\"margin\" d=\"M0 200");
  for (uint32_t i = 0; i < p->columns; ++i) {
    uint32_t margin = p->strip[i];
    Put("V");
    PutNumber(Scale - (margin > Scale ? Scale : margin));
    Put("H");
    PutNumber(i + 1);
  }
  Put("V200Z\"/><path class=\"weak\" d=\"");
  for (uint32_t i = 0; i < p->columns; ++i) {
    if (p->strip[i] >= StrongPercent) continue;
    Put("M");
    PutNumber(i);
    Put(" 200V");
    PutNumber(Scale - p->strip[i]);
    Put("H");
    PutNumber(i + 1);
    Put("V200Z");
  }
  Put("\"/></svg>");
  PutRect("floor", 0, Top + Height - Height * Strong / Scale, Width, 1);
  Put("/><text class=\"axis\" x=\"4\" y=\"16\">margin, 0 to 200 % of the leader's cells; the line: ");
  PutNumber(StrongPercent);
  Put(" %</text></svg>\n");
}

// The zoom: the samples, the cells tinted by their margin with their
// edges and middles, and under them each cell's bit and margin and each
// whole byte's offset in the block and value.
static void PutZoom(const Zoom* z, DWORD rate) {
  enum : uint32_t { WaveHeight = 150, BitTop = 168, PercentTop = 182, ByteTop = 204, Height = 214 };
  uint32_t span = z->wanted * z->step * 16;
  const ZoomCell* weakest = &z->cell[z->weakest - z->firstCell];
  Put(z->end ? "<p>where it ends: the last cell, byte " : "<p>weakest cell: byte ");
  PutNumber(z->weakest / 8);
  Put(", bit ");
  PutNumber(z->weakest % 8);
  Put(", at ");
  PutTime(z->frame + (weakest->offset >> 4), rate, true);
  Put(", margin ");
  PutNumber(weakest->margin);
  Put(" %</p>\n<svg class=\"zoom\"");
  PutAttribute("width", Width);
  PutAttribute("height", Height);
  PutFrameAttribute("data-first", z->frame);
  PutFrameAttribute("data-last", z->frame + z->wanted * z->step);
  PutFrameAttribute("data-cell", z->frame + (weakest->offset >> 4));
  PutAttribute("data-cell-byte", z->weakest / 8);
  PutAttribute("data-step", z->step);
  Put(z->end ? " data-kind=\"end\"" : " data-kind=\"weakest\"");
  Put("><svg x=\"0\" y=\"0\" width=\"1000\" height=\"150\" viewBox=\"0 0 ");
  PutNumber(span);
  Put(" 65536\" preserveAspectRatio=\"none\">");
  for (uint32_t k = 0; k < z->cells; ++k) {
    const ZoomCell* c = &z->cell[k];
    const char* cls = z->firstCell + k == z->weakest ? (z->end ? "cell last" : "cell weakest")
                      : c->margin < StrongPercent  ? "cell weakcell"
                      : (k & 1) != 0               ? "cell alt"
                                                   : "cell";
    PutRect(cls, c->offset, 0, c->length, 65536);
    Put("/>");
  }
  Put("<path class=\"zero\" vector-effect=\"non-scaling-stroke\"");
  Put(" d=\"M0 32768H");
  PutNumber(span);
  Put("\"/><path class=\"edge\" vector-effect=\"non-scaling-stroke\" d=\"");
  for (uint32_t k = 0; k < z->cells; ++k) {
    Put("M");
    PutNumber(z->cell[k].offset);
    Put(" 0V65536");
  }
  Put("\"/><path class=\"middle\" vector-effect=\"non-scaling-stroke\" d=\"");
  for (uint32_t k = 0; k < z->cells; ++k) {
    Put("M");
    PutNumber(z->cell[k].offset + z->cell[k].length / 2);
    Put(" 0V65536");
  }
  Put("\"/><polyline class=\"wave\" vector-effect=\"non-scaling-stroke\" points=\"");
  for (uint32_t i = 0; i < z->points; ++i) {
    PutNumber(i * z->step * 16);
    Put(",");
    PutNumber(static_cast<uint32_t>(32768 - z->samples[i]));
    Put(" ");
  }
  Put("\"/></svg>");
  for (uint32_t k = 0; k < z->cells; ++k) {
    const ZoomCell* c = &z->cell[k];
    uint32_t x = (c->offset + c->length / 2) / 16 * Width / (span / 16);
    PutText("bit", x, BitTop);
    PutNumber(c->bit);
    Put("</text>");
    PutText("pct", x, PercentTop);
    PutNumber(c->margin);
    Put("</text>");
  }
  // Whole bytes only: the first cell is a byte's first.
  for (uint32_t k = 0; k + 8 <= z->cells; k += 8) {
    uint32_t value = 0;
    for (uint32_t j = 0; j < 8; ++j) value = value << 1 | z->cell[k + j].bit;
    uint32_t x = z->cell[k].offset / 16 * Width / (span / 16);
    uint32_t x2 = (z->cell[k + 7].offset + z->cell[k + 7].length) / 16 * Width / (span / 16);
    PutRect("zero", x + 2, ByteTop - 14, x2 > x + 4 ? x2 - x - 4 : 1, 1);
    Put("/>");
    Put("<text class=\"byte\"");
    PutAttribute("x", (x + x2) / 2);
    PutAttribute("y", ByteTop);
    PutAttribute("data-offset", (z->firstCell + k) / 8);
    Put(">byte ");
    PutNumber((z->firstCell + k) / 8);
    Put(": ");
    PutHex(value, 2);
    Put("</text>");
  }
  Put("</svg>\n");
}

static void PutBlock(DWORD k, DWORD rate) {
  const Band* b = &Bands[k];
  const BlockPicture* p = &Blocks[k];
  PutBlockTag("section", k);
  Put(" id=\"block-");
  PutNumber(k + 1);
  Put("\"><h2>block ");
  PutNumber(k + 1);
  Put(" at ");
  PutTime(b->first, rate, true);
  Put("</h2><pre class=\"line\">");
  PutEscaped(p->line, p->line + p->lineLength);
  Put("</pre>\n");
  PutStrip(p);
  if (p->zoom != 0 && Zooms[p->zoom - 1].cells != 0) PutZoom(&Zooms[p->zoom - 1], rate);
  else Put("<p class=\"note\">no zoom: the page holds 64, BAD and cut blocks first</p>\n");
  if (p->tail != 0) PutZoom(&Zooms[p->tail - 1], rate);
  Put("</section>\n");
}

void PictureWrite(const char* recording, DWORD rate, const char* summary, const char* summaryEnd) {
  if (P.name == nullptr) return;
  CreateOutputFile(P.name, Complaint("cannot create ", P.name, nullptr));
  P.file = FileSlots.output;
  if (rate == 0) rate = 1;
  Put("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>sigscan: ");
  PutEscaped(recording, recording + 4096);
  Put("</title><style>");
  Put(Style);
  Put("</style></head><body>\n<h1>sigscan: ");
  PutEscaped(recording, recording + 4096);
  Put("</h1>\n<pre class=\"summary\">");
  while (summaryEnd > summary && (summaryEnd[-1] == '\n' || summaryEnd[-1] == '\r')) --summaryEnd;
  PutEscaped(summary, summaryEnd);
  Put("</pre>\n<p>");
  PutNumber(rate);
  Put(" Hz, ");
  PutTime(P.frames, rate, true);
  Put(" long<span class=\"key\"><span class=\"ok\"></span>ok<span class=\"bad\"></span>BAD"
      "<span class=\"raw\"></span>raw<span class=\"cut\"></span>cut<span class=\"leader\"></span>leader"
      "<span class=\"hiss\"></span>hiss or noise<span class=\"silence\"></span>silence</span></p>\n");
  PutOverview(rate);
  if (P.blocks > PictureBands) {
    Put("<p class=\"note\">");
    PutNumber(P.blocks - PictureBands);
    Put(" more blocks are in the summary only: the overview holds 2048</p>\n");
  }
  DWORD pictured = P.blocks < PictureBlocks ? P.blocks : PictureBlocks;
  for (DWORD k = 0; k < pictured; ++k) PutBlock(k, rate);
  if (P.blocks > PictureBlocks) {
    Put("<p class=\"note\">blocks past 256 are in the overview only</p>\n");
  }
  Put("</body></html>\n");
  Flush();
  CloseHandle(P.file);
  FileSlots.output = INVALID_HANDLE_VALUE;
}
