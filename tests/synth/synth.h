// Synthetic recordings of the phase-encoded data signal, for tests, the
// bundled sample, benchmarks and fuzz corpora.
//
// Bytes go out MSB first. Each bit cell is two halves: a 1 bit is negative
// then positive, a 0 bit positive then negative, so every cell has a sign
// change in its middle and equal neighbours also change sign at their
// boundary. The stream is a leader of zero bytes, the sync byte, the payload
// and a few zero bits that give the last payload bit its look-ahead.
//
// Everything random comes from Options::seed: the same options give the
// same samples on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace synth {

struct Options {
  // Frames hold `channels` values. Other counts than 1 and 2 are allowed
  // for header tests; fewer than 1 gives no samples at all.
  int channels = 1;
  // The channel that carries the signal. Every other channel carries a
  // plain square wave of a clearly different period; read as data it only
  // ever yields constant or alternating bits, never the sync byte, so
  // decoding the wrong channel finds nothing. A value outside the frame
  // puts that square wave on every channel.
  int signalChannel = 0;
  // Reversed polarity: the final value of every signal sample is negated,
  // offset and noise included, so inverted output is the exact negation.
  bool inverted = false;
  // Samples per half cell. Fractional values are fine: boundaries are
  // computed from the half's index, so rounding never accumulates.
  double halfPeriod = 16.0;
  int leaderBytes = 64;
  uint8_t sync = 0xE6;
  // Zero bits after the payload: enough for the look-ahead behind the last
  // payload bit's edge, and fewer than 8, so that a decoder that turns every
  // 8 bits after the sync byte into a byte yields exactly the payload.
  int tailBits = 4;
  double amplitude = 12000;
  double noise = 0;     // standard deviation of Gaussian noise, in sample units
  double dcOffset = 0;
  // Speed drift: the half period grows linearly from halfPeriod to
  // halfPeriod * (1 + drift) over the signal. Must be above -1.
  double drift = 0;
  // Length of a causal moving average over the clean signal (0 or 1: none).
  // It rounds the edges like tape does and delays them by (n - 1) / 2.
  int smoothing = 0;
  uint32_t seed = 1;
  uint32_t sampleRate = 44100;
  // Only written into the header: the samples are always 16-bit.
  uint16_t bitsPerSample = 16;
};

constexpr size_t kHeaderBytes = 44;

// The bits of one block's stream, as half cells: leaderBytes zero bytes,
// the sync byte, the bytes, then tailBits zero bits. Every synthesizer
// here encodes its bits through this one.
class CellStream {
 public:
  CellStream(int leaderBytes, uint8_t sync, std::vector<uint8_t> bytes, uint64_t tailBits);
  static uint64_t Bits(int leaderBytes, size_t bytes, uint64_t tailBits);
  uint64_t Halves() const { return 2 * Bits(int(leader_), bytes_.size(), tailBits_); }
  // A 1 bit is negative then positive, a 0 bit positive then negative;
  // past the bytes every bit is 0.
  bool Negative(uint64_t half) const;

 private:
  int BitAt(uint64_t bit) const;
  uint64_t leader_;
  uint8_t sync_;
  std::vector<uint8_t> bytes_;
  uint64_t tailBits_;
};

// White Gaussian noise of unit variance from one random stream
// (StreamState, below): Box-Muller, two deviates per pair of draws.
class Gaussian {
 public:
  explicit Gaussian(uint64_t state) : state_(state) {}
  double Next();

 private:
  uint64_t state_;
  bool haveSpare_ = false;
  double spare_ = 0;
};

// Streams the signal frame by frame, so that a recording of any length
// needs no more memory than the caller's buffer.
class Generator {
 public:
  Generator(std::vector<uint8_t> payload, const Options& options);

  uint64_t TotalFrames() const { return totalFrames_; }
  uint64_t FramesLeft() const { return totalFrames_ - frame_; }

  // Writes up to maxFrames interleaved frames (maxFrames * channels values)
  // and returns how many frames it wrote: 0 once the signal has ended.
  size_t Fill(int16_t* out, size_t maxFrames);

 private:
  double SignalValue();

  Options options_;
  CellStream stream_;
  uint64_t halves_ = 0;
  uint64_t totalFrames_ = 0;
  uint64_t frame_ = 0;
  uint64_t half_ = 0;
  double nextBoundary_ = 0;
  int sign_ = 1;
  int otherHalfPeriod_ = 1;
  std::vector<int> smoothRing_;
  size_t smoothPos_ = 0;
  int smoothSum_ = 0;
  Gaussian noise_;
};

// Sign runs of random length in [minRun, maxRun] with random magnitudes,
// the two extremes and zero included: for a decoder the hardest input there
// is, and the one that exercises every path of a sample reader.
class SignRuns {
 public:
  SignRuns(uint32_t seed, int minRun, int maxRun);
  void Fill(int16_t* out, size_t count);

 private:
  uint64_t state_;
  uint32_t minRun_;
  uint32_t runSpan_;
  uint32_t runLeft_ = 0;
  bool negative_ = false;
};

// The whole signal as interleaved frames.
std::vector<int16_t> Samples(const std::vector<uint8_t>& payload, const Options& options);

// The canonical 44-byte PCM header for a data chunk of dataBytes bytes.
std::string Header(uint32_t dataBytes, const Options& options);

// Header and samples, ready to be written to a file: the one WAV writer
// of whole recordings (wavsynth streams the same header and samples).
std::string WavFile(const std::vector<int16_t>& frames, const Options& format);

// The whole signal as a WAV file.
std::string Wav(const std::vector<uint8_t>& payload, const Options& options);

std::vector<int16_t> RandomSigns(size_t count, uint32_t seed, int minRun, int maxRun);

// Payload bytes from the seed, independent of the noise drawn for the same seed.
std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed);

// The payload size whose WAV comes closest to wavBytes from below (0 when
// even an empty payload is larger).
size_t PayloadForSize(uint64_t wavBytes, const Options& options);

// The WAV size that a payload of payloadBytes bytes gives.
uint64_t WavSize(size_t payloadBytes, const Options& options);

// Samples as little-endian bytes: 2 * count bytes at out.
void StoreLittleEndian(const int16_t* samples, size_t count, char* out);

// The random numbers behind everything above, for the other synthesizers
// here (tape.h): splitmix64 states, one independent stream per use.
// Streams below kFirstFreeStream belong to this file, tape.cpp numbers its
// own from there and program.cpp from kProgramStreams.
constexpr uint64_t kFirstFreeStream = 16;
constexpr uint64_t kProgramStreams = kFirstFreeStream + 32;
uint64_t StreamState(uint32_t seed, uint64_t stream);
uint64_t NextRandom(uint64_t& state);
double UnitInterval(uint64_t& state);  // uniform in (0, 1]

// A sample value rounded half away from zero and clipped to 16 bits.
int16_t Clip(double value);

}  // namespace synth
