// Decoding quality: how many blocks sigscan and sigbin get exactly right
// from recordings that have been through what real tapes, decks and sound
// cards do, one condition at a time, and whether sigscan's word for a
// block can be trusted.
//
//   bench_quality --build DIR --scratch DIR [--blocks N] [--seed N] [--seeds N]
//                 [--only NAME] [--keep]
//
// Every condition makes recordings of random laid-out blocks (tape.h):
// random addresses and data, 0 to 2 trailer zeros, random polarity and
// gap, N blocks per condition and seed, of the sizes the condition names.
// A condition of several takes records the same tape again with its own
// noise, dips and deck, and sigscan reads them together
// (-t<take2.wav> -t<take3.wav> <take1.wav> <prefix>).
//
// Each line of sigscan's report stands for the recorded block whose first
// byte after the sync lies within kSameBlockSeconds of the time it gives
// (in any take's time), or for none: an extra block. A recorded block is
// exact when a line stands for it whose block file holds exactly its
// bytes, whatever the line's word. A false claim is a line that says `ok`
// or `mended` whose file is not the block it stands for (or, standing for
// none, matches no recorded block). For the lines that say `weak`, the
// table sets the sum of their estimated chances of a wrong file ("risk 1
// in R") beside how many are wrong. Where the tape has dips, a block is
// right outside them when its file has the block's length and every byte
// that no dip touches in every take is right. sigbin (-d, -2 for the right
// channel) reads the first take's first block and counts when its output
// starts with that block's bytes.
//
// Exit status 0 when every program ran, whatever it decoded (a sigscan
// that answers a takes condition with its usage line does not read takes
// yet: that row says so); 1 when a program crashed or could not be
// started; 2 for a bad command line.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_main.h"
#include "tests/synth/synth.h"
#include "tests/synth/tape.h"

extern char** environ;

namespace {

constexpr double kBitRateHalfPeriod = 16;  // samples per half cell at 44.1 kHz
constexpr uint32_t kRate = 44100;
constexpr double kBitRate = kRate / (2 * kBitRateHalfPeriod);
// Blocks begin at least half a second apart and print-through copies more
// than a second from their block, so a report's time names one block.
constexpr double kSameBlockSeconds = 0.15;

// A small generator of the torture set's choices, apart from the
// synthesizer's own streams.
struct Dice {
  uint64_t state;
  double Unit() { return synth::UnitInterval(state); }
  int Between(int low, int high) { return low + int(Unit() * (high - low + 1 - 1e-9)); }
};

using Blocks = std::vector<synth::TapeBlock>;

// Data bytes of a laid-out block.
struct Sizes {
  int least, most;
};
constexpr Sizes kShort{64, 320};
// 6 to 48 seconds at 1,378 bits a second.
constexpr Sizes kLong{1024, 8192};
// Whole programs, as on the tapes people rescue: 70 to 170 seconds.
constexpr Sizes kBig{12 * 1024, 28 * 1024};

struct Condition {
  const char* name;
  int blocksPerSide = 1;
  // Sets the first take's side (the tape and the first deck) and may
  // change the blocks.
  void (*apply)(synth::Side&, Blocks&, Dice&) = nullptr;
  // The target: at least this share of the blocks exact, or with
  // `outside`, right outside the dips.
  int percent = 100;
  bool outside = false;
  Sizes sizes = kShort;
  bool right = false;  // the signal on the right channel: sigbin needs -2
  bool raw = false;    // every side's second block is raw
  int takes = 1;
  // What sets take 2, 3 ... apart from the first beyond its own noise,
  // dips, pumps and start.
  void (*deck)(const Blocks&, const synth::Side& first, synth::Side& take, Dice&) = nullptr;
};

void Rate(synth::Side& side, Blocks& blocks, uint32_t rate) {
  side.sampleRate = rate;
  for (auto& b : blocks) b.halfPeriod = kBitRateHalfPeriod * rate / kRate;
}

bool Overlap(const synth::Span& a, const synth::Span& b, double margin) {
  return a.startSeconds < b.startSeconds + b.seconds + margin &&
         b.startSeconds < a.startSeconds + a.seconds + margin;
}

// Long dropouts where they hurt: in each block's data past its header
// (which tells a decoder how long the block is), one for every 10 s of
// data and at least one, 60 to 200 ms each, 50 ms clear of each other and
// of `avoid`, another take's.
std::vector<synth::Span> DataDips(const Blocks& blocks, const synth::Side& side, Dice& dice,
                                  const std::vector<synth::Span>& avoid) {
  const synth::TapeLayout layout = synth::LayoutOf(blocks, side);
  std::vector<synth::Span> dips;
  for (size_t b = 0; b < blocks.size(); ++b) {
    const auto& place = layout.blocks[b];
    double from = place.data + 4 * place.byteSeconds;
    double to = place.data + double(blocks[b].bytes.size()) * place.byteSeconds;
    int count = std::max(1, int((to - from) / 10));
    for (int i = 0, tries = 0; i < count && tries < 1000; ++tries) {
      double seconds = 0.06 + 0.14 * dice.Unit();
      synth::Span dip{from + (to - from - seconds) * dice.Unit(), seconds};
      auto clash = [&](const synth::Span& other) { return Overlap(dip, other, 0.05); };
      if (dip.startSeconds < from || std::any_of(dips.begin(), dips.end(), clash) ||
          std::any_of(avoid.begin(), avoid.end(), clash))
        continue;
      dips.push_back(dip);
      ++i;
    }
  }
  return dips;
}

void DifferentDeck(const Blocks&, const synth::Side&, synth::Side& take, Dice&) {
  take.sampleRate = 48000;
  take.speed = 1.005;
  take.inverted = true;
  take.lowPassHz = 1.2 * kBitRate;
}

using Side = synth::Side;

const Condition kConditions[] = {
    {.name = "clean", .apply = [](Side&, Blocks&, Dice&) {}},
    {.name = "white noise 15 dB", .apply = [](Side& s, Blocks&, Dice&) { s.snrDb = 15; }},
    {.name = "white noise 9 dB", .apply = [](Side& s, Blocks&, Dice&) { s.snrDb = 9; }},
    {.name = "white noise 6 dB", .apply = [](Side& s, Blocks&, Dice&) { s.snrDb = 6; }},
    {.name = "white noise 3 dB", .apply = [](Side& s, Blocks&, Dice&) { s.snrDb = 3; }},
    {.name = "white noise 0 dB", .apply = [](Side& s, Blocks&, Dice&) { s.snrDb = 0; }},
    {.name = "hiss before the leader, 40 dB down",
     .apply = [](Side& s, Blocks&, Dice&) { s.hissDb = 40; }},
    {.name = "hum at the signal's level", .apply = [](Side& s, Blocks&, Dice&) { s.humDb = 0; }},
    {.name = "DC at 30 % of the peak",
     .apply = [](Side& s, Blocks&, Dice& d) {
       s.dcOffset = (d.Unit() < 0.5 ? -0.3 : 0.3) * s.amplitude;
     }},
    {.name = "high-pass 300 Hz", .apply = [](Side& s, Blocks&, Dice&) { s.highPassHz = 300; }},
    {.name = "low-pass at 0.6 x the bit rate",
     .apply = [](Side& s, Blocks&, Dice&) { s.lowPassHz = 0.6 * kBitRate; }},
    {.name = "wow +-3 %",
     .apply = [](Side& s, Blocks&, Dice& d) {
       s.wowPercent = 3;
       s.wowHz = 0.5 + 3.5 * d.Unit();
     }},
    {.name = "dropouts, 1 a second",
     .apply = [](Side& s, Blocks&, Dice&) { s.dropoutsPerSecond = 1; }},
    {.name = "22.05 kHz", .apply = [](Side& s, Blocks& b, Dice&) { Rate(s, b, 22050); }},
    {.name = "48 kHz", .apply = [](Side& s, Blocks& b, Dice&) { Rate(s, b, 48000); }},
    {.name = "stereo, right only",
     .apply =
         [](Side& s, Blocks&, Dice&) {
           s.channels = 2;
           s.signalChannel = 1;
           s.otherWave = true;
         },
     .right = true},
    {.name = "a side of 4 blocks", .blocksPerSide = 4, .apply = [](Side&, Blocks&, Dice&) {}},
    // Each impairment milder than alone, so that every block stays readable
    // by a decoder that knows the cells' timing: with the low-pass at 0.6 x
    // the bit rate, a dropout under 15 dB of noise leaves cells that no
    // decoder can read.
    {.name = "all mixed, 15 dB",
     .blocksPerSide = 3,
     .apply =
         [](Side& s, Blocks& b, Dice& d) {
           Rate(s, b, 48000);
           s.channels = 2;
           s.signalChannel = 1;
           s.otherWave = true;
           s.snrDb = 15;
           s.hissDb = 40;
           s.humDb = 10;
           s.dcOffset = 0.05 * s.amplitude;
           s.highPassHz = 300;
           s.lowPassHz = kBitRate;
           s.wowPercent = 1.5;
           s.wowHz = 0.5 + 3.5 * d.Unit();
           s.driftPercent = 2 * d.Unit() - 1;
           s.dropoutsPerSecond = 0.05;
         },
     .right = true},

    // Noise above the signal.
    {.name = "white noise -2 dB", .apply = [](Side& s, Blocks&, Dice&) { s.snrDb = -2; },
     .percent = 95},
    {.name = "white noise -2 dB, 12-28 KB blocks",
     .apply = [](Side& s, Blocks&, Dice&) { s.snrDb = -2; },
     .percent = 95,
     .sizes = kBig},
    // Fades: the level sinks, the block goes on.
    {.name = "short deep dips (20-40 ms to -26 dB), noise 30 dB down, 12-28 KB blocks",
     .apply =
         [](Side& s, Blocks&, Dice&) {
           s.snrDb = 30;
           s.dips = {.perSecond = 0.1, .minMs = 20, .maxMs = 40, .depthDb = 26, .edgeMs = 1};
         },
     .sizes = kBig},
    {.name = "long dropouts (60-200 ms at -30 dB), noise 20 dB, 1-8 KB blocks",
     .apply =
         [](Side& s, Blocks& b, Dice& d) {
           s.snrDb = 20;
           s.dips.at = DataDips(b, s, d, {});
         },
     .outside = true,
     .sizes = kLong},
    {.name = "level pumping to a quarter, noise 20 dB, 1-8 KB blocks",
     .apply =
         [](Side& s, Blocks&, Dice&) {
           s.snrDb = 20;
           s.pumping = {.perSecond = 0.3, .level = 0.25, .attackMs = 10, .releaseMs = 80};
         },
     .sizes = kLong},
    // The gaps are long enough for a copy of the next leader to lie in
    // them alone, over hiss it stands 10 dB above.
    {.name = "print-through 40 dB down, 1.6 s early and 1.3 s late",
     .blocksPerSide = 3,
     .apply =
         [](Side& s, Blocks& b, Dice& d) {
           for (auto& block : b) block.gapSeconds = 2 + d.Unit();
           s.endGapSeconds = 2;
           s.hissDb = 50;
           s.preEchoSeconds = 1.6;
           s.postEchoSeconds = 1.3;
         }},
    // Loud and quiet sides whose raw block must end with its signal.
    {.name = "a side of 4 blocks, the second raw, noise 20 dB",
     .blocksPerSide = 4,
     .apply = [](Side& s, Blocks&, Dice&) { s.snrDb = 20; },
     .raw = true},
    {.name = "quiet: amplitude 5, 4 blocks, the second raw, noise 20 dB",
     .blocksPerSide = 4,
     .apply =
         [](Side& s, Blocks&, Dice&) {
           s.amplitude = 5;
           s.snrDb = 20;
         },
     .raw = true},
    {.name = "quiet: amplitude 40, 5-sample cells, 4 blocks, the second raw",
     .blocksPerSide = 4,
     .apply =
         [](Side& s, Blocks& b, Dice&) {
           s.amplitude = 40;
           for (auto& block : b) block.halfPeriod = 2.5;
         },
     .raw = true},
    {.name = "5-sample cells, 4 blocks, the second raw, noise 30 dB",
     .blocksPerSide = 4,
     .apply =
         [](Side& s, Blocks& b, Dice&) {
           s.snrDb = 30;
           for (auto& block : b) block.halfPeriod = 2.5;
         },
     .raw = true},
    {.name = "quiet: amplitude 5, white noise 3 dB",
     .apply =
         [](Side& s, Blocks&, Dice&) {
           s.amplitude = 5;
           s.snrDb = 3;
         }},
    // Several takes of one tape.
    {.name = "2 takes, white noise -3 dB each",
     .blocksPerSide = 3,
     .apply = [](Side& s, Blocks&, Dice&) { s.snrDb = -3; },
     .takes = 2},
    {.name = "2 takes, white noise -3 dB each, 12-28 KB blocks",
     .apply = [](Side& s, Blocks&, Dice&) { s.snrDb = -3; },
     .sizes = kBig,
     .takes = 2},
    {.name = "3 takes, white noise -5 dB each",
     .blocksPerSide = 3,
     .apply = [](Side& s, Blocks&, Dice&) { s.snrDb = -5; },
     .percent = 95,
     .takes = 3},
    {.name = "2 takes, long dropouts at independent places, noise 20 dB, 1-8 KB blocks",
     .apply =
         [](Side& s, Blocks& b, Dice& d) {
           s.snrDb = 20;
           s.dips.at = DataDips(b, s, d, {});
         },
     .sizes = kLong,
     .takes = 2,
     .deck = [](const Blocks& b, const Side& first, Side& take,
                Dice& d) { take.dips.at = DataDips(b, take, d, first.dips.at); }},
    // 44.1 and 48 kHz, speeds 1 % apart, one inverted, low-pass at 0.8 and
    // 1.2 x the bit rate.
    {.name = "2 takes from different decks, 3 dB each",
     .blocksPerSide = 3,
     .apply =
         [](Side& s, Blocks&, Dice&) {
           s.snrDb = 3;
           s.speed = 0.995;
           s.lowPassHz = 0.8 * kBitRate;
         },
     .takes = 2,
     .deck = DifferentDeck},
    // A clean recording through a lossy codec or a steep filter: its edges
    // ring at the cut-off, all through every leader.
    {.name = "steep low-pass at 8 kHz, as a lossy codec leaves a clean side",
     .blocksPerSide = 3,
     .apply = [](Side& s, Blocks&, Dice&) { s.steepCutHz = 8000; }},
};

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteWhole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out.flush()) throw Failure("cannot write " + path);
}

using Command = std::vector<std::string>;

struct Job {
  Command command;
  std::string out = "/dev/null", err = "/dev/null";  // standard output and error
  // A job that costs the processor next to nothing (sigbin, whose run is
  // mostly its closing pause) starts at once, whatever else runs.
  bool light = false;
  int status = -1;
};

std::string Join(const Command& command) {
  std::string text;
  for (const auto& a : command) text += " " + a;
  return text;
}

// Runs the jobs, at most `parallel` of those that are not light at a
// time, standard input on /dev/null. A status other than 0 and 1 is a
// crash.
void RunAll(std::vector<Job>& jobs, size_t parallel) {
  std::vector<std::pair<pid_t, size_t>> running;
  auto busy = [&] {
    return size_t(std::count_if(running.begin(), running.end(),
                                [&](auto& r) { return !jobs[r.second].light; }));
  };
  auto reap = [&] {
    int status;
    pid_t pid;
    while ((pid = wait(&status)) < 0)
      if (errno != EINTR) throw Failure("wait: " + std::string(std::strerror(errno)));
    auto it = std::find_if(running.begin(), running.end(), [&](auto& r) { return r.first == pid; });
    if (it == running.end()) return;
    Job& job = jobs[it->second];
    running.erase(it);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1)
      throw Failure("crashed (status " + std::to_string(status) + "):" + Join(job.command));
    job.status = WEXITSTATUS(status);
  };
  try {
    for (size_t i = 0; i < jobs.size(); ++i) {
      while (!jobs[i].light && busy() >= parallel) reap();
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 1, jobs[i].out.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0666);
      posix_spawn_file_actions_addopen(&actions, 2, jobs[i].err.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0666);
      std::vector<char*> argv;
      for (const auto& a : jobs[i].command) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      pid_t pid;
      int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
      posix_spawn_file_actions_destroy(&actions);
      if (error != 0)
        throw Failure("cannot start " + jobs[i].command[0] + ": " + std::strerror(error));
      running.push_back({pid, i});
    }
    while (!running.empty()) reap();
  } catch (...) {
    while (!running.empty()) {
      int status;
      waitpid(running.back().first, &status, 0);
      running.pop_back();
    }
    throw;
  }
}

// Runs work(i) for every i below count on the machine's processors.
template <typename Work>
void InParallel(size_t count, const Work& work) {
  std::atomic<size_t> next{0};
  std::exception_ptr failed;
  std::mutex lock;
  auto worker = [&] {
    for (size_t i; (i = next++) < count;) {
      try {
        work(i);
      } catch (...) {
        std::lock_guard<std::mutex> hold(lock);
        failed = std::current_exception();
      }
    }
  };
  std::vector<std::thread> threads;
  size_t n = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  for (size_t t = 0; t < std::min(n, count); ++t) threads.emplace_back(worker);
  for (auto& t : threads) t.join();
  if (failed) std::rethrow_exception(failed);
}

// One block line of sigscan's report:
//   NN  m:ss.mmm  +|-  CELL  AAAA-BBBB|raw|-  BYTES  WORD [details]  [takes 1,2[ combined]]
// where WORD is ok, mended, weak (details end "risk 1 in R"), BAD, raw or
// cut.
struct ReportLine {
  int number = 0;
  double seconds = 0;
  std::string word;
  double risk = 0;         // weak: the estimated chance that the file is wrong
  std::vector<int> takes;  // empty: not said
};

bool ParseClock(const std::string& text, double* seconds) {
  double total = 0, part = 0;
  size_t colons = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ':') {
      total = total * 60 + part;
      part = 0;
      colons += i < text.size();
      continue;
    }
    char* end;
    part = std::strtod(text.c_str() + i, &end);
    if (end == text.c_str() + i) return false;
    i = size_t(end - text.c_str()) - 1;
  }
  *seconds = total;
  return colons > 0;
}

std::vector<ReportLine> ParseReport(const std::string& report) {
  std::vector<ReportLine> lines;
  std::istringstream in(report);
  for (std::string text; std::getline(in, text);) {
    std::istringstream fields(text);
    std::vector<std::string> f{std::istream_iterator<std::string>(fields),
                               std::istream_iterator<std::string>()};
    ReportLine line;
    if (f.size() < 7 || f[0].find_first_not_of("0123456789") != std::string::npos ||
        !ParseClock(f[1], &line.seconds))
      continue;
    line.number = std::atoi(f[0].c_str());
    line.word = f[6];
    for (size_t i = 7; i < f.size(); ++i) {
      if (f[i] == "risk" && i + 3 < f.size() && f[i + 1] == "1" && f[i + 2] == "in")
        line.risk = 1 / std::max(1.0, std::atof(f[i + 3].c_str()));
      if (f[i] == "takes" && i + 1 < f.size()) {
        std::istringstream list(f[i + 1]);
        for (std::string take; std::getline(list, take, ',');)
          line.takes.push_back(std::atoi(take.c_str()));
      }
    }
    lines.push_back(line);
  }
  return lines;
}

struct Settings {
  std::string build, scratch, only;
  int blocks = 30;
  uint32_t seed = 1;
  int seeds = 1;
  bool keep = false;
};

struct Row {
  const Condition* condition;
  int blocks = 0, exact = 0, outside = 0, falseClaims = 0, extra = 0;
  int weak = 0, weakExact = 0, weakWrong = 0;
  double weakRisk = 0;
  bool dips = false;         // some take of some recording has dips
  bool unsupported = false;  // sigscan answered the takes with its usage line
  int sigbinTried = 0, sigbinExact = 0;
};

std::string Numbered(const std::string& prefix, int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d.bin", n);
  return prefix + text;
}

// Recordings of several conditions, decoded together so that sigbin's
// closing pauses, which cost no processor, overlap. Their files go when
// they are scored or a run has failed.
struct Batch {
  struct Recording {
    size_t row;
    Blocks blocks;
    std::vector<Side> takes;
    std::string base;  // base.wav, base-t2.wav ..., base.report, base.err, base.sigbin, base-NN.bin
  };
  std::vector<Recording> recordings;
  double bytes = 0;  // of the recordings, about
  std::vector<std::string> files;
  bool keep = false;
  ~Batch() {
    if (!keep)
      for (const auto& f : files) std::remove(f.c_str());
  }
};

std::string TakeWav(const std::string& base, size_t take) {
  return take == 0 ? base + ".wav" : base + "-t" + std::to_string(take + 1) + ".wav";
}

// A raw block: its "end address" below its "start".
std::vector<uint8_t> RawBytes(Dice& dice, size_t size) {
  std::vector<uint8_t> bytes = synth::RandomBytes(size, uint32_t(dice.state));
  auto start = uint16_t(dice.Between(0x8000, 0xFFFF));
  auto end = uint16_t(start - 1 - dice.Between(0, 0x7000));
  bytes[0] = uint8_t(start >> 8), bytes[1] = uint8_t(start);
  bytes[2] = uint8_t(end >> 8), bytes[3] = uint8_t(end);
  return bytes;
}

// Draws the recordings of one condition and seed; they are synthesized
// later, all of a batch at once.
void Draw(const Condition& condition, size_t row, const Settings& s, uint32_t seed, Dice& dice,
          Batch& batch) {
  std::string tag;
  for (const char* c = condition.name; *c && tag.size() < 24; ++c)
    tag += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '-';
  tag += "-" + std::to_string(&condition - kConditions) + "s" + std::to_string(seed);
  for (int done = 0, index = 0; done < s.blocks; done += condition.blocksPerSide, ++index) {
    Side side;
    side.seed = uint32_t(dice.state >> 32);
    side.endGapSeconds = 0.1 + 0.4 * dice.Unit();
    Blocks blocks;
    for (int b = 0; b < std::min(condition.blocksPerSide, s.blocks - done); ++b) {
      synth::TapeBlock block;
      auto start = uint16_t(dice.Between(0, 0xC000));
      int zeros = dice.Between(0, 2);
      auto dataSeed = uint32_t(dice.state);
      int size = dice.Between(condition.sizes.least, condition.sizes.most);
      block.bytes = synth::LaidOutBlock(start, synth::RandomBytes(size_t(size), dataSeed), zeros);
      block.inverted = dice.Unit() < 0.5;
      block.gapSeconds = 0.3 + 0.7 * dice.Unit();
      if (condition.raw && b == 1) block.bytes = RawBytes(dice, size_t(size));
      blocks.push_back(block);
    }
    condition.apply(side, blocks, dice);
    std::vector<Side> takes{side};
    for (int k = 2; k <= condition.takes; ++k) {
      Side take = synth::AnotherTake(side, k);
      take.startSeconds = -0.4 + 0.6 * dice.Unit();
      if (condition.deck) condition.deck(blocks, side, take, dice);
      takes.push_back(take);
    }
    std::string base = s.scratch + "/" + tag + "-" + std::to_string(index);
    for (size_t k = 0; k < takes.size(); ++k) {
      batch.files.push_back(TakeWav(base, k));
      batch.bytes += synth::LayoutOf(blocks, takes[k]).seconds * takes[k].sampleRate * 2 *
                     takes[k].channels / takes[k].speed;
    }
    for (const char* end : {".report", ".err", ".sigbin"}) batch.files.push_back(base + end);
    for (int n = 1; n <= int(blocks.size()) + 8; ++n)
      batch.files.push_back(Numbered(base + "-", n));
    batch.recordings.push_back({row, blocks, takes, base});
  }
}

void Synthesize(const Batch& batch) {
  std::vector<std::pair<size_t, size_t>> wavs;  // recording, take
  for (size_t r = 0; r < batch.recordings.size(); ++r)
    for (size_t k = 0; k < batch.recordings[r].takes.size(); ++k) wavs.push_back({r, k});
  InParallel(wavs.size(), [&](size_t i) {
    const auto& rec = batch.recordings[wavs[i].first];
    WriteWhole(TakeWav(rec.base, wavs[i].second),
               synth::SideWav(rec.blocks, rec.takes[wavs[i].second]));
  });
}

// The recorded block that a report line stands for, or -1: the nearest in
// the time of a take the line names, else of any take.
int StandsFor(const ReportLine& line, const std::vector<std::vector<double>>& starts) {
  for (bool named : {true, false}) {
    int best = -1;
    double nearest = kSameBlockSeconds;
    for (size_t k = 0; k < starts.size(); ++k) {
      bool listed = std::find(line.takes.begin(), line.takes.end(), int(k + 1)) != line.takes.end();
      if (named && !listed) continue;
      for (size_t b = 0; b < starts[k].size(); ++b) {
        double off = std::abs(line.seconds - starts[k][b]);
        if (off < nearest) nearest = off, best = int(b);
      }
    }
    if (best >= 0) return best;
  }
  return -1;
}

void ScoreSigscan(const Batch::Recording& rec, const Job& job, Row& row, Batch& batch) {
  std::string err = ReadWhole(rec.base + ".err");
  if (job.status == 1 && err.rfind("usage:", 0) == 0) {
    if (rec.takes.size() == 1)
      throw Failure("sigscan refused its command line:" + Join(job.command));
    row.unsupported = true;
    return;
  }
  std::vector<std::vector<double>> starts;
  std::vector<std::vector<bool>> dipped;  // bytes that a dip touches in every take
  for (const Side& take : rec.takes) {
    starts.push_back(synth::DataStarts(rec.blocks, take));
    std::vector<std::vector<bool>> in = synth::BytesInDips(rec.blocks, take);
    if (dipped.empty()) dipped = in;
    for (size_t b = 0; b < in.size(); ++b)
      for (size_t i = 0; i < in[b].size(); ++i) dipped[b][i] = dipped[b][i] && in[b][i];
    row.dips = row.dips || take.dips.perSecond > 0 || !take.dips.at.empty();
  }
  std::vector<std::string> blocks;
  for (const auto& block : rec.blocks) blocks.emplace_back(block.bytes.begin(), block.bytes.end());
  std::vector<bool> exact(blocks.size()), outside(blocks.size());
  for (const ReportLine& line : ParseReport(ReadWhole(rec.base + ".report"))) {
    std::string file = Numbered(rec.base + "-", line.number);
    if (line.number > int(rec.blocks.size()) + 8) batch.files.push_back(file);
    std::string bytes = ReadWhole(file);
    int b = StandsFor(line, starts);
    bool wrong;
    if (b >= 0) {
      wrong = bytes != blocks[size_t(b)];
      exact[size_t(b)] = exact[size_t(b)] || !wrong;
      bool whole = bytes.size() == blocks[size_t(b)].size();
      size_t first = 0;
      for (size_t i = 0; whole && i < bytes.size(); ++i, first = i)
        whole = dipped[size_t(b)][i] || bytes[i] == blocks[size_t(b)][i];
      outside[size_t(b)] = outside[size_t(b)] || whole;
      // QUALITY_SHOW=1 names every block that misses, for a closer look.
      size_t wrongOutside = 0, lastWrong = 0;
      for (size_t i = 0; i < bytes.size() && i < blocks[size_t(b)].size(); ++i)
        if (!dipped[size_t(b)][i] && bytes[i] != blocks[size_t(b)][i]) ++wrongOutside, lastWrong = i;
      if (std::getenv("QUALITY_SHOW") != nullptr && !whole)
        std::fprintf(stderr, "  %zu wrong outside the dips, the last at %zu\n", wrongOutside, lastWrong);
      if (std::getenv("QUALITY_SHOW") != nullptr && (wrong || !whole))
        std::fprintf(stderr, "%s block %d (%s): %zu of %zu bytes, %s\n", rec.base.c_str(), b + 1,
                     line.word.c_str(), bytes.size(), blocks[size_t(b)].size(),
                     whole ? "right outside the dips" : ("first wrong outside the dips at " + std::to_string(first)).c_str());
    } else {
      ++row.extra;
      wrong = std::find(blocks.begin(), blocks.end(), bytes) == blocks.end();
    }
    if ((line.word == "ok" || line.word == "mended") && wrong) ++row.falseClaims;
    if (line.word == "weak") {
      ++row.weak;
      row.weakRisk += line.risk;
      row.weakWrong += wrong;
      row.weakExact += !wrong && b >= 0;
    }
  }
  row.exact += int(std::count(exact.begin(), exact.end(), true));
  row.outside += int(std::count(outside.begin(), outside.end(), true));
}

// jobs: each recording's sigbin run, then each one's sigscan run.
void Score(Batch& batch, const std::vector<Job>& jobs, std::vector<Row>& rows) {
  for (size_t r = 0; r < batch.recordings.size(); ++r) {
    const auto& rec = batch.recordings[r];
    Row& row = rows[rec.row];
    row.blocks += int(rec.blocks.size());
    ScoreSigscan(rec, jobs[batch.recordings.size() + r], row, batch);
    std::string first(rec.blocks[0].bytes.begin(), rec.blocks[0].bytes.end());
    row.sigbinTried += 1;
    row.sigbinExact += ReadWhole(rec.base + ".sigbin").compare(0, first.size(), first) == 0;
  }
}

void Decode(Batch& batch, const Settings& s, std::vector<Row>& rows) {
  Synthesize(batch);
  std::vector<Job> jobs;
  for (const auto& rec : batch.recordings) {
    Command decode{s.build + "/sigbin", "-d", TakeWav(rec.base, 0), rec.base + ".sigbin"};
    if (rows[rec.row].condition->right) decode.insert(decode.begin() + 1, "-2");
    jobs.push_back({.command = decode, .light = true});
  }
  for (const auto& rec : batch.recordings) {
    Job scan{{s.build + "/sigscan"}, rec.base + ".report", rec.base + ".err"};
    for (size_t k = 1; k < rec.takes.size(); ++k)
      scan.command.push_back("-t" + TakeWav(rec.base, k));
    scan.command.push_back(TakeWav(rec.base, 0));
    scan.command.push_back(rec.base + "-");
    jobs.push_back(scan);
  }
  RunAll(jobs, 4);
  Score(batch, jobs, rows);
}

std::string Share(int part, int whole) {
  char text[48];
  std::snprintf(text, sizeof text, "%d / %d (%.0f %%)", part, whole,
                whole ? 100.0 * part / whole : 0.0);
  return text;
}

Settings ParseCommandLine(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "--keep")
      s.keep = true;
    else if (a == "--build" && hasValue)
      s.build = argv[++i];
    else if (a == "--scratch" && hasValue)
      s.scratch = argv[++i];
    else if (a == "--blocks" && hasValue)
      s.blocks = std::atoi(argv[++i]);
    else if (a == "--seed" && hasValue)
      s.seed = uint32_t(std::strtoul(argv[++i], nullptr, 0));
    else if (a == "--seeds" && hasValue)
      s.seeds = std::atoi(argv[++i]);
    else if (a == "--only" && hasValue)
      s.only = argv[++i];
    else
      throw std::invalid_argument(a);
  }
  if (s.build.empty() || s.scratch.empty()) throw std::invalid_argument("--build and --scratch");
  if (s.blocks < 1) throw std::invalid_argument("--blocks");
  if (s.seeds < 1) throw std::invalid_argument("--seeds");
  return s;
}

void PrintTable(const Settings& s, const std::vector<Row>& rows) {
  std::printf("Blocks per condition: %d per seed, seed%s %u", s.blocks, s.seeds > 1 ? "s" : "",
              s.seed);
  if (s.seeds > 1) std::printf(" to %u", s.seed + uint32_t(s.seeds) - 1);
  std::printf(".\n\n| condition | sigscan exact | false claims | extra blocks | exact called weak |"
              " weak: risk sum / wrong | right outside the dips | sigbin -d exact | target |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---|\n");
  int met = 0, aims = 0, falseClaims = 0;
  std::string missed, notRun;
  for (const Row& r : rows) {
    const Condition& c = *r.condition;
    std::string target = std::to_string(c.percent) + (c.outside ? " % right outside" : " % exact");
    if (r.unsupported) {
      std::printf("| %s | no takes in this sigscan | - | - | - | - | - | %s | %s: not run |\n",
                  c.name, Share(r.sigbinExact, r.sigbinTried).c_str(), target.c_str());
      notRun += std::string("- ") + c.name + "\n";
      continue;
    }
    bool ok = (c.outside ? r.outside : r.exact) * 100 >= c.percent * r.blocks;
    ++aims;
    met += ok;
    if (!ok) missed += std::string("- ") + c.name + "\n";
    falseClaims += r.falseClaims;
    char weak[64] = "-";
    if (r.weak > 0) std::snprintf(weak, sizeof weak, "%.3g / %d", r.weakRisk, r.weakWrong);
    std::printf("| %s | %s | %d | %d | %d | %s | %s | %s | %s: %s |\n", c.name,
                Share(r.exact, r.blocks).c_str(), r.falseClaims, r.extra, r.weakExact, weak,
                r.dips ? Share(r.outside, r.blocks).c_str() : "-",
                Share(r.sigbinExact, r.sigbinTried).c_str(), target.c_str(),
                ok ? "met" : "MISSED");
  }
  std::printf("\nTargets met in %d of %d conditions%s\n", met, aims,
              missed.empty() ? "." : ("; MISSED:\n" + missed).c_str());
  std::printf("No false claims in any condition over at least 3 seeds: %s"
              " (%d false claim%s, %d seed%s)\n",
              falseClaims == 0 && s.seeds >= 3 ? "met" : falseClaims ? "MISSED" : "not shown",
              falseClaims, falseClaims == 1 ? "" : "s", s.seeds, s.seeds == 1 ? "" : "s");
  if (!notRun.empty())
    std::printf("Not run, this sigscan reads no takes (-t):\n%s", notRun.c_str());
}

int Main(const Settings& s) {
  mkdir(s.scratch.c_str(), 0777);
  std::vector<Row> rows;
  for (const Condition& c : kConditions)
    if (std::string(c.name).find(s.only) != std::string::npos) rows.push_back(Row{&c});

  // The same choices whatever --only leaves out: every condition draws
  // from its own stream of each seed.
  struct Unit {
    size_t row;
    uint32_t seed;
  };
  std::vector<Unit> units;
  for (int k = 0; k < s.seeds; ++k)
    for (size_t r = 0; r < rows.size(); ++r) units.push_back({r, s.seed + uint32_t(k)});
  const size_t kBatchRecordings = 64;
  const double kBatchBytes = 512e6;
  for (size_t first = 0; first < units.size();) {
    Batch batch;
    batch.keep = s.keep;
    size_t next = first;
    for (; next < units.size() && batch.recordings.size() < kBatchRecordings &&
           batch.bytes < kBatchBytes;
         ++next) {
      const Condition& c = *rows[units[next].row].condition;
      Dice dice{synth::StreamState(units[next].seed,
                                   synth::kFirstFreeStream + 100 + uint64_t(&c - kConditions))};
      Draw(c, units[next].row, s, units[next].seed, dice, batch);
    }
    Decode(batch, s, rows);
    std::fprintf(stderr, "%zu of %zu conditions done\n", next, units.size());
    first = next;
  }
  PrintTable(s, rows);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return BenchMain("bench_quality",
                   "--build DIR --scratch DIR [--blocks N]"
                   " [--seed N] [--seeds N] [--only NAME] [--keep]",
                   argc, argv, ParseCommandLine, Main);
}
