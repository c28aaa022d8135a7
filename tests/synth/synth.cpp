/*
 * Makes repeatable test recordings: payload bytes become a stream of bits, the bits become half
 * cells of opposite sign, and these become 16-bit samples and finally a WAV file. CellStream
 * answers which sign a half cell has, Generator walks through the half cells sample by sample, and
 * Samples, WavFile and Wav wrap that for callers who want everything in memory. WavSize and
 * PayloadForSize predict sizes from the same formulas without making samples, so a change to the
 * timing or the bit count has to reach both sides. Random data comes from NextRandom through
 * separately numbered streams.
 */
#include "tests/synth/synth.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace synth {

// splitmix64: tiny, fast and identical everywhere, unlike the standard
// library's distributions.
uint64_t NextRandom(uint64_t& state) {
  // The state itself just steps by an odd constant, which takes it through all 2^64 values before
  // it repeats; the mixing below works on a copy.
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint64_t StreamState(uint32_t seed, uint64_t stream) {
  // The stream number must fit in 8 bits. A larger one would run into the seed: seed 0 with stream
  // 256 would equal seed 1 with stream 0.
  uint64_t state = (uint64_t{seed} << 8) | stream;
  return NextRandom(state);
}

// Uniform in (0, 1]: never 0, so its logarithm is finite.
double UnitInterval(uint64_t& state) {
  // Keeps 53 bits, what a double holds exactly, and adds 1: the result runs from 2^-53 to 1
  // without rounding.
  return static_cast<double>((NextRandom(state) >> 11) + 1) * 0x1.0p-53;
}

// Limits come first because converting a double outside the target's range is undefined. The rest
// rounds to nearest, halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int16_t Clip(double value) {
  if (value >= 32767.0) return 32767;
  if (value <= -32768.0) return -32768;
  return static_cast<int16_t>(value < 0 ? value - 0.5 : value + 0.5);
}

namespace {

// Separate streams per use, so that adding noise to a recording does not
// change the random payload it carries. tape.cpp numbers its streams from
// kFirstFreeStream on.
enum Stream : uint64_t { kPayloadStream = 1, kNoiseStream = 2, kSignStream = 3 };
static_assert(kSignStream < kFirstFreeStream);

// Treats a negative tail as none, just as Generator's constructor does; the two must agree or
// predicted sizes would be off.
uint64_t StreamBits(size_t payloadBytes, const Options& options) {
  return CellStream::Bits(options.leaderBytes, payloadBytes,
                          uint64_t(std::max(options.tailBits, 0)));
}

// Start of half cell `half` out of `halves`, in samples. With drift the
// half length grows linearly, h_k = h (1 + drift k / halves); this is the
// closed sum of those lengths, free of accumulated rounding.
double HalfStart(uint64_t half, uint64_t halves, const Options& options) {
  double k = static_cast<double>(half);
  // The drift terms sum 0 to k - 1, hence k (k - 1) / 2. With half period 10, drift 0.1 and 100
  // halves, half 50 starts at 10 * (50 + 0.1 * 50 * 49 / 200) = 512.25.
  double growth = halves ? options.drift * k * (k - 1) / (2.0 * double(halves)) : 0;
  return options.halfPeriod * (k + growth);
}

// Rounds up so that the last half cell is covered to its end.
uint64_t FramesFor(uint64_t halves, const Options& options) {
  if (options.channels < 1) return 0;
  double end = std::ceil(HalfStart(halves, halves, options));
  return end > 0 ? static_cast<uint64_t>(end) : 0;
}

void PutLittleEndian(char* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<char>(value >> (8 * i));
}

}  // namespace

CellStream::CellStream(int leaderBytes, uint8_t sync, std::vector<uint8_t> bytes, uint64_t tailBits)
    : leader_(uint64_t(std::max(leaderBytes, 0))),
      sync_(sync),
      bytes_(std::move(bytes)),
      tailBits_(tailBits) {}

// The 1 is the sync byte: 2 leader bytes, 3 payload bytes and 5 tail bits make (2 + 1 + 3) * 8 + 5
// = 53. It needs no object, so sizes can be worked out without a payload.
uint64_t CellStream::Bits(int leaderBytes, size_t bytes, uint64_t tailBits) {
  return (uint64_t(std::max(leaderBytes, 0)) + 1 + bytes) * 8 + tailBits;
}

int CellStream::BitAt(uint64_t bit) const {
  uint64_t byteIndex = bit / 8;
  // Stays 0 for the leader and for whatever lies past the payload, so neither needs storage.
  uint8_t byte = 0;
  if (byteIndex == leader_) {
    byte = sync_;
  } else if (byteIndex > leader_ && byteIndex - leader_ - 1 < bytes_.size()) {
    byte = bytes_[byteIndex - leader_ - 1];
  }
  // The highest bit of a byte goes out first.
  return (byte >> (7 - bit % 8)) & 1;
}

// The second half of a cell has the opposite sign of the first, so there is a change in the middle
// of each bit: 0 is positive then negative, 1 negative then positive.
bool CellStream::Negative(uint64_t half) const { return BitAt(half / 2) ^ int(half & 1); }

// The Box-Muller method yields two independent values from two uniform ones. One is returned and
// the other kept for the next call, so the generator advances on every second call.
double Gaussian::Next() {
  haveSpare_ = !haveSpare_;
  if (!haveSpare_) return spare_;
  double radius = std::sqrt(-2.0 * std::log(UnitInterval(state_)));
  double angle = 2.0 * std::numbers::pi * UnitInterval(state_);
  spare_ = radius * std::sin(angle);
  return radius * std::cos(angle);
}

Generator::Generator(std::vector<uint8_t> payload, const Options& options)
    : options_(options),
      stream_(options.leaderBytes, options.sync, std::move(payload),
              uint64_t(std::max(options.tailBits, 0))),
      noise_(StreamState(options.seed, kNoiseStream)) {
  // The order counts: the frame total and the first boundary both depend on halves_.
  halves_ = stream_.Halves();
  totalFrames_ = FramesFor(halves_, options_);
  nextBoundary_ = HalfStart(1, halves_, options_);
  // Set here because SignalValue looks up a sign only on crossing a boundary, and half cell 0 has
  // none before it.
  sign_ = stream_.Negative(0) ? -1 : 1;
  // 2.5 times the signal's half period, rounded: neither a multiple of it
  // nor near one, and whole, so that the wave repeats exactly.
  otherHalfPeriod_ = std::max(2, static_cast<int>(std::lround(options_.halfPeriod * 2.5)));
  // An empty ring is how SignalValue knows that no smoothing is wanted.
  if (options_.smoothing > 1) smoothRing_.assign(size_t(options_.smoothing), 0);
}

// Gives the value for frame_ and moves the half cell, the ring and the noise along, so it has to
// be called once per frame, in order.
double Generator::SignalValue() {
  double frame = static_cast<double>(frame_);
  // A loop, since half cells shorter than a sample can put several boundaries between two frames.
  // The last half cell is held rather than passed.
  while (frame >= nextBoundary_ && half_ + 1 < halves_) {
    ++half_;
    nextBoundary_ = HalfStart(half_ + 1, halves_, options_);
    sign_ = stream_.Negative(half_) ? -1 : 1;
  }
  double value;
  if (smoothRing_.empty()) {
    value = sign_ * options_.amplitude;
  } else {
    // Silence before the start keeps the first samples' signs right.
    smoothSum_ += sign_ - smoothRing_[smoothPos_];
    // The ring holds the latest signs and smoothSum_ their sum, so the average costs the same for
    // any width. At width 4, a change from plus to minus takes the sum through 4, 2, 0, -2, -4,
    // which turns the edge into a ramp.
    smoothRing_[smoothPos_] = sign_;
    smoothPos_ = (smoothPos_ + 1) % smoothRing_.size();
    value = options_.amplitude * smoothSum_ / double(smoothRing_.size());
  }
  // Offset and noise come after smoothing and are not softened by it; inversion comes last and
  // flips them too.
  value += options_.dcOffset;
  if (options_.noise > 0) value += options_.noise * noise_.Next();
  return options_.inverted ? -value : value;
}

// Writes interleaved frames and returns how many, fewer than asked for near the end. The position
// lives in the object, so several short calls give the same samples as one long call.
size_t Generator::Fill(int16_t* out, size_t maxFrames) {
  size_t frames = static_cast<size_t>(std::min<uint64_t>(maxFrames, FramesLeft()));
  int channels = options_.channels;
  int16_t high = Clip(options_.amplitude);
  int16_t low = Clip(-options_.amplitude);
  for (size_t i = 0; i < frames; ++i, ++frame_) {
    int16_t other = (frame_ / uint64_t(otherHalfPeriod_)) & 1 ? low : high;
    for (int c = 0; c < channels; ++c) *out++ = other;
    // By now out points past the frame, so the signal overwrites its channel counting back:
    // channel 1 of 2 is out[-1]. A signal channel outside the range leaves just the other wave.
    if (options_.signalChannel >= 0 && options_.signalChannel < channels) {
      out[options_.signalChannel - channels] = Clip(SignalValue());
    }
  }
  return frames;
}

// Brings the limits into order: a run has at least one sample, and a maximum below the minimum
// counts as the minimum. runSpan_ reads minRun_, which must therefore stay declared before it.
SignRuns::SignRuns(uint32_t seed, int minRun, int maxRun)
    : state_(StreamState(seed, kSignStream)),
      minRun_(uint32_t(std::max(minRun, 1))),
      runSpan_(uint32_t(std::max(maxRun, int(minRun_))) - minRun_ + 1) {
  negative_ = NextRandom(state_) & 1;
}

// Uses one random number per sample, whether or not a run starts there. What remains of a run
// carries over to the next call.
void SignRuns::Fill(int16_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint64_t r = NextRandom(state_);
    if (runLeft_ == 0) {
      negative_ = !negative_;
      // Scales the upper 32 bits to 0 up to runSpan_ - 1 without a division. For runs of 2 to 5
      // the span is 4, and an upper half of 0x80000000 gives 2 + 2 = 4.
      runLeft_ = minRun_ + uint32_t(((r >> 32) * runSpan_) >> 32);
    }
    --runLeft_;
    // Low 15 bits as the magnitude: positive runs reach 0 and 32767,
    // negative ones -1 and -32768.
    int magnitude = int(r & 0x7FFF);
    out[i] = static_cast<int16_t>(negative_ ? -1 - magnitude : magnitude);
  }
}

std::vector<int16_t> Samples(const std::vector<uint8_t>& payload, const Options& options) {
  Generator generator(payload, options);
  std::vector<int16_t> samples(generator.TotalFrames() * size_t(std::max(options.channels, 0)));
  generator.Fill(samples.data(), generator.TotalFrames());
  return samples;
}

std::string Header(uint32_t dataBytes, const Options& options) {
  uint32_t channels = uint32_t(options.channels);
  // Bytes per frame, from which the byte rate follows: one 16-bit channel at 44100 Hz has 2 and
  // 88200.
  uint32_t blockAlign = channels * options.bitsPerSample / 8;
  char header[kHeaderBytes];
  std::memcpy(header, "RIFF", 4);
  // RIFF counts what follows its first 8 bytes: the other 36 of the header and the data.
  PutLittleEndian(header + 4, 36 + dataBytes, 4);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  PutLittleEndian(header + 16, 16, 4);
  PutLittleEndian(header + 20, 1, 2);  // PCM
  PutLittleEndian(header + 22, channels, 2);
  PutLittleEndian(header + 24, options.sampleRate, 4);
  PutLittleEndian(header + 28, options.sampleRate * blockAlign, 4);
  PutLittleEndian(header + 32, blockAlign, 2);
  PutLittleEndian(header + 34, options.bitsPerSample, 2);
  std::memcpy(header + 36, "data", 4);
  PutLittleEndian(header + 40, dataBytes, 4);
  return std::string(header, kHeaderBytes);
}

// The vector holds single samples, interleaved, at two bytes each. The format goes into the header
// alone, so its channel count has to match how the samples were made.
std::string WavFile(const std::vector<int16_t>& frames, const Options& format) {
  std::string wav = Header(uint32_t(frames.size() * 2), format);
  wav.resize(kHeaderBytes + frames.size() * 2);
  StoreLittleEndian(frames.data(), frames.size(), wav.data() + kHeaderBytes);
  return wav;
}

std::string Wav(const std::vector<uint8_t>& payload, const Options& options) {
  return WavFile(Samples(payload, options), options);
}

std::vector<int16_t> RandomSigns(size_t count, uint32_t seed, int minRun, int maxRun) {
  std::vector<int16_t> samples(count);
  SignRuns(seed, minRun, maxRun).Fill(samples.data(), count);
  return samples;
}

std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
  uint64_t state = StreamState(seed, kPayloadStream);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(NextRandom(state) >> 56);
  return bytes;
}

// Two half cells per bit and two bytes per sample, the same count that Generator arrives at.
uint64_t WavSize(size_t payloadBytes, const Options& options) {
  uint64_t frames = FramesFor(2 * StreamBits(payloadBytes, options), options);
  return kHeaderBytes + frames * 2 * uint64_t(std::max(options.channels, 0));
}

size_t PayloadForSize(uint64_t wavBytes, const Options& options) {
  // Without channels or a positive half period the file would not grow with the payload, and the
  // upward search below would not end.
  if (options.channels < 1 || options.halfPeriod <= 0 || options.drift <= -1) return 0;
  // Estimate from the mean half length, then step to the exact answer.
  double bytesPerPayloadByte =
      16.0 * options.halfPeriod * (1 + options.drift / 2) * 2 * options.channels;
  // Takes off the leader, sync and tail, expressed in payload bytes. The WAV header and rounding
  // are left to the two loops.
  double estimate = double(wavBytes) / bytesPerPayloadByte -
                    double(StreamBits(0, options)) / 8.0;
  // The check avoids converting a negative number to an unsigned type. The loops then settle on
  // the largest payload that fits; 0 also comes back when even an empty payload is too big.
  size_t payload = estimate > 0 ? static_cast<size_t>(estimate) : 0;
  while (payload > 0 && WavSize(payload, options) > wavBytes) --payload;
  while (WavSize(payload + 1, options) <= wavBytes) ++payload;
  return payload;
}

void StoreLittleEndian(const int16_t* samples, size_t count, char* out) {
  if constexpr (std::endian::native == std::endian::little) {
    // An empty vector may hand over a null pointer, which memcpy must not get even for zero bytes.
    if (count != 0) std::memcpy(out, samples, count * 2);
  } else {
    for (size_t i = 0; i < count; ++i) PutLittleEndian(out + 2 * i, uint16_t(samples[i]), 2);
  }
}

}  // namespace synth
