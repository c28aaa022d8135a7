// Decoding quality: how many blocks sigscan and sigbin get exactly right
// from recordings that have been through what real tapes, decks and sound
// cards do, one condition at a time, and whether sigscan's word for a
// block and its exit status can be trusted.
//
//   bench_quality --build DIR --scratch DIR [--blocks N] [--seed N] [--seeds N]
//                 [--only NAME] [--payload random|real|both] [--keep]
//
// Every condition (bench/conditions.cpp) makes recordings of laid-out
// blocks (tape.h), N blocks per condition and seed, of the sizes the condition names, with random
// gaps and polarity, twice: with random bytes at random addresses (0 to 2
// trailer zeros), and with bytes like real programs' (program.h: code,
// tables, runs of 00 and FF, text, zero padding, blocks at 0000, header
// blocks ahead of their programs, programs saved twice). --payload keeps
// one of the two. A condition of several takes records the same tape again
// with its own noise, dips and deck, and sigscan reads them together
// (-t<take2.wav> -t<take3.wav> <take1.wav> <prefix>).
//
// Each line of sigscan's report stands for the recorded block whose first
// byte after the sync lies within kSameBlockSeconds of the time it gives
// (in the time of the first take it names, else of any), or for none: an
// extra block, as is a second line for one block. A recorded block is
// exact when a line stands for it whose block file holds exactly its
// bytes, whatever the line's word. A false claim is a line that says `ok`
// or `mended` whose file is not the block it stands for (or, standing for
// none, matches no recorded block), or that stands for a block the takes
// hold in two versions, where the right word is `conflict`. A run that
// ends with status 0 while a block file is wrong (or the takes hold two
// versions of a block) is counted apart. A line out of order stands for a
// block that comes on the tape before one that an earlier line stands for.
// For the lines that say `weak`, the table sets the sum of their
// estimated chances of a wrong file ("risk 1 in R", "likely wrong" 1)
// beside how many are wrong, and a last line weighs the two over every
// condition. Where the tape has dips, a block is right outside them when
// its file has the block's length and every byte that no dip touches in
// every take is right. sigbin (-d, -2 for the right channel) reads the
// first take's first block and counts when its output starts with that
// block's bytes.
//
// Exit status 0 when every program ran, whatever it decoded (a sigscan
// that answers a takes condition with its usage line does not read takes
// yet: that row says so); 1 when a program crashed or could not be
// started; 2 for a bad command line.
#include <dirent.h>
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
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_main.h"
#include "bench/conditions.h"
#include "bench/report_lines.h"
#include "tests/synth/synth.h"
#include "tests/synth/tape.h"

extern char** environ;

namespace {

using namespace quality;
using Side = synth::Side;

// Blocks begin at least half a second apart and print-through copies more
// than a second from their block, so a report's time names one block.
constexpr double kSameBlockSeconds = 0.15;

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

enum Payload { kRandom = 1, kReal = 2, kBoth = 3 };

struct Settings {
  std::string build, scratch, only;
  int blocks = 30;
  uint32_t seed = 1;
  int seeds = 1;
  Payload payload = kBoth;
  bool keep = false;
};

struct Row {
  const Condition* condition;
  bool real = false;  // bytes like real programs'
  int blocks = 0, exact = 0, outside = 0, falseClaims = 0, extra = 0, outOfOrder = 0;
  int weak = 0, weakExact = 0, weakWrong = 0;
  double weakRisk = 0;
  int runs = 0, zeroRuns = 0, zeroWrong = 0;  // runs, those with status 0, and wrong among them
  int conflicts = 0, versions = 0;            // lines that say conflict; blocks in two versions
  bool dips = false;         // some take of some recording has dips
  bool unsupported = false;  // sigscan answered the takes with its usage line
  int sigbinTried = 0, sigbinExact = 0;
};

std::string RowName(const Row& row) {
  return std::string(row.condition->name) + (row.real ? ", real-like" : "");
}

// Recordings of several conditions, decoded together so that sigbin's
// closing pauses, which cost no processor, overlap. Their files (every
// file of the scratch folder whose name begins with a recording's base
// name and a dot or a dash) go when they are scored or a run has failed.
struct Batch {
  struct Recording {
    size_t row;
    std::vector<Blocks> tapes;  // per take, the blocks on its tape
    std::vector<Side> takes;
    std::string base;  // base.wav, base-t2.wav ..., base.report, base.err, base.sigbin, base-NN.bin
  };
  std::vector<Recording> recordings;
  double bytes = 0;  // of the recordings, about
  std::string scratch;
  bool keep = false;
  ~Batch() {
    if (keep || recordings.empty()) return;
    DIR* dir = opendir(scratch.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
    closedir(dir);
    for (const Recording& rec : recordings) {
      std::string base = rec.base.substr(scratch.size() + 1);
      for (const std::string& name : names)
        if (name.size() > base.size() && name.compare(0, base.size(), base) == 0 &&
            (name[base.size()] == '.' || name[base.size()] == '-'))
          std::remove((scratch + "/" + name).c_str());
    }
  }
};

std::string TakeWav(const std::string& base, size_t take) {
  return take == 0 ? base + ".wav" : base + "-t" + std::to_string(take + 1) + ".wav";
}

// Draws the recordings of one condition and seed; they are synthesized
// later, all of a batch at once.
void Draw(const Condition& condition, size_t row, const Settings& s, uint32_t seed, Dice& dice,
          Batch& batch) {
  std::string tag;
  for (const char* c = condition.name; *c && tag.size() < 24; ++c)
    tag += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '-';
  tag += "-" + std::to_string(&condition - kConditions) + (dice.real ? "r" : "") + "s" +
         std::to_string(seed);
  for (int done = 0, index = 0; done < s.blocks; done += condition.blocksPerSide, ++index) {
    Side side;
    side.seed = uint32_t(dice.state >> 32);
    side.endGapSeconds = 0.1 + 0.4 * dice.Unit();
    int count = condition.whole ? condition.blocksPerSide
                                : std::min(condition.blocksPerSide, s.blocks - done);
    Blocks blocks = DrawBlocks(condition, count, dice);
    condition.apply(side, blocks, dice);
    std::vector<Side> takes{side};
    std::vector<Blocks> tapes{blocks};
    for (int k = 2; k <= condition.takes; ++k) {
      Side take = synth::AnotherTake(side, k);
      take.startSeconds = -0.4 + 0.6 * dice.Unit();
      tapes.push_back(blocks);
      if (condition.deck) condition.deck(tapes.back(), side, take, k, dice);
      takes.push_back(take);
    }
    std::string base = s.scratch + "/" + tag + "-" + std::to_string(index);
    for (const Side& take : takes) {
      double seconds = synth::LayoutOf(blocks, take).seconds / take.speed;
      if (take.lengthSeconds > 0) seconds = std::min(seconds, take.lengthSeconds);
      batch.bytes += seconds * take.sampleRate * 2 * take.channels;
    }
    batch.recordings.push_back({row, tapes, takes, base});
  }
}

void Synthesize(const Batch& batch) {
  std::vector<std::pair<size_t, size_t>> wavs;  // recording, take
  for (size_t r = 0; r < batch.recordings.size(); ++r)
    for (size_t k = 0; k < batch.recordings[r].takes.size(); ++k) wavs.push_back({r, k});
  InParallel(wavs.size(), [&](size_t i) {
    const auto& rec = batch.recordings[wavs[i].first];
    size_t k = wavs[i].second;
    WriteWhole(TakeWav(rec.base, k), synth::SideWav(rec.tapes[k], rec.takes[k]));
  });
}

// The recorded block that a report line stands for, or -1: the nearest in
// the time of the first take the line names, else of any take it names,
// else of any take.
int StandsFor(const ReportLine& line, const std::vector<std::vector<double>>& starts) {
  for (int pass = 0; pass < 3; ++pass) {
    int best = -1;
    double nearest = kSameBlockSeconds;
    for (size_t k = 0; k < starts.size(); ++k) {
      auto listed = std::find(line.takes.begin(), line.takes.end(), int(k + 1));
      if ((pass == 0 && listed != line.takes.begin()) || (pass == 1 && listed == line.takes.end()))
        continue;
      for (size_t b = 0; b < starts[k].size(); ++b) {
        double off = std::abs(line.seconds - starts[k][b]);
        if (off < nearest) nearest = off, best = int(b);
      }
    }
    if (best >= 0) return best;
  }
  return -1;
}

void ScoreSigscan(const Batch::Recording& rec, const Job& job, Row& row) {
  std::string err = ReadWhole(rec.base + ".err");
  if (job.status == 1 && err.rfind("usage:", 0) == 0) {
    if (rec.takes.size() == 1)
      throw Failure("sigscan refused its command line:" + Join(job.command));
    row.unsupported = true;
    return;
  }
  const Blocks& tape = rec.tapes[0];
  std::vector<std::vector<double>> starts;
  std::vector<std::vector<bool>> dipped;  // bytes that a dip touches in every take
  for (size_t k = 0; k < rec.takes.size(); ++k) {
    const Side& take = rec.takes[k];
    starts.push_back(synth::DataStarts(rec.tapes[k], take));
    std::vector<std::vector<bool>> in = synth::BytesInDips(rec.tapes[k], take);
    if (dipped.empty()) dipped = in;
    for (size_t b = 0; b < in.size(); ++b)
      for (size_t i = 0; i < in[b].size(); ++i) dipped[b][i] = dipped[b][i] && in[b][i];
    row.dips =
        row.dips || take.dips.perSecond > 0 || take.dips.everySeconds > 0 || !take.dips.at.empty();
  }
  std::vector<std::string> blocks;
  std::vector<bool> versioned;  // the takes hold the block in two versions
  for (size_t b = 0; b < tape.size(); ++b) {
    blocks.emplace_back(tape[b].bytes.begin(), tape[b].bytes.end());
    bool other = false;
    for (const Blocks& t : rec.tapes) other = other || t[b].bytes != tape[b].bytes;
    versioned.push_back(other);
  }
  row.versions += int(std::count(versioned.begin(), versioned.end(), true));
  std::vector<bool> exact(blocks.size()), outside(blocks.size()), named(blocks.size());
  bool anyWrong = std::count(versioned.begin(), versioned.end(), true) > 0;
  int latest = -1;
  for (const ReportLine& line : ParseReport(ReadWhole(rec.base + ".report"))) {
    std::string bytes = ReadWhole(rec.base + "-" + line.number + ".bin");
    int b = StandsFor(line, starts);
    bool wrong;
    if (b >= 0) {
      const std::string& block = blocks[size_t(b)];
      wrong = bytes != block;
      exact[size_t(b)] = exact[size_t(b)] || !wrong;
      bool whole = bytes.size() == block.size();
      size_t first = 0;
      for (size_t i = 0; whole && i < bytes.size(); ++i, first = i)
        whole = dipped[size_t(b)][i] || bytes[i] == block[i];
      outside[size_t(b)] = outside[size_t(b)] || whole;
      // QUALITY_SHOW=1 names every block that misses, for a closer look.
      if (std::getenv("QUALITY_SHOW") != nullptr && (wrong || !whole))
        std::fprintf(stderr, "%s block %d (line %s, %s): %zu of %zu bytes, %s\n", rec.base.c_str(),
                     b + 1, line.number.c_str(), line.word.c_str(), bytes.size(), block.size(),
                     whole ? "right outside the dips"
                           : ("first wrong outside the dips at " + std::to_string(first)).c_str());
      if (named[size_t(b)]) {
        ++row.extra;  // a second line for one block
      } else if (b < latest) {
        ++row.outOfOrder;
      }
      named[size_t(b)] = true;
      latest = std::max(latest, b);
    } else {
      ++row.extra;
      wrong = std::find(blocks.begin(), blocks.end(), bytes) == blocks.end();
    }
    bool twoVersions = b >= 0 && versioned[size_t(b)];
    anyWrong = anyWrong || wrong;
    if ((line.word == "ok" || line.word == "mended") && (wrong || twoVersions)) ++row.falseClaims;
    row.conflicts += line.word == "conflict";
    if (line.word == "weak") {
      ++row.weak;
      row.weakRisk += line.risk;
      row.weakWrong += wrong;
      row.weakExact += !wrong && b >= 0;
    }
  }
  row.exact += int(std::count(exact.begin(), exact.end(), true));
  row.outside += int(std::count(outside.begin(), outside.end(), true));
  row.runs += 1;
  row.zeroRuns += job.status == 0;
  row.zeroWrong += job.status == 0 && anyWrong;
}

// jobs: each recording's sigbin run, then each one's sigscan run.
void Score(Batch& batch, const std::vector<Job>& jobs, std::vector<Row>& rows) {
  for (size_t r = 0; r < batch.recordings.size(); ++r) {
    const auto& rec = batch.recordings[r];
    Row& row = rows[rec.row];
    row.blocks += int(rec.tapes[0].size());
    ScoreSigscan(rec, jobs[batch.recordings.size() + r], row);
    std::string first(rec.tapes[0][0].bytes.begin(), rec.tapes[0][0].bytes.end());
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
    else if (a == "--payload" && hasValue) {
      std::string kind = argv[++i];
      if (kind != "random" && kind != "real" && kind != "both")
        throw std::invalid_argument(a + " " + kind);
      s.payload = kind == "random" ? kRandom : kind == "real" ? kReal : kBoth;
    } else
      throw std::invalid_argument(a);
  }
  if (s.build.empty() || s.scratch.empty()) throw std::invalid_argument("--build and --scratch");
  if (s.blocks < 1) throw std::invalid_argument("--blocks");
  if (s.seeds < 1) throw std::invalid_argument("--seeds");
  return s;
}

// What a row aims at, in words, and whether it got there.
std::string Target(const Row& r, bool* met) {
  const Condition& c = *r.condition;
  std::vector<std::pair<std::string, bool>> parts;
  if (c.percent > 0)
    parts.push_back({std::to_string(c.percent) + (c.outside ? " % right outside" : " % exact"),
                     (c.outside ? r.outside : r.exact) * 100 >= c.percent * r.blocks});
  if (c.aims & kOrdered) parts.push_back({"in order", r.outOfOrder == 0});
  if (c.aims & kNoExtra) parts.push_back({"no extra", r.extra == 0});
  if (c.aims & kSafe)
    parts.push_back({"no false claim, no status 0 wrong", r.falseClaims == 0 && r.zeroWrong == 0});
  if (c.aims & kStatusZero) parts.push_back({"status 0", r.zeroRuns == r.runs});
  if (c.aims & kConflicts)
    parts.push_back({"conflict for every version", r.conflicts == r.versions});
  std::string text;
  *met = true;
  for (const auto& [words, ok] : parts) {
    text += (text.empty() ? "" : ", ") + words;
    *met = *met && ok;
  }
  return text;
}

void PrintTable(const Settings& s, const std::vector<Row>& rows) {
  std::printf("Blocks per condition: %d per seed, seed%s %u", s.blocks, s.seeds > 1 ? "s" : "",
              s.seed);
  if (s.seeds > 1) std::printf(" to %u", s.seed + uint32_t(s.seeds) - 1);
  std::printf(
      ".\n\n| condition | sigscan exact | false claims | status 0, wrong | conflicts |"
      " out of order | extra blocks | exact called weak | weak: risk sum / wrong |"
      " right outside the dips | sigbin -d exact | target |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
  int met = 0, aims = 0, falseClaims = 0, zeroWrong = 0, weak = 0, weakWrong = 0;
  double weakRisk = 0;
  std::string missed, notRun;
  for (const Row& r : rows) {
    bool ok;
    std::string target = Target(r, &ok), name = RowName(r);
    if (r.unsupported) {
      std::printf(
          "| %s | no takes in this sigscan | - | - | - | - | - | - | - | - | %s | %s: not run |\n",
          name.c_str(), Share(r.sigbinExact, r.sigbinTried).c_str(), target.c_str());
      notRun += "- " + name + "\n";
      continue;
    }
    ++aims;
    met += ok;
    if (!ok) missed += "- " + name + "\n";
    falseClaims += r.falseClaims;
    zeroWrong += r.zeroWrong;
    weak += r.weak;
    weakWrong += r.weakWrong;
    weakRisk += r.weakRisk;
    char weakText[64] = "-", conflicts[32];
    if (r.weak > 0) std::snprintf(weakText, sizeof weakText, "%.3g / %d", r.weakRisk, r.weakWrong);
    std::snprintf(conflicts, sizeof conflicts, r.versions ? "%d / %d" : "%d", r.conflicts,
                  r.versions);
    std::printf("| %s | %s | %d | %d | %s | %d | %d | %d | %s | %s | %s | %s: %s |\n", name.c_str(),
                Share(r.exact, r.blocks).c_str(), r.falseClaims, r.zeroWrong, conflicts,
                r.outOfOrder, r.extra, r.weakExact, weakText,
                r.dips ? Share(r.outside, r.blocks).c_str() : "-",
                Share(r.sigbinExact, r.sigbinTried).c_str(), target.c_str(), ok ? "met" : "MISSED");
  }
  std::printf("\nTargets met in %d of %d conditions%s\n", met, aims,
              missed.empty() ? "." : ("; MISSED:\n" + missed).c_str());
  std::printf("No false claims in any condition over at least 3 seeds: %s"
              " (%d false claim%s, %d seed%s)\n",
              falseClaims == 0 && s.seeds >= 3 ? "met" : falseClaims ? "MISSED" : "not shown",
              falseClaims, falseClaims == 1 ? "" : "s", s.seeds, s.seeds == 1 ? "" : "s");
  std::printf("No run ends with status 0 while a block file is wrong: %s (%d run%s)\n",
              zeroWrong == 0 ? "met" : "MISSED", zeroWrong, zeroWrong == 1 ? "" : "s");
  // Where at least five weak blocks are wrong, their summed risks must lie
  // within a factor of three of that count; below five, at most 5.
  bool calibrated =
      weakWrong >= 5 ? weakRisk >= weakWrong / 3.0 && weakRisk <= 3.0 * weakWrong : weakRisk <= 5;
  std::printf(
      "Calibration, weak blocks of every condition: risks summing to %.3g against %d wrong"
      " of %d (%s): %s\n",
      weakRisk, weakWrong, weak,
      weakWrong >= 5 ? "within a factor of 3" : "fewer than 5 wrong: the sum at most 5",
      calibrated ? "met" : "MISSED");
  if (!notRun.empty())
    std::printf("Not run, this sigscan reads no takes (-t):\n%s", notRun.c_str());
}

int Main(const Settings& s) {
  mkdir(s.scratch.c_str(), 0777);
  std::vector<Row> rows;
  for (const Condition* c = kConditions; c < kConditions + kConditionCount; ++c)
    for (bool real : {false, true})
      if (std::string(c->name).find(s.only) != std::string::npos &&
          (s.payload & (real ? kReal : kRandom)))
        rows.push_back(Row{c, real});

  // The same choices whatever --only and --payload leave out: every
  // condition draws from its own stream of each seed, one per kind of
  // bytes.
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
    batch.scratch = s.scratch;
    batch.keep = s.keep;
    size_t next = first;
    for (; next < units.size() && batch.recordings.size() < kBatchRecordings &&
           batch.bytes < kBatchBytes;
         ++next) {
      const Row& row = rows[units[next].row];
      const Condition& c = *row.condition;
      uint64_t stream = 100 + uint64_t(&c - kConditions) + (row.real ? kConditionCount : 0);
      Dice dice{synth::StreamState(units[next].seed, synth::kFirstFreeStream + stream), row.real};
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
                   "--build DIR --scratch DIR [--blocks N] [--seed N] [--seeds N]"
                   " [--only NAME] [--payload random|real|both] [--keep]",
                   argc, argv, ParseCommandLine, Main);
}
