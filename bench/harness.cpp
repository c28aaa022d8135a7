// Times sigbin, sigscan, hexlist and binsig against floor programs that
// only do the same input and output, and checks that the decoders' and
// the lister's memory does not grow with the input.  CPU time (user + system of the child, from wait4) is what counts:
// wall time would charge sigbin for its closing pause, which costs no CPU.
// A second table sets sigscan against itself: on hiss alone against a
// clean side of the same length, on 2 and 8 takes of a side against one
// (the takes rows only when sigscan reads takes, -t); a last one gives
// its peak memory with 8 takes.
//
//   harness --build DIR --scratch DIR [--small] [--runs N] [--only NAME] [--keep] [--verbose]
//
// DIR is a build tree holding sigbin, sigscan, hexlist, binsig,
// tests/wavsynth and the bench floor programs.  Inputs are generated into the scratch directory and
// removed at the end, after a failure too, unless --keep is given.  Exit status 0 when every
// command ran and gave the output expected of it, whatever the timings;
// 1 otherwise; 2 for a bad command line.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "checksum/checksum.h"
#include "tests/synth/synth.h"
#include "tests/synth/tape.h"

extern char** environ;

namespace {

struct Usage {
  double cpuMs;  // user + system
  long maxRssKiB;
};

using Command = std::vector<std::string>;

// Every input WAV here has the canonical header, and sigbin reads its
// data from this offset on.
constexpr int kHeaderBytes = 44;
// sigscan reads the header's chunks, 44 bytes in all, then blocks of this
// size: fewer calls for the same bytes, a floor well below sigbin's.
constexpr int kSigscanBlock = 32768;

const char kCleanRow[] = "sigbin, clean stereo recording";
const char kScanRow[] = "sigscan, clean stereo recording";
const char kListRow[] = "hexlist";
const char kWriteRow[] = "binsig, 100 KiB of blocks at the defaults";

std::string Join(const Command& command) {
  std::string text;
  for (const auto& a : command) text += (text.empty() ? "" : " ") + a;
  return text;
}

// A command under way: the launcher's process and the pipe on which it
// will report the program's usage.
struct Running {
  pid_t launcher;
  int report;
  Command command;
};

// Starts a command through the launcher, with standard input and output on
// /dev/null; standard error stays ours, so that a failing program's
// complaint is seen.
Running Start(const std::string& launcher, int cpu, const Command& command) {
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw Failure("pipe: " + std::string(std::strerror(errno)));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 3);
  std::string cpuText = std::to_string(cpu);
  std::vector<char*> argv{const_cast<char*>(launcher.c_str())};
  if (cpu >= 0) {
    argv.push_back(const_cast<char*>("--cpu"));
    argv.push_back(cpuText.data());
  }
  for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (error != 0) {
    close(pipeEnds[0]);
    throw Failure("cannot start " + launcher + ": " + std::strerror(error));
  }
  return Running{pid, pipeEnds[0], command};
}

// statusOne: the program may end with status 1 too (sigscan does when it
// finds no block or a BAD one).
Usage Finish(const Running& r, bool statusOne = false) {
  std::string report;
  char buffer[256];
  ssize_t n;
  while ((n = read(r.report, buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<size_t>(n));
  close(r.report);
  int status;
  while (waitpid(r.launcher, &status, 0) < 0)
    if (errno != EINTR) throw Failure("waitpid: " + std::string(std::strerror(errno)));
  int code = -1;
  long long userUs = 0, systemUs = 0;
  long rss = 0;
  if (std::sscanf(report.c_str(), "%d %lld %lld %ld", &code, &userUs, &systemUs, &rss) != 4 ||
      (code != 0 && !(statusOne && code == 1)))
    throw Failure(Join(r.command) + " failed with status " + std::to_string(code));
  return Usage{static_cast<double>(userUs + systemUs) / 1e3, rss};
}

std::string Launcher;  // the launch program of the build
bool Verbose;          // every timed run on standard error

// The processor every timed run is held to: the last one this process may
// use, the least likely to be the one that the system favours.
int TimingCpu() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
    if (CPU_ISSET(cpu, &allowed)) return cpu;
  return -1;
}

Usage Run(const Command& command, bool statusOne) {
  return Finish(Start(Launcher, TimingCpu(), command), statusOne);
}

// Runs independent commands side by side, where only their memory or
// their results count.
std::vector<Usage> RunTogether(const std::vector<Command>& commands, bool statusOne = false) {
  std::vector<Running> running;
  for (const auto& c : commands) running.push_back(Start(Launcher, -1, c));
  std::vector<Usage> usages;
  for (const auto& r : running) usages.push_back(Finish(r, statusOne));
  return usages;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint64_t FileSize(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) throw Failure("cannot stat " + path);
  return static_cast<uint64_t>(st.st_size);
}

// Reads a file through once, so that every timed run finds it in the page
// cache and no run pays for the disk.
void Warm(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) throw Failure("cannot open " + path);
  static char block[1 << 16];
  while (read(fd, block, sizeof block) > 0) {
  }
  close(fd);
}

// Any file will do for hexlist: bytes from a small generator, so that the
// input is the same on every run without wavsynth's help.
void WriteBytes(const std::string& path, uint64_t count) {
  std::ofstream out(path, std::ios::binary);
  uint64_t state = 0x9E3779B97F4A7C15u;
  std::vector<char> block(1 << 16);
  for (uint64_t done = 0; done < count;) {
    for (char& c : block) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      c = static_cast<char>(state >> 56);
    }
    auto n = static_cast<std::streamsize>(std::min<uint64_t>(block.size(), count - done));
    out.write(block.data(), n);
    done += static_cast<uint64_t>(n);
  }
  if (!out.flush()) throw Failure("cannot write " + path);
}

// A block file as sigscan writes it: addresses, data bytes from a small
// generator, a trailer zero, the marker and the checksum.
std::string LaidOutBlock(uint16_t start, uint32_t dataBytes, uint64_t seed) {
  std::string data(dataBytes, '\0');
  for (char& c : data) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    c = static_cast<char>(seed >> 56);
  }
  uint16_t end = static_cast<uint16_t>(start + dataBytes - 1);
  uint16_t sum = BlockChecksum(reinterpret_cast<const unsigned char*>(data.data()), dataBytes);
  std::string block = {char(start >> 8), char(start), char(end >> 8), char(end)};
  return block + data + std::string{'\0', '\xE6', char(sum >> 8), char(sum)};
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw Failure("cannot write " + path);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Megabytes(uint64_t bytes) {
  char text[32];
  if (bytes % (1 << 20) == 0)
    std::snprintf(text, sizeof text, "%llu MiB", static_cast<unsigned long long>(bytes >> 20));
  else
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

// One row of the timing table: a program against its floor on one input,
// and for sigbin also against a floor that reads the file's aligned
// blocks from its start, for sigscan against one that reads the larger
// blocks it reads.
struct Comparison {
  std::string name;
  std::string input;
  double target;
  std::vector<Command> commands;  // the program, its floor, maybe a second floor
  const char* secondFloor = "";   // what the second floor is
  // Set for a row that sets sigscan against itself on other input: what
  // the second command does instead of a floor.
  const char* against = nullptr;
  bool statusOne = false;  // see Finish
};

using Timings = std::vector<std::vector<double>>;  // CPU ms by command, then by run

// Runs each row's commands in turn, starting one further along on every
// round, so that a machine that speeds up or slows down over the run
// favours none of them.  Rows go one after the other: the listings that
// hexlist writes leave dirty pages whose writing back would slow down
// whatever runs beside it.
std::vector<Timings> Measure(const std::vector<Comparison>& rows, int runs) {
  std::vector<Timings> timings;
  for (const auto& row : rows) {
    Timings t(row.commands.size());
    size_t n = row.commands.size();
    for (int r = 0; r < runs; ++r) {
      for (size_t k = 0; k < n; ++k) {
        size_t c = (k + static_cast<size_t>(r)) % n;
        double ms = Run(row.commands[c], row.statusOne).cpuMs;
        t[c].push_back(ms);
        if (Verbose) std::fprintf(stderr, "%8.1f ms  %s\n", ms, Join(row.commands[c]).c_str());
      }
    }
    std::fprintf(stderr, "%s: %d rounds done\n", row.name.c_str(), runs);
    timings.push_back(t);
  }
  return timings;
}

void PrintTiming(const std::vector<Comparison>& rows, const std::vector<Timings>& timings,
                 int runs) {
  std::printf("CPU time (user + system), median of %d runs each, alternating:\n", runs);
  if (std::any_of(rows.begin(), rows.end(), [](const Comparison& r) { return !r.against; }))
    std::printf("\n| case | input | program ms | floor ms | ratio | target |\n"
                "|---|---|---:|---:|---:|---|\n");
  std::string notes, relative;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Comparison& row = rows[i];
    double p = Median(timings[i][0]), f = Median(timings[i][1]), ratio = p / f;
    if (row.against != nullptr) {
      char line[512];
      std::snprintf(line, sizeof line, "| %s | %s | %.1f | %s | %.1f | %.2f | <= %.2f %s |\n",
                    row.name.c_str(), row.input.c_str(), p, row.against, f, ratio, row.target,
                    ratio <= row.target ? "met" : "MISSED");
      relative += line;
      continue;
    }
    std::printf("| %s | %s | %.1f | %.1f | %.3f | <= %.2f %s |\n", row.name.c_str(),
                row.input.c_str(), p, f, ratio, row.target, ratio <= row.target ? "met" : "MISSED");
    if (row.commands.size() > 2) {
      char note[256];
      double aligned = Median(timings[i][2]);
      std::snprintf(note, sizeof note, "- %s: %s %.1f ms, ratio %.3f\n", row.name.c_str(),
                    row.secondFloor, aligned, p / aligned);
      notes += note;
    }
  }
  if (!notes.empty())
    std::printf("\nThe floor reads the 44-byte header, then 4,096-byte blocks, as sigbin\n"
                "does; against a second floor:\n\n%s",
                notes.c_str());
  if (!relative.empty())
    std::printf("\nsigscan against itself on other input, the same CPU time:\n\n"
                "| case | input | ms | against | ms | ratio | target |\n"
                "|---|---|---:|---|---:|---:|---|\n%s",
                relative.c_str());
}

// Growth that tracks the input would be hundreds of megabytes; what is
// left is the noise of a few pages more or less faulted in.
constexpr long FlatSlackKiB = 512;

void PrintMemory(const std::string& small, const std::string& large,
                 const std::vector<std::pair<std::string, std::pair<long, long>>>& rows) {
  std::printf("\nPeak memory (max RSS):\n\n");
  std::printf("| program | %s input | %s input | growth |\n", small.c_str(), large.c_str());
  std::printf("|---|---:|---:|---|\n");
  for (const auto& [name, rss] : rows) {
    bool flat = rss.second - rss.first <= FlatSlackKiB;
    std::printf("| %s | %ld KiB | %ld KiB | %s |\n", name.c_str(), rss.first, rss.second,
                flat ? "flat" : "GROWS");
  }
}

struct Settings {
  std::string build, scratch;
  bool small = false, keep = false;
  int runs = 0;
  std::string only;  // time only the rows whose names hold this
};

Settings ParseCommandLine(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "--small") s.small = true;
    else if (a == "--keep") s.keep = true;
    else if (a == "--verbose") Verbose = true;
    else if (a == "--build" && hasValue) s.build = argv[++i];
    else if (a == "--scratch" && hasValue) s.scratch = argv[++i];
    else if (a == "--runs" && hasValue) s.runs = std::atoi(argv[++i]);
    else if (a == "--only" && hasValue) s.only = argv[++i];
    else throw std::invalid_argument(a);
  }
  if (s.build.empty() || s.scratch.empty()) throw std::invalid_argument("--build and --scratch");
  if (s.runs == 0) s.runs = s.small ? 3 : 7;
  if (s.runs < 1) throw std::invalid_argument("--runs");
  return s;
}

void WriteString(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw Failure("cannot write " + path);
}

// Laid-out blocks of `bytes` random bytes, each behind a second's gap, as
// many as fit in `seconds` of tape; the side's end gap fills the rest.
std::vector<synth::TapeBlock> SideOfBlocks(double seconds, size_t bytes, synth::Side& side) {
  std::vector<synth::TapeBlock> blocks;
  side.endGapSeconds = 0;
  for (uint32_t n = 1;; ++n) {
    blocks.push_back({synth::LaidOutBlock(static_cast<uint16_t>(0x1000 * n),
                                          synth::RandomBytes(bytes, n)),
                      1.0});
    if (synth::LayoutOf(blocks, side).seconds > seconds) break;
  }
  blocks.pop_back();
  side.endGapSeconds = seconds - synth::LayoutOf(blocks, side).seconds;
  return blocks;
}

// Whether this sigscan reads takes: one that does not answers -t with its
// usage line and status 1.
bool ReadsTakes(const Command& command, const std::string& errors) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  std::vector<char*> argv;
  for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw Failure("cannot start " + command[0] + ": " + std::strerror(error));
  int status;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw Failure("waitpid: " + std::string(std::strerror(errno)));
  bool usage = ReadWhole(errors).rfind("usage:", 0) == 0;
  return !(WIFEXITED(status) && WEXITSTATUS(status) == 1 && usage);
}

// The files a run makes, removed when it ends, however it ends.
struct Scratch {
  std::string dir;
  bool keep;
  std::vector<std::string> names;
  std::string operator()(const char* name) {
    names.push_back(name);
    return dir + "/" + name;
  }
  // A prefix for sigscan, which writes the blocks it finds to <prefix>01.bin
  // and on.
  std::string Prefix(const std::string& name, int blocks = 1) {
    for (int n = 1; n <= blocks; ++n) {
      char number[16];
      std::snprintf(number, sizeof number, "%02d.bin", n);
      names.push_back(name + number);
    }
    return dir + "/" + name;
  }
  ~Scratch() {
    if (!keep)
      for (const auto& name : names) std::remove((dir + "/" + name).c_str());
  }
};

int Main(const Settings& s) {
  const std::string sigbin = s.build + "/sigbin", hexlist = s.build + "/hexlist";
  const std::string sigscan = s.build + "/sigscan";
  const std::string wavsynth = s.build + "/tests/wavsynth";
  const std::string floorRead = s.build + "/bench/floor_read";
  const std::string floorHexlist = s.build + "/bench/floor_hexlist";
  const std::string binsig = s.build + "/binsig", floorWrite = s.build + "/bench/floor_write";
  Launcher = s.build + "/bench/launch";
  Scratch at{s.scratch, s.keep, {}};
  mkdir(s.scratch.c_str(), 0777);

  // Sizes: the long recordings are what the targets are about; the small
  // ones only show that memory does not follow the input's size.
  const uint64_t longBytes = s.small ? 4000000 : 200000000;
  const uint64_t shortBytes = s.small ? 1000000 : 10000000;
  const uint64_t listBytes = s.small ? 256 << 10 : 10 << 20;

  std::fprintf(stderr, "generating inputs in %s\n", s.scratch.c_str());
  const std::string clean = at("clean-stereo.wav"), payload = at("clean-stereo.payload");
  const std::string random = at("random-signs.wav"), shortClean = at("short-clean.wav");
  const std::string listed = at("list.bin"), shortListed = at("short-list.bin");
  auto size = [](uint64_t n) { return std::to_string(n); };
  RunTogether({
      {wavsynth, "--stereo", "--target-bytes", size(longBytes), "--write-payload", payload, clean},
      {wavsynth, "--random-signs", "--target-bytes", size(longBytes), random},
      {wavsynth, "--stereo", "--target-bytes", size(shortBytes), shortClean},
  });
  WriteBytes(listed, listBytes);
  WriteBytes(shortListed, shortBytes);
  for (const auto& f : {clean, random, shortClean, listed, shortListed}) Warm(f);

  // binsig writes two block files of 51,200 bytes (5,120 for --small),
  // 100 KiB in all, to a recording of about 53 MB; it is written once
  // now, so that every timed run replaces a file of its size, and the
  // floor learns the size.
  const uint32_t blockData = (s.small ? 5120 : 51200) - 8;
  const std::string blocks[] = {at("block-1.bin"), at("block-2.bin")};
  const std::string blockBytes[] = {LaidOutBlock(0x0000, blockData, 1), LaidOutBlock(0x4000, blockData, 2)};
  for (int i = 0; i < 2; ++i) WriteFile(blocks[i], blockBytes[i]);
  const std::string written = at("written.wav"), floorWritten = at("floor-written.wav");
  const Command binsigRun = {binsig, "-y", written, blocks[0], blocks[1]};
  RunTogether({binsigRun});
  const uint64_t writtenBytes = FileSize(written);
  // The new inputs go to disk now rather than while the timed runs read them.
  sync();

  const std::string scanPrefix = at.Prefix("scanned-");
  const std::string decoded = at("decoded.bin"), listing = at("listing.txt");
  const std::string floorListing = at("floor-listing.txt");
  const std::string header = std::to_string(kHeaderBytes);
  std::vector<Comparison> rows = {
      {kCleanRow, Megabytes(FileSize(clean)), 1.15,
       {{sigbin, clean, decoded}, {floorRead, clean, header}, {floorRead, clean}},
       "aligned-block floor"},
      {"sigbin, random-sign samples (mono)", Megabytes(FileSize(random)), 1.5,
       {{sigbin, random, at("random.bin")}, {floorRead, random, header}, {floorRead, random}},
       "aligned-block floor"},
      {kScanRow, Megabytes(FileSize(clean)), 3.0,
       {{sigscan, clean, scanPrefix},
        {floorRead, clean, header},
        {floorRead, clean, header, std::to_string(kSigscanBlock)}},
       "floor reading sigscan's 32,768-byte blocks"},
      {kListRow, Megabytes(listBytes), 1.1,
       {{hexlist, listed, listing}, {floorHexlist, listed, floorListing}}},
      {kWriteRow, Megabytes(writtenBytes) + " written", 2.0,
       {binsigRun, {floorWrite, floorWritten, std::to_string(writtenBytes)}}},
  };

  // sigscan against itself: on hiss alone beside a clean side of the same
  // length (most of a real side is hiss between blocks), and on several
  // takes of one side beside one take of it.
  const double sideSeconds = s.small ? 10 : 120;
  const std::string span = s.small ? "10 s" : "two minutes";
  const std::string hissRow = "sigscan, " + span + " of white noise";
  const std::string takesRow[] = {"sigscan, 2 takes of a side of " + span + " at 10 dB",
                                  "sigscan, 8 takes of a side of " + span + " at 10 dB"};
  auto wanted = [&](const std::string& name) {
    return name.find(s.only) != std::string::npos;
  };
  const bool scanTakes = wanted(takesRow[0]) || wanted(takesRow[1]);
  std::vector<synth::TapeBlock> sideBlocks;
  std::vector<std::string> takes;
  const std::string sideWav = at("side.wav"), noiseWav = at("noise.wav");
  const int sideBlockCount = 16;  // more than fit
  const std::string sidePrefix = at.Prefix("side-", sideBlockCount);
  const std::string takePrefix[] = {at.Prefix("take1-", sideBlockCount),
                                    at.Prefix("takes2-", sideBlockCount),
                                    at.Prefix("takes8-", sideBlockCount)};
  bool readsTakes = false;
  if (wanted(hissRow) || scanTakes) {
    std::fprintf(stderr, "generating the sides for sigscan against itself\n");
    synth::Side side;
    sideBlocks = SideOfBlocks(sideSeconds, s.small ? 300 : 2000, side);
    WriteString(sideWav, synth::SideWav(sideBlocks, side));
    synth::Side hiss{.endGapSeconds = sideSeconds, .snrDb = 0};
    hiss.amplitude = 3000;
    WriteString(noiseWav, synth::SideWav({}, hiss));
    side.snrDb = 10;
    for (int k = 1; k <= 8; ++k) {
      synth::Side take = synth::AnotherTake(side, k);
      take.startSeconds = 0.1 * (k % 3) - 0.1;
      takes.push_back(at(("take" + std::to_string(k) + ".wav").c_str()));
      WriteString(takes.back(), synth::SideWav(sideBlocks, take));
    }
    for (const auto& f : takes) Warm(f);
    Warm(sideWav);
    Warm(noiseWav);
    sync();
    readsTakes = ReadsTakes({sigscan, "-t" + takes[1], takes[0], takePrefix[1]}, at("probe.txt"));
    if (!readsTakes) std::fprintf(stderr, "this sigscan reads no takes (-t): no takes rows\n");
  }
  Command oneTake{sigscan, takes.empty() ? "" : takes[0], takePrefix[0]};
  Command twoTakes{sigscan}, eightTakes{sigscan};
  for (size_t k = 1; k < takes.size(); ++k) {
    if (k < 2) twoTakes.push_back("-t" + takes[k]);
    eightTakes.push_back("-t" + takes[k]);
  }
  if (!takes.empty()) {
    twoTakes.insert(twoTakes.end(), {takes[0], takePrefix[1]});
    eightTakes.insert(eightTakes.end(), {takes[0], takePrefix[2]});
  }
  uint64_t takeBytes = takes.empty() ? 0 : FileSize(takes[0]);
  rows.push_back({hissRow, sideBlocks.empty() ? "" : Megabytes(FileSize(noiseWav)), 3.0,
                  {{sigscan, noiseWav, at.Prefix("noise-", 64)}, {sigscan, sideWav, sidePrefix}},
                  "", "a clean side of the same length", true});
  rows.push_back(
      {takesRow[0], Megabytes(2 * takeBytes), 2.2, {twoTakes, oneTake}, "", "1 take", true});
  rows.push_back(
      {takesRow[1], Megabytes(8 * takeBytes), 8.8, {eightTakes, oneTake}, "", "1 take", true});

  std::erase_if(rows, [&](const Comparison& row) {
    bool ofTakes = row.name == takesRow[0] || row.name == takesRow[1];
    return row.name.find(s.only) == std::string::npos || (ofTakes && !readsTakes);
  });
  std::vector<Timings> timings = Measure(rows, s.runs);

  // The timings mean something only if the programs did their whole job.
  auto timed = [&](const char* name) {
    return std::any_of(rows.begin(), rows.end(), [&](const Comparison& r) { return r.name == name; });
  };
  if (timed(kCleanRow) && ReadWhole(decoded) != ReadWhole(payload))
    throw Failure("sigbin's output is not the payload");
  // The payload's random first bytes make it a raw block, kept whole.
  if (timed(kScanRow) && ReadWhole(scanPrefix + "01.bin") != ReadWhole(payload))
    throw Failure("sigscan's block file is not the payload");
  auto sideDecoded = [&](const std::string& prefix) {
    for (size_t b = 0; b < sideBlocks.size(); ++b) {
      char number[32];
      std::snprintf(number, sizeof number, "%02zu.bin", b + 1);
      const auto& bytes = sideBlocks[b].bytes;
      if (ReadWhole(prefix + number) != std::string(bytes.begin(), bytes.end()))
        throw Failure("sigscan's block file " + prefix + number + " is not the block");
    }
  };
  if (timed(hissRow.c_str())) sideDecoded(sidePrefix);
  if (timed(takesRow[0].c_str()) || timed(takesRow[1].c_str())) sideDecoded(takePrefix[0]);
  if (timed(takesRow[0].c_str())) sideDecoded(takePrefix[1]);
  if (timed(takesRow[1].c_str())) sideDecoded(takePrefix[2]);
  uint64_t lines = (listBytes + 15) / 16;
  if (timed(kListRow) && (FileSize(listing) != 63 * lines || FileSize(floorListing) != 63 * lines))
    throw Failure("a listing does not hold one 63-byte line per 16 bytes");
  if (timed(kWriteRow) && FileSize(floorWritten) != writtenBytes) throw Failure("the floor wrote another size");
  // What binsig wrote must read back: the timings mean nothing otherwise.
  if (timed(kWriteRow)) {
    const std::string back = at.Prefix("written-back-");
    at.names.push_back("written-back-02.bin");
    RunTogether({{sigscan, written, back}});
    for (int i = 0; i < 2; ++i)
      if (ReadWhole(back + "0" + std::to_string(i + 1) + ".bin") != blockBytes[i])
        throw Failure("sigscan does not read binsig's block " + std::to_string(i + 1) + " back");
  }
  PrintTiming(rows, timings, s.runs);

  // Memory alone: the runs go side by side, the listings to /dev/null.
  if (s.only.empty()) {
    std::vector<Usage> memory = RunTogether({
        {sigbin, shortClean, at("short.bin")},
        {sigbin, clean, at("long.bin")},
        {hexlist, shortListed, "/dev/null"},
        {hexlist, random, "/dev/null"},
        {sigscan, shortClean, at.Prefix("short-scan-")},
        {sigscan, clean, at.Prefix("long-scan-")},
    });
    PrintMemory(Megabytes(shortBytes), Megabytes(longBytes),
                {{"sigbin", {memory[0].maxRssKiB, memory[1].maxRssKiB}},
                 {"hexlist", {memory[2].maxRssKiB, memory[3].maxRssKiB}},
                 {"sigscan", {memory[4].maxRssKiB, memory[5].maxRssKiB}}});
    if (readsTakes) {
      std::vector<Usage> takesMemory = RunTogether({oneTake, eightTakes}, true);
      long eight = takesMemory[1].maxRssKiB;
      std::printf("\nPeak memory of sigscan with takes of a side of %s (max RSS):\n\n"
                  "| 1 take | 8 takes | target |\n|---:|---:|---|\n"
                  "| %ld KiB | %ld KiB | 8 takes <= 32 MiB %s |\n",
                  span.c_str(), takesMemory[0].maxRssKiB, eight,
                  eight <= 32 * 1024 ? "met" : "MISSED");
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return BenchMain("harness",
                   "--build DIR --scratch DIR [--small]"
                   " [--runs N] [--only NAME] [--keep] [--verbose]",
                   argc, argv, ParseCommandLine, Main);
}
