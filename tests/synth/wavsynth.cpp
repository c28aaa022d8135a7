// wavsynth: writes a WAV recording of the phase-encoded data signal, or of
// random sign runs, for tests, samples, benchmarks and fuzz corpora.
//
//   wavsynth [options] <out.wav>      ("-" writes to standard output)
//
// Payload (at most one of the first four; none gives an empty payload):
//   --payload FILE        send the bytes of FILE
//   --random-bytes N      send N random bytes drawn from the seed
//   --real-bytes N        send N bytes like a program's, drawn from the seed
//                         (program.h: code, tables, runs of 00 and FF, text)
//   --target-bytes N      send as many random bytes as keep the WAV at or
//                         just under N bytes (with --random-signs: as many
//                         frames as fill N bytes)
//   --write-payload FILE  also save the payload bytes that were sent
// Signal:
//   --half-period X       samples per half bit cell, fractional allowed (16)
//   --leader N            zero bytes ahead of the sync byte (64)
//   --sync N              the sync byte, decimal or 0x hex (0xE6)
//   --tail N              zero bits after the payload (4)
//   --amplitude X         peak value of the clean signal (12000)
//   --invert              reversed polarity
//   --noise X             standard deviation of Gaussian noise (0)
//   --dc X                DC offset (0)
//   --drift X             the half period grows by this fraction over the
//                         recording, e.g. 0.03 (0)
//   --smooth N            moving average over N samples, rounds edges (0)
//   --seed N              seed of everything random (1)
// Instead of the signal:
//   --random-signs        sign runs of random length in every channel
//   --min-run N, --max-run N   run lengths (1 and 64)
//   --frames N            frames to write (44100, or from --target-bytes)
// File format:
//   --stereo              two channels; the other carries an unrelated square wave
//   --channels N          N channels, written as frames of N samples
//   --right               the signal on the second channel (implies --stereo)
//   --rate N              sample rate in the header (44100)
//   --bits N              bits per sample in the header; the samples stay 16-bit (16)
// A tape side instead (tape.h): blocks, each behind its gap and leader, in order:
//   --block SPEC          one block; SPEC is ADDR:N (laid out at ADDR, N random
//                         data bytes), ADDR:@FILE (laid out, FILE's bytes),
//                         raw:N or raw:@FILE (bytes as they are), or
//                         side:COUNT:LEAST-MOST (COUNT blocks as real tapes
//                         hold them: programs of LEAST to MOST bytes, some at
//                         0000, some behind a header block, some saved twice),
//                         followed by any of ,invert ,speed=X ,gap=S ,leader=N
//                         ,zeros=N ,tail=N ,level=X (X a factor, S seconds),
//                         ,real (N bytes like a program's instead of random
//                         ones), ,header (a header block naming the program
//                         goes ahead of it), ,twice ,twice=edit ,twice=sum (it
//                         is saved again right after: the same, one byte
//                         edited, or two edited keeping the checksum)
//   --write-blocks PREFIX also save block N's bytes as PREFIXNN.bin (01, 02, ...)
//   --half-period X, --amplitude X, --dc X, --seed N, --rate N, --stereo,
//   --channels N, --right as above; impairments, all off unless given:
//   --snr DB              white noise, signal power over noise variance
//   --hiss DB             hiss in the gaps, DB below the signal
//   --hum DB, --hum-hz HZ mains hum DB below the signal (50 Hz)
//   --high-pass HZ, --high-pass-order N    AC coupling (order 1)
//   --low-pass HZ, --low-pass-order N      high-frequency loss (order 2)
//   --wow PCT, --wow-hz HZ                 speed swings by +-PCT % (1.5 Hz)
//   --speed-drift PCT     speed grows by PCT % over the side
//   --dropouts N          dips to 10-20 % level, N per second on average
//   --other-wave          the channels without the signal carry two tones
//   --end-gap S           seconds after the last block (0.25)
//   --dips N              long dropouts or deep dips of the tape, N per second
//                         at random places; --dip-at S:LEN adds one at S
//                         seconds into the tape, LEN seconds long (repeatable)
//   --dip-every S         one more every S seconds (the first within S)
//   --dip-min-ms MS, --dip-max-ms MS   their lengths (60 and 200)
//   --dip-depth DB, --dip-edge-ms MS   how far down (30; off: the signal
//                         gone) and their edges (5)
//   --pumps N             a level control that pumps, N times a second
//   --pump-level X, --pump-attack-ms MS, --pump-release-ms MS,
//   --pump-min-ms MS, --pump-max-ms MS   down to X (0.25) over the attack (10),
//                         held 50 to 400 ms, back over the release (80)
//   --echo DB, --pre-echo S, --post-echo S   print-through: copies DB below
//                         the signal (40) of the tape S seconds ahead, behind
// The deck that plays the tape (a take of it):
//   --take N              the N-th take: the same blocks, the noise, dips,
//                         pumps and phases of another seed (1)
//   --tape-rate N         the rate the tape is laid out in (that of --rate)
//   --tape-speed X        the deck runs the tape X times as fast (1)
//   --start S             the recording starts S seconds into the tape (0)
//   --length S            and lasts S seconds (0: to the tape's end)
//   --invert              the deck inverts the signal
// After the recording:
//   --cell N:BYTE:BIT:X   scale the cell of bit BIT (7 the top) of byte BYTE of
//                         block N's bytes (1, 2, ...) by X (-1 turns it over)
//   --added-noise DB      white noise DB below the signal, after the cells
//   --copy N              the noise of copy N of the recording (1)
//
// Exit status: 0 written, 1 an input or output failed, 2 bad command line.
// The output is streamed in blocks, so its size is limited only by the
// 4 GiB that a WAV data chunk can describe.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/synth/program.h"
#include "tests/synth/synth.h"
#include "tests/synth/tape.h"

namespace {

const char kUsage[] =
    "Usage: wavsynth [options] <out.wav>   (\"-\" for standard output)\n"
    "Payload: --payload FILE | --random-bytes N | --real-bytes N | --target-bytes N,\n"
    "         --write-payload FILE saves the payload sent\n"
    "Signal:  --half-period X (16)  --leader N (64)  --sync N (0xE6)  --tail N (4)\n"
    "         --amplitude X (12000)  --invert  --noise X  --dc X  --drift X\n"
    "         --smooth N  --seed N (1)\n"
    "Random sign runs instead of the signal: --random-signs --min-run N (1)\n"
    "         --max-run N (64) --frames N (44100; or from --target-bytes)\n"
    "Format:  --stereo  --channels N  --right  --rate N (44100)  --bits N (16)\n"
    "Tape side: --block ADDR:N|ADDR:@FILE|raw:N|raw:@FILE|side:COUNT:LEAST-MOST\n"
    "         [,invert,speed=X,gap=S,leader=N,zeros=N,tail=N,level=X,real,header,\n"
    "         twice[=edit|=sum]] (repeatable)  --write-blocks PREFIX\n"
    "         --snr DB  --hiss DB  --hum DB  --hum-hz HZ  --high-pass HZ\n"
    "         --high-pass-order N  --low-pass HZ  --low-pass-order N  --wow PCT\n"
    "         --wow-hz HZ  --speed-drift PCT  --dropouts N  --other-wave  --end-gap S\n"
    "         --dips N  --dip-at S:LEN  --dip-every S  --dip-min-ms MS  --dip-max-ms MS\n"
    "         --dip-depth DB|off  --dip-edge-ms MS  --pumps N  --pump-level X\n"
    "         --pump-attack-ms MS  --pump-release-ms MS  --pump-min-ms MS  --pump-max-ms MS\n"
    "         --echo DB  --pre-echo S  --post-echo S  --take N  --tape-rate N  --tape-speed X\n"
    "         --start S  --length S  --invert\n"
    "After the recording: --cell N:BYTE:BIT:X (repeatable)  --added-noise DB  --copy N\n";

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Settings {
  synth::Options options;
  std::string payloadFile, writePayloadFile, outFile;
  long long randomBytes = -1;
  long long realBytes = -1;
  long long targetBytes = -1;
  long long frames = -1;
  bool randomSigns = false;
  int minRun = 1, maxRun = 64;
  synth::Side side;
  std::vector<std::string> blocks;  // --block specifications, in order
  std::string writeBlocks;
  int take = 1;
  int copy = 1;
  double addedNoiseDb = synth::kOff;
};

long long ParseInteger(const std::string& name, const char* text, long long low, long long high) {
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(text, &end, 0);
  if (errno || end == text || *end || value < low || value > high) {
    throw UsageError(name + " wants a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not \"" + text + "\"");
  }
  return value;
}

double ParseReal(const std::string& name, const char* text, double low) {
  char* end = nullptr;
  double value = std::strtod(text, &end);
  if (end == text || *end || !(value >= low) || value > 1e9) {
    throw UsageError(name + " wants a number from " + std::to_string(low) + ", not \"" +
                     text + "\"");
  }
  return value;
}

Settings ParseCommandLine(int argc, char** argv) {
  Settings s;
  synth::Options& o = s.options;
  using Setter = std::function<void(const std::string&, const char*)>;
  auto integer = [](auto& field, long long low, long long high) -> Setter {
    return [&field, low, high](const std::string& name, const char* text) {
      field = static_cast<std::remove_reference_t<decltype(field)>>(
          ParseInteger(name, text, low, high));
    };
  };
  auto real = [](double& field, double low) -> Setter {
    return [&field, low](const std::string& name, const char* text) {
      field = ParseReal(name, text, low);
    };
  };
  auto text = [](std::string& field) -> Setter {
    return [&field](const std::string&, const char* value) { field = value; };
  };
  const long long kMax32 = std::numeric_limits<int32_t>::max();
  const long long kMaxSize = std::numeric_limits<uint32_t>::max();
  std::map<std::string, Setter> valued = {
      {"--payload", text(s.payloadFile)},
      {"--write-payload", text(s.writePayloadFile)},
      {"--random-bytes", integer(s.randomBytes, 0, kMaxSize)},
      {"--real-bytes", integer(s.realBytes, 0, kMaxSize)},
      {"--target-bytes", integer(s.targetBytes, 0, kMaxSize)},
      {"--frames", integer(s.frames, 0, kMaxSize)},
      {"--min-run", integer(s.minRun, 1, kMax32)},
      {"--max-run", integer(s.maxRun, 1, kMax32)},
      {"--half-period", real(o.halfPeriod, 0.01)},
      {"--leader", integer(o.leaderBytes, 0, kMax32)},
      {"--sync", integer(o.sync, 0, 255)},
      {"--tail", integer(o.tailBits, 0, kMax32)},
      {"--amplitude", real(o.amplitude, 0)},
      {"--noise", real(o.noise, 0)},
      {"--dc", real(o.dcOffset, -1e9)},
      {"--drift", real(o.drift, -0.9)},
      {"--smooth", integer(o.smoothing, 0, 1 << 20)},
      {"--seed", integer(o.seed, 0, kMaxSize)},
      {"--channels", integer(o.channels, 1, 65535)},
      {"--rate", integer(o.sampleRate, 0, kMaxSize)},
      {"--bits", integer(o.bitsPerSample, 0, 65535)},
      {"--block", [&](const std::string&, const char* value) { s.blocks.push_back(value); }},
      {"--write-blocks", text(s.writeBlocks)},
      {"--snr", real(s.side.snrDb, -100)},
      {"--hiss", real(s.side.hissDb, -100)},
      {"--hum", real(s.side.humDb, -100)},
      {"--hum-hz", real(s.side.humHz, 1)},
      {"--high-pass", real(s.side.highPassHz, 0)},
      {"--high-pass-order", integer(s.side.highPassOrder, 1, 2)},
      {"--low-pass", real(s.side.lowPassHz, 0)},
      {"--low-pass-order", integer(s.side.lowPassOrder, 1, 2)},
      {"--wow", real(s.side.wowPercent, 0)},
      {"--wow-hz", real(s.side.wowHz, 0.01)},
      {"--speed-drift", real(s.side.driftPercent, -50)},
      {"--dropouts", real(s.side.dropoutsPerSecond, 0)},
      {"--end-gap", real(s.side.endGapSeconds, 0)},
      {"--dips", real(s.side.dips.perSecond, 0)},
      {"--dip-at",
       [&](const std::string& name, const char* value) {
         const char* colon = std::strchr(value, ':');
         if (colon == nullptr) throw UsageError(name + " wants S:LEN, not \"" + value + "\"");
         std::string start(value, colon);
         s.side.dips.at.push_back(
             {ParseReal(name, start.c_str(), -1e9), ParseReal(name, colon + 1, 0)});
       }},
      {"--dip-min-ms", real(s.side.dips.minMs, 0)},
      {"--dip-max-ms", real(s.side.dips.maxMs, 0)},
      {"--dip-every", real(s.side.dips.everySeconds, 0)},
      {"--dip-depth",
       [&](const std::string& name, const char* value) {
         s.side.dips.depthDb =
             std::strcmp(value, "off") == 0 ? synth::kOff : ParseReal(name, value, 0);
       }},
      {"--dip-edge-ms", real(s.side.dips.edgeMs, 0)},
      {"--pumps", real(s.side.pumping.perSecond, 0)},
      {"--pump-level", real(s.side.pumping.level, 0)},
      {"--pump-attack-ms", real(s.side.pumping.attackMs, 0)},
      {"--pump-release-ms", real(s.side.pumping.releaseMs, 0)},
      {"--pump-min-ms", real(s.side.pumping.minMs, 0)},
      {"--pump-max-ms", real(s.side.pumping.maxMs, 0)},
      {"--echo", real(s.side.echoDb, 0)},
      {"--pre-echo", real(s.side.preEchoSeconds, 0)},
      {"--post-echo", real(s.side.postEchoSeconds, 0)},
      {"--take", integer(s.take, 1, 1 << 20)},
      {"--tape-rate", integer(s.side.tapeRate, 1, kMaxSize)},
      {"--tape-speed", real(s.side.speed, 0.5)},
      {"--start", real(s.side.startSeconds, -1e6)},
      {"--length", real(s.side.lengthSeconds, 0)},
      {"--cell",
       [&](const std::string& name, const char* value) {
         long long block, byte, bit;
         double factor;
         int used = 0;
         if (std::sscanf(value, "%lld:%lld:%lld:%lf%n", &block, &byte, &bit, &factor, &used) != 4 ||
             value[used] != '\0' || block < 1 || byte < 0 || bit < 0 || bit > 7)
           throw UsageError(name + " wants N:BYTE:BIT:X (N from 1, BIT 0 to 7), not \"" + value +
                            "\"");
         s.side.cells.push_back({size_t(block - 1), size_t(byte), int(7 - bit), factor});
       }},
      {"--added-noise", real(s.addedNoiseDb, -100)},
      {"--copy", integer(s.copy, 1, 1 << 20)},
  };
  std::map<std::string, std::function<void()>> flags = {
      {"--random-signs", [&] { s.randomSigns = true; }},
      {"--invert", [&] { o.inverted = s.side.inverted = true; }},
      {"--stereo", [&] { o.channels = 2; }},
      {"--right", [&] { o.channels = std::max(o.channels, 2); o.signalChannel = 1; }},
      {"--other-wave", [&] { s.side.otherWave = true; }},
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (auto flag = flags.find(arg); flag != flags.end()) {
      flag->second();
    } else if (auto option = valued.find(arg); option != valued.end()) {
      if (++i == argc) throw UsageError(arg + " wants a value");
      option->second(arg, argv[i]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw UsageError("unknown option " + arg);
    } else if (s.outFile.empty()) {
      s.outFile = arg;
    } else {
      throw UsageError("more than one output file");
    }
  }
  if (s.outFile.empty()) throw UsageError("no output file");
  int sources =
      !s.payloadFile.empty() + (s.randomBytes >= 0) + (s.realBytes >= 0) + (s.targetBytes >= 0);
  if (!s.randomSigns && sources > 1) {
    throw UsageError(
        "--payload, --random-bytes, --real-bytes and --target-bytes exclude each other");
  }
  if (s.randomSigns && (!s.payloadFile.empty() || s.randomBytes >= 0 || s.realBytes >= 0 ||
                        !s.writePayloadFile.empty())) {
    throw UsageError("--random-signs sends no payload");
  }
  if (s.options.signalChannel >= s.options.channels) {
    throw UsageError("--right needs at least two channels");
  }
  if (s.minRun > s.maxRun) throw UsageError("--min-run is above --max-run");
  if (!s.blocks.empty() && (s.randomSigns || sources > 0 || !s.writePayloadFile.empty())) {
    throw UsageError("a tape side (--block) sends no single payload");
  }
  if (s.blocks.empty() && !s.writeBlocks.empty()) throw UsageError("--write-blocks wants --block");
  s.side.sampleRate = o.sampleRate;
  s.side.channels = o.channels;
  s.side.signalChannel = o.signalChannel;
  if (s.side.dips.minMs > s.side.dips.maxMs) throw UsageError("--dip-min-ms is above --dip-max-ms");
  if (s.side.pumping.minMs > s.side.pumping.maxMs)
    throw UsageError("--pump-min-ms is above --pump-max-ms");
  s.side.seed = synth::TakeSeed(o.seed, s.take);
  s.side.amplitude = o.amplitude;
  s.side.dcOffset = o.dcOffset;
  if (s.addedNoiseDb != synth::kOff) s.side = synth::CopyOf(s.side, s.copy, s.addedNoiseDb);
  if (s.blocks.empty() && (!s.side.cells.empty() || s.addedNoiseDb != synth::kOff))
    throw UsageError("--cell and --added-noise want --block");
  return s;
}

std::vector<uint8_t> ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + name);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + name);
}

// One --block specification: where its bytes come from, then its
// settings; one block, or with a header, a second save or a whole side,
// several.
std::vector<synth::TapeBlock> ParseBlock(const std::string& spec, size_t index, const Settings& s) {
  auto bad = [&](const std::string& why) { return UsageError("--block " + spec + ": " + why); };
  std::vector<std::string> parts;
  for (size_t from = 0, comma;; from = comma + 1) {
    comma = spec.find(',', from);
    parts.push_back(spec.substr(from, comma - from));
    if (comma == std::string::npos) break;
  }
  size_t colon = parts[0].find(':');
  if (colon == std::string::npos)
    throw bad("wants ADDR:N, ADDR:@FILE, raw:N, raw:@FILE or side:COUNT:LEAST-MOST");
  std::string where = parts[0].substr(0, colon), what = parts[0].substr(colon + 1);
  synth::TapeBlock block;
  block.halfPeriod = s.options.halfPeriod;
  int zeros = -1;
  bool real = false, header = false, twice = false;
  synth::Resave again = synth::Resave::kSame;
  for (size_t i = 1; i < parts.size(); ++i) {
    size_t equals = parts[i].find('=');
    std::string key = parts[i].substr(0, equals);
    const char* value = equals == std::string::npos ? "" : parts[i].c_str() + equals + 1;
    bool plain = equals == std::string::npos;
    if (parts[i] == "twice" || parts[i] == "twice=edit" || parts[i] == "twice=sum") {
      twice = true;
      again = plain ? synth::Resave::kSame
              : std::strcmp(value, "edit") == 0 ? synth::Resave::kOneByte
                                                : synth::Resave::kSameChecksum;
      continue;
    }
    if (key == "invert" && plain) block.inverted = true;
    else if (key == "real" && plain) real = true;
    else if (key == "header" && plain) header = true;
    else if (key == "speed") block.halfPeriod = s.options.halfPeriod / ParseReal(key, value, 0.5);
    else if (key == "gap") block.gapSeconds = ParseReal(key, value, 0);
    else if (key == "level") block.level = ParseReal(key, value, 0);
    else if (key == "leader") block.leaderBytes = int(ParseInteger(key, value, 0, 1 << 20));
    else if (key == "zeros") zeros = int(ParseInteger(key, value, 0, 2));
    else if (key == "tail") block.tailBits = int(ParseInteger(key, value, 0, 7));
    else throw bad("unknown setting " + parts[i]);
  }
  const uint32_t seed = s.options.seed + uint32_t(index) + 1;
  std::vector<synth::ProgramBlock> programs;
  if (where == "side") {
    size_t second = what.find(':'), dash = what.find('-', second);
    if (second == std::string::npos || dash == std::string::npos)
      throw bad("wants side:COUNT:LEAST-MOST");
    std::string count = what.substr(0, second), least = what.substr(second + 1, dash - second - 1);
    long long most = ParseInteger("the largest size", what.c_str() + dash + 1, 1, 0x10000);
    programs = synth::ProgramSide(int(ParseInteger("the count", count.c_str(), 1, 4096)),
                                  size_t(ParseInteger("the least size", least.c_str(), 1, most)),
                                  size_t(most), seed);
  } else {
    bool rawBlock = where == "raw";
    auto start = uint16_t(rawBlock ? 0 : ParseInteger("the address", where.c_str(), 0, 0xFFFF));
    std::vector<uint8_t> data;
    if (!what.empty() && what[0] == '@') {
      data = ReadFile(what.substr(1));
    } else {
      auto size = size_t(ParseInteger("the byte count", what.c_str(), 0, 1 << 24));
      data = real ? synth::ProgramBytes(start, size, seed) : synth::RandomBytes(size, seed);
    }
    if (rawBlock && (header || twice)) throw bad("a raw block has no header and is saved once");
    if (rawBlock) {
      block.bytes = data;
      return {block};
    }
    synth::ProgramBlock named{0, synth::HeaderData(start, data.size(), seed), 1, true};
    synth::ProgramBlock program{start, data, 1, false};
    for (int save = 0; save < (twice ? 2 : 1); ++save) {
      if (header) programs.push_back(named);
      programs.push_back(program);
      program.data = synth::Resaved(program.data, again, seed);
    }
  }
  std::vector<synth::TapeBlock> blocks;
  for (const synth::ProgramBlock& p : programs) {
    block.bytes = synth::LaidOutBlock(p.start, p.data, zeros >= 0 ? zeros : p.trailerZeros);
    blocks.push_back(block);
  }
  return blocks;
}

// Writes the header and then the samples block by block; `fill` puts up
// to the given number of frames into the buffer and returns how many.
void WriteWav(const Settings& s, uint64_t frames,
              const std::function<size_t(int16_t*, size_t)>& fill) {
  const synth::Options& o = s.options;
  uint64_t dataBytes = frames * 2 * uint64_t(o.channels);
  if (dataBytes > std::numeric_limits<uint32_t>::max() - synth::kHeaderBytes) {
    throw std::runtime_error("the recording would exceed the 4 GiB a WAV file can hold");
  }
  bool toStdout = s.outFile == "-";
  std::FILE* out = toStdout ? stdout : std::fopen(s.outFile.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot create " + s.outFile);
  std::string header = synth::Header(uint32_t(dataBytes), o);
  bool ok = std::fwrite(header.data(), 1, header.size(), out) == header.size();
  const size_t kBlockFrames = (size_t(1) << 20) / size_t(o.channels) + 1;
  std::vector<int16_t> samples(kBlockFrames * size_t(o.channels));
  std::vector<char> bytes(samples.size() * 2);
  for (uint64_t left = frames; ok && left > 0;) {
    size_t got = fill(samples.data(), size_t(std::min<uint64_t>(left, kBlockFrames)));
    if (got == 0) break;
    left -= got;
    size_t count = got * size_t(o.channels);
    synth::StoreLittleEndian(samples.data(), count, bytes.data());
    ok = std::fwrite(bytes.data(), 2, count, out) == count;
  }
  ok = (toStdout ? std::fflush(out) : std::fclose(out)) == 0 && ok;
  if (!ok) throw std::runtime_error("cannot write " + s.outFile);
}

void RunSide(const Settings& s) {
  std::vector<synth::TapeBlock> blocks;
  for (size_t i = 0; i < s.blocks.size(); ++i) {
    std::vector<synth::TapeBlock> parsed = ParseBlock(s.blocks[i], i, s);
    blocks.insert(blocks.end(), parsed.begin(), parsed.end());
  }
  for (size_t i = 0; i < blocks.size() && !s.writeBlocks.empty(); ++i) {
    char number[32];
    std::snprintf(number, sizeof number, "%02zu.bin", i + 1);
    WriteFile(s.writeBlocks + number, blocks[i].bytes);
  }
  std::vector<int16_t> samples = synth::SideSamples(blocks, s.side);
  auto channels = size_t(s.side.channels);
  size_t done = 0;
  WriteWav(s, samples.size() / channels, [&](int16_t* out, size_t count) {
    std::copy_n(samples.begin() + std::ptrdiff_t(done * channels), count * channels, out);
    done += count;
    return count;
  });
}

void Run(const Settings& s) {
  const synth::Options& o = s.options;
  if (!s.blocks.empty()) return RunSide(s);
  if (s.randomSigns) {
    uint64_t frames = 44100;
    if (s.frames >= 0) {
      frames = uint64_t(s.frames);
    } else if (s.targetBytes >= 0) {
      uint64_t target = uint64_t(s.targetBytes);
      frames = target > synth::kHeaderBytes
                   ? (target - synth::kHeaderBytes) / (2 * uint64_t(o.channels))
                   : 0;
    }
    synth::SignRuns runs(o.seed, s.minRun, s.maxRun);
    WriteWav(s, frames, [&](int16_t* out, size_t count) {
      runs.Fill(out, count * size_t(o.channels));
      return count;
    });
    return;
  }
  std::vector<uint8_t> payload;
  if (!s.payloadFile.empty()) {
    payload = ReadFile(s.payloadFile);
  } else if (s.randomBytes >= 0) {
    payload = synth::RandomBytes(size_t(s.randomBytes), o.seed);
  } else if (s.realBytes >= 0) {
    payload = synth::ProgramBytes(0, size_t(s.realBytes), o.seed);
  } else if (s.targetBytes >= 0) {
    payload = synth::RandomBytes(synth::PayloadForSize(uint64_t(s.targetBytes), o), o.seed);
  }
  if (!s.writePayloadFile.empty()) WriteFile(s.writePayloadFile, payload);
  synth::Generator generator(std::move(payload), o);
  WriteWav(s, generator.TotalFrames(),
           [&](int16_t* out, size_t count) { return generator.Fill(out, count); });
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Run(ParseCommandLine(argc, argv));
  } catch (const UsageError& error) {
    std::fprintf(stderr, "wavsynth: %s\n%s", error.what(), kUsage);
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "wavsynth: %s\n", error.what());
    return 1;
  }
  return 0;
}
