// sigscan [-1|-2] <wav-file> [<prefix>]
//
// Finds every block of a phase-encoded tape recording, decodes it through
// noise, hum, filtering and speed drift, checks it, reports it on one line
// and, given a prefix, writes it to <prefix>NN.bin.
//
// Each channel keeps a running sum of its samples, so that the integral
// of the signal over any stretch, fractional ends included, costs two
// look-ups.  Hunters of several widths look for a leader (a square wave
// whose zero crossings come at a steady pace) in a smoothed copy of the
// signal; once one locks, cells of the leader's length are read with a
// matched filter (first half minus second half) in both alignments until
// one of them gives a run of leader bits and the sync byte.  The cell
// timing then follows the mid-cell change of sign that every cell has.
//
// All arithmetic is integer, positions are in 1/65536 sample, so that
// every platform decodes every recording the same way.
#include "sigscan/sigscan.h"

#include "checksum/checksum.h"
#include "text/text.h"
#include "wavfile/wavfile.h"
#include "sigscan/picture.h"

enum : DWORD {
  RingSize = 16384,  // running sums kept per channel, in samples
  RingMask = RingSize - 1,
  PieceFrames = 4096,  // frames handled at a time
  Hunters = 9,         // smoothing widths 1, 2, 4 ... 256 samples
  LockIntervals = 128, // steady half cells that make a leader
  LeaderBits = 64,     // leader bits the sync byte must follow
  MaxChannels = 8,
  PendingBytes = 4096,
  OutBytes = 4096,
};

static const char MsgUsage[] = "usage: sigscan [-1|-2] [-p<page>] <wav-file> [<prefix>]\r\n";

// ---- Channels: running sums, hunters and the cell reader ----------------------

// One hunter: the sign of d(n) = S(n) - 2 S(n - w) + S(n - 2w), the older
// w samples' sum taken from the newer one's, with hysteresis; its zero
// crossings fall midway between the signal's edges.  A clean half cell
// longer than two widths leaves d at zero between the edges' pulses, so a
// crossing lies midway between the last sample of one sign and the first
// of the other; positions of crossings are in half samples.
struct Hunter {
  int32_t amplitude;  // smoothed peak of |d| between crossings
  int32_t peak;
  bool positive;
  bool rawPositive;      // the sign of the last d that was not zero
  uint64_t lastSigned;   // where that was
  uint64_t rawCrossing;  // where d last changed sign at all
  uint64_t crossing;     // the last crossing taken
  // The run of crossings at a steady pace: where the next is expected and
  // the pace, in 1/16 sample, and where the run began.
  uint64_t expected;
  uint32_t pace;
  uint64_t runStart;
  uint32_t halves;  // half cells since runStart
  uint32_t taken;   // crossings that came on time
  uint32_t missed;  // crossings too early or missing, in the whole run
  uint32_t late;    // on-time crossings missing in a row
};

// Watches one reading of the bits for a run of leader bits (zeros after
// the reading's complement) ended by the sync byte.
struct SyncWatch {
  uint32_t run;
  uint32_t shift;
  uint32_t count;
  uint32_t runBefore[8];
};

enum ChannelPhase { Hunting, Leader, Data };

struct Channel {
  uint32_t sum;  // running sum of the samples; differences are exact mod 2^32
  DWORD phase;
  uint64_t quietUntil;  // hunters wait for fresh sums after a block
  Hunter hunters[Hunters];
  // The cell reader: start of the next cell and cell length, in 1/65536
  // sample, the leader's cell length as locked, and the typical |m|.
  uint64_t cellStart;
  uint32_t cellLength;
  uint32_t lockedLength;
  int32_t reference;
  int32_t noise;          // typical unevenness of the leader's halves
  int32_t level;          // recent |m|, for the signal's end
  int32_t previousHalf;   // second half of the last cell, for the shifted alignment
  uint32_t sinceLeader;   // cells since some watch last saw a leader run
  SyncWatch watches[4];   // aligned, aligned inverted, shifted, shifted inverted
  int32_t recent[2][8];   // |m| of the last eight cells of each alignment
  int32_t recentSum[2];
  DWORD synced;           // the watch that saw the sync, + 1
  uint32_t ring[RingSize];
};

struct Recording {
  WavReader wav;
  DWORD first, last;  // channels searched
  uint64_t frame;     // frames so far: every channel's running sums reach here
  uint32_t longestHalf;  // in 1/16 sample: half a cell at 300 bits a second
  uint32_t hunters;      // the widths that can meet such half cells
  Channel channels[MaxChannels];
  int32_t samples[PieceFrames];
};
static Recording R;

static void ResetHunters(Channel* c) {
  for (Hunter& h : c->hunters) h = Hunter{};
  c->phase = Hunting;
}

// The running sum at a fractional position: the integral of the samples
// before it, the sample it falls in counted in part.  It wraps around, as
// the sums do; only differences of nearby ones mean anything.
static uint32_t SumAt(const Channel* c, uint64_t position) {
  uint32_t i = static_cast<uint32_t>(position >> 16);
  uint32_t low = c->ring[i & RingMask];
  int32_t step = static_cast<int32_t>(c->ring[(i + 1) & RingMask] - low);
  uint32_t part = static_cast<uint32_t>(position & 0xFFFF) >> 4;
  return low + static_cast<uint32_t>((step * static_cast<int32_t>(part)) >> 12);
}

static int32_t Between(uint32_t from, uint32_t to) { return static_cast<int32_t>(to - from); }

static int32_t Magnitude(int32_t v) { return v < 0 ? -v : v; }

// The four quarter integrals of the cell at cellStart.
struct Quarters {
  int32_t q1, q2, q3, q4;
};

static Quarters ReadCell(const Channel* c) {
  uint64_t t = c->cellStart;
  uint32_t quarter = c->cellLength >> 2;
  uint32_t s0 = SumAt(c, t), s1 = SumAt(c, t + quarter), s2 = SumAt(c, t + 2 * quarter),
           s3 = SumAt(c, t + 3 * quarter), s4 = SumAt(c, t + c->cellLength);
  return Quarters{Between(s0, s1), Between(s1, s2), Between(s2, s3), Between(s3, s4)};
}

// The next cell's start and length, moved by what the mid-cell change of
// sign says: it lies where the middle quarters cancel.  A cell that
// arrives late has a second quarter that already took some of the third's
// sign (and a fourth that took some of the next cell's first); the outer
// quarters are taken off so that hum and offset cancel.  Weak cells (a
// dropout) leave the timing as it is.
static void FollowTiming(Channel* c, const Quarters& q, int32_t m) {
  uint32_t length = c->cellLength;
  int32_t magnitude = Magnitude(m);
  if (magnitude >= c->reference / 4 && magnitude != 0) {
    int32_t middle = (q.q2 + q.q3) - (q.q1 + q.q4);
    int32_t pull = m >= 0 ? middle : -middle;
    while (magnitude >= 32768) {
      magnitude >>= 1;
      pull >>= 1;
    }
    if (pull > magnitude / 2) pull = magnitude / 2;
    if (pull < -magnitude / 2) pull = -magnitude / 2;
    int32_t ratio = pull * 32768 / magnitude;  // four times the shift in cells, times 2^15
    int32_t shift = static_cast<int32_t>((static_cast<int64_t>(ratio) * length) >> 17);
    c->cellStart += static_cast<uint64_t>(static_cast<int64_t>(shift >> 3));
    int64_t next = static_cast<int64_t>(length) + (shift >> 7);
    int64_t lowest = c->lockedLength - (c->lockedLength >> 2), highest = c->lockedLength + (c->lockedLength >> 2);
    c->cellLength = static_cast<uint32_t>(next < lowest ? lowest : next > highest ? highest : next);
  }
  c->cellStart += length;
}

static bool CellReady(const Channel* c) {
  return ((c->cellStart + c->cellLength) >> 16) + 1 < R.frame;
}

// ---- Leader and sync ------------------------------------------------------------

// Feeds a bit to a watch; true when it completes the sync byte after
// enough leader bits.
static bool Watch(SyncWatch* w, uint32_t bit) {
  w->runBefore[w->count & 7] = w->run;
  ++w->count;
  w->shift = (w->shift << 1 | bit) & 0xFF;
  w->run = bit != 0 ? 0 : w->run + 1;
  return w->shift == 0xE6 && w->runBefore[w->count & 7] >= LeaderBits;
}

// A hunter has found a steady run: the cell reader starts on the run's
// leader, a whole number of cells before its last edge, as far back as
// the running sums reach.
static void StartLeader(Channel* c, const Hunter* h, uint32_t width) {
  // The cell length from the whole run rather than from the pace.
  uint32_t span = static_cast<uint32_t>(h->crossing - h->runStart);
  uint32_t length = ((span << 11) / h->halves) << 5;
  uint64_t crossing = h->crossing << 15;
  uint64_t edge = crossing - (static_cast<uint64_t>(width) << 16) + (length >> 2);
  uint32_t reach = (RingSize - 2 * PieceFrames) / ((length >> 16) + 1);
  uint32_t back = reach < 56 ? reach : 56;
  c->cellStart = edge - static_cast<uint64_t>(back) * length;
  c->cellLength = c->lockedLength = length;
  PictureLeader(h->runStart >> 1);
  c->reference = 0;
  c->noise = 0;
  c->previousHalf = 0;
  c->sinceLeader = 0;
  c->synced = 0;
  for (SyncWatch& w : c->watches) w = SyncWatch{};
  for (int k = 0; k < 2; ++k) {
    c->recentSum[k] = 0;
    for (int32_t& r : c->recent[k]) r = 0;
  }
  c->phase = Leader;
}

// Reads leader cells until a sync, the loss of the leader, or the end of
// the sums so far.
static void ReadLeader(Channel* c) {
  while (c->phase == Leader && CellReady(c)) {
    Quarters q = ReadCell(c);
    int32_t first = q.q1 + q.q2, second = q.q3 + q.q4;
    int32_t m = first - second, shifted = c->previousHalf - first;
    c->previousHalf = second;
    int32_t magnitude = Magnitude(m);
    c->reference += (magnitude - c->reference) / 16;
    c->noise += (Magnitude(q.q1 - q.q2) + Magnitude(q.q3 - q.q4) - c->noise) / 16;
    uint32_t bit = m < 0 ? 1 : 0, shiftedBit = shifted < 0 ? 1 : 0;
    bool found[4] = {Watch(&c->watches[0], bit), Watch(&c->watches[1], bit ^ 1),
                     Watch(&c->watches[2], shiftedBit), Watch(&c->watches[3], shiftedBit ^ 1)};
    // Read half a cell off, the sync byte has cells without a change of
    // sign in the middle, which noise or a low-pass can read either way;
    // the true alignment is the one with the stronger cells over it.
    uint32_t slot = c->watches[0].count & 7;
    int32_t magnitudes[2] = {magnitude, Magnitude(shifted)};
    for (int k = 0; k < 2; ++k) {
      c->recentSum[k] += magnitudes[k] - c->recent[k][slot];
      c->recent[k][slot] = magnitudes[k];
    }
    bool alignedStronger = c->recentSum[0] > c->recentSum[1];
    found[0] = found[0] && alignedStronger;
    found[1] = found[1] && alignedStronger;
    found[2] = found[2] && !alignedStronger;
    found[3] = found[3] && !alignedStronger;
    FollowTiming(c, q, m);
    ++c->sinceLeader;
    for (DWORD i = 0; i < 4; ++i) {
      if (c->watches[i].run >= LeaderBits / 2) c->sinceLeader = 0;
      if (found[i] && c->synced == 0) c->synced = i + 1;
    }
    if (c->synced != 0) {
      // The shifted alignment's cells start half a cell earlier.
      if (c->synced > 2) c->cellStart -= c->cellLength >> 1;
      return;
    }
    if (c->sinceLeader > 2 * LeaderBits) ResetHunters(c);
  }
}

// Half cells of 1.2 to 3.2 widths belong to a hunter, its width about a
// quarter cell; the ranges overlap, so that a half cell of a few samples,
// which jitters by a whole one, stays with one hunter.  A half cell over
// about 2.5 widths leaves the smoothed copy near zero between the edges,
// where any noise moves a crossing by a sample or more: too much for a
// half cell of 5 samples at width 2, so width 4 takes it too.
static bool Reaches(uint32_t halfCell, uint32_t width) { return 10 * halfCell >= 12 * width; }

static bool Fits(uint32_t halfCell, uint32_t width) {
  return Reaches(halfCell, width) && 10 * halfCell < 32 * width;
}

// Takes a hunter's crossing into its run: one near the expected place
// moves the expectation a little; one far too early is noise and ignored;
// a missing one moves the expectation a whole half cell on.  True when
// the run is long enough to be a leader.
static bool Steady(Hunter* h, uint32_t width) {
  uint64_t at = h->crossing * 8;
  uint32_t tolerance = h->pace / 3;
  while (at > h->expected + tolerance && h->late <= 2) {
    h->expected += h->pace;
    ++h->halves;
    ++h->missed;
    ++h->late;
  }
  if (h->late > 2) return false;
  if (at + tolerance < h->expected) {
    ++h->missed;
    return false;
  }
  int32_t error = static_cast<int32_t>(at - h->expected);
  h->expected += static_cast<uint64_t>(static_cast<int64_t>(h->pace) + error / 2);
  h->pace = static_cast<uint32_t>(static_cast<int32_t>(h->pace) + error / 8);
  ++h->halves;
  ++h->taken;
  h->late = 0;
  // Mains hum and its harmonics are steady too, but far slower than data.
  return h->taken >= LockIntervals && Fits(h->pace, width * 16) && h->pace <= R.longestHalf;
}

// Runs every hunter of a channel on the newest running sum.
static void Hunt(Channel* c, uint64_t n) {
  const uint32_t* ring = c->ring;
  uint32_t now = ring[n & RingMask];
  for (uint32_t k = 0; k < R.hunters; ++k) {
    Hunter* h = &c->hunters[k];
    uint32_t width = 1u << k;
    int32_t d = static_cast<int32_t>(now - 2 * ring[(n - width) & RingMask] + ring[(n - 2 * width) & RingMask]);
    if (d != 0) {
      bool positive = d > 0;
      if (positive != h->rawPositive) {
        h->rawPositive = positive;
        h->rawCrossing = h->lastSigned + n;
      }
      h->lastSigned = n;
    }
    int32_t magnitude = Magnitude(d);
    if (magnitude > h->peak) h->peak = magnitude;
    int32_t threshold = h->amplitude / 4;
    if (h->positive ? d >= -threshold : d <= threshold) continue;
    h->positive = !h->positive;
    h->amplitude += (h->peak - h->amplitude) / 8;
    h->peak = 0;
    uint64_t previous = h->crossing;
    h->crossing = h->rawCrossing;
    if (h->taken != 0 && Steady(h, width)) {
      StartLeader(c, h, width);
      return;
    }
    if (h->taken == 0 || h->missed > h->taken / 8 + 2 || h->late > 2) {
      // A new run begins with the interval that ends here, if it is of
      // this hunter's size.
      uint32_t interval = static_cast<uint32_t>(h->crossing - previous);
      h->taken = Fits(interval, 2 * width) ? 1 : 0;
      h->missed = h->late = 0;
      h->halves = 1;
      h->runStart = previous;
      h->pace = interval * 8;
      h->expected = h->crossing * 8 + h->pace;
    }
  }
}

// ---- Blocks ------------------------------------------------------------------------

enum BlockState { Header, Body, Trailer, SumHigh, SumLow, Raw };
enum BlockEnd { EndOk, EndBad, EndRaw, EndCut };

struct Block {
  bool open;
  DWORD channel;
  bool inverted;
  uint64_t firstFrame;
  uint32_t cellLength;
  DWORD state;
  uint32_t start, end;   // addresses
  uint32_t dataLeft;
  uint32_t zeros;        // trailer zero bytes seen
  ChecksumRun sum;
  uint32_t stored;
  uint32_t decoded;      // bytes read after the sync
  uint32_t bits, byte;
  int32_t byteWeakest;
  int32_t weakest;
  uint64_t weakestFrame;
  uint32_t weakestByte;
  uint32_t kept;         // bytes that go to the file
  uint32_t pending;      // bytes read after the last strong one, held back
  uint32_t buffered;     // bytes waiting in Out
  HANDLE file;
  unsigned char pendingBytes[PendingBytes];
  unsigned char out[OutBytes];
};

struct Run {
  char* prefix;
  char name[288];
  char line[256];
  DWORD count, ok, bad, raw, cut;
};

static Block B;
static Run Scan;

const char* Complaint(const char* what, const char* name, const char* detail) {
  static char text[1024];
  const char* end = text + sizeof text - 3;  // CR LF NUL always fit
  char* p = AppendTextWithin(AppendTextWithin(text, "sigscan: ", end), what, end);
  if (name != nullptr) p = AppendTextWithin(p, name, end);
  if (detail != nullptr) p = AppendTextWithin(AppendTextWithin(p, ": ", end), detail, end);
  p = AppendText(p, "\r\n");
  *p = 0;
  return text;
}

// One line to standard error, and the run ends with status 1.
[[noreturn]] static void Fail(const char* what, const char* name, const char* detail) {
  FailWith(Complaint(what, name, detail));
}

static void Print(const char* text, char* end) {
  DWORD put;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(end - text), &put, nullptr);
}

static void FlushOut() {
  if (B.buffered == 0) return;
  DWORD put = 0;
  if (B.file != INVALID_HANDLE_VALUE) {
    WriteFile(B.file, B.out, B.buffered, &put, nullptr);
    if (put != B.buffered) Fail("cannot write ", Scan.name, nullptr);
  }
  B.buffered = 0;
}

static void Keep(unsigned byte) {
  if (B.buffered == OutBytes) FlushOut();
  B.out[B.buffered++] = static_cast<unsigned char>(byte);
  ++B.kept;
}

static void KeepPending() {
  for (uint32_t i = 0; i < B.pending; ++i) Keep(B.pendingBytes[i]);
  B.pending = 0;
}

// m:ss.mmm of a frame index.
static char* AppendTime(char* p, uint64_t frame) { return AppendClock(p, frame, R.wav.format.rate, true); }

static char* Pad(char* p, char* from, int width) {
  while (p - from < width) *p++ = ' ';
  return p;
}

static void ReportBlock(DWORD end) {
  char* line = Scan.line;
  char* p = AppendUnsigned(line, Scan.count, 2);
  p = AppendText(p, "  ");
  char* field = p;
  p = Pad(AppendTime(p, B.firstFrame), field, 9);
  p = AppendText(p, B.inverted ? "  -  " : "  +  ");
  uint32_t hundredths = static_cast<uint32_t>((static_cast<uint64_t>(B.cellLength) * 100 + 32768) >> 16);
  field = p;
  p = AppendUnsigned(p, hundredths / 100);
  *p++ = '.';
  p = Pad(AppendUnsigned(p, hundredths % 100, 2), field, 6);
  p = AppendText(p, "  ");
  field = p;
  if (B.decoded < 4) p = AppendText(p, "-");
  else if (B.end < B.start || end == EndRaw) p = AppendText(p, "raw");
  else p = AppendHex(AppendText(AppendHex(p, B.start, 4), "-"), B.end, 4);
  p = Pad(p, field, 9);
  char digits[12];
  char* stop = AppendUnsigned(digits, B.kept);
  p = Pad(p, p, 8 - static_cast<int>(stop - digits));
  for (char* d = digits; d < stop; ++d) *p++ = *d;
  p = AppendText(p, "  ");
  uint16_t computed = ChecksumValue(&B.sum);
  switch (end) {
    case EndOk:
      p = AppendHex(AppendText(p, "ok "), computed, 4);
      break;
    case EndBad:
      p = AppendHex(AppendText(p, "BAD stored "), B.stored, 4);
      p = AppendHex(AppendText(p, " computed "), computed, 4);
      p = AppendTime(AppendText(p, " weakest "), B.weakestFrame);
      p = AppendUnsigned(AppendText(p, " byte "), B.weakestByte);
      break;
    case EndRaw:
      p = AppendText(p, "raw");
      break;
    default:
      p = AppendText(p, "cut");
      break;
  }
  p = AppendText(p, "\r\n");
  PictureBlock(end, line, p);
  Print(line, p);
}

static void ResumeHunting() {
  // The other channels' sums stood still while the block was read.
  for (DWORD k = R.first; k <= R.last; ++k) {
    ResetHunters(&R.channels[k]);
    R.channels[k].quietUntil = R.frame + 2 * (1u << (Hunters - 1)) + 1;
  }
}

static void EndBlock(DWORD end) {
  if (end == EndOk || end == EndBad) KeepPending();
  B.pending = 0;
  FlushOut();
  if (B.file != INVALID_HANDLE_VALUE) CloseHandle(B.file);
  B.file = FileSlots.output = INVALID_HANDLE_VALUE;
  B.open = false;
  DWORD* tally[] = {&Scan.ok, &Scan.bad, &Scan.raw, &Scan.cut};
  ++*tally[end];
  ReportBlock(end);
  ResumeHunting();
}

// The signal or the recording ended inside the block.
static void EndOfSignal() { EndBlock(B.state == Raw ? EndRaw : EndCut); }

static void BeginBlock(Channel* c) {
  ++Scan.count;
  B = Block{};
  B.open = true;
  B.channel = static_cast<DWORD>(c - R.channels);
  B.inverted = c->synced == 2 || c->synced == 4;
  B.firstFrame = c->cellStart >> 16;
  B.cellLength = c->cellLength;
  PictureBegin(B.channel, B.firstFrame, c->reference, B.inverted);
  B.state = Header;
  B.weakest = 0x7FFFFFFF;
  B.byteWeakest = 0x7FFFFFFF;
  ChecksumStart(&B.sum);
  B.file = INVALID_HANDLE_VALUE;
  c->level = c->reference;
  c->phase = Data;
  for (DWORD k = R.first; k <= R.last; ++k)
    if (&R.channels[k] != c) ResetHunters(&R.channels[k]);
  if (Scan.prefix == nullptr) return;
  char* p = AppendText(Scan.name, Scan.prefix);
  p = AppendText(AppendUnsigned(p, Scan.count, 2), ".bin");
  *p = 0;
  CreateOutputFile(Scan.name, Complaint("cannot create ", Scan.name, nullptr));
  B.file = FileSlots.output;
}

// One byte after the sync, through the block's layout.  Bytes after the
// last strong one are held back, so that a raw block ends with its signal
// rather than with the noise after it.
static void TakeByte(unsigned byte, bool strong) {
  uint32_t index = B.decoded++;
  if (B.pending == PendingBytes) KeepPending();
  B.pendingBytes[B.pending++] = static_cast<unsigned char>(byte);
  if (strong) KeepPending();
  switch (B.state) {
    case Header:
      if (index < 2) B.start = B.start << 8 | byte;
      else B.end = B.end << 8 | byte;
      if (index == 3) {
        B.state = B.end >= B.start ? Body : Raw;
        B.dataLeft = B.end - B.start + 1;
      }
      return;
    case Body:
      ChecksumAdd(&B.sum, byte);
      if (--B.dataLeft == 0) B.state = Trailer;
      return;
    case Trailer:
      if (byte == 0 && B.zeros < 2) ++B.zeros;
      else B.state = byte == 0xE6 ? SumHigh : Raw;
      return;
    case SumHigh:
      B.stored = byte << 8;
      B.state = SumLow;
      return;
    case SumLow:
      B.stored |= byte;
      EndBlock(B.stored == ChecksumValue(&B.sum) ? EndOk : EndBad);
      return;
    default:
      return;
  }
}

// Reads the block's cells as far as the running sums go.
static void ReadData(Channel* c) {
  while (B.open && CellReady(c)) {
    Quarters q = ReadCell(c);
    int32_t m = (q.q1 + q.q2) - (q.q3 + q.q4);
    PictureCell(c->cellStart, c->cellLength, m);
    int32_t magnitude = Magnitude(m);
    if (magnitude < B.weakest && B.state != Raw) {
      B.weakest = magnitude;
      B.weakestFrame = c->cellStart >> 16;
      B.weakestByte = B.decoded;
    }
    if (magnitude < B.byteWeakest) B.byteWeakest = magnitude;
    FollowTiming(c, q, m);
    B.byte = B.byte << 1 | ((m < 0) != B.inverted ? 1u : 0u);
    c->level += (magnitude - c->level) / 32;
    if (++B.bits == 8) {
      bool strong = B.byteWeakest >= c->reference / 4;
      unsigned byte = B.byte & 0xFF;
      B.bits = 0;
      B.byteWeakest = 0x7FFFFFFF;
      TakeByte(byte, strong);
      if (!B.open) return;
    }
    if (c->level < c->reference / 4) EndOfSignal();
  }
}

// ---- The recording --------------------------------------------------------------

// Adds a piece of samples to a channel's running sums, hunting on each
// new sum while the channel has no leader.
static void Accumulate(Channel* c, DWORD count, bool hunt) {
  PictureSamples(static_cast<DWORD>(c - R.channels), R.samples, count, R.frame);
  uint32_t sum = c->sum;
  uint64_t n = R.frame;
  uint32_t* ring = c->ring;
  const int32_t* x = R.samples;
  if (!hunt) {
    for (DWORD i = 0; i < count; ++i) {
      sum += static_cast<uint32_t>(x[i]);
      ring[++n & RingMask] = sum;
    }
  } else {
    for (DWORD i = 0; i < count; ++i) {
      sum += static_cast<uint32_t>(x[i]);
      ring[++n & RingMask] = sum;
      if (c->phase == Hunting && n >= c->quietUntil) Hunt(c, n);
    }
  }
  c->sum = sum;
}

// The cleaner leader: more signal for its unevenness.
static bool Cleaner(const Channel* a, const Channel* b) {
  return static_cast<int64_t>(a->reference) * (b->noise + 1) > static_cast<int64_t>(b->reference) * (a->noise + 1);
}

// The block's channel holds every sum since the block ended: its hunters
// go over them now rather than from the next piece on, so that a leader
// close behind the block is not missed.
static void HuntBehindBlock(Channel* c) {
  c->quietUntil = R.frame + 1;
  for (uint64_t n = (c->cellStart >> 16) + 1; n <= R.frame && c->phase == Hunting; ++n) Hunt(c, n);
}

static void TakePiece(const unsigned char* frames, DWORD count) {
  const WavFormat* format = &R.wav.format;
  Channel* reading = nullptr;
  if (B.open) {
    reading = &R.channels[B.channel];
    WavChannel(format, frames, count, B.channel, R.samples);
    Accumulate(reading, count, false);
  } else {
    for (DWORD k = R.first; k <= R.last; ++k) {
      WavChannel(format, frames, count, k, R.samples);
      Accumulate(&R.channels[k], count, true);
    }
  }
  R.frame += count;
  for (;;) {
    if (reading != nullptr) {
      ReadData(reading);
      if (B.open) return;
      HuntBehindBlock(reading);
    }
    reading = nullptr;
    for (DWORD k = R.first; k <= R.last; ++k) {
      Channel* c = &R.channels[k];
      if (c->phase != Leader) continue;
      ReadLeader(c);
      if (c->phase == Leader && c->synced != 0 && (reading == nullptr || Cleaner(c, reading))) reading = c;
    }
    if (reading == nullptr) return;
    BeginBlock(reading);
  }
}

static void ScanRecording() {
  for (;;) {
    const unsigned char* frames;
    DWORD count = WavNextFrames(&R.wav, &frames);
    if (count == 0) break;
    for (DWORD at = 0; at < count; at += PieceFrames) {
      DWORD piece = count - at < PieceFrames ? count - at : PieceFrames;
      TakePiece(frames + at * R.wav.format.frameBytes, piece);
    }
  }
  if (B.open) EndOfSignal();
}

void SigscanMain() {
  BeginRun(0);
  Scan = Run{};
  B.open = false;
  B.file = INVALID_HANDLE_VALUE;

  Token t = NextToken(GetCommandLineA());
  t = NextToken(t.end);
  DWORD only = 0;
  if (t.length == 2 && t.start[0] == '-' && (t.start[1] == '1' || t.start[1] == '2')) {
    only = static_cast<DWORD>(t.start[1] - '0');
    t = NextToken(t.end);
  }
  t = PictureOption(t);
  if (t.length == 0 || *t.start == '-') FailWith(MsgUsage);
  char* input = t.start;
  Token prefix = NextToken(t.end);
  bool more = prefix.length != 0 && *prefix.end != 0 && NextToken(prefix.end + 1).length != 0;
  if (more) FailWith(MsgUsage);
  *t.end = 0;
  if (prefix.length != 0) {
    *prefix.end = 0;
    PathUnquoteSpacesA(prefix.start);
    if (lstrlenA(prefix.start) > 256) FailWith("sigscan: the prefix is too long\r\n");
    Scan.prefix = prefix.start;
  }
  PathUnquoteSpacesA(input);

  OpenInputFile(input, Complaint("cannot open ", input, nullptr));
  const char* refused = WavOpen(&R.wav, FileSlots.input);
  if (refused != nullptr) Fail("", input, refused);
  DWORD channels = R.wav.format.channels;
  if (only > channels) Fail("", input, "no right channel in a mono recording");
  R.first = only == 0 ? 0 : only - 1;
  R.last = only == 0 ? channels - 1 : only - 1;
  R.frame = 0;
  R.longestHalf = R.wav.format.rate / 75 * 2 + R.wav.format.rate % 75 * 2 / 75;
  R.hunters = 1;
  while (R.hunters < Hunters && Reaches(R.longestHalf, 16u << R.hunters)) ++R.hunters;
  for (Channel& c : R.channels) {
    c.sum = 0;
    c.quietUntil = 2 * (1u << (Hunters - 1)) + 1;
    for (uint32_t& s : c.ring) s = 0;
    ResetHunters(&c);
  }

  ScanRecording();
  if (R.wav.failed) Fail("", input, "read error");

  char* p = Scan.line;
  if (R.wav.cutShort) {
    p = AppendText(p, "the recording is cut short: its data chunk holds ");
    p = AppendUnsigned(p, static_cast<uint32_t>(R.wav.dataBytes));
    p = AppendUnsigned(AppendText(p, " of "), R.wav.declared);
    p = AppendText(p, " bytes\r\n");
  }
  if (Scan.count == 0) {
    p = AppendText(p, "no blocks found\r\n");
  } else {
    p = AppendText(AppendUnsigned(p, Scan.count), Scan.count == 1 ? " block: " : " blocks: ");
    p = AppendText(AppendUnsigned(p, Scan.ok), " ok, ");
    p = AppendText(AppendUnsigned(p, Scan.raw), " raw, ");
    p = AppendText(AppendUnsigned(p, Scan.bad), " BAD, ");
    p = AppendText(AppendUnsigned(p, Scan.cut), " cut\r\n");
  }
  Print(Scan.line, p);
  PictureWrite(input, R.wav.format.rate, Scan.line, p);
  ExitStatus = Scan.count != 0 && Scan.bad == 0 && Scan.cut == 0 ? 0 : 1;
  Finish();
}

FRAME_ENTRY(SigscanMain)
