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
};

constexpr double kPi = std::numbers::pi;

// A level kOff dB below the signal is no level at all.
double Below(double amplitude, double db) {
  return db == kOff ? 0 : amplitude * std::pow(10.0, -db / 20.0);
}

class Gaussian {
 public:
  explicit Gaussian(uint64_t state) : state_(state) {}
  // Box-Muller: two independent deviates per pair of draws.
  double Next() {
    haveSpare_ = !haveSpare_;
    if (!haveSpare_) return spare_;
    double radius = std::sqrt(-2.0 * std::log(UnitInterval(state_)));
    double angle = 2.0 * kPi * UnitInterval(state_);
    spare_ = radius * std::sin(angle);
    return radius * std::cos(angle);
  }

 private:
  uint64_t state_;
  bool haveSpare_ = false;
  double spare_ = 0;
};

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
  double at = 0;
  for (const TapeBlock& block : blocks) {
    tape.segments.push_back({at, 0, true});
    at += block.gapSeconds * side.sampleRate;
    tape.leaderStarts.push_back(at);
    std::vector<uint8_t> stream(size_t(std::max(block.leaderBytes, 0)), 0);
    stream.push_back(block.sync);
    stream.insert(stream.end(), block.bytes.begin(), block.bytes.end());
    uint64_t bits = stream.size() * 8 + uint64_t(std::clamp(block.tailBits, 0, 7));
    double level = side.amplitude * block.level * (block.inverted ? -1 : 1);
    for (uint64_t half = 0; half < 2 * bits; ++half) {
      uint64_t bit = half / 2;
      int one = bit / 8 < stream.size() ? (stream[bit / 8] >> (7 - bit % 8)) & 1 : 0;
      // A 1 bit starts negative, a 0 bit positive; the second half flips.
      bool negative = one ^ int(half & 1);
      tape.segments.push_back(
          {at + double(half) * block.halfPeriod, negative ? -level : level, false});
    }
    at += double(2 * bits) * block.halfPeriod;
  }
  tape.segments.push_back({at, 0, true});
  tape.length = at + side.endGapSeconds * side.sampleRate;
  return tape;
}

// Where the head is on the tape at the start of recorded sample n: the
// integral of the speed, 1 + wow + linear drift, in closed form.
struct Speed {
  double wow = 0, cyclesPerSample = 0, phase = 0, drift = 0, length = 1;
  double TapeAt(double n) const {
    double at = n + drift * n * n / (2 * length);
    if (wow != 0) {
      double w = 2 * kPi * cyclesPerSample;
      at += wow / w * (std::cos(phase) - std::cos(w * n + phase));
    }
    return at;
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

struct Dropout {
  double start, length, depth;
};

std::vector<Dropout> PlaceDropouts(const Side& side, double tapeLength) {
  std::vector<Dropout> dropouts;
  double seconds = tapeLength / side.sampleRate;
  auto count = static_cast<size_t>(std::lround(side.dropoutsPerSecond * seconds));
  uint64_t state = StreamState(side.seed, kDropoutStream);
  for (size_t i = 0; i < count; ++i) {
    double start = UnitInterval(state) * tapeLength;
    double ms = 2 + 6 * UnitInterval(state);
    double depth = 0.1 + 0.1 * UnitInterval(state);
    dropouts.push_back({start, ms * side.sampleRate / 1000, depth});
  }
  std::sort(dropouts.begin(), dropouts.end(),
            [](const Dropout& a, const Dropout& b) { return a.start < b.start; });
  return dropouts;
}

// The gain of the dropouts at a tape position, for positions that never
// go back. Each dips with a millisecond's raised-cosine edges. depth is
// the level left at the bottom of the dip.
class Dropouts {
 public:
  Dropouts(std::vector<Dropout> dropouts, double sampleRate)
      : dropouts_(std::move(dropouts)), edge_(sampleRate / 1000) {}
  double Gain(double position) {
    while (first_ < dropouts_.size() &&
           dropouts_[first_].start + dropouts_[first_].length <= position)
      ++first_;
    double gain = 1;
    for (size_t i = first_; i < dropouts_.size() && dropouts_[i].start < position; ++i) {
      const Dropout& d = dropouts_[i];
      double into = position - d.start, left = d.start + d.length - position;
      if (left <= 0) continue;
      double edge = std::min({into, left, edge_}) / edge_;
      // Where two overlap, the deeper one counts.
      gain = std::min(gain, 1 - (1 - d.depth) * (0.5 - 0.5 * std::cos(kPi * edge)));
    }
    return gain;
  }

 private:
  std::vector<Dropout> dropouts_;
  double edge_;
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
  speed.length = std::max(tapeLength, 1.0);
  return speed;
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
  Integrator level(tape.segments);
  Dropouts dropouts(PlaceDropouts(side, tape.length), rate);
  Filter lowPass, highPass;
  if (side.lowPassHz > 0) lowPass = Filter(false, side.lowPassOrder, side.lowPassHz, rate);
  if (side.highPassHz > 0) highPass = Filter(true, side.highPassOrder, side.highPassHz, rate);

  std::vector<double> out;
  double from = speed.TapeAt(0), fromSum = level.At(from);
  for (uint64_t n = 0; from < tape.length; ++n) {
    bool inGap = level.InGap();  // where the sample starts
    double to = speed.TapeAt(double(n + 1));
    double toSum = level.At(to);
    double x = to > from ? (toSum - fromSum) / (to - from) : 0;
    if (hissLevel > 0 && inGap) x += hissLevel * hiss.Next();
    x *= dropouts.Gain(from);
    x = lowPass.Step(x);
    if (humLevel > 0) {
      double w = 2 * kPi * side.humHz * double(n) / rate;
      x += humLevel * (std::sin(w + phases.hum[0]) + 0.2 * std::sin(2 * w + phases.hum[1]) +
                       0.3 * std::sin(3 * w + phases.hum[2]));
    }
    x = highPass.Step(x) + side.dcOffset;
    if (noiseLevel > 0) x += noiseLevel * noise.Next();
    out.push_back(x);
    from = to;
    fromSum = toSum;
  }
  return out;
}

}  // namespace

std::vector<uint8_t> LaidOutBlock(uint16_t start, const std::vector<uint8_t>& data,
                                  int trailerZeros) {
  auto end = static_cast<uint16_t>(start + data.size() - 1);
  std::vector<uint8_t> bytes{uint8_t(start >> 8), uint8_t(start), uint8_t(end >> 8), uint8_t(end)};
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
  return frames;
}

std::string SideWav(const std::vector<TapeBlock>& blocks, const Side& side) {
  std::vector<int16_t> samples = SideSamples(blocks, side);
  Options format;
  format.channels = std::max(side.channels, 1);
  format.sampleRate = side.sampleRate;
  std::string wav = Header(uint32_t(samples.size() * 2), format);
  wav.resize(kHeaderBytes + samples.size() * 2);
  StoreLittleEndian(samples.data(), samples.size(), wav.data() + kHeaderBytes);
  return wav;
}

std::vector<double> LeaderStarts(const std::vector<TapeBlock>& blocks, const Side& side) {
  Tape tape = LayOut(blocks, side);
  Speed speed = SpeedOf(side, tape.length);
  std::vector<double> seconds;
  for (double at : tape.leaderStarts) {
    // The head's position only grows with time: halve the interval.
    double low = 0, high = 2 * tape.length + 1;
    for (int i = 0; i < 80; ++i) {
      double mid = (low + high) / 2;
      (speed.TapeAt(mid) < at ? low : high) = mid;
    }
    seconds.push_back(low / side.sampleRate);
  }
  return seconds;
}

}  // namespace synth
