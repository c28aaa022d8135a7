// sigscan on the fake platform: a few control bytes choose the options (the
// channel, a block-file prefix with or without a folder, a page, one to
// three takes and how their names are written), a fault and the
// recordings.  A recording is either the fuzzer's bytes as they come or a
// WAV built from fuzzer-chosen header fields and chunks around a
// synthesized tape side of a few blocks; further takes are the same tape
// played again on another deck (its own noise, speed, polarity, rate and
// start, a fade, a block it lacks, or no usable file at all), and any take
// may have fuzzer-chosen cells weakened or turned over, so that matching,
// combining, mending and weak blocks are reached and not only the header
// checks.
//
// Every run must end with status 0, 1 or 2 as its words say: 2 with one
// error line (and the usage after a command-line error), nothing printed
// and no file written; 0 and 1 with a whole report whose every line is
// well formed and whose summaries count its lines, block files that hold
// what their lines say (or a mark on the line and an error line naming
// the file that could not be written whole), closed files and untouched
// recordings.  Without a fault, no block may
// be ok or mended unless its bytes are a block that was recorded, as long
// as no cell was turned over (on a recording without noise, a cell turned
// over reads as surely wrong as a right one reads right, and two of them
// in one bit of two bytes leave the checksum as it was); a side whose every
// take is clean must come out whole, every block ok, with every take's
// reading of it joined to it.
//
// SIGSCAN_FUZZ_SHOW=1 prints each run's command line and report, and
// SIGSCAN_FUZZ_KEEP=DIR writes the recordings into DIR, for a look at what
// an input does with the built program.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "sigscan/sigscan.h"
#include "tests/checksum_model.h"
#include "tests/expected_texts.h"
#include "tests/fake_platform.h"
#include "tests/synth/synth.h"
#include "tests/synth/tape.h"
#include "tests/wav_writer.h"

namespace {

using fuzz::Bytes;
using fuzz::Outcome;

// ---- Input layout -------------------------------------------------------------

// Control bytes, then either the first take's file (raw) or the side's
// description, the blocks' data and the damaged cells.
enum : size_t {
  kOptions,    // bits 0-1 channel (1: -1, 2: -2), bits 2-3 prefix, bit 4 page, bits 5-6 takes - 1 (3: one)
  kFault,      // modulo 8: 4 failed read, 5 short write, 6 short read, 7 unwritable block file
  kFaultAt,
  kFaultAmount,
  kSource,     // bit 0: a synthesized side; the rest describe its file
  kFormat,     // bits 0-2 sample format, bits 3-5 channels - 1, bits 6-7 sample rate
  kChunks,     // bits 0-1 chunks ahead of fmt, 2-3 between, 4-5 data size, 6 cut, 7 fmt last
  kSignal,     // bits 0-2 signal channel, bits 3-4 half cell, bit 5 -> impairment, 6-7 blocks - 1
  kImpair,     // which impairment and how strong
  kTakeNames,  // bits 0-1 a Placement, bit 2 names with spaces, quoted
  kTake2,      // what sets the second take apart (TakeFlags)
  kTake2Value, // and by how much
  kTake3,
  kTake3Value,
  kDamage,     // bits 0-2 cells damaged, each described by three bytes after the blocks
  kHeader
};

enum Prefix { kNoPrefix, kBare, kFolder, kQuotedFolder };
enum Fault { kFailRead = 4, kShortWrite, kShortRead, kUnwritable };

// Where the -t options go: before the other options, after them, one of
// them after the recording (a mistake), or eight of them (nine takes, one
// too many).
enum Placement { kTakesFirst, kTakesLast, kTakeAfterRecording, kNineTakes };

// How a further take differs from the first; the value byte says by how much.
enum TakeFlags : uint8_t {
  kInverted = 1,
  kSpeed = 2,       // 1 to 4 % fast or slow (value bits 0-1, bit 2 slow)
  kNoisy = 4,       // noise from 6 dB above to 9 dB below the signal (value bits 3-6)
  kOtherRate = 8,   // another deck's sample rate (value bits 6-7)
  kFade = 16,       // a fade 30 dB down in one block (value: block, where, how long)
  kLacksBlock = 32, // one block (value modulo the blocks) is not on it
  kStart = 64,      // the recording starts up to 0.16 s earlier or later (value bits 4-7)
  kBadFile = 128,   // no file (value bit 0) or the first 20 bytes of one
};

struct Options {
  int channel = 0;
  int prefix = kNoPrefix;
  bool page = false;
  int takes = 1;
  int placement = kTakesFirst;
  bool spaced = false;
  std::string prefixName;  // as the program sees it, unquoted
};

Options ChooseOptions(const uint8_t* h) {
  Options o;
  uint8_t c = h[kOptions];
  o.channel = c & 3;
  if (o.channel == 3) o.channel = 0;
  o.page = (c & 16) != 0;
  o.prefix = c >> 2 & 3;
  static const char* const kNames[4] = {"", "b", "dir/blk", "my dir/b"};
  o.prefixName = kNames[o.prefix];
  o.takes = 1 + (c >> 5 & 3) % 3;
  o.placement = h[kTakeNames] & 3;
  o.spaced = (h[kTakeNames] & 4) != 0;
  return o;
}

// ---- Recording ----------------------------------------------------------------

struct Take {
  std::string name;      // as the program sees it
  std::string argument;  // as the command line gives it
  Bytes file;
  bool present = true;   // a file of that name is there
  bool usable = true;    // and sigscan takes it
  bool clean = false;    // every block on it must be read ok
  std::vector<bool> holds;  // per block recorded, whether it is on this take
};

struct Recording {
  std::vector<Take> takes;
  bool synthesized = false;
  bool formatGood = false;  // the first take's header is one sigscan takes
  bool whole = false;       // every take clean: every block must come out ok
  bool honest = false;      // no cell turned over: ok and mended blocks must be recorded ones
  int signalChannel = 0;
  int channels = 1;
  std::vector<std::vector<uint8_t>> blocks;  // the bytes after each sync
};

// Reads the fuzzer's bytes from a cursor, zeros past the end.
struct Cursor {
  const Bytes* bytes;
  size_t at;
};

uint8_t Next(Cursor* c) { return c->at < c->bytes->size() ? static_cast<uint8_t>((*c->bytes)[c->at++]) : 0; }

std::string Body(Cursor* c) {
  std::string s;
  for (int n = Next(c) % 12; n > 0; --n) s += static_cast<char>(Next(c));
  return s;
}

// A take's name and how the command line writes it.
void NameTake(Take* t, int number, bool spaced) {
  std::string n = std::to_string(number);
  if (!spaced) {
    t->name = "take" + n + ".wav";
    t->argument = "-t" + t->name;
  } else {
    // Both ways a Windows command line quotes such a name.
    t->name = "my take " + n + ".wav";
    t->argument = number % 2 == 0 ? "-t\"" + t->name + "\"" : "\"-t" + t->name + "\"";
  }
}

// A cell damaged in one take or in every take (synth::ScaleCell).
struct Damage {
  size_t block, byte;
  int bit;
  double factor;
  int take;  // from 0, or -1 for every take
};

// Whether the decoder is known to read a take whole: half cells of 8
// samples or more, at bit rates from the 300 a second the hunters look for.
bool Readable(double half, double rate) { return half >= 8 && rate >= 600 * half; }

Recording Synthesize(const uint8_t* h, const Bytes& rest, const Options& o) {
  Recording r;
  r.synthesized = true;
  Cursor cur{&rest, 0};

  wavtest::Layout l;
  // Sample formats: the accepted ones first, then a few refused ones.
  struct Format { uint16_t tag, sub; int bits; bool good; };
  static const Format kFormats[8] = {{1, 1, 16, true},      {1, 1, 8, true},       {1, 1, 24, true},
                                     {1, 1, 32, true},      {3, 1, 32, true},      {0xFFFE, 1, 16, true},
                                     {0xFFFE, 3, 32, true}, {1, 1, 12, false}};
  Format f = kFormats[h[kFormat] & 7];
  l.tag = f.tag, l.subformat = f.sub, l.bits = f.bits;
  l.channels = (h[kFormat] >> 3 & 7) + 1;
  static const uint32_t kRates[4] = {8000, 11025, 22050, 44100};
  l.rate = l.channels > 2 ? 8000 : kRates[h[kFormat] >> 6];  // many channels cost time
  static const char* const kIds[4] = {"LIST", "fact", "JUNK", "cue "};
  for (int n = h[kChunks] & 3; n > 0; --n) l.before.push_back({kIds[Next(&cur) & 3], Body(&cur)});
  for (int n = h[kChunks] >> 2 & 3; n > 0; --n) l.between.push_back({kIds[Next(&cur) & 3], Body(&cur)});
  int size = h[kChunks] >> 4 & 3;
  l.dataSize = size == 1 ? wavtest::Layout::Zero : size == 2 ? wavtest::Layout::Unset : wavtest::Layout::Exact;
  l.fmtLast = (h[kChunks] & 0x80) != 0;
  r.formatGood = f.good && !l.fmtLast;
  r.channels = l.channels;

  synth::Side side;
  side.sampleRate = l.rate;
  side.channels = l.channels;
  side.signalChannel = (h[kSignal] & 7) % l.channels;
  side.seed = Next(&cur);
  side.endGapSeconds = 0.05;
  r.signalChannel = side.signalChannel;
  bool impaired = (h[kSignal] & 0x20) != 0;
  if (impaired) {
    uint8_t i = h[kImpair];
    double strength = (i >> 3) % 16;  // 0 to 15 dB
    switch (i & 7) {
      case 0: side.snrDb = strength - 6; break;
      case 1: side.humDb = strength - 6; break;
      case 2: side.dcOffset = 600.0 * strength; break;
      case 3: side.dropoutsPerSecond = strength; break;
      case 4: side.wowPercent = strength / 4; break;
      case 5: side.lowPassHz = l.rate / (4 + strength); break;
      case 6: side.highPassHz = 20 * (1 + strength); break;
      case 7: side.otherWave = true, side.hissDb = strength; break;
    }
  }

  // A side is held to come out whole only where the decoder is known to
  // read it, behind gaps of half a second.  Shorter cells still run, under
  // the checks that hold for every recording.
  static const double kHalf[4] = {6, 8, 12, 16};
  double half = kHalf[h[kSignal] >> 3 & 3];
  std::vector<synth::TapeBlock> blocks;
  for (int n = (h[kSignal] >> 6) + 1; n > 0; --n) {
    synth::TapeBlock b;
    uint8_t shape = Next(&cur);
    uint16_t start = static_cast<uint16_t>(Next(&cur) << 8 | Next(&cur));
    std::vector<uint8_t> data;
    for (int k = (shape & 31) + 1; k > 0; --k) data.push_back(Next(&cur));
    start = static_cast<uint16_t>(std::min<size_t>(start, 0x10000 - data.size()));
    b.bytes = synth::LaidOutBlock(start, data, shape >> 5 & 1 ? 2 : shape >> 6 & 1);
    b.inverted = (shape & 0x80) != 0;
    b.gapSeconds = 0.5;
    b.leaderBytes = 24;
    b.halfPeriod = half;
    blocks.push_back(b);
    r.blocks.push_back(b.bytes);
  }

  // The damaged cells, and whether any is turned over.
  std::vector<Damage> damage;
  static const double kFactors[8] = {0, 0.1, 0.25, 0.5, -0.1, -0.25, -0.5, -1};
  for (int n = h[kDamage] & 7; n > 0; --n) {
    Damage d;
    d.block = Next(&cur) % blocks.size();
    d.byte = Next(&cur) % blocks[d.block].bytes.size();
    uint8_t c = Next(&cur);
    d.bit = c & 7;
    d.factor = kFactors[c >> 3 & 7];
    d.take = (c >> 6) == 3 ? -1 : c >> 6;
    if (d.take >= o.takes) continue;
    damage.push_back(d);
  }
  r.honest = r.formatGood;
  for (const Damage& d : damage) r.honest = r.honest && d.factor >= 0;

  r.takes.resize(static_cast<size_t>(o.takes));
  bool whole = r.formatGood && !impaired && damage.empty();
  for (int k = 0; k < o.takes; ++k) {
    Take& t = r.takes[static_cast<size_t>(k)];
    t.holds.assign(blocks.size(), true);
    synth::Side s = synth::AnotherTake(side, k + 1);
    std::vector<synth::TapeBlock> on = blocks;
    wavtest::Layout tl = l;
    double takeHalf = half;
    uint8_t flags = k == 0 ? 0 : h[kTake2 + 2 * static_cast<size_t>(k - 1)];
    uint8_t v = k == 0 ? 0 : h[kTake2Value + 2 * static_cast<size_t>(k - 1)];
    t.clean = true;
    if (flags & kInverted) s.inverted = true;
    if (flags & kSpeed) s.speed = 1 + (v & 4 ? -1 : 1) * ((v & 3) + 1) / 100.0;
    if (flags & kNoisy) s.snrDb = (v >> 3 & 15) - 6, t.clean = false;
    if (flags & kOtherRate) {
      static const uint32_t kOther[4] = {11025, 16000, 32000, 48000};
      s.sampleRate = tl.rate = l.channels > 2 ? 8000 + 3025 * (v >> 6 & 1) : kOther[v >> 6];
    }
    if (flags & kFade) {
      synth::TapeLayout layout = synth::LayoutOf(blocks, side);
      const synth::TapeLayout::Place& p = layout.blocks[v % blocks.size()];
      double length = p.byteSeconds * static_cast<double>(blocks[v % blocks.size()].bytes.size());
      s.dips.at.push_back({p.data + length * (v >> 2 & 7) / 8, 0.01 + 0.03 * (v >> 5)});
      t.clean = false;
    }
    if (flags & kLacksBlock) {
      on[v % blocks.size()].level = 0;
      t.holds[v % blocks.size()] = false;
    }
    if (flags & kStart) s.startSeconds = ((v >> 4) - 8) * 0.02;
    takeHalf = half * s.sampleRate / side.sampleRate / s.speed;
    t.clean = t.clean && Readable(takeHalf, s.sampleRate);

    std::vector<int16_t> samples = synth::SideSamples(on, s);
    for (const Damage& d : damage)
      if (d.take < 0 || d.take == k) synth::ScaleCell(samples, on, s, d.block, d.byte, d.bit, d.factor);
    tl.cut = 0;
    t.file = wavtest::Encode(samples, tl);
    if (k == 0) {
      t.name = "input";
      if (h[kChunks] & 0x40) {
        // Cut short, by up to a few hundred bytes, but never into the header.
        size_t cut = std::min<size_t>(t.file.size() / 2, 1 + (h[kImpair] * 3u));
        t.file.resize(t.file.size() - cut);
        whole = false;
      }
      t.argument = t.name;
    } else {
      NameTake(&t, k + 1, o.spaced);
    }
    if (flags & kBadFile) {
      t.present = (v & 1) == 0;
      t.file.resize(20);
      t.usable = t.clean = false;
    }
    whole = whole && t.clean;
  }
  r.whole = whole;
  return r;
}

// The fuzzer's bytes as the first take; a second take is the same file
// again under another name, a third the first bytes of it.
Recording Raw(const uint8_t* h, const Bytes& rest, const Options& o) {
  Recording r;
  r.takes.resize(static_cast<size_t>(o.takes));
  for (int k = 0; k < o.takes; ++k) {
    Take& t = r.takes[static_cast<size_t>(k)];
    t.file = rest;
    if (k == 0) {
      t.name = t.argument = "input";
      continue;
    }
    NameTake(&t, k + 1, o.spaced);
    if (k == 2) t.file.resize(std::min<size_t>(rest.size(), h[kTake3Value] * 16u));
    if (h[kTake2 + 2 * static_cast<size_t>(k - 1)] & kBadFile) t.present = t.usable = false;
  }
  return r;
}

// ---- Runs ---------------------------------------------------------------------

std::string CommandLine(const Options& o, const Recording& rec) {
  std::string takes;
  for (size_t k = 1; k < rec.takes.size(); ++k) takes += rec.takes[k].argument + " ";
  if (o.placement == kNineTakes)
    for (size_t k = rec.takes.size(); k < 9; ++k) takes += "-tinput ";
  std::string text;
  if (o.placement != kTakesLast) text += takes;
  if (o.channel != 0) text += o.channel == 1 ? "-1 " : "-2 ";
  if (o.page) text += "-ppage.html ";
  if (o.placement == kTakesLast) text += takes;
  text += "input";
  if (o.placement == kTakeAfterRecording) text += " -tinput";
  static const char* const kPrefixes[4] = {"", "b", "dir/blk", "\"my dir/b\""};
  if (o.prefix != kNoPrefix) text += std::string(" ") + kPrefixes[o.prefix];
  return text;
}

std::string BlockName(const Options& o, size_t number) {
  char name[300];
  std::snprintf(name, sizeof name, "%s%02zu.bin", o.prefixName.c_str(), number);
  return name;
}

// Another take's reading of a block in conflict.
std::string OtherName(const Options& o, size_t number, int take) {
  char name[320];
  std::snprintf(name, sizeof name, "%s%02zu-t%d.bin", o.prefixName.c_str(), number, take);
  return name;
}

// Bytes a short write keeps or a short read returns: small counts and a few
// larger ones up to several kilobytes.
DWORD Amount(uint8_t amount) { return amount < 64 ? amount : amount * 17u; }

Outcome RunOnce(const Options& o, const Recording& rec, const std::string& command, uint8_t fault, uint8_t at,
                uint8_t amount, std::map<std::string, Bytes>* files) {
  fake::Reset();
  for (const Take& t : rec.takes)
    if (t.present) fake::P.files[t.name] = t.file;
  switch (fault) {
    case kFailRead: fake::P.failReadAt = at; break;
    case kShortWrite:
      fake::P.failWriteAt = at % 32;
      fake::P.failWriteKeeps = Amount(amount);
      break;
    case kShortRead: fake::P.readLimit[at] = Amount(amount); break;
    case kUnwritable: fake::P.unwritable.insert(BlockName(o, at % 4 + 1)); break;
    default: break;
  }
  Outcome r;
  r.status = fake::Run(SigscanMain, "sigscan " + command);
  r.out = fake::P.out;
  r.err = fake::P.err;
  r.reads = fake::P.readSizes;
  r.writes = fake::P.writeSizes;
  r.events = fake::P.events;
  r.sleeps = fake::P.sleeps;
  *files = fake::P.files;
  if (std::getenv("SIGSCAN_FUZZ_SHOW") != nullptr)
    std::fprintf(stderr, "sigscan %s\nstatus %d\n%s%s\n", command.c_str(), r.status, r.out.c_str(), r.err.c_str());
  return r;
}

// ---- Report -------------------------------------------------------------------

// Reads a text piece by piece; any piece that is not there stops it.
struct Scan {
  const std::string& s;
  size_t at = 0;
  bool ok = true;

  bool Lit(const std::string& text) {
    if (ok && s.compare(at, text.size(), text) == 0) at += text.size();
    else ok = false;
    return ok;
  }
  bool Ahead(const std::string& text) const { return ok && s.compare(at, text.size(), text) == 0; }
  size_t Digits() const {
    size_t n = 0;
    while (at + n < s.size() && s[at + n] >= '0' && s[at + n] <= '9') ++n;
    return n;
  }
  // A decimal number of at least `least` digits, without leading zeros
  // beyond them.
  unsigned long Num(size_t least = 1) {
    size_t n = Digits();
    if (!ok || n < least || n > 10 || (n > least && s[at] == '0')) return ok = false, 0;
    unsigned long v = std::strtoul(s.substr(at, n).c_str(), nullptr, 10);  // 32 bits at most
    at += n;
    return v;
  }
  unsigned Hex4() {
    if (!ok || at + 4 > s.size() || s.substr(at, 4).find_first_not_of("0123456789ABCDEF") != std::string::npos)
      return ok = false, 0;
    unsigned v = static_cast<unsigned>(std::strtoul(s.substr(at, 4).c_str(), nullptr, 16));
    at += 4;
    return v;
  }
  // m:ss.mmm
  std::string Time() {
    size_t from = at;
    Num();
    Lit(":");
    if (Num(2) >= 60) ok = false;
    Lit(".");
    Num(3);
    return ok ? s.substr(from, at - from) : "";
  }
  // What is left, padded with spaces to `width`.
  void Pad(size_t from, size_t width) {
    while (at - from < width) Lit(" ");
  }
  bool End() const { return ok && at == s.size(); }
};

struct Line {
  unsigned number = 0;
  std::string time;
  std::string range;  // AAAA-BBBB, raw or -
  unsigned start = 0, end = 0;
  unsigned long bytes = 0;
  std::string word;   // ok, mended, weak, BAD, raw, cut
  unsigned sum = 0;   // ok, mended, weak: the checksum; BAD: the stored one
  unsigned computed = 0;
  unsigned long count = 0;  // mended: cells changed; weak: doubtful cells
  unsigned long risk = 0;
  std::vector<unsigned long> at;  // mended: the bytes changed; BAD: the weakest
  std::vector<int> takes;
  std::vector<int> others;  // in conflict: the takes that read it otherwise
  bool combined = false;
  // What became of its files: the take whose version it is (0 for the
  // block's own file) and the mark, "not written: the file cannot be
  // created", say.
  std::vector<std::pair<int, std::string>> marks;
};

struct Report {
  std::vector<Line> lines;
  bool summary = false;
  unsigned long count = 0, ok = 0, mended = 0, weak = 0, raw = 0, bad = 0, cut = 0, conflict = 0;
  unsigned long fromOne = 0, fromCombining = 0, fromMending = 0;
  struct StillBad {
    unsigned long number;
    std::string word;
    std::vector<std::string> times;  // per take, "" for none
  };
  std::vector<StillBad> stillBad;
};

std::vector<std::string> SplitLines(const Bytes& text, const Outcome& run) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    FUZZ_CHECK(end != Bytes::npos, run);  // every line ends with CR LF
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// A block line begins with its number, of two digits or more, and two
// spaces; the summaries have one.
bool IsBlockLine(const std::string& s) {
  size_t digits = 0;
  while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
  return digits >= 2 && s.compare(digits, 2, "  ") == 0;
}

// "NN  m:ss.mmm  +|-  CELL  RANGE  BYTES  WORD [details][  takes 1,2[ combined]]",
// every field in its place and width.
Line ParseBlockLine(const std::string& s, size_t takes, const Outcome& run) {
  Line l;
  Scan c{s};
  l.number = static_cast<unsigned>(c.Num(2));
  c.Lit("  ");
  size_t from = c.at;
  l.time = c.Time();
  c.Pad(from, 9);
  c.Lit("  ");
  FUZZ_CHECK(c.Ahead("+") || c.Ahead("-"), run);
  c.at++;
  c.Lit("  ");
  from = c.at;
  c.Num();
  c.Lit(".");
  c.Num(2);
  c.Pad(from, 6);
  c.Lit("  ");
  from = c.at;
  if (c.Ahead("raw") || c.Ahead("-")) {
    l.range = c.Ahead("raw") ? "raw" : "-";
    c.Lit(l.range);
  } else {
    l.start = c.Hex4();
    c.Lit("-");
    l.end = c.Hex4();
    l.range = "addresses";
  }
  c.Pad(from, 9);
  from = c.at;
  while (c.Ahead(" ")) c.at++;
  l.bytes = c.Num();
  FUZZ_CHECK(c.at - from == 8, run);
  c.Lit("  ");
  FUZZ_CHECK(c.ok, run);
  for (const char* word : {"ok", "mended", "weak", "BAD", "raw", "cut", "conflict"})
    if (c.Ahead(word)) l.word = word;
  FUZZ_CHECK(!l.word.empty(), run);
  c.Lit(l.word);
  if (l.word == "ok" || l.word == "mended" || l.word == "weak" || l.word == "conflict") {
    c.Lit(" ");
    l.sum = c.Hex4();
  }
  if (l.word == "conflict") {
    // Each other take's version: its sum and where it first differs.
    do {
      c.Lit(l.others.empty() ? ": take " : ", take ");
      l.others.push_back(static_cast<int>(c.Num()));
      FUZZ_CHECK(l.others.back() >= 1 && static_cast<size_t>(l.others.back()) <= takes, run);
      if (c.Ahead(" with the others")) c.Lit(" with the others");
      c.Lit(" reads ");
      c.Hex4();
      c.Lit(" from byte ");
      c.Num();
    } while (c.Ahead(", take "));
  }
  if (l.word == "mended") {
    c.Lit(": ");
    l.count = c.Num();
    c.Lit(l.count == 1 ? " cell changed" : " cells changed");
    FUZZ_CHECK(l.count >= 1 && l.count <= 4, run);
    for (unsigned long i = 0; i < l.count; ++i) {
      c.Lit(i == 0 ? ", at " : ", ");
      c.Time();
      c.Lit(" byte ");
      l.at.push_back(c.Num());
    }
  } else if (l.word == "weak" || (l.word == "raw" && c.Ahead(": "))) {
    // Weak, or raw but doubtful: a risk of a millionth or more.
    c.Lit(": ");
    l.count = c.Num();
    c.Lit(l.count == 1 ? " doubtful cell, risk 1 in " : " doubtful cells, risk 1 in ");
    l.risk = c.Num();
    FUZZ_CHECK(l.risk >= 1 && l.risk <= 1000001, run);
  } else if (l.word == "BAD") {
    c.Lit(" stored ");
    l.sum = c.Hex4();
    c.Lit(" computed ");
    l.computed = c.Hex4();
    c.Lit(" weakest ");
    c.Time();
    c.Lit(" byte ");
    l.at.push_back(c.Num());
    FUZZ_CHECK(l.sum != l.computed, run);
  }
  if (takes > 1) {
    c.Lit("  takes ");
    do {
      l.takes.push_back(static_cast<int>(c.Num()));
      FUZZ_CHECK(l.takes.back() >= 1 && static_cast<size_t>(l.takes.back()) <= takes, run);
      FUZZ_CHECK(l.takes.size() == 1 || l.takes.back() > l.takes[l.takes.size() - 2], run);
    } while (c.Ahead(",") && c.Lit(","));
    if (c.Ahead(" combined")) l.combined = c.Lit(" combined");
    FUZZ_CHECK(!l.combined || l.takes.size() > 1, run);
  }
  // Marks on the files, the block's own first, then its other versions':
  // "not written: the take 2 file cannot be created" is kept as take 2
  // and "not written: the file cannot be created".
  while (c.ok && c.Ahead("  ")) {
    c.Lit("  ");
    size_t end = s.find("  ", c.at);
    if (end == std::string::npos) end = s.size();
    std::string mark = s.substr(c.at, end - c.at);
    c.at = end;
    int take = 0;
    size_t at = mark.find("the take ");
    if (at != std::string::npos) {
      take = std::atoi(mark.c_str() + at + 9);
      mark.erase(at + 4, mark.find(' ', at + 9) + 1 - (at + 4));
      FUZZ_CHECK(std::find(l.others.begin(), l.others.end(), take) != l.others.end(), run);
    }
    FUZZ_CHECK(l.marks.empty() || take > l.marks.back().first, run);
    bool known = mark.starts_with("kept: the file holds ") && mark.ends_with(" whole");
    for (const char* m : {"not written: the file cannot be created", "not written: the file holds a recording",
                          "not written: the file cannot be read", "incomplete: the file could not be written whole"})
      known = known || mark == m;
    FUZZ_CHECK(known, run);
    l.marks.push_back({take, mark});
  }
  FUZZ_CHECK(c.End(), run);
  // Laid out: the addresses, the data, 0 to 2 zeros, the marker and the sum.
  bool laidOut = l.word == "ok" || l.word == "mended" || l.word == "weak" || l.word == "BAD" || l.word == "conflict";
  if (laidOut) {
    FUZZ_CHECK(l.range == "addresses" && l.end >= l.start, run);
    unsigned long layout = 4 + (l.end - l.start + 1) + 3;
    FUZZ_CHECK(l.bytes >= layout && l.bytes <= layout + 2, run);
  } else if (l.word == "raw") {
    FUZZ_CHECK(l.range == (l.bytes < 4 ? "-" : "raw"), run);
  } else {
    FUZZ_CHECK(l.bytes < 4 ? l.range == "-" : l.range == "addresses" && l.end >= l.start, run);
  }
  for (size_t i = 0; i < l.at.size(); ++i) {
    FUZZ_CHECK(l.at[i] < l.bytes, run);
    FUZZ_CHECK(i == 0 || l.at[i] >= l.at[i - 1], run);  // cells in order
  }
  return l;
}

// Whole: a chance of a wrong byte below a millionth.
bool Counted(const Line& l) { return l.word == "ok" || l.word == "mended" || (l.word == "raw" && l.risk == 0); }

Report ParseReport(const Outcome& run, size_t takes) {
  Report rep;
  std::vector<std::string> lines = SplitLines(run.out, run);
  size_t i = 0;
  for (; i < lines.size() && IsBlockLine(lines[i]); ++i) {
    Line l = ParseBlockLine(lines[i], takes, run);
    FUZZ_CHECK(l.number == rep.lines.size() + 1, run);
    rep.lines.push_back(l);
  }
  // Notes on recordings cut short, each take's in its order; with more
  // than one take each names its take.
  for (unsigned long last = 0; i < lines.size(); ++i) {
    Scan c{lines[i]};
    unsigned long take = 1;
    if (takes > 1) {
      if (!lines[i].starts_with("take ")) break;
      c.Lit("take ");
      take = c.Num();
      c.Lit(": ");
    } else if (!lines[i].starts_with("the recording is cut short: ")) {
      break;
    }
    c.Lit("the recording is cut short: its data chunk holds ");
    unsigned long held = c.Num();
    c.Lit(" of ");
    unsigned long declared = c.Num();
    c.Lit(" bytes");
    FUZZ_CHECK(take > last && take <= takes && c.End() && held < declared, run);
    last = take;
  }
  if (i == lines.size()) return rep;  // the run failed before its summary
  rep.summary = true;
  if (lines[i] == "no blocks found") {
    rep.count = 0;
  } else {
    Scan c{lines[i]};
    rep.count = c.Num();
    c.Lit(rep.count == 1 ? " block: " : " blocks: ");
    unsigned long* counts[6] = {&rep.ok, &rep.mended, &rep.weak, &rep.raw, &rep.bad, &rep.cut};
    static const char* const kAfter[6] = {" ok, ", " mended, ", " weak, ", " raw, ", " BAD, ", " cut"};
    for (int k = 0; k < 6; ++k) {
      *counts[k] = c.Num();
      c.Lit(kAfter[k]);
    }
    // A word no block has but the six is not counted.
    if (c.Ahead(", ")) {
      c.Lit(", ");
      rep.conflict = c.Num();
      c.Lit(" conflict");
      FUZZ_CHECK(rep.conflict != 0, run);
    }
    FUZZ_CHECK(c.End() && rep.count != 0, run);
  }
  ++i;
  FUZZ_CHECK(rep.count == rep.lines.size(), run);
  std::map<std::string, unsigned long> tally;
  for (const Line& l : rep.lines) ++tally[l.word];
  FUZZ_CHECK(tally["ok"] == rep.ok && tally["mended"] == rep.mended && tally["weak"] == rep.weak &&
                 tally["raw"] == rep.raw && tally["BAD"] == rep.bad && tally["cut"] == rep.cut &&
                 tally["conflict"] == rep.conflict,
             run);

  // Where the blocks came from, and where each one still bad lies on
  // every take.
  if (takes > 1 && rep.count != 0) {
    FUZZ_CHECK(i < lines.size(), run);
    Scan c{lines[i++]};
    rep.fromOne = c.Num();
    c.Lit(" whole from one take, ");
    rep.fromCombining = c.Num();
    c.Lit(" from combining, ");
    rep.fromMending = c.Num();
    c.Lit(" from mending; ");
    bool none = c.Ahead("none still bad");
    c.Lit(none ? "none still bad" : "still bad:");
    FUZZ_CHECK(c.End(), run);
    unsigned long one = 0, combining = 0;
    for (const Line& l : rep.lines)
      if (Counted(l) && l.word != "mended") ++(l.combined ? combining : one);
    FUZZ_CHECK(rep.fromOne == one && rep.fromCombining == combining && rep.fromMending == rep.mended, run);
    std::vector<const Line*> bad;
    for (const Line& l : rep.lines)
      if (!Counted(l)) bad.push_back(&l);
    FUZZ_CHECK(none == bad.empty(), run);
    for (const Line* l : bad) {
      FUZZ_CHECK(i < lines.size(), run);
      Scan s{lines[i++]};
      Report::StillBad b;
      b.number = s.Num(2);
      s.Lit(" ");
      for (const char* word : {"weak", "BAD", "cut", "conflict", "raw"})
        if (s.Ahead(word)) b.word = word;
      s.Lit(b.word);
      std::vector<int> listed;
      for (size_t t = 1; t <= takes; ++t) {
        s.Lit((t == 1 ? ": take " : ", take ") + std::to_string(t));
        if (s.Ahead(" -")) {
          s.Lit(" -");
          b.times.push_back("");
        } else {
          s.Lit(" at ");
          b.times.push_back(s.Time());
          listed.push_back(static_cast<int>(t));
        }
      }
      FUZZ_CHECK(s.End() && b.number == l->number && b.word == l->word && listed == l->takes, run);
      // The line's time is its first take's.
      FUZZ_CHECK(b.times[static_cast<size_t>(listed[0] - 1)] == l->time, run);
      rep.stillBad.push_back(b);
    }
  }
  FUZZ_CHECK(i == lines.size(), run);  // the summaries are last
  return rep;
}

// ---- Block files --------------------------------------------------------------

// A block's layout read plainly: complete, cut short while it still holds,
// or none.
struct Layout {
  enum { None, Unfinished, Complete } kind = None;
  unsigned start = 0, end = 0;
  size_t length = 0;
  unsigned stored = 0, computed = 0;
};

Layout LayoutOf(const Bytes& b) {
  Layout l;
  auto at = [&](size_t i) { return static_cast<unsigned>(static_cast<uint8_t>(b[i])); };
  l.kind = Layout::Unfinished;
  if (b.size() < 4) return l;
  l.start = at(0) << 8 | at(1);
  l.end = at(2) << 8 | at(3);
  if (l.end < l.start) return l.kind = Layout::None, l;
  size_t i = 4 + (l.end - l.start + 1);
  if (b.size() < i) return l;
  for (int zeros = 0; zeros < 2 && i < b.size() && at(i) == 0; ++zeros) ++i;
  if (i == b.size()) return l;
  if (at(i) != 0xE6) return l.kind = Layout::None, l;
  if (b.size() < i + 3) return l;
  l.stored = at(i + 1) << 8 | at(i + 2);
  l.length = i + 3;
  l.computed = ChecksumModel(reinterpret_cast<const uint8_t*>(b.data()) + 4, l.end - l.start + 1);
  l.kind = Layout::Complete;
  return l;
}

// A file holds what its line says: a laid-out block exactly its layout,
// with the sums the line gives; a raw block no layout; a cut one a layout
// that ends too soon.
void CheckBlockFile(const Line& l, const Bytes& file, const Outcome& run) {
  FUZZ_CHECK(file.size() == l.bytes, run);
  Layout f = LayoutOf(file);
  if (l.word == "raw") {
    FUZZ_CHECK(f.kind != Layout::Complete, run);
  } else if (l.word == "cut") {
    FUZZ_CHECK(f.kind == Layout::Unfinished, run);
    if (l.range == "addresses") FUZZ_CHECK(f.start == l.start && f.end == l.end, run);
  } else {
    FUZZ_CHECK(f.kind == Layout::Complete && f.length == file.size() && f.start == l.start && f.end == l.end, run);
    if (l.word == "BAD") FUZZ_CHECK(f.stored == l.sum && f.computed == l.computed, run);
    else FUZZ_CHECK(f.stored == l.sum && f.computed == l.sum, run);
  }
}

// Whether a block reported ok or mended is one that was recorded: its
// bytes, or without a file its addresses, length and sum, are a recorded
// block's, or those of a block recorded inside another's data, behind a
// leader of eight zeros and the sync byte (it can be read once the outer
// block has faded).
bool Recorded(const Line& l, const Bytes* file, const Recording& rec) {
  const Bytes leader = Bytes(8, '\0') + '\xE6';
  for (const std::vector<uint8_t>& block : rec.blocks) {
    Bytes b(block.begin(), block.end());
    for (size_t from = 0; from + 4 <= b.size(); ++from) {
      if (from != 0 && (from < leader.size() || b.compare(from - leader.size(), leader.size(), leader) != 0)) continue;
      Bytes part = b.substr(from);
      Layout p = LayoutOf(part);
      if (p.kind != Layout::Complete) continue;
      part.resize(p.length);
      if (file != nullptr ? *file == part
                          : p.start == l.start && p.end == l.end && p.length == l.bytes && p.stored == l.sum)
        return true;
    }
  }
  return false;
}

// ---- Every run ----------------------------------------------------------------

bool IsTakeName(const Recording& rec, const std::string& name) {
  for (const Take& t : rec.takes)
    if (t.name == name) return true;
  return false;
}

// Status 2's error: a command-line error and the usage, or one complaint
// that names a recording or the page; nothing printed.
void CheckRefusal(const Outcome& run, const Options& o, const Recording& rec) {
  FUZZ_CHECK(run.out.empty(), run);
  std::string usage = expected::sigscan::Usage, err = run.err;
  bool commandLine = err.ends_with(usage);
  if (commandLine) err.erase(err.size() - usage.size());
  FUZZ_CHECK(err.starts_with("sigscan: ") && err.ends_with("\r\n") && err.find("\r\n") == err.size() - 2, run);
  if (commandLine) return;
  std::string text = err.substr(9, err.size() - 11);
  if (text.starts_with("cannot open ")) {
    FUZZ_CHECK(IsTakeName(rec, text.substr(12)), run);
    return;
  }
  if (o.page && (text == "cannot create page.html" || text.starts_with("page.html: "))) return;
  bool named = false;
  for (const Take& t : rec.takes) named = named || text.starts_with(t.name + ": ");
  FUZZ_CHECK(named, run);
}

unsigned long WholeLines(const Report& rep) {
  unsigned long n = 0;
  for (const Line& l : rep.lines) n += Counted(l) ? 1 : 0;
  return n;
}

// The report without the marks on the block files: what a run whose
// files could all be written would print.
std::string WithoutMarks(const Bytes& out) {
  std::string plain;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find("\r\n", at);
    if (end == Bytes::npos) end = out.size();
    std::string line = out.substr(at, end - at);
    for (const char* mark : {"  kept: ", "  not written: ", "  incomplete: "}) {
      size_t m = line.find(mark);
      if (m != std::string::npos) line.resize(m);
    }
    plain += line + out.substr(end, 2);
    at = end + 2;
  }
  return plain;
}

// What holds for every run, whatever the input and the fault.
Report CheckRun(const Outcome& run, const Options& o, const Recording& rec, const std::map<std::string, Bytes>& files) {
  fuzz::CheckEnding(run, 0, 2);
  for (const Take& t : rec.takes) {
    FUZZ_CHECK(files.count(t.name) == (t.present ? 1u : 0u), run);
    if (t.present) FUZZ_CHECK(files.at(t.name) == t.file, run);
    for (const std::string& e : run.events) FUZZ_CHECK(e != "create " + t.name, run);
  }
  if (run.status == 2) {
    CheckRefusal(run, o, rec);
    for (const auto& [name, bytes] : files) FUZZ_CHECK(IsTakeName(rec, name), run);  // nothing written
    return Report{};
  }
  // The report is whole whatever became of the files.
  Report rep = ParseReport(run, rec.takes.size());
  FUZZ_CHECK(rep.summary, run);
  // Each error line names a take whose reading a read error ended, the
  // page, or a block file, which its line marks.
  std::vector<std::string> errors = SplitLines(run.err, run);
  std::vector<std::string> accounted;
  for (const Take& t : rec.takes) accounted.push_back("sigscan: " + t.name + ": read error");
  if (o.page) accounted.push_back("sigscan: cannot write page.html: it is incomplete now");
  // Every file is a take's, the page, or one of a block's files as its line says.
  std::map<std::string, bool> ours;
  for (const Take& t : rec.takes) ours[t.name] = t.present;
  if (o.page) ours["page.html"] = true;
  bool marked = false;
  for (size_t k = 0; k < rep.lines.size(); ++k) {
    const Line& l = rep.lines[k];
    FUZZ_CHECK(o.prefix != kNoPrefix || l.marks.empty(), run);
    if (o.prefix == kNoPrefix) continue;
    std::vector<int> versions = {0};
    versions.insert(versions.end(), l.others.begin(), l.others.end());
    for (int take : versions) {
      std::string name = take == 0 ? BlockName(o, k + 1) : OtherName(o, k + 1, take);
      std::string mark;
      for (const auto& [t, m] : l.marks)
        if (t == take) mark = m;
      marked = marked || !mark.empty();
      auto file = files.find(name);
      if (mark == "not written: the file cannot be created") {
        FUZZ_CHECK(file == files.end(), run);
        accounted.push_back("sigscan: cannot create " + name);
        continue;
      }
      FUZZ_CHECK(file != files.end(), run);
      ours[name] = true;
      if (mark == "incomplete: the file could not be written whole") {
        FUZZ_CHECK(take != 0 || file->second.size() < l.bytes, run);
        accounted.push_back("sigscan: cannot write " + name + ": it is incomplete now");
        continue;
      }
      FUZZ_CHECK(mark.empty(), run);  // a fresh run keeps no file and meets no recording
      if (take == 0) CheckBlockFile(l, file->second, run);
    }
  }
  for (const std::string& e : errors)
    FUZZ_CHECK(std::find(accounted.begin(), accounted.end(), e) != accounted.end(), run);
  for (const auto& [name, bytes] : files) FUZZ_CHECK(ours.count(name) != 0 && ours[name], run);
  bool whole = rep.count != 0 && WholeLines(rep) == rep.count;
  if (run.status == 0) FUZZ_CHECK(run.err.empty() && whole && !marked, run);
  else FUZZ_CHECK(!run.err.empty() || !whole || marked, run);
  return rep;
}

// The error a command line or a take's file must end the run with, when
// nothing before it fails first; empty when none is foreseen.
std::string ForeseenError(const Options& o, const Recording& rec) {
  if (o.placement == kTakeAfterRecording)
    return expected::sigscan::CommandLineError("-tinput after the names: options come first");
  if (o.placement == kNineTakes) return expected::sigscan::CommandLineError("more than 8 recordings");
  if (!rec.synthesized || !rec.formatGood) return "";
  if (o.channel == 2 && rec.channels == 1) return "";
  for (const Take& t : rec.takes) {
    if (!t.present) return "sigscan: cannot open " + t.name + "\r\n";
    if (!t.usable) return "sigscan: " + t.name + ": ";
  }
  return "";
}

// A clean run on a synthesized side: the foreseen error, no false claim,
// and a clean side whole.
void CheckClean(const Outcome& run, const Report& rep, const Options& o, const Recording& rec,
                std::map<std::string, Bytes>& files) {
  std::string foreseen = ForeseenError(o, rec);
  if (!foreseen.empty()) {
    FUZZ_CHECK(run.status == 2 && run.err.starts_with(foreseen), run);
    return;
  }
  if (!rec.synthesized) return;
  if (rec.honest) {
    for (size_t k = 0; k < rep.lines.size(); ++k) {
      const Line& l = rep.lines[k];
      if (l.word != "ok" && l.word != "mended") continue;
      const Bytes* file = o.prefix == kNoPrefix ? nullptr : &files[BlockName(o, k + 1)];
      FUZZ_CHECK(Recorded(l, file, rec), run);
    }
  }
  bool wholeSide = rec.whole && (o.channel == 0 || o.channel == rec.signalChannel + 1);
  if (!wholeSide) return;
  FUZZ_CHECK(run.status == 0 && run.err.empty(), run);
  FUZZ_CHECK(rep.lines.size() == rec.blocks.size() && rep.ok == rep.count, run);
  for (size_t k = 0; k < rep.lines.size(); ++k) {
    const Bytes block(rec.blocks[k].begin(), rec.blocks[k].end());
    if (o.prefix != kNoPrefix) FUZZ_CHECK(files[BlockName(o, k + 1)] == block, run);
    FUZZ_CHECK(rep.lines[k].sum == LayoutOf(block).stored, run);
  }
  // Every take reads every block it holds, and no reading is a block of
  // its own.  Which block a reading joins is plain only where every take
  // holds every block: readings are matched by their bytes, and where a
  // take lacks a block, a reading of a block much like it may stand in.
  if (rec.takes.size() == 1) return;
  size_t held = 0, listed = 0;
  bool all = true;
  for (const Take& t : rec.takes)
    for (bool holds : t.holds) held += holds ? 1 : 0, all = all && holds;
  for (const Line& l : rep.lines) {
    listed += l.takes.size();
    FUZZ_CHECK(l.takes[0] == 1 && (!all || l.takes.size() == rec.takes.size()), run);
  }
  FUZZ_CHECK(listed == held, run);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t h[kHeader] = {};
  size_t n = size < kHeader ? size : kHeader;
  std::memcpy(h, data, n);
  Bytes rest(reinterpret_cast<const char*>(data) + n, size - n);
  Options o = ChooseOptions(h);
  Recording rec = h[kSource] & 1 ? Synthesize(h, rest, o) : Raw(h, rest, o);
  std::string command = CommandLine(o, rec);
  if (const char* keep = std::getenv("SIGSCAN_FUZZ_KEEP"))
    for (const Take& t : rec.takes)
      if (t.present) std::ofstream(std::string(keep) + "/" + t.name, std::ios::binary) << t.file;

  std::map<std::string, Bytes> files;
  Outcome clean = RunOnce(o, rec, command, 0, 0, 0, &files);
  Report rep = CheckRun(clean, o, rec, files);
  CheckClean(clean, rep, o, rec, files);

  uint8_t fault = h[kFault] % 8;
  if (fault < kFailRead) return 0;
  uint8_t at = h[kFaultAt];
  Outcome faulty = RunOnce(o, rec, command, fault, at, h[kFaultAmount], &files);
  CheckRun(faulty, o, rec, files);
  bool hits = false;
  switch (fault) {
    case kFailRead:
      // The first reads of a take are its header's: a failure there
      // refuses it; later ones end its reading.
      hits = at < clean.reads.size();
      if (hits) {
        bool named = false;
        for (const Take& t : rec.takes)
          named = named || faulty.err.find("sigscan: " + t.name + ": read error\r\n") != Bytes::npos;
        FUZZ_CHECK(named, faulty);
      }
      break;
    case kShortWrite: {
      size_t k = at % 32;
      hits = k < clean.writes.size() && Amount(h[kFaultAmount]) < clean.writes[k];
      if (hits) FUZZ_CHECK(faulty.err.starts_with("sigscan: cannot write ") && faulty.err.ends_with(": it is incomplete now\r\n"), faulty);
      break;
    }
    case kUnwritable:
      hits = o.prefix != kNoPrefix && at % 4 + 1 <= rep.lines.size();
      if (hits) FUZZ_CHECK(faulty.err == "sigscan: cannot create " + BlockName(o, at % 4 + 1) + "\r\n", faulty);
      break;
    default: break;
  }
  if (hits) {
    FUZZ_CHECK(faulty.status != 0 && !faulty.err.empty(), faulty);
    // A file that could not be written changes nothing in the report but its mark.
    if (fault != kFailRead) FUZZ_CHECK(faulty.status == 1 && WithoutMarks(faulty.out) == clean.out, faulty);
  } else if (fault != kShortRead) {
    FUZZ_CHECK(faulty.status == clean.status && faulty.out == clean.out && faulty.err == clean.err, faulty);
  }
  return 0;
}
