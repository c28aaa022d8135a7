// wavsynth: writes a WAV recording of the phase-encoded data signal, or of
// random sign runs, for tests, samples, benchmarks and fuzz corpora.
//
//   wavsynth [options] <out.wav>      ("-" writes to standard output)
//
// Payload (at most one of the first three; none gives an empty payload):
//   --payload FILE        send the bytes of FILE
//   --random-bytes N      send N random bytes drawn from the seed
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

#include "synth.h"

namespace {

const char kUsage[] =
    "Usage: wavsynth [options] <out.wav>   (\"-\" for standard output)\n"
    "Payload: --payload FILE | --random-bytes N | --target-bytes N,\n"
    "         --write-payload FILE saves the payload sent\n"
    "Signal:  --half-period X (16)  --leader N (64)  --sync N (0xE6)  --tail N (4)\n"
    "         --amplitude X (12000)  --invert  --noise X  --dc X  --drift X\n"
    "         --smooth N  --seed N (1)\n"
    "Random sign runs instead of the signal: --random-signs --min-run N (1)\n"
    "         --max-run N (64) --frames N (44100; or from --target-bytes)\n"
    "Format:  --stereo  --channels N  --right  --rate N (44100)  --bits N (16)\n";

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Settings {
  synth::Options options;
  std::string payloadFile, writePayloadFile, outFile;
  long long randomBytes = -1;
  long long targetBytes = -1;
  long long frames = -1;
  bool randomSigns = false;
  int minRun = 1, maxRun = 64;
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
  };
  std::map<std::string, std::function<void()>> flags = {
      {"--random-signs", [&] { s.randomSigns = true; }},
      {"--invert", [&] { o.inverted = true; }},
      {"--stereo", [&] { o.channels = 2; }},
      {"--right", [&] { o.channels = std::max(o.channels, 2); o.signalChannel = 1; }},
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
  int sources = !s.payloadFile.empty() + (s.randomBytes >= 0) + (s.targetBytes >= 0);
  if (!s.randomSigns && sources > 1) {
    throw UsageError("--payload, --random-bytes and --target-bytes exclude each other");
  }
  if (s.randomSigns && (!s.payloadFile.empty() || s.randomBytes >= 0 ||
                        !s.writePayloadFile.empty())) {
    throw UsageError("--random-signs sends no payload");
  }
  if (s.options.signalChannel >= s.options.channels) {
    throw UsageError("--right needs at least two channels");
  }
  if (s.minRun > s.maxRun) throw UsageError("--min-run is above --max-run");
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

void Run(const Settings& s) {
  const synth::Options& o = s.options;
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
