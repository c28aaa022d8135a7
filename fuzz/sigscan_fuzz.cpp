// sigscan on the fake platform: a few control bytes choose the options (the
// channel, a block-file prefix with or without a folder, a page), a fault
// and the recording, which is either the fuzzer's bytes as they come or a
// WAV built from fuzzer-chosen header fields and chunks around a
// synthesized tape side of a few blocks, so that the decoder is reached and
// not only the header checks.  Every run must end with status 0 or 1, one
// error line or a well-formed report, block files that match the report,
// closed files and an untouched recording; a clean side without a fault
// must come out whole, every block ok and equal to the bytes recorded.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "sigscan/sigscan.h"
#include "tests/fake_platform.h"
#include "tests/synth/tape.h"
#include "tests/wav_writer.h"

namespace {

using fuzz::Bytes;
using fuzz::Outcome;

// ---- Input layout -------------------------------------------------------------

// Control bytes, then either the file (raw) or the side's description and
// the blocks' data.
enum : size_t {
  kOptions,  // bits 0-1 channel (1: -1, 2: -2), bits 2-3 prefix, bit 4 page
  kFault,    // modulo 8: 4 failed read, 5 short write, 6 short read, 7 unwritable block file
  kFaultAt,
  kFaultAmount,
  kSource,   // bit 0: a synthesized side; the rest describe its file
  kFormat,   // bits 0-2 sample format, bits 3-5 channels - 1, bits 6-7 sample rate
  kChunks,   // bits 0-1 chunks ahead of fmt, 2-3 between, 4-5 data size, 6 cut, 7 fmt last
  kSignal,   // bits 0-2 signal channel, bits 3-4 half cell, bit 5 -> impairment, 6-7 blocks - 1
  kImpair,   // which impairment and how strong
  kHeader
};

enum Prefix { kNoPrefix, kBare, kFolder, kQuotedFolder };
enum Fault { kFailRead = 4, kShortWrite, kShortRead, kUnwritable };

struct Options {
  int channel = 0;
  int prefix = kNoPrefix;
  bool page = false;
  std::string text;
  std::string prefixName;  // as the program sees it, unquoted
};

Options ChooseOptions(uint8_t c) {
  Options o;
  o.channel = c & 3;
  if (o.channel == 3) o.channel = 0;
  if (o.channel != 0) o.text += o.channel == 1 ? "-1 " : "-2 ";
  o.page = (c & 16) != 0;
  if (o.page) o.text += "-ppage.html ";
  o.text += "input";
  o.prefix = c >> 2 & 3;
  static const char* const kPrefixes[4] = {"", "b", "dir/blk", "\"my dir/b\""};
  static const char* const kNames[4] = {"", "b", "dir/blk", "my dir/b"};
  if (o.prefix != kNoPrefix) o.text += std::string(" ") + kPrefixes[o.prefix];
  o.prefixName = kNames[o.prefix];
  return o;
}

// ---- Recording ----------------------------------------------------------------

struct Recording {
  Bytes file;
  bool synthesized = false;
  bool clean = false;  // a side every block of which must come out ok
  int signalChannel = 0;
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

Recording Synthesize(const uint8_t* h, const Bytes& rest) {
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
  bool good = f.good && !l.fmtLast;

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
      case 0: side.snrDb = strength; break;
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
  // read it: half cells of 8 samples or more, behind gaps of half a second,
  // at bit rates from the 300 a second the hunters look for.  Shorter cells
  // or gaps still run, under the checks that hold for every recording.
  static const double kHalf[4] = {6, 8, 12, 16};
  double half = kHalf[h[kSignal] >> 3 & 3];
  bool readable = half >= 8 && l.rate >= 600 * half;
  std::vector<synth::TapeBlock> blocks;
  for (int n = (h[kSignal] >> 6) + 1; n > 0; --n) {
    synth::TapeBlock b;
    uint8_t shape = Next(&cur);
    uint16_t start = static_cast<uint16_t>(Next(&cur) << 8 | Next(&cur));
    std::vector<uint8_t> data;
    for (int k = (shape & 31) + 1; k > 0; --k) data.push_back(Next(&cur));
    // An end address past 0xFFFF wraps below the start: a raw block.
    start = static_cast<uint16_t>(std::min<size_t>(start, 0x10000 - data.size()));
    b.bytes = synth::LaidOutBlock(start, data, shape >> 5 & 1 ? 2 : shape >> 6 & 1);
    b.inverted = (shape & 0x80) != 0;
    b.gapSeconds = 0.5;
    b.leaderBytes = 24;
    b.halfPeriod = half;
    blocks.push_back(b);
    r.blocks.push_back(b.bytes);
  }
  std::vector<int16_t> samples = synth::SideSamples(blocks, side);
  l.cut = 0;
  Bytes file = wavtest::Encode(samples, l);
  if (h[kChunks] & 0x40) {
    // Cut short, by up to a few hundred bytes, but never into the header.
    l.cut = std::min<size_t>(file.size() / 2, 1 + (h[kImpair] * 3u));
    file.resize(file.size() - l.cut);
    good = false;
  }
  r.file = file;
  r.clean = good && !impaired && readable;
  return r;
}

// ---- Runs ---------------------------------------------------------------------

std::string BlockName(const Options& o, size_t number) {
  char name[300];
  std::snprintf(name, sizeof name, "%s%02zu.bin", o.prefixName.c_str(), number);
  return name;
}

// Bytes a short write keeps or a short read returns: small counts and a few
// larger ones up to several kilobytes.
DWORD Amount(uint8_t amount) { return amount < 64 ? amount : amount * 17u; }

Outcome RunOnce(const Options& o, const Bytes& file, uint8_t fault, uint8_t at, uint8_t amount,
                std::map<std::string, Bytes>* files) {
  fake::Reset();
  fake::P.files["input"] = file;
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
  r.status = fake::Run(SigscanMain, "sigscan " + o.text);
  r.out = fake::P.out;
  r.err = fake::P.err;
  r.reads = fake::P.readSizes;
  r.writes = fake::P.writeSizes;
  r.events = fake::P.events;
  r.sleeps = fake::P.sleeps;
  *files = fake::P.files;
  return r;
}

// ---- Report -------------------------------------------------------------------

struct Line {
  unsigned number = 0;
  unsigned long bytes = 0;
  std::string check;  // ok, BAD, raw, cut
};

struct Report {
  std::vector<Line> lines;
  bool summary = false;
  unsigned count = 0, ok = 0, raw = 0, bad = 0, cut = 0;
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

// A block line: "NN  m:ss.mmm  +|-  cell  range  bytes  check...".
Line ParseBlockLine(const std::string& s, const Outcome& run) {
  Line l;
  char polarity = 0;
  unsigned minutes, seconds, millis, whole, hundredths;
  char range[16] = {}, check[8] = {};
  int used = 0;
  int n = std::sscanf(s.c_str(), "%u  %u:%2u.%3u   %c %u.%2u %15s %lu  %7s%n", &l.number, &minutes, &seconds,
                      &millis, &polarity, &whole, &hundredths, range, &l.bytes, check, &used);
  FUZZ_CHECK(n == 10, run);
  FUZZ_CHECK(polarity == '+' || polarity == '-', run);
  FUZZ_CHECK(seconds < 60 && millis < 1000 && hundredths < 100, run);
  std::string r = range;
  bool addresses = r.size() == 9 && r[4] == '-' && r.find_first_not_of("0123456789ABCDEF-") == std::string::npos;
  FUZZ_CHECK(addresses || r == "raw" || r == "-", run);
  l.check = check;
  std::string tail = s.substr(static_cast<size_t>(used));
  if (l.check == "ok") {
    FUZZ_CHECK(tail.size() == 5 && tail[0] == ' ', run);
  } else if (l.check == "BAD") {
    FUZZ_CHECK(tail.starts_with(" stored ") && tail.find(" computed ") != std::string::npos &&
                   tail.find(" weakest ") != std::string::npos && tail.find(" byte ") != std::string::npos,
               run);
  } else {
    FUZZ_CHECK((l.check == "raw" || l.check == "cut") && tail.empty(), run);
  }
  return l;
}

Report ParseReport(const Outcome& run) {
  Report rep;
  std::vector<std::string> lines = SplitLines(run.out, run);
  size_t i = 0;
  for (; i < lines.size() && !lines[i].empty() && lines[i][0] >= '0' && lines[i][0] <= '9' &&
         lines[i].find("block") == std::string::npos;
       ++i) {
    Line l = ParseBlockLine(lines[i], run);
    FUZZ_CHECK(l.number == rep.lines.size() + 1, run);
    char number[16];
    std::snprintf(number, sizeof number, "%02u  ", l.number);
    FUZZ_CHECK(lines[i].starts_with(number), run);
    rep.lines.push_back(l);
  }
  if (i < lines.size() && lines[i].starts_with("the recording is cut short: its data chunk holds ")) ++i;
  if (i == lines.size()) return rep;  // the run failed before its summary
  rep.summary = true;
  if (lines[i] == "no blocks found") {
    rep.count = 0;
  } else {
    char word[16] = {};
    int used = 0;
    int n = std::sscanf(lines[i].c_str(), "%u %15[a-z]: %u ok, %u raw, %u BAD, %u cut%n", &rep.count, word, &rep.ok,
                        &rep.raw, &rep.bad, &rep.cut, &used);
    FUZZ_CHECK(n == 6 && static_cast<size_t>(used) == lines[i].size(), run);
    FUZZ_CHECK(std::string(word) == (rep.count == 1 ? "block" : "blocks"), run);
    FUZZ_CHECK(rep.count != 0 && rep.ok + rep.raw + rep.bad + rep.cut == rep.count, run);
  }
  FUZZ_CHECK(i + 1 == lines.size(), run);  // the summary is last
  FUZZ_CHECK(rep.count == rep.lines.size(), run);
  unsigned tally[4] = {};
  for (const Line& l : rep.lines) tally[l.check == "ok" ? 0 : l.check == "raw" ? 1 : l.check == "BAD" ? 2 : 3]++;
  FUZZ_CHECK(tally[0] == rep.ok && tally[1] == rep.raw && tally[2] == rep.bad && tally[3] == rep.cut, run);
  return rep;
}

// What holds for every run, whatever the input and the fault.
Report CheckRun(const Outcome& run, const Options& o, const Bytes& input, const std::map<std::string, Bytes>& files) {
  fuzz::CheckEnding(run, 0);
  FUZZ_CHECK(files.count("input") && files.at("input") == input, run);
  for (const std::string& e : run.events) FUZZ_CHECK(e != "create input", run);
  Report rep = ParseReport(run);
  if (run.status == 0) {
    FUZZ_CHECK(run.err.empty() && rep.summary && rep.count != 0 && rep.bad == 0 && rep.cut == 0, run);
  } else if (!run.err.empty()) {
    // One line, and the report stops where the run did.
    FUZZ_CHECK(run.err.ends_with("\r\n") && run.err.find("\r\n") == run.err.size() - 2, run);
    FUZZ_CHECK(run.err.starts_with("sigscan: ") || run.err.starts_with("usage: sigscan "), run);
    FUZZ_CHECK(!rep.summary || o.page, run);  // only the page is written after the summary
  } else {
    FUZZ_CHECK(rep.summary && (rep.count == 0 || rep.bad + rep.cut != 0), run);
  }
  // Block files: one per reported line, of the size the line gives; a run
  // that failed may leave the file of the block it was writing.
  size_t named = o.prefix == kNoPrefix ? 0 : rep.lines.size();
  for (size_t k = 0; k < named; ++k) {
    std::string name = BlockName(o, k + 1);
    FUZZ_CHECK(files.count(name) != 0, run);
    FUZZ_CHECK(files.at(name).size() == rep.lines[k].bytes, run);
  }
  for (const auto& [name, bytes] : files) {
    if (name == "input" || (o.page && name == "page.html")) continue;
    bool reported = false;
    for (size_t k = 0; k < named && !reported; ++k) reported = name == BlockName(o, k + 1);
    bool unfinished = !run.err.empty() && o.prefix != kNoPrefix && name == BlockName(o, rep.lines.size() + 1);
    FUZZ_CHECK(reported || unfinished, run);
  }
  return rep;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t h[kHeader] = {};
  size_t n = size < kHeader ? size : kHeader;
  std::memcpy(h, data, n);
  Bytes rest(reinterpret_cast<const char*>(data) + n, size - n);
  Options o = ChooseOptions(h[kOptions]);
  Recording rec;
  if (h[kSource] & 1) {
    rec = Synthesize(h, rest);
  } else {
    rec.file = rest;
  }

  std::map<std::string, Bytes> files;
  Outcome clean = RunOnce(o, rec.file, 0, 0, 0, &files);
  Report rep = CheckRun(clean, o, rec.file, files);
  bool wholeSide = rec.clean && (o.channel == 0 || o.channel == rec.signalChannel + 1);
  if (wholeSide) {
    FUZZ_CHECK(clean.status == 0 && clean.err.empty(), clean);
    FUZZ_CHECK(rep.lines.size() == rec.blocks.size() && rep.ok == rep.count, clean);
    for (size_t k = 0; k < rep.lines.size() && o.prefix != kNoPrefix; ++k) {
      const std::vector<uint8_t>& b = rec.blocks[k];
      FUZZ_CHECK(files[BlockName(o, k + 1)] == Bytes(b.begin(), b.end()), clean);
    }
  }

  uint8_t fault = h[kFault] % 8;
  if (fault < kFailRead) return 0;
  uint8_t at = h[kFaultAt];
  Outcome faulty = RunOnce(o, rec.file, fault, at, h[kFaultAmount], &files);
  CheckRun(faulty, o, rec.file, files);
  bool hits = false;
  switch (fault) {
    case kFailRead: hits = at < clean.reads.size(); break;
    case kShortWrite: {
      size_t k = at % 32;
      hits = k < clean.writes.size() && Amount(h[kFaultAmount]) < clean.writes[k];
      if (hits) FUZZ_CHECK(faulty.err.starts_with("sigscan: cannot write "), faulty);
      break;
    }
    case kUnwritable:
      hits = o.prefix != kNoPrefix && at % 4 + 1 <= rep.lines.size();
      if (hits) FUZZ_CHECK(faulty.err == "sigscan: cannot create " + BlockName(o, at % 4 + 1) + "\r\n", faulty);
      break;
    default: break;
  }
  if (hits) {
    FUZZ_CHECK(faulty.status == 1 && !faulty.err.empty(), faulty);
  } else if (fault != kShortRead) {
    FUZZ_CHECK(faulty.status == clean.status && faulty.out == clean.out && faulty.err == clean.err, faulty);
  }
  return 0;
}
