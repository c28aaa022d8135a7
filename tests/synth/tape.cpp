#include "tests/synth/tape.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tests/checksum_model.h"
#include "tests/synth/synth.h"

namespace synth {
namespace {

enum TapeStream : uint64_t {
  kHissStream = kFirstFreeStream,
  kWhiteStream,
  kDropoutStream,
  kPhaseStream,
  kDipStream,
  kPumpStream,
  kTakeStream,
  kAddedStream,
};

constexpr double kPi = std::numbers::pi;

// The rate the tape is laid out in.
double TapeRate(const Side& side) {
  return side.tapeRate ? side.tapeRate : side.sampleRate;
}

// A level kOff dB below the signal is no level at all.
double Below(double amplitude, double db) {
  return db == kOff ? 0 : amplitude * std::pow(10.0, -db / 20.0);
}

// A Butterworth section of order 1 or 2 from the bilinear transform, run in
// transposed direct form II.
class Filter {
 public:
  Filter() = default;
  Filter(bool highPass, int order, double hz, double sampleRate) {
    on_ = true;
    double k = std::tan(kPi * std::min(hz / sampleRate, 0.49));
    if (order < 2) {
      double norm = 1 / (1 + k);
      b0_ = highPass ? norm : k * norm;
      b1_ = highPass ? -b0_ : b0_;
      a1_ = (k - 1) * norm;
    } else {
      double q = std::numbers::sqrt2 / 2;
      double norm = 1 / (1 + k / q + k * k);
      b0_ = highPass ? norm : k * k * norm;
      b1_ = highPass ? -2 * b0_ : 2 * b0_;
      b2_ = b0_;
      a1_ = 2 * (k * k - 1) * norm;
      a2_ = (1 - k / q + k * k) * norm;
    }
  }
  double Step(double x) {
    if (!on_) return x;
    double y = b0_ * x + z1_;
    z1_ = b1_ * x - a1_ * y + z2_;
    z2_ = b2_ * x - a2_ * y;
    return y;
  }

 private:
  bool on_ = false;
  double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0, z1_ = 0, z2_ = 0;
};

// The side on the tape: runs of one level, in tape samples. A half cell is
// one segment, a gap another.
struct Segment {
  double start;
  double value;
  bool gap;
};

struct Tape {
  std::vector<Segment> segments;
  std::vector<double> leaderStarts;
  double length = 0;
};

Tape LayOut(const std::vector<TapeBlock>& blocks, const Side& side) {
  Tape tape;
  const double rate = TapeRate(side);
  size_t halves = 1;
  for (const TapeBlock& block : blocks)
    halves += 1 + 16 * (size_t(std::max(block.leaderBytes, 0)) + 1 + block.bytes.size()) + 14;
  tape.segments.reserve(halves);
  double at = 0;
  for (const TapeBlock& block : blocks) {
    tape.segments.push_back({at, 0, true});
    at += block.gapSeconds * rate;
    tape.leaderStarts.push_back(at);
    CellStream stream(block.leaderBytes, block.sync, block.bytes,
                      uint64_t(std::clamp(block.tailBits, 0, 7)));
    double level = side.amplitude * block.level * (block.inverted ? -1 : 1);
    for (uint64_t half = 0; half < stream.Halves(); ++half)
      tape.segments.push_back(
          {at + double(half) * block.halfPeriod, stream.Negative(half) ? -level : level, false});
    at += double(stream.Halves()) * block.halfPeriod;
  }
  tape.segments.push_back({at, 0, true});
  tape.length = at + side.endGapSeconds * rate;
  return tape;
}

// Where the head is on the tape at the start of recorded sample n: where
// the recording starts, plus the integral of the speed, 1 + wow + linear
// drift, in closed form, scaled by the deck's speed and by tape samples
// per recorded sample.
struct Speed {
  double wow = 0, cyclesPerSample = 0, phase = 0, drift = 0, length = 1;
  double start = 0, scale = 1;
  double TapeAt(double n) const {
    double at = n + drift * n * n / (2 * length);
    if (wow != 0) {
      double w = 2 * kPi * cyclesPerSample;
      at += wow / w * (std::cos(phase) - std::cos(w * n + phase));
    }
    return start + scale * at;
  }
  // The recorded sample (fractional) at which the head reaches a tape
  // position; the head only moves forward: halve the interval.
  double RecordedAt(double position, double tapeLength) const {
    double low = 0, high = 2 * (tapeLength + std::abs(start)) / scale + 1;
    for (int i = 0; i < 80; ++i) {
      double mid = (low + high) / 2;
      (TapeAt(mid) < position ? low : high) = mid;
    }
    return low;
  }
};

// The integral of the tape's level from its start, taken at positions that
// never go back.
class Integrator {
 public:
  explicit Integrator(const std::vector<Segment>& segments) : segments_(segments) {}
  double At(double position) {
    while (next_ < segments_.size() && segments_[next_].start <= position) {
      if (next_ > 0) sum_ += segments_[next_ - 1].value * (segments_[next_].start - from_);
      from_ = segments_[next_].start;
      ++next_;
    }
    return next_ == 0 ? 0 : sum_ + segments_[next_ - 1].value * (position - from_);
  }
  bool InGap() const { return next_ == 0 || segments_[next_ - 1].gap; }

 private:
  const std::vector<Segment>& segments_;
  size_t next_ = 0;
  double sum_ = 0, from_ = 0;
};

// A dip of the level: from start for length (edges included), down to
// depth, the level left at its bottom, over `attack` and back over
// `release`. Short dropouts, long ones and the pumps of a level control
// are all dips, on the tape or in the recording.
struct Dip {
  double start, length, depth, attack, release;
};

void SortByStart(std::vector<Dip>& dips) {
  std::sort(dips.begin(), dips.end(), [](const Dip& a, const Dip& b) { return a.start < b.start; });
}

// Short dropouts: the level dips to 10-20 % for 2-8 ms with a
// millisecond's edges.
std::vector<Dip> PlaceDropouts(const Side& side, double tapeLength) {
  std::vector<Dip> dropouts;
  const double rate = TapeRate(side);
  double seconds = tapeLength / rate;
  auto count = static_cast<size_t>(std::lround(side.dropoutsPerSecond * seconds));
  uint64_t state = StreamState(side.seed, kDropoutStream);
  for (size_t i = 0; i < count; ++i) {
    double start = UnitInterval(state) * tapeLength;
    double ms = 2 + 6 * UnitInterval(state);
    double depth = 0.1 + 0.1 * UnitInterval(state);
    dropouts.push_back({start, ms * rate / 1000, depth, rate / 1000, rate / 1000});
  }
  SortByStart(dropouts);
  return dropouts;
}

// Side::dips, in tape samples.
std::vector<Dip> PlaceDips(const Side& side, double tapeLength) {
  const Dips& d = side.dips;
  const double rate = TapeRate(side), depth = std::pow(10.0, -d.depthDb / 20);
  const double edge = std::max(d.edgeMs, 0.0) * rate / 1000;
  std::vector<Dip> dips;
  auto count = static_cast<size_t>(std::lround(d.perSecond * tapeLength / rate));
  uint64_t state = StreamState(side.seed, kDipStream);
  for (size_t i = 0; i < count; ++i) {
    double start = UnitInterval(state) * tapeLength;
    double ms = d.minMs + (d.maxMs - d.minMs) * UnitInterval(state);
    dips.push_back({start, ms * rate / 1000, depth, edge, edge});
  }
  if (d.everySeconds > 0) {
    const double period = d.everySeconds * rate;
    for (double start = UnitInterval(state) * period; start < tapeLength; start += period) {
      double ms = d.minMs + (d.maxMs - d.minMs) * UnitInterval(state);
      dips.push_back({start, ms * rate / 1000, depth, edge, edge});
    }
  }
  for (const Span& span : d.at)
    dips.push_back({span.startSeconds * rate, span.seconds * rate, depth, edge, edge});
  SortByStart(dips);
  return dips;
}

// Side::pumping, in recorded samples.
std::vector<Dip> PlacePumps(const Side& side, double recordedLength) {
  const Pumping& p = side.pumping;
  const double rate = side.sampleRate;
  const double attack = std::max(p.attackMs, 0.0) * rate / 1000;
  const double release = std::max(p.releaseMs, 0.0) * rate / 1000;
  std::vector<Dip> pumps;
  auto count = static_cast<size_t>(std::lround(p.perSecond * recordedLength / rate));
  uint64_t state = StreamState(side.seed, kPumpStream);
  for (size_t i = 0; i < count; ++i) {
    double start = UnitInterval(state) * recordedLength;
    double hold = (p.minMs + (p.maxMs - p.minMs) * UnitInterval(state)) * rate / 1000;
    pumps.push_back({start, attack + hold + release, p.level, attack, release});
  }
  SortByStart(pumps);
  return pumps;
}

// The gain of a set of dips at a position, for positions that never go
// back.
class DipGain {
 public:
  explicit DipGain(std::vector<Dip> dips) : dips_(std::move(dips)) {}
  bool Any() const { return !dips_.empty(); }
  double Gain(double position) {
    while (first_ < dips_.size() && dips_[first_].start + dips_[first_].length <= position)
      ++first_;
    double gain = 1;
    for (size_t i = first_; i < dips_.size() && dips_[i].start < position; ++i) {
      const Dip& d = dips_[i];
      double into = position - d.start, left = d.start + d.length - position;
      if (left <= 0) continue;
      double edge = std::min({into / d.attack, left / d.release, 1.0});
      // Where two overlap, the deeper one counts.
      gain = std::min(gain, 1 - (1 - d.depth) * (0.5 - 0.5 * std::cos(kPi * edge)));
    }
    return gain;
  }

 private:
  std::vector<Dip> dips_;
  size_t first_ = 0;
};

// The starting phases of the periodic impairments, from the seed.
struct Phases {
  double wow, hum[3], other;
};

Phases DrawPhases(const Side& side) {
  uint64_t state = StreamState(side.seed, kPhaseStream);
  Phases p;
  for (double* phase : {&p.wow, &p.hum[0], &p.hum[1], &p.hum[2], &p.other})
    *phase = 2 * kPi * UnitInterval(state);
  return p;
}

Speed SpeedOf(const Side& side, double tapeLength) {
  Speed speed;
  speed.wow = side.wowPercent / 100;
  speed.cyclesPerSample = side.wowHz / side.sampleRate;
  speed.phase = DrawPhases(side).wow;
  speed.drift = side.driftPercent / 100;
  speed.start = side.startSeconds * TapeRate(side);
  speed.scale = side.speed * TapeRate(side) / side.sampleRate;
  // Drift grows over the recording, which is the tape after the start at
  // the deck's speed.
  speed.length = std::max((tapeLength - speed.start) / speed.scale, 1.0);
  return speed;
}

// The mean of the tape's level over a stretch, for stretches that never go
// back, from one integral of it.
class Mean {
 public:
  Mean(const std::vector<Segment>& segments, double from) : level_(segments), from_(from) {
    fromSum_ = level_.At(from);
  }
  // Over the stretch from where the last one ended.
  double To(double to) {
    double toSum = level_.At(to);
    double mean = to > from_ ? (toSum - fromSum_) / (to - from_) : 0;
    from_ = to;
    fromSum_ = toSum;
    return mean;
  }
  bool InGap() const { return level_.InGap(); }

 private:
  Integrator level_;
  double from_, fromSum_;
};

// A Blackman-windowed sinc of 257 taps, its gain a half at `cut` (in
// cycles a sample) and its edge a few hundredths of the rate wide.
std::vector<double> SteepLowPass(const std::vector<double>& x, double cut) {
  constexpr int kHalf = 128;
  std::vector<double> taps(2 * kHalf + 1);
  double sum = 0;
  for (int i = -kHalf; i <= kHalf; ++i) {
    double sinc = i == 0 ? 2 * cut : std::sin(2 * kPi * cut * i) / (kPi * i);
    double t = double(i + kHalf) / (2 * kHalf);
    double window = 0.42 - 0.5 * std::cos(2 * kPi * t) + 0.08 * std::cos(4 * kPi * t);
    taps[size_t(i + kHalf)] = sinc * window;
    sum += sinc * window;
  }
  std::vector<double> y(x.size());
  const auto size = int64_t(x.size());
  for (int64_t n = 0; n < size; ++n) {
    double acc = 0;
    for (int64_t m = std::max<int64_t>(n - kHalf, 0); m <= std::min<int64_t>(n + kHalf, size - 1); ++m)
      acc += taps[size_t(n - m + kHalf)] * x[size_t(m)];
    y[size_t(n)] = acc / sum;
  }
  return y;
}

// The recorded signal channel, before rounding.
std::vector<double> Record(const Tape& tape, const Side& side) {
  double rate = side.sampleRate;
  Speed speed = SpeedOf(side, tape.length);
  const Phases phases = DrawPhases(side);

  const double hissLevel = Below(side.amplitude, side.hissDb);
  const double noiseLevel = Below(side.amplitude, side.snrDb);
  // The hum's three tones, 1 : 0.2 : 0.3, have a mean power of 0.565.
  const double humLevel = Below(side.amplitude, side.humDb) / std::sqrt(0.565);
  Gaussian hiss(StreamState(side.seed, kHissStream));
  Gaussian noise(StreamState(side.seed, kWhiteStream));
  DipGain dropouts(PlaceDropouts(side, tape.length));
  DipGain dips(PlaceDips(side, tape.length));
  DipGain pumps(PlacePumps(side, speed.length));
  Filter lowPass, highPass;
  if (side.lowPassHz > 0) lowPass = Filter(false, side.lowPassOrder, side.lowPassHz, rate);
  if (side.highPassHz > 0) highPass = Filter(true, side.highPassOrder, side.highPassHz, rate);
  // The print-through copies: the same tape, read ahead and behind.
  const double echo = Below(1, side.echoDb);
  const double ahead = side.preEchoSeconds * TapeRate(side);
  const double behind = side.postEchoSeconds * TapeRate(side);
  const bool early = echo > 0 && ahead > 0, late = echo > 0 && behind > 0;

  // The recording stops where the tape ends, or after lengthSeconds.
  const double samples = side.lengthSeconds > 0 ? std::ceil(side.lengthSeconds * rate) : 0;
  std::vector<double> out;
  out.reserve(size_t(samples > 0 ? samples : speed.length * 1.06) + 16);  // wow and drift included
  double from = speed.TapeAt(0);
  Mean level(tape.segments, from), next(tape.segments, from + ahead),
      previous(tape.segments, from - behind);
  for (uint64_t n = 0; from < tape.length && (samples == 0 || double(n) < samples); ++n) {
    bool inGap = level.InGap();  // where the sample starts
    double to = speed.TapeAt(double(n + 1));
    double x = level.To(to);
    if (early) x += echo * next.To(to + ahead);
    if (late) x += echo * previous.To(to - behind);
    if (hissLevel > 0 && inGap) x += hissLevel * hiss.Next();
    x *= dropouts.Gain(from);
    if (dips.Any()) x *= dips.Gain(from);
    x = lowPass.Step(x);
    if (side.inverted) x = -x;
    if (pumps.Any()) x *= pumps.Gain(double(n));
    if (humLevel > 0) {
      double w = 2 * kPi * side.humHz * double(n) / rate;
      x += humLevel * (std::sin(w + phases.hum[0]) + 0.2 * std::sin(2 * w + phases.hum[1]) +
                       0.3 * std::sin(3 * w + phases.hum[2]));
    }
    x = highPass.Step(x) + side.dcOffset;
    if (noiseLevel > 0) x += noiseLevel * noise.Next();
    out.push_back(x);
    from = to;
  }
  if (side.steepCutHz > 0) out = SteepLowPass(out, side.steepCutHz / rate);
  return out;
}

}  // namespace

std::vector<uint8_t> LaidOutBlock(uint16_t start, const std::vector<uint8_t>& data,
                                  int trailerZeros) {
  auto end = static_cast<uint16_t>(start + data.size() - 1);
  std::vector<uint8_t> bytes;
  bytes.reserve(data.size() + 9);
  for (uint16_t address : {start, end}) {
    bytes.push_back(uint8_t(address >> 8));
    bytes.push_back(uint8_t(address));
  }
  bytes.insert(bytes.end(), data.begin(), data.end());
  bytes.insert(bytes.end(), size_t(std::clamp(trailerZeros, 0, 2)), 0);
  bytes.push_back(0xE6);
  uint16_t sum = ChecksumModel(data.data(), data.size());
  bytes.push_back(uint8_t(sum >> 8));
  bytes.push_back(uint8_t(sum));
  return bytes;
}

std::vector<int16_t> SideSamples(const std::vector<TapeBlock>& blocks, const Side& side) {
  if (side.channels < 1 || side.sampleRate == 0) return {};
  std::vector<double> signal = Record(LayOut(blocks, side), side);
  double otherPhase = DrawPhases(side).other;
  auto channels = size_t(side.channels);
  std::vector<int16_t> frames(signal.size() * channels);
  for (size_t n = 0; n < signal.size(); ++n) {
    int16_t other = 0;
    if (side.otherWave) {
      double w = 2 * kPi * 220.0 * double(n) / side.sampleRate;
      other = Clip(side.amplitude * (0.3 * std::sin(w) + 0.2 * std::sin(1.5 * w + otherPhase)));
    }
    for (size_t c = 0; c < channels; ++c)
      frames[n * channels + c] = int(c) == side.signalChannel ? Clip(signal[n]) : other;
  }
  for (const CellScale& c : side.cells)
    ScaleCell(frames, blocks, side, c.block, c.byte, c.bit, c.factor);
  const double added = Below(side.amplitude, side.addedNoiseDb);
  if (added > 0 && side.signalChannel >= 0 && size_t(side.signalChannel) < channels) {
    Gaussian noise(StreamState(side.addedSeed, kAddedStream));
    for (size_t at = size_t(side.signalChannel); at < frames.size(); at += channels)
      frames[at] = Clip(frames[at] + added * noise.Next());
  }
  return frames;
}

std::string SideWav(const std::vector<TapeBlock>& blocks, const Side& side) {
  Options format;
  format.channels = std::max(side.channels, 1);
  format.sampleRate = side.sampleRate;
  return WavFile(SideSamples(blocks, side), format);
}

std::vector<double> LeaderStarts(const std::vector<TapeBlock>& blocks, const Side& side) {
  Tape tape = LayOut(blocks, side);
  Speed speed = SpeedOf(side, tape.length);
  std::vector<double> seconds;
  for (double at : tape.leaderStarts)
    seconds.push_back(speed.RecordedAt(at, tape.length) / side.sampleRate);
  return seconds;
}

std::vector<double> DataStarts(const std::vector<TapeBlock>& blocks, const Side& side) {
  Tape tape = LayOut(blocks, side);
  Speed speed = SpeedOf(side, tape.length);
  std::vector<double> seconds;
  for (size_t b = 0; b < blocks.size(); ++b) {
    double at = tape.leaderStarts[b] +
                double(std::max(blocks[b].leaderBytes, 0) + 1) * 16 * blocks[b].halfPeriod;
    seconds.push_back(speed.RecordedAt(at, tape.length) / side.sampleRate);
  }
  return seconds;
}

TapeLayout LayoutOf(const std::vector<TapeBlock>& blocks, const Side& side) {
  Tape tape = LayOut(blocks, side);
  const double rate = TapeRate(side);
  TapeLayout layout;
  layout.seconds = tape.length / rate;
  for (size_t b = 0; b < blocks.size(); ++b) {
    double leader = tape.leaderStarts[b] / rate, byte = 16 * blocks[b].halfPeriod / rate;
    layout.blocks.push_back(
        {leader, leader + double(std::max(blocks[b].leaderBytes, 0) + 1) * byte, byte});
  }
  return layout;
}

std::vector<Span> DipSpans(const std::vector<TapeBlock>& blocks, const Side& side) {
  const double rate = TapeRate(side);
  std::vector<Span> spans;
  for (const Dip& d : PlaceDips(side, LayOut(blocks, side).length))
    spans.push_back({d.start / rate, d.length / rate});
  return spans;
}

std::vector<std::vector<bool>> BytesInDips(const std::vector<TapeBlock>& blocks,
                                           const Side& side) {
  const TapeLayout layout = LayoutOf(blocks, side);
  const std::vector<Span> dips = DipSpans(blocks, side);
  std::vector<std::vector<bool>> in;
  for (size_t b = 0; b < blocks.size(); ++b) {
    const TapeLayout::Place& p = layout.blocks[b];
    std::vector<bool> bytes(blocks[b].bytes.size());
    for (const Span& dip : dips) {
      // The bytes from the one the dip starts in to the one it ends in.
      double first = std::floor((dip.startSeconds - p.data) / p.byteSeconds);
      double last = std::ceil((dip.startSeconds + dip.seconds - p.data) / p.byteSeconds) - 1;
      for (double i = std::max(first, 0.0); i <= last && i < double(bytes.size()); ++i)
        bytes[size_t(i)] = true;
    }
    in.push_back(bytes);
  }
  return in;
}

void ScaleCell(std::vector<int16_t>& frames, const std::vector<TapeBlock>& blocks, const Side& side,
               size_t block, size_t byte, int bit, double factor) {
  const TapeLayout layout = LayoutOf(blocks, side);
  if (block >= layout.blocks.size() || side.channels < 1) return;
  const TapeLayout::Place& p = layout.blocks[block];
  double cell = p.byteSeconds / 8;
  double tape = p.data + double(byte) * p.byteSeconds + bit * cell;
  // Recorded sample n covers the tape from start + speed * n / rate on.
  double from = (tape - side.startSeconds) / side.speed * side.sampleRate;
  double to = (tape + cell - side.startSeconds) / side.speed * side.sampleRate;
  auto channels = size_t(side.channels);
  for (double n = std::max(0.0, std::ceil(from - 0.5)); n < to - 0.5; ++n) {
    size_t at = size_t(n) * channels + size_t(side.signalChannel);
    if (at >= frames.size()) break;
    frames[at] = Clip(frames[at] * factor);
  }
}

uint32_t TakeSeed(uint32_t seed, int take) {
  if (take <= 1) return seed;
  uint64_t state = StreamState(seed, kTakeStream);
  uint64_t value = 0;
  for (int i = 1; i < take; ++i) value = NextRandom(state);
  return uint32_t(value >> 32);
}

Side AnotherTake(const Side& first, int take) {
  Side side = first;
  side.seed = TakeSeed(first.seed, take);
  side.tapeRate = uint32_t(TapeRate(first));
  return side;
}

Side CopyOf(const Side& take, int copy, double noiseDb) {
  Side side = take;
  side.addedNoiseDb = noiseDb;
  // The seeds of later takes, whose added-noise streams no take uses.
  side.addedSeed = TakeSeed(take.seed, copy + 1);
  return side;
}

}  // namespace synth
