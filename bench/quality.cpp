// Decoding quality: how many blocks sigscan and sigbin get exactly right
// from recordings that have been through what real tapes and sound cards
// do, one condition at a time.
//
//   bench_quality --build DIR --scratch DIR [--blocks N] [--seed N] [--only NAME] [--keep]
//
// Every condition makes recordings of random laid-out blocks (tape.h):
// random addresses, 64 to 320 data bytes, 0 to 2 trailer zeros, random
// polarity and gap, N blocks per condition. A block counts as exact for
// sigscan when one of the block files it writes for the recording holds
// exactly the block's bytes; "false" counts block files beyond the blocks
// recorded. sigbin (-d, -2 for the right channel) reads one block per
// recording and counts when its output starts with that block's bytes.
// Exit status 0 when every program ran, whatever it decoded; 1 when one
// crashed or could not be started; 2 for a bad command line.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "tests/synth/synth.h"
#include "tests/synth/tape.h"

extern char** environ;

namespace {

constexpr double kBitRateHalfPeriod = 16;  // samples per half cell at 44.1 kHz
constexpr uint32_t kRate = 44100;

// A small generator of the torture set's choices, apart from the
// synthesizer's own streams.
struct Dice {
  uint64_t state;
  double Unit() { return synth::UnitInterval(state); }
  int Between(int low, int high) { return low + int(Unit() * (high - low + 1 - 1e-9)); }
};

struct Condition {
  const char* name;
  int blocksPerSide;
  bool right;  // sigbin needs -2
  void (*apply)(synth::Side&, std::vector<synth::TapeBlock>&, Dice&);
  bool noisiest;  // the 0 dB row, whose target is 95 %
};

void Rate(synth::Side& side, std::vector<synth::TapeBlock>& blocks, uint32_t rate) {
  side.sampleRate = rate;
  for (auto& b : blocks) b.halfPeriod = kBitRateHalfPeriod * rate / kRate;
}

using Blocks = std::vector<synth::TapeBlock>;

const Condition kConditions[] = {
    {"clean", 1, false, [](synth::Side&, Blocks&, Dice&) {}, false},
    {"white noise 15 dB", 1, false, [](synth::Side& s, Blocks&, Dice&) { s.snrDb = 15; }, false},
    {"white noise 9 dB", 1, false, [](synth::Side& s, Blocks&, Dice&) { s.snrDb = 9; }, false},
    {"white noise 6 dB", 1, false, [](synth::Side& s, Blocks&, Dice&) { s.snrDb = 6; }, false},
    {"white noise 3 dB", 1, false, [](synth::Side& s, Blocks&, Dice&) { s.snrDb = 3; }, false},
    {"white noise 0 dB", 1, false, [](synth::Side& s, Blocks&, Dice&) { s.snrDb = 0; }, true},
    {"hiss before the leader, 40 dB down", 1, false,
     [](synth::Side& s, Blocks&, Dice&) { s.hissDb = 40; }, false},
    {"hum at the signal's level", 1, false, [](synth::Side& s, Blocks&, Dice&) { s.humDb = 0; },
     false},
    {"DC at 30 % of the peak", 1, false,
     [](synth::Side& s, Blocks&, Dice& d) {
       s.dcOffset = (d.Unit() < 0.5 ? -0.3 : 0.3) * s.amplitude;
     },
     false},
    {"high-pass 300 Hz", 1, false, [](synth::Side& s, Blocks&, Dice&) { s.highPassHz = 300; },
     false},
    {"low-pass at 0.6 x the bit rate", 1, false,
     [](synth::Side& s, Blocks&, Dice&) { s.lowPassHz = 0.6 * kRate / (2 * kBitRateHalfPeriod); },
     false},
    {"wow +-3 %", 1, false,
     [](synth::Side& s, Blocks&, Dice& d) {
       s.wowPercent = 3;
       s.wowHz = 0.5 + 3.5 * d.Unit();
     },
     false},
    {"dropouts, 1 a second", 1, false,
     [](synth::Side& s, Blocks&, Dice&) { s.dropoutsPerSecond = 1; }, false},
    {"22.05 kHz", 1, false, [](synth::Side& s, Blocks& b, Dice&) { Rate(s, b, 22050); }, false},
    {"48 kHz", 1, false, [](synth::Side& s, Blocks& b, Dice&) { Rate(s, b, 48000); }, false},
    {"stereo, right only", 1, true,
     [](synth::Side& s, Blocks&, Dice&) {
       s.channels = 2;
       s.signalChannel = 1;
       s.otherWave = true;
     },
     false},
    {"a side of 4 blocks", 4, false, [](synth::Side&, Blocks&, Dice&) {}, false},
    // Each impairment milder than alone, so that every block stays readable
    // by a decoder that knows the cells' timing: with the low-pass at 0.6 x
    // the bit rate, a dropout under 15 dB of noise leaves cells that no
    // decoder can read.
    {"all mixed, 15 dB", 3, true,
     [](synth::Side& s, Blocks& b, Dice& d) {
       Rate(s, b, 48000);
       s.channels = 2;
       s.signalChannel = 1;
       s.otherWave = true;
       s.snrDb = 15;
       s.hissDb = 40;
       s.humDb = 10;
       s.dcOffset = 0.05 * s.amplitude;
       s.highPassHz = 300;
       s.lowPassHz = kRate / (2 * kBitRateHalfPeriod);
       s.wowPercent = 1.5;
       s.wowHz = 0.5 + 3.5 * d.Unit();
       s.driftPercent = 2 * d.Unit() - 1;
       s.dropoutsPerSecond = 0.05;
     },
     false},
};

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void WriteWhole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out.flush()) throw Failure("cannot write " + path);
}

using Command = std::vector<std::string>;

// Runs the commands, at most `parallel` at a time, with every standard
// stream on /dev/null. A status other than 0 and 1 is a crash.
void RunAll(const std::vector<Command>& commands, size_t parallel) {
  std::vector<std::pair<pid_t, size_t>> running;
  auto reap = [&] {
    int status;
    pid_t pid;
    while ((pid = wait(&status)) < 0)
      if (errno != EINTR) throw Failure("wait: " + std::string(std::strerror(errno)));
    auto it = std::find_if(running.begin(), running.end(), [&](auto& r) { return r.first == pid; });
    if (it == running.end()) return;
    const Command& c = commands[it->second];
    running.erase(it);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
      std::string text;
      for (const auto& a : c) text += " " + a;
      throw Failure("crashed (status " + std::to_string(status) + "):" + text);
    }
  };
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  try {
    for (size_t i = 0; i < commands.size(); ++i) {
      while (running.size() >= parallel) reap();
      std::vector<char*> argv;
      for (const auto& a : commands[i]) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      pid_t pid;
      int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
      if (error != 0) throw Failure("cannot start " + commands[i][0] + ": " + std::strerror(error));
      running.push_back({pid, i});
    }
    while (!running.empty()) reap();
  } catch (...) {
    posix_spawn_file_actions_destroy(&actions);
    while (!running.empty()) {
      int status;
      waitpid(running.back().first, &status, 0);
      running.pop_back();
    }
    throw;
  }
  posix_spawn_file_actions_destroy(&actions);
}

struct Settings {
  std::string build, scratch, only;
  int blocks = 30;
  uint32_t seed = 1;
  bool keep = false;
};

struct Row {
  const Condition* condition;
  int blocks = 0, sigscanExact = 0, sigscanFalse = 0;
  int sigbinTried = 0, sigbinExact = 0;
};

std::string Numbered(const std::string& prefix, int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d.bin", n);
  return prefix + text;
}

// Recordings of several conditions, decoded together so that sigbin's
// closing pauses, which cost no processor, overlap. Its files go when it
// is done or has failed.
struct Batch {
  struct Recording {
    size_t row;
    Blocks blocks;
    std::string base;  // base.wav, base.sigbin, base-NN.bin
  };
  std::vector<Recording> recordings;
  std::vector<Command> sigscanRuns, sigbinRuns;
  std::vector<std::string> files;
  bool keep = false;
  ~Batch() {
    if (!keep)
      for (const auto& f : files) std::remove(f.c_str());
  }
};

void Generate(const Condition& condition, size_t row, const Settings& s, bool haveSigscan,
              Dice& dice, Batch& batch) {
  std::string tag;
  for (const char* c = condition.name; *c && tag.size() < 24; ++c)
    tag += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '-';
  for (int done = 0, index = 0; done < s.blocks; done += condition.blocksPerSide, ++index) {
    synth::Side side;
    side.seed = uint32_t(dice.state >> 32);
    side.endGapSeconds = 0.1 + 0.4 * dice.Unit();
    Blocks blocks;
    for (int b = 0; b < std::min(condition.blocksPerSide, s.blocks - done); ++b) {
      synth::TapeBlock block;
      auto start = uint16_t(dice.Between(0, 0xC000));
      block.bytes = synth::LaidOutBlock(
          start, synth::RandomBytes(size_t(dice.Between(64, 320)), uint32_t(dice.state)),
          dice.Between(0, 2));
      block.inverted = dice.Unit() < 0.5;
      block.gapSeconds = 0.3 + 0.7 * dice.Unit();
      blocks.push_back(block);
    }
    condition.apply(side, blocks, dice);
    std::string base = s.scratch + "/" + tag + "-" + std::to_string(index);
    batch.files.push_back(base + ".wav");
    batch.files.push_back(base + ".sigbin");
    for (int n = 1; n <= int(blocks.size()) + 8; ++n)
      batch.files.push_back(Numbered(base + "-", n));
    WriteWhole(base + ".wav", synth::SideWav(blocks, side));
    if (haveSigscan) batch.sigscanRuns.push_back({s.build + "/sigscan", base + ".wav", base + "-"});
    Command sigbin{s.build + "/sigbin", "-d", base + ".wav", base + ".sigbin"};
    if (condition.right) sigbin.insert(sigbin.begin() + 1, "-2");
    batch.sigbinRuns.push_back(sigbin);
    batch.recordings.push_back({row, blocks, base});
  }
}

void Score(const Batch& batch, std::vector<Row>& rows) {
  for (const auto& rec : batch.recordings) {
    Row& row = rows[rec.row];
    std::vector<std::string> files;
    for (int n = 1; Exists(Numbered(rec.base + "-", n)); ++n)
      files.push_back(ReadWhole(Numbered(rec.base + "-", n)));
    for (const auto& block : rec.blocks) {
      std::string bytes(block.bytes.begin(), block.bytes.end());
      row.sigscanExact += std::count(files.begin(), files.end(), bytes) > 0;
    }
    row.blocks += int(rec.blocks.size());
    row.sigscanFalse += std::max(0, int(files.size()) - int(rec.blocks.size()));
    std::string first(rec.blocks[0].bytes.begin(), rec.blocks[0].bytes.end());
    row.sigbinTried += 1;
    row.sigbinExact += ReadWhole(rec.base + ".sigbin").compare(0, first.size(), first) == 0;
  }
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
    else if (a == "--only" && hasValue)
      s.only = argv[++i];
    else
      throw std::invalid_argument(a);
  }
  if (s.build.empty() || s.scratch.empty()) throw std::invalid_argument("--build and --scratch");
  if (s.blocks < 1) throw std::invalid_argument("--blocks");
  return s;
}

int Main(const Settings& s) {
  mkdir(s.scratch.c_str(), 0777);
  bool haveSigscan = access((s.build + "/sigscan").c_str(), X_OK) == 0;
  if (!haveSigscan)
    std::fprintf(stderr, "no %s/sigscan: its column stays empty\n", s.build.c_str());
  std::vector<Row> rows;
  for (const Condition& c : kConditions)
    if (std::string(c.name).find(s.only) != std::string::npos) rows.push_back(Row{&c});

  // The same choices whatever --only leaves out: every condition draws
  // from its own stream.
  const size_t kBatchRecordings = 64;
  for (size_t first = 0; first < rows.size();) {
    Batch batch;
    batch.keep = s.keep;
    size_t next = first;
    for (; next < rows.size() && batch.recordings.size() < kBatchRecordings; ++next) {
      Dice dice{synth::StreamState(
          s.seed, synth::kFirstFreeStream + 100 + uint64_t(rows[next].condition - kConditions))};
      Generate(*rows[next].condition, next, s, haveSigscan, dice, batch);
    }
    RunAll(batch.sigscanRuns, 4);
    RunAll(batch.sigbinRuns, 64);
    Score(batch, rows);
    std::fprintf(stderr, "%zu of %zu conditions done\n", next, rows.size());
    first = next;
  }

  std::printf("Blocks decoded exactly, %d per condition, seed %u:\n\n", s.blocks, s.seed);
  std::printf("| condition | sigscan exact | false blocks | sigbin -d exact |\n");
  std::printf("|---|---:|---:|---:|\n");
  std::string missed;
  bool noisiestMet = true, noisiestRun = false;
  for (const Row& r : rows) {
    std::printf("| %s | %s | %s | %s |\n", r.condition->name,
                haveSigscan ? Share(r.sigscanExact, r.blocks).c_str() : "-",
                haveSigscan ? std::to_string(r.sigscanFalse).c_str() : "-",
                Share(r.sigbinExact, r.sigbinTried).c_str());
    if (r.condition->noisiest) {
      noisiestRun = true;
      noisiestMet = r.sigscanExact * 100 >= 95 * r.blocks;
    } else if (r.sigscanExact < r.blocks)
      missed += std::string(missed.empty() ? "" : ", ") + r.condition->name;
  }
  if (haveSigscan) {
    std::printf("\nEvery block exact in every condition down to 3 dB: %s\n",
                missed.empty() ? "met" : ("MISSED (" + missed + ")").c_str());
    if (noisiestRun)
      std::printf("At least 95 %% exact at 0 dB: %s\n", noisiestMet ? "met" : "MISSED");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return BenchMain("bench_quality",
                   "--build DIR --scratch DIR [--blocks N]"
                   " [--seed N] [--only NAME] [--keep]",
                   argc, argv, ParseCommandLine, Main);
}
