// The same command lines through the Linux programs, through the x64
// Windows images under Wine and through the x86 images under x86run (the
// Unicorn emulator, as this host cannot execute 32-bit code): the same
// files left behind byte for byte, the same exit status, and the same
// console texts once Wine's code page 866 bytes are read as 866 (the Linux
// console layer, and so x86run, writes UTF-8) and the Windows images' CR LF
// line ends, which they keep on every host, are read as the Linux
// programs' LF.  The three sides of a case run at the same time, so
// sigbin's closing pause is paid once per case.
#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/helpers.h"
#include "tests/sound_files.h"
#include "tests/synth/synth.h"
#include "tests/synth/tape.h"
#include "tests/wav_writer.h"
#include "tests/system/process.h"
#include "tests/windows/delay_marker.h"
#include "tests/windows/launch.h"

namespace {

namespace fs = std::filesystem;

// A file laid out before the run; a name ending in '/' is a directory.
using Input = std::pair<std::string, std::string>;

struct Case {
  const char* name;
  std::vector<Input> inputs;
  std::vector<std::string> args;
  int status;  // what both sides must end with
  // Text the Linux side's standard output must hold: what makes the case
  // worth running, so that a case that no longer shows it fails.
  const char* shows = "";
  // One of the inputs, which standard input reads (through a pipe, when
  // pipe says so), or nothing (/dev/null).
  const char* standardInput = "";
  bool pipe = false;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A program's Linux build and the name of its images in both Windows
// build directories.
struct Program {
  const char* linuxBuild;
  std::string image;
  std::string X64() const { return WINDOWS_X64_DIR "/" + image; }
  std::string X86() const { return WINDOWS_X86_DIR "/" + image; }
};
const Program Sigbin{LINUX_SIGBIN, "sigbin.exe"};
const Program Hexlist{LINUX_HEXLIST, "hexlist.exe"};
const Program Sigscan{LINUX_SIGSCAN, "sigscan.exe"};
const Program Binsig{LINUX_BINSIG, "binsig.exe"};
const Program Wavprobe{LINUX_WAVPROBE, "wavprobe.exe"};

// Decoded by the C library rather than by the program's own table, so that
// a wrong entry there cannot cancel out.
std::string Utf8From866(const std::string& bytes) {
  iconv_t cd = iconv_open("UTF-8", "CP866");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open CP866");
  std::string in = bytes, out(bytes.size() * 3, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  size_t done = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1)) throw std::runtime_error("iconv");
  out.resize(out.size() - ol);
  return out;
}

// Every file and directory below dir, by relative name, with its bytes.
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    std::string name = fs::relative(entry.path(), dir).string();
    if (entry.is_directory()) tree[name + "/"] = "";
    else tree[name] = ReadWholeFile(entry.path().string());
  }
  return tree;
}

struct Outcome {
  int status;
  std::string out, err;
  std::map<std::string, std::string> files;
};

// One side of a case: its working directory, with the console files
// beside it so that they are not among the files compared.
// What standard input reads: one of a case's inputs, through a pipe or
// as a file, or /dev/null.
struct Stdin {
  std::string file;
  bool pipe = false;
};

struct Side {
  std::string dir;
  Stdin in;
  pid_t pid = -1;
  bool cp866 = false;  // the console bytes are Wine's, in code page 866

  Side(const std::string& root, const char* name, const std::vector<Input>& inputs, const Stdin& input)
      : dir(root + "/" + name), in(input) {
    fs::create_directory(dir);
    for (const auto& [file, bytes] : inputs) {
      if (file.ends_with('/')) fs::create_directories(dir + "/" + file);
      else WriteWholeFile(dir + "/" + file, bytes);
    }
  }

  void Begin(Launch launch) {
    if (!in.file.empty()) launch.inFile = dir + "/" + in.file;
    launch.inPipe = in.pipe;
    pid = Start(launch);
  }

  void StartLinux(const std::string& program, const std::vector<std::string>& args) {
    Begin(Launch{program, args, dir, {}, dir + ".out", dir + ".err"});
  }

  void StartWine(const std::string& image, std::vector<std::string> args) {
    args.insert(args.begin(), image);
    cp866 = true;
    Begin(Launch{WINE64, args, dir,
                 {"WINEPREFIX=" WINE_PREFIX, "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="},
                 dir + ".out", dir + ".err"});
  }

  void StartX86(const std::string& image, std::vector<std::string> args) {
    args.insert(args.begin(), image);
    Begin(Launch{X86RUN, args, dir, {}, dir + ".out", dir + ".err"});
  }

  Outcome Finish() {
    Outcome o{Wait(pid), ReadWholeFile(dir + ".out"), ReadWholeFile(dir + ".err"), {}};
    if (cp866) {
      o.out = Utf8From866(o.out);
      o.err = Utf8From866(o.err);
    }
    o.files = Tree(dir);
    return o;
  }
};

// A Windows console text with its CR LF line ends made LF, or a note of
// the line that ends otherwise.
std::string LinuxLines(const std::string& windows) {
  std::string out;
  for (size_t i = 0; i < windows.size(); ++i) {
    if (windows[i] == '\r' && i + 1 < windows.size() && windows[i + 1] == '\n') continue;
    if (windows[i] == '\n' && (i == 0 || windows[i - 1] != '\r')) out += "[LF without CR]";
    out += windows[i];
  }
  return out;
}

void ExpectSameRun(const Outcome& posix, const Outcome& windows) {
  EXPECT_EQ(posix.status, windows.status);
  EXPECT_EQ(posix.out, LinuxLines(windows.out));
  EXPECT_EQ(posix.err, LinuxLines(windows.err));
  EXPECT_EQ(std::string::npos, (posix.out + posix.err).find('\r')) << "CR on the Linux console";
  for (const auto& [name, bytes] : posix.files) {
    auto other = windows.files.find(name);
    if (other == windows.files.end()) ADD_FAILURE() << name << " left by Linux only";
    else EXPECT_TRUE(bytes == other->second) << name << " differs";
  }
  for (const auto& [name, bytes] : windows.files)
    EXPECT_EQ(1u, posix.files.count(name)) << name << " left by Windows only";
}

struct Runs {
  Outcome posix, x64, x86;
};

void ExpectSameRuns(const Runs& r) {
  {
    SCOPED_TRACE("x64 image under Wine");
    ExpectSameRun(r.posix, r.x64);
  }
  SCOPED_TRACE("x86 image under x86run");
  ExpectSameRun(r.posix, r.x86);
}

// Runs the Linux build with linuxArgs and both images with windowsArgs.
Runs RunAll(const std::string& linuxBuild, const std::vector<std::string>& linuxArgs, const std::string& x64,
            const std::string& x86, const std::vector<std::string>& windowsArgs, const std::vector<Input>& inputs,
            const Stdin& in = {}) {
  TempDir root;
  Side posix(root.path, "posix", inputs, in), wine(root.path, "x64", inputs, in), emulated(root.path, "x86", inputs, in);
  posix.StartLinux(linuxBuild, linuxArgs);
  wine.StartWine(x64, windowsArgs);
  emulated.StartX86(x86, windowsArgs);
  return {posix.Finish(), wine.Finish(), emulated.Finish()};
}

// Runs a case through the three builds of a program.
Runs RunAll(const Program& program, const Case& c) {
  return RunAll(program.linuxBuild, c.args, program.X64(), program.X86(), c.args, c.inputs,
                Stdin{c.standardInput, c.pipe});
}

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 37 + 5);
  return bytes;
}

const std::string Binary = Pattern(40);

const Case HexlistCases[] = {
    {"Listing", {{"in.bin", Binary}}, {"in.bin", "out.txt"}, 0},
    {"EmptyInput", {{"in.bin", ""}}, {"in.bin", "out.txt"}, 0},
    {"Address", {{"in.bin", Binary}}, {"-C800", "in.bin", "out.txt"}, 0},
    {"AddressPastSixteenBits", {{"in.bin", Binary}}, {"-1ffe0", "in.bin", "out.txt"}, 0},
    {"AddressApartFromItsDash", {{"in.bin", Binary}}, {"-", "c800", "in.bin", "out.txt"}, 0},
    {"AddressStopsAtANonDigit", {{"in.bin", Binary}}, {"-C8x0", "in.bin"}, 1},
    {"NoArguments", {}, {}, 1},
    {"AddressOnly", {}, {"-C800"}, 1},
    {"InputWithoutOutput", {{"in.bin", Binary}}, {"in.bin"}, 1},
    {"ArgumentAfterOutput", {{"in.bin", Binary}}, {"in.bin", "out.txt", "more"}, 1},
    {"MissingInput", {}, {"absent.bin", "out.txt"}, 1},
    {"InputIsADirectory", {{"sub/", ""}}, {"sub", "out.txt"}, 1},
    {"OutputInAMissingDirectory", {{"in.bin", Binary}}, {"in.bin", "none/out.txt"}, 1},
    {"QuotedNamesWithSpaces", {{"my in.bin", Binary}}, {"my in.bin", "my out.txt"}, 0},
    {"SameFileAsInputAndOutput", {{"in.bin", Binary}}, {"in.bin", "in.bin"}, 1},
    {"SameFileUnderAnotherName", {{"in.bin", Binary}}, {"in.bin", "./in.bin"}, 1},
};

synth::Options Recording(int channels, int signalChannel, double halfPeriod) {
  synth::Options o;
  o.channels = channels;
  o.signalChannel = signalChannel;
  o.halfPeriod = halfPeriod;
  o.noise = 300;
  return o;
}

const std::vector<uint8_t> Payload = synth::RandomBytes(200, 3);
const std::string Mono = synth::Wav(Payload, Recording(1, 0, 16));
const std::string Left = synth::Wav(Payload, Recording(2, 0, 16));
const std::string Right = synth::Wav(Payload, Recording(2, 1, 16));
const std::string FastMono = synth::Wav(Payload, Recording(1, 0, 7.5));
// More than one block of samples in and of bytes out.
const std::string Long = synth::Wav(synth::RandomBytes(5000, 4), Recording(1, 0, 6));
// The data chunk promises more than the file holds.
const std::string CutOff = Mono.substr(0, Mono.size() - 3000);
// A chunk the header does not allow between the format and the data.
const std::string WithList = Mono.substr(0, 36) + std::string("LIST\4\0\0\0INFO", 12) + Mono.substr(36);

const Case SigbinCases[] = {
    {"Mono", {{"in.wav", Mono}}, {"in.wav", "out.bin"}, 0},
    {"LeftChannel", {{"in.wav", Left}}, {"in.wav", "out.bin"}, 0},
    {"RightChannel", {{"in.wav", Right}}, {"-2", "in.wav", "out.bin"}, 0},
    {"GivenDelay", {{"in.wav", FastMono}}, {"-d11", "in.wav", "out.bin"}, 0},
    {"DetectedDelay", {{"in.wav", FastMono}}, {"-d", "in.wav", "out.bin"}, 0},
    {"LongRecording", {{"in.wav", Long}}, {"-d0", "in.wav", "out.bin"}, 0},
    {"QuotedNamesWithSpaces", {{"my rec.wav", Mono}}, {"my rec.wav", "my out.bin"}, 0},
    {"NoArguments", {}, {}, 1},
    {"OptionsOnly", {}, {"-2", "-d"}, 1},
    {"InputWithoutOutput", {{"in.wav", Mono}}, {"in.wav"}, 1},
    {"MissingInput", {}, {"absent.wav", "out.bin"}, 1},
    {"EmptyInput", {{"in.wav", ""}}, {"in.wav", "out.bin"}, 1},
    {"NotAWav", {{"in.wav", Binary}}, {"in.wav", "out.bin"}, 1},
    {"ChunkBeforeTheData", {{"in.wav", WithList}}, {"in.wav", "out.bin"}, 1},
    {"CutOffRecording", {{"in.wav", CutOff}}, {"in.wav", "out.bin"}, 1},
    {"OutputInAMissingDirectory", {{"in.wav", Mono}}, {"in.wav", "none/out.bin"}, 1},
    {"SameFileAsInputAndOutput", {{"in.wav", Mono}}, {"in.wav", "in.wav"}, 1},
};

// sigscan's decisions near the margin (noise at 0 dB, a broken cell)
// must come out the same from integer arithmetic on every build.
synth::TapeBlock TapeBlock(uint16_t start, size_t bytes, uint32_t seed, bool inverted, double halfPeriod) {
  synth::TapeBlock b = test::Laid(start, bytes, seed, 0.2, 96);
  b.inverted = inverted;
  b.halfPeriod = halfPeriod;
  return b;
}
synth::Side TapeSide(double snrDb, int channels) {
  synth::Side s;
  s.snrDb = snrDb;
  s.channels = channels;
  s.signalChannel = channels - 1;
  s.otherWave = channels > 1;
  s.humDb = snrDb < 10 ? 6 : synth::kOff;
  s.wowPercent = 2;
  return s;
}
const std::vector<synth::TapeBlock> ThreeBlocks = {TapeBlock(0xC800, 120, 21, false, 16),
                                                   TapeBlock(0x0400, 300, 22, true, 15.2),
                                                   TapeBlock(0x7000, 60, 23, false, 17)};
const std::string CleanSide = synth::SideWav(ThreeBlocks, TapeSide(synth::kOff, 1));
const std::string NoisySide = synth::SideWav(ThreeBlocks, TapeSide(0, 1));
const std::string StereoSide = synth::SideWav({ThreeBlocks[1]}, TapeSide(12, 2));
std::string FloatSide() {
  wavtest::Layout l;
  l.tag = 3;
  l.bits = 32;
  l.dataSize = wavtest::Layout::Unset;
  l.before = {{"LIST", "INFOtape"}};
  return wavtest::Encode(synth::SideSamples({ThreeBlocks[0]}, TapeSide(3, 1)), l);
}
std::string ByteSide() {
  wavtest::Layout l;
  l.bits = 8;
  return wavtest::Encode(synth::SideSamples({ThreeBlocks[2]}, TapeSide(6, 1)), l);
}
const std::string CutSide = NoisySide.substr(0, NoisySide.size() * 2 / 3);

// Takes, mending and weak blocks, on short sides at 11,025 Hz, so that
// runs of two and three takes stay quick under Wine and x86run.
synth::Side ShortSide(double snrDb, uint32_t seed) {
  synth::Side s;
  s.sampleRate = 11025;
  s.snrDb = snrDb;
  s.seed = seed;
  s.endGapSeconds = 0.1;
  return s;
}
std::string Wav(const std::vector<int16_t>& frames, const synth::Side& side) {
  wavtest::Layout l;
  l.rate = side.sampleRate;
  return wavtest::Encode(frames, l);
}
// A side with one cell of one block multiplied by factor after the recording.
std::string Damaged(const std::vector<synth::TapeBlock>& blocks, const synth::Side& side, size_t block, size_t byte,
                    int bit, double factor) {
  std::vector<int16_t> frames = synth::SideSamples(blocks, side);
  synth::ScaleCell(frames, blocks, side, block, byte, bit, factor);
  return Wav(frames, side);
}
// The same tape again, on a deck that lacks block k (its level is 0 there).
std::vector<synth::TapeBlock> Without(std::vector<synth::TapeBlock> blocks, size_t k) {
  blocks[k].level = 0;
  return blocks;
}

// At -3 dB each take of a 150-byte block holds a few wrong cells, never
// the same ones: alone each is BAD, together they are ok.  The second
// deck inverts and runs 1 % fast.
const std::vector<synth::TapeBlock> NoisyBlock = {TapeBlock(0x1000, 150, 1, false, 16)};
const synth::Side NoisyTake = ShortSide(-3, 2);
synth::Side NoisyTake2() {
  synth::Side s = synth::AnotherTake(NoisyTake, 2);
  s.inverted = true;
  s.speed = 1.01;
  return s;
}
const std::vector<Input> NoisyTakes = {{"take1.wav", synth::SideWav(NoisyBlock, NoisyTake)},
                                       {"take2.wav", synth::SideWav(NoisyBlock, NoisyTake2())}};

// Three blocks on three decks: the second lacks the middle block, the
// third samples at 22,050 Hz and runs 2 % slow.
const std::vector<synth::TapeBlock> ShortBlocks = {TapeBlock(0x2000, 40, 41, false, 16),
                                                   TapeBlock(0x6000, 30, 42, true, 16),
                                                   TapeBlock(0x9000, 50, 43, false, 16)};
const synth::Side ShortTake = ShortSide(12, 5);
synth::Side ShortTake3() {
  synth::Side s = synth::AnotherTake(ShortTake, 3);
  s.sampleRate = 22050;
  s.speed = 0.98;
  return s;
}
const std::string ShortTake1Wav = synth::SideWav(ShortBlocks, ShortTake);
const std::string ShortTake2Wav = synth::SideWav(Without(ShortBlocks, 1), synth::AnotherTake(ShortTake, 2));
const std::vector<Input> ThreeTakes = {
    {"take1.wav", ShortTake1Wav}, {"take2.wav", ShortTake2Wav}, {"take3.wav", synth::SideWav(ShortBlocks, ShortTake3())}};

// A cell silenced under noise 20 dB down is read wrong, the one unsure
// cell whose change makes the checksum agree: the block is mended.  The
// trailer's marker silenced in one cell is read right, but nothing
// vouches for it: the block is weak.
const std::string MendedSide = Damaged(ShortBlocks, ShortSide(20, 6), 0, 20, 3, 0);
const std::string WeakSide = Damaged(ShortBlocks, ShortSide(synth::kOff, 6), 1, 4 + 30 + 1, 2, 0);

// The same side as the WAV reader's other layouts carry it: G.711 bytes,
// and samples split over data chunks with a frame across two of them.
std::string SideAs(uint16_t tag, uint16_t subformat, std::vector<size_t> split) {
  wavtest::Layout l;
  l.tag = tag;
  l.subformat = subformat;
  l.bits = tag == 1 ? 16 : 8;
  l.channels = 2;
  l.cbSize = tag != 1;
  l.dataSplit = std::move(split);
  l.betweenData = {{"LIST", "INFOISFTsplit"}};
  return wavtest::Encode(synth::SideSamples({ThreeBlocks[1]}, TapeSide(12, 2)), l);
}
const std::string MuLawSide = SideAs(7, 0, {});
const std::string ALawSide = SideAs(6, 0, {});
const std::string SplitSide = SideAs(1, 0, {100002, 6, 77777 * 4});

// A side of a hundred short blocks, at 8,000 Hz and cells of 8 samples
// so that it stays quick under x86run: three-digit numbers.
std::string HundredBlocks() {
  std::vector<synth::TapeBlock> blocks;
  for (uint16_t i = 0; i < 100; ++i) {
    synth::TapeBlock b;
    b.bytes = synth::LaidOutBlock(static_cast<uint16_t>(0x100 * i), synth::RandomBytes(1, i));
    b.halfPeriod = 4;
    b.leaderBytes = 16;
    b.gapSeconds = 0.02;
    blocks.push_back(b);
  }
  synth::Side s;
  s.sampleRate = 8000;
  s.endGapSeconds = 0.1;
  return synth::SideWav(blocks, s);
}

// Block files an earlier run left: the first block as this run reads
// it, and another version of the block this run reads weak, whole.
using test::Text;
const std::string ShortBlock1 = Text(ShortBlocks[0].bytes);
const std::string OtherBlock2 = Text(synth::LaidOutBlock(0x6000, synth::RandomBytes(30, 99)));

const Case SigscanCases[] = {
    {"MuLawSide", {{"side.wav", MuLawSide}}, {"side.wav", "blk"}, 0},
    {"ALawSide", {{"side.wav", ALawSide}}, {"side.wav", "blk"}, 0},
    {"SideInSeveralDataChunks", {{"side.wav", SplitSide}}, {"side.wav", "blk"}, 0},
    {"FlacGivenAsASide", {{"side.flac", soundfiles::Flac()}}, {"side.flac"}, 2},
    // Rescued blocks are kept: a block whole from an earlier run is not
    // replaced by a weak reading, a file that holds the reading is left
    // alone, files past the last block are listed, a recording stays.
    {"AWholeBlockKept", {{"side.wav", WeakSide}, {"blk01.bin", ShortBlock1}, {"blk02.bin", OtherBlock2}},
     {"side.wav", "blk"}, 1, "  kept: the file holds 6000-601D whole\n"},
    {"OldFilesListed", {{"side.wav", CleanSide}, {"blk04.bin", "old"}, {"blk05.bin", "old"}}, {"side.wav", "blk"}, 0,
     "left from an earlier run: blk04.bin to blk05.bin\n"},
    {"ARecordingInTheWay", {{"side.wav", CleanSide}, {"blk02.bin", Mono}}, {"side.wav", "blk"}, 1,
     "  not written: the file holds a recording\n"},
    {"ThreeDigitNumbers", {{"side.wav", HundredBlocks()}, {"blk01.bin", "old"}}, {"side.wav", "blk"}, 0,
     "\n100  "},
    // The page, held from its creation, is never replaced by a block file
    // of another spelling, nor replaces a block whole.
    {"PageSpelledAsABlockFile", {{"side.wav", CleanSide}}, {"-p./blk01.bin", "side.wav", "blk"}, 1,
     "  not written: the file cannot be created\n"},
    {"PageThroughAFolder", {{"side.wav", CleanSide}, {"sub/", ""}}, {"-psub/../blk02.bin", "side.wav", "blk"}, 1,
     "  not written: the file cannot be created\n"},
    {"PageOverAWholeBlock", {{"side.wav", ShortTake1Wav}, {"blk01.bin", ShortBlock1}},
     {"-p./blk01.bin", "side.wav", "blk"}, 2},
    // Standard input: one recording, read once, a file or a pipe.
    {"StandardInputAsAFile", {{"side.wav", NoisySide}}, {"-", "blk"}, 0, "3 blocks: 3 ok", "side.wav"},
    {"StandardInputThroughAPipe", {{"side.wav", NoisySide}}, {"-ppage.html", "-", "blk"}, 0, "3 blocks: 3 ok",
     "side.wav", true},
    {"StandardInputBesideAFile", NoisyTakes, {"-ttake2.wav", "-", "blk"}, 0, "takes 1,2 combined\n", "take1.wav", true},
    {"FlacThroughAPipe", {{"side.flac", soundfiles::Flac()}}, {"-", "blk"}, 2, "", "side.flac", true},
    // The command line says what it wants.
    {"TwoRecordingsAsNames", NoisyTakes, {"take1.wav", "take2.wav"}, 2},
    {"TakeApartFromItsOption", NoisyTakes, {"-t", "take2.wav", "take1.wav"}, 2},
    {"UnknownOption", {{"side.wav", CleanSide}}, {"--nope", "side.wav"}, 2},
    {"BothChannels", {{"side.wav", CleanSide}}, {"-1", "-2", "side.wav"}, 2},
    {"StandardInputTwice", {{"side.wav", CleanSide}}, {"-t-", "-"}, 2, "", "side.wav"},
    {"Help", {}, {"--help"}, 0, "Status 0"},
    {"CleanSide", {{"side.wav", CleanSide}}, {"side.wav", "blk"}, 0},
    {"NoisySide", {{"side.wav", NoisySide}, {"out/", ""}}, {"side.wav", "out/blk"}, 0},
    {"ReportOnly", {{"side.wav", NoisySide}}, {"side.wav"}, 0},
    {"RightChannelFound", {{"side.wav", StereoSide}}, {"side.wav", "blk"}, 0},
    {"RightChannelAsked", {{"side.wav", StereoSide}}, {"-2", "side.wav", "blk"}, 0},
    {"LeftChannelAsked", {{"side.wav", StereoSide}}, {"-1", "side.wav", "blk"}, 1},
    {"FloatSamples", {{"side.wav", FloatSide()}}, {"side.wav", "blk"}, 0},
    {"ByteSamples", {{"side.wav", ByteSide()}}, {"side.wav", "blk"}, 0},
    {"CutRecording", {{"side.wav", CutSide}}, {"side.wav", "blk"}, 1},
    {"Page", {{"side.wav", NoisySide}}, {"-ppage.html", "side.wav", "blk"}, 0},
    {"PageOfACutRecording", {{"side.wav", CutSide}}, {"-ppage.html", "side.wav"}, 1},
    {"NotAWav", {{"side.wav", Binary}}, {"side.wav", "blk"}, 2},
    {"NoArguments", {}, {}, 2},
    {"MissingInput", {}, {"absent.wav"}, 2},
    {"BlockFileInAMissingDirectory", {{"side.wav", CleanSide}}, {"side.wav", "none/blk"}, 1,
     "  not written: the file cannot be created\n3 blocks"},
    {"QuotedNamesWithSpaces", {{"my side.wav", CleanSide}}, {"my side.wav", "my blk "}, 0},
    {"TwoTakesCombined", NoisyTakes, {"-ttake2.wav", "take1.wav", "blk"}, 0, "takes 1,2 combined\n"},
    {"ThreeTakesOneLackingABlock", ThreeTakes, {"-ttake2.wav", "-ttake3.wav", "take1.wav", "blk"}, 0,
     "  takes 1,3\n"},
    {"MendedBlock", {{"side.wav", MendedSide}}, {"side.wav", "blk"}, 0, " 1 cell changed, at "},
    {"WeakBlock", {{"side.wav", WeakSide}}, {"side.wav", "blk"}, 1, " weak "},
    {"PageOfTwoTakes", NoisyTakes, {"-ppage.html", "-ttake2.wav", "take1.wav", "blk"}, 0, "combined"},
    {"TakeNamesWithSpaces", {{"my take 1.wav", ShortTake1Wav}, {"my take 2.wav", ShortTake2Wav}},
     {"-tmy take 2.wav", "my take 1.wav", "my blk "}, 0, "  takes 1\n"},
};

// binsig's samples come from integer arithmetic alone: every build writes
// the same WAV bytes, at uneven cells too.
const std::string BlockA = Text(synth::LaidOutBlock(0x0800, synth::RandomBytes(64, 31)));
const std::string BlockB = Text(synth::LaidOutBlock(0xC000, synth::RandomBytes(300, 32), 2));
const std::string RawBlock = Text(synth::RandomBytes(90, 33));
std::string BrokenBlock() {
  std::string b = BlockA;
  b[30] = static_cast<char>(b[30] ^ 0x04);
  return b;
}
const std::vector<Input> Blocks = {{"a.bin", BlockA}, {"b.bin", BlockB}, {"raw.bin", RawBlock}};

const Case BinsigCases[] = {
    {"Defaults", Blocks, {"rec.wav", "a.bin", "b.bin"}, 0},
    {"UnevenCellInverted", Blocks, {"-r22050", "-b1200", "-i", "-g0.3", "rec.wav", "raw.bin", "a.bin"}, 0},
    {"FastestAt8000BackToBack", Blocks, {"-r8000", "-b2000", "-g0", "rec.wav", "raw.bin", "b.bin", "raw.bin"}, 0},
    {"SlowestAt192000", Blocks, {"-r192000", "-b300", "-l16", "-g0.1", "rec.wav", "a.bin"}, 0},
    {"UnevenCellAt48000", Blocks, {"-r48000", "-b1100", "-l300", "rec.wav", "b.bin"}, 0},
    {"BadBlockRefused", {{"bad.bin", BrokenBlock()}}, {"rec.wav", "bad.bin"}, 2},
    {"BadBlockForced", {{"bad.bin", BrokenBlock()}}, {"-f", "rec.wav", "bad.bin"}, 1},
    {"ExistingRecordingKept", {{"a.bin", BlockA}, {"rec.wav", Mono}}, {"rec.wav", "a.bin"}, 2},
    {"ExistingRecordingReplaced", {{"a.bin", BlockA}, {"rec.wav", Mono}}, {"-y", "rec.wav", "a.bin"}, 0},
    {"SwappedNames", {{"a.bin", BlockA}, {"rec.wav", Mono}}, {"-y", "a.bin", "rec.wav"}, 2},
    {"OutputAsInput", {{"a.bin", BlockA}}, {"a.bin", "a.bin"}, 2},
    {"ARecordingAsBlock", {{"a.bin", BlockA}, {"in.wav", Mono}}, {"rec.wav", "in.wav"}, 2},
    {"FlacAsBlock", {{"a.bin", BlockA}, {"take.flac", soundfiles::Flac()}}, {"rec.wav", "a.bin", "take.flac"}, 2},
    {"Mp3AsBlock", {{"take.mp3", soundfiles::MpegFrames(soundfiles::Mpeg2Layer3, 208, 5)}}, {"rec.wav", "take.mp3"}, 2},
    {"OggAsBlock", {{"take.ogg", soundfiles::Ogg()}}, {"rec.wav", "take.ogg"}, 2},
    {"AiffAsBlock", {{"take.aif", soundfiles::Aiff("AIFC")}}, {"rec.wav", "take.aif"}, 2},
    {"MpegLookalikeBlock", {{"a.bin", soundfiles::OneFrameHeaderOnly()}}, {"rec.wav", "a.bin"}, 0},
    {"MissingBlock", {}, {"rec.wav", "absent.bin"}, 2},
    {"OutputInAMissingDirectory", {{"a.bin", BlockA}}, {"none/rec.wav", "a.bin"}, 2},
    {"BitRateTooHigh", {{"a.bin", BlockA}}, {"-r8000", "-b2001", "rec.wav", "a.bin"}, 2},
    {"ValueApart", {{"a.bin", BlockA}}, {"-b", "2400", "rec.wav", "a.bin"}, 2},
    {"UnknownLongOption", {{"a.bin", BlockA}}, {"--nope", "rec.wav", "a.bin"}, 2},
    {"NamesAfterDoubleDash", {{"-a.bin", BlockA}}, {"-i", "--", "-rec.wav", "-a.bin"}, 0},
    {"NoArguments", {}, {}, 2},
    {"Help", {}, {"--help"}, 0},
    {"Version", {}, {"--version"}, 0},
    {"QuotedNamesWithSpaces", {{"my block.bin", BlockA}}, {"my rec.wav", "my block.bin"}, 0},
};

// A recording read once through the frame and the WAV reader, from a
// file, from standard input as a file and through a pipe, whose end a
// Windows read reports as a failure: the same samples, line and status.
const std::vector<Input> Piped = {{"in.wav", SplitSide}};
const Case WavprobeCases[] = {
    {"Pcm", {{"in.wav", Mono}}, {"in.wav", "s.raw"}, 0, "1 data chunk"},
    {"MuLaw", {{"in.wav", MuLawSide}}, {"in.wav", "s.raw"}, 0, "8-bit mu-law"},
    {"ALaw", {{"in.wav", ALawSide}}, {"in.wav", "s.raw"}, 0, "8-bit A-law"},
    {"ExtensibleMuLaw", {{"in.wav", SideAs(0xFFFE, 7, {})}}, {"in.wav", "s.raw"}, 0, "8-bit mu-law"},
    {"SeveralDataChunks", {{"in.wav", SplitSide}}, {"in.wav", "s.raw"}, 0, "4 data chunks"},
    {"CutInALaterDataChunk", {{"in.wav", SplitSide.substr(0, 300000)}}, {"in.wav", "s.raw"}, 1, "cut short"},
    {"StandardInputAsAFile", Piped, {"-", "s.raw"}, 0, "4 data chunks", "in.wav"},
    {"StandardInputThroughAPipe", Piped, {"-", "s.raw"}, 0, "4 data chunks", "in.wav", true},
    {"LongRecordingThroughAPipe", {{"in.wav", Long}}, {"-", "s.raw"}, 0, "1 data chunk", "in.wav", true},
    {"CutRecordingThroughAPipe", {{"in.wav", CutOff}}, {"-", "s.raw"}, 1, "cut short", "in.wav", true},
    {"EmptyStandardInput", {}, {"-"}, 2},
    {"EmptyPipe", {{"empty", ""}}, {"-"}, 2, "", "empty", true},
    {"FlacThroughAPipe", {{"in.flac", soundfiles::Flac()}}, {"-"}, 2, "", "in.flac", true},
    {"Mp3", {{"in.mp3", soundfiles::Mp3Tagged()}}, {"in.mp3"}, 2},
    {"UnknownOption", {}, {"-x", "in.wav"}, 2},
};

// A case through the three builds of a program: the Linux one ends as the
// case says, and the Windows images end as it does.
void ExpectCase(const Program& program, const Case& c) {
  Runs r = RunAll(program, c);
  EXPECT_EQ(c.status, r.posix.status) << r.posix.out << r.posix.err;
  EXPECT_NE(r.posix.out.find(c.shows), std::string::npos) << r.posix.out;
  ExpectSameRuns(r);
}

class HexlistSideBySide : public testing::TestWithParam<Case> {};
class SigbinSideBySide : public testing::TestWithParam<Case> {};
class SigscanSideBySide : public testing::TestWithParam<Case> {};
class BinsigSideBySide : public testing::TestWithParam<Case> {};
class WavprobeSideBySide : public testing::TestWithParam<Case> {};

TEST_P(HexlistSideBySide, SameFilesStatusAndTexts) { ExpectCase(Hexlist, GetParam()); }
TEST_P(SigbinSideBySide, SameFilesStatusAndTexts) { ExpectCase(Sigbin, GetParam()); }
TEST_P(SigscanSideBySide, SameFilesStatusAndTexts) { ExpectCase(Sigscan, GetParam()); }
TEST_P(BinsigSideBySide, SameFilesStatusAndTexts) { ExpectCase(Binsig, GetParam()); }
TEST_P(WavprobeSideBySide, SameFilesStatusAndTexts) { ExpectCase(Wavprobe, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, HexlistSideBySide, testing::ValuesIn(HexlistCases), test::ByName());
INSTANTIATE_TEST_SUITE_P(Cases, SigbinSideBySide, testing::ValuesIn(SigbinCases), test::ByName());
INSTANTIATE_TEST_SUITE_P(Cases, SigscanSideBySide, testing::ValuesIn(SigscanCases), test::ByName());
INSTANTIATE_TEST_SUITE_P(Cases, BinsigSideBySide, testing::ValuesIn(BinsigCases), test::ByName());
INSTANTIATE_TEST_SUITE_P(Cases, WavprobeSideBySide, testing::ValuesIn(WavprobeCases), test::ByName());

// Windows names one file with a backslash too: the page spelled so is
// still held against the block file of that name.  (Linux names another
// file so, which is why no side-by-side case holds it.)
TEST(SigscanOnWindows, APageSpelledWithABackslashIsHeldAgainstItsBlockFile) {
  TempDir root;
  Side wine(root.path, "x64", {{"side.wav", CleanSide}}, {});
  wine.StartWine(Sigscan.X64(), {"-p.\\blk01.bin", "side.wav", "blk"});
  Outcome o = wine.Finish();
  EXPECT_EQ(1, o.status) << o.out << o.err;
  EXPECT_EQ(0u, o.files["blk01.bin"].rfind("<!DOCTYPE html>", 0)) << "the page is the page";
  EXPECT_NE(std::string::npos, o.out.find("  not written: the file cannot be created\r\n")) << o.out;
  EXPECT_EQ("sigscan: cannot create blk01.bin\r\n", o.err);
}

// Copies of both Windows images with the default delay patched behind
// the marker run as the Linux program does when given that delay: a delay
// it can take decodes, one above 512 is refused as -d above 512 is,
// before any file is opened.
struct Patch {
  const char* name;
  uint32_t delay;
  int status;
};
void PrintTo(const Patch& p, std::ostream* os) { *os << p.name; }

const Patch Patches[] = {
    {"Eleven", 11, 0},
    {"AboveTheWindow", 513, 1},
    {"Huge", 0x80000000u, 1},
};

std::string Patched(const std::string& image, const std::string& into, uint32_t delay) {
  std::string bytes = ReadWholeFile(image);
  std::vector<size_t> marker = DelayMarkerPositions(bytes);
  EXPECT_EQ(1u, marker.size()) << image;
  if (!marker.empty()) SetDelayAfterMarker(bytes, marker[0], delay);
  WriteWholeFile(into, bytes);
  return into;
}

class SigbinPatchedDelay : public testing::TestWithParam<Patch> {};

TEST_P(SigbinPatchedDelay, RunsAsTheLinuxProgramGivenThatDelay) {
  const Patch& p = GetParam();
  TempDir images;
  std::string x64 = Patched(Sigbin.X64(), images / "sigbin-x64.exe", p.delay);
  std::string x86 = Patched(Sigbin.X86(), images / "sigbin-x86.exe", p.delay);
  Runs r = RunAll(LINUX_SIGBIN, {"-d" + std::to_string(p.delay), "in.wav", "out.bin"}, x64, x86,
                  {"in.wav", "out.bin"}, {{"in.wav", FastMono}});
  EXPECT_EQ(p.status, r.x86.status);
  if (p.status == 0) {
    std::string delayLine = "\r\nЗадержка    - " + std::to_string(p.delay) + "\r\n";
    EXPECT_NE(r.x64.out.find(delayLine), std::string::npos) << r.x64.out;
    EXPECT_EQ(std::string(Payload.begin(), Payload.end()), r.x64.files["out.bin"].substr(0, Payload.size()));
  } else {
    EXPECT_EQ(0u, r.x64.files.count("out.bin"));
  }
  ExpectSameRuns(r);
}

INSTANTIATE_TEST_SUITE_P(Delays, SigbinPatchedDelay, testing::ValuesIn(Patches), test::ByName());

}  // namespace
