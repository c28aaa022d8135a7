// Writes the seed corpora of the fuzz targets: short synthetic recordings in
// every channel layout and polarity, the header failures, the odd command
// lines and each kind of fault, all in the targets' input layout.
// Usage: fuzz_make_corpus DIR   (writes DIR/sigbin, DIR/hexlist, DIR/sigscan, DIR/tokens)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "tests/helpers.h"
#include "tests/synth/synth.h"
#include "tests/synth/tape.h"

namespace {

using fuzz::Bytes;
namespace fs = std::filesystem;

// What one seed puts in front of its file. The defaults give plain names, no options and no fault,
// so `{}` is an ordinary run. The seed tables use designated initializers, which must follow the
// declaration order, so moving a field here breaks them.
struct Control {
  uint8_t names = fuzz::kPlain;
  // At most three are stored, because the input layout has only three option slots.
  std::vector<uint8_t> options;  // kind | value index << 3
  // `at` counts calls from 0. Each value takes one byte of the input, so neither `at` nor `amount`
  // can go past 255.
  uint8_t fault = fuzz::kNoFault, at = 0, amount = 0;
  // With 0 the sigbin target takes the file bytes as the recording itself; the low two bits select
  // the runs (1) or the synthetic payload (2).
  uint8_t shape = 0;
};

// Lays out one input as the targets' Split expects it: nine control bytes, then the file. For
// example, `{.fault = kFailRead, .at = 3}` gives 0 0 0 0 0 4 3 0 0 before the first file byte.
Bytes Seed(const Control& c, const Bytes& file) {
  // Zero filling matters for the option slots that the loop below doesn't reach.
  Bytes b(fuzz::kControlBytes, '\0');
  b[fuzz::kNames] = static_cast<char>(c.names);
  b[fuzz::kOptionCount] = static_cast<char>(c.options.size());
  // The bound of 3 protects the neighbouring field: a fourth option would land on index kOption0 +
  // 3, which is kFault.
  for (size_t i = 0; i < c.options.size() && i < 3; ++i) b[fuzz::kOption0 + i] = static_cast<char>(c.options[i]);
  b[fuzz::kFault] = static_cast<char>(c.fault);
  b[fuzz::kFaultAt] = static_cast<char>(c.at);
  b[fuzz::kFaultAmount] = static_cast<char>(c.amount);
  b[fuzz::kShape] = static_cast<char>(c.shape);
  return b + file;
}

// Stores one seed as a file of its own. A file of the same name is replaced, so running the
// program again refreshes a corpus, but two seeds sharing a name in one directory would leave only
// the later one.
void Write(const fs::path& dir, const std::string& name, const Bytes& bytes) {
  // Makes missing parents too and accepts a directory that is already there, so it can run before
  // every seed and nobody has to prepare DIR.
  fs::create_directories(dir);
  // Binary mode keeps bytes equal to a newline from being translated on Windows. The temporary
  // stream is flushed and closed at the end of the statement.
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

// Packs an option the way OptionChoices takes it apart. The shift binds tighter than the `|`, so
// Option(2, 13) is 2 | 104 = 106. Kinds go up to 7 and values up to 31, which together just fill
// the byte.
uint8_t Option(int kind, int value = 0) { return static_cast<uint8_t>(kind | value << 3); }

using test::Le32;

// Builds a complete WAV file around a generated payload. The half period is counted in samples, so
// a bit lasts twice that and a byte sixteen times; the signal channel is 0 for left and 1 for
// right. Options not set here keep the synthesizer's defaults.
Bytes Recording(int payloadBytes, int channels, int signalChannel, bool inverted, double halfPeriod,
                int leaderBytes) {
  synth::Options o;
  o.channels = channels;
  o.signalChannel = signalChannel;
  o.inverted = inverted;
  o.halfPeriod = halfPeriod;
  o.leaderBytes = leaderBytes;
  return synth::Wav(synth::RandomBytes(static_cast<size_t>(payloadBytes), 5), o);
}

// A recording as one byte per run of equal signs, the input of kShape's runs.
Bytes Runs(const Bytes& wav) {
  Bytes runs;
  // Walks 16-bit samples of a one-channel recording. The samples are little-endian, so the sign is
  // the top bit of the byte at `at + 1`. The loop has no step of its own: the inner loop advances
  // `at`, and does so at least once because the first sample always matches its own sign.
  for (size_t at = synth::kHeaderBytes; at + 1 < wav.size();) {
    bool negative = static_cast<uint8_t>(wav[at + 1]) & 0x80;
    int length = 0;
    // A run stops at 64 because only six bits hold its length. A longer one goes on in the next
    // byte with the same sign: 100 negative samples become 0xFF (64) and 0xE3 (36).
    while (at + 1 < wav.size() && (static_cast<uint8_t>(wav[at + 1]) & 0x80) == (negative ? 0x80 : 0) && length < 64)
      ++length, at += 2;
    // Bit 7 is the sign, bit 6 asks for full scale, and the low bits hold the length less one.
    // Five negative samples give 0xC4, which the target expands to five samples of INT16_MIN. The
    // original amplitudes are lost; only the signs and their timing survive.
    runs += static_cast<char>((negative ? 0xC0 : 0x40) | (length - 1));
  }
  return runs;
}

// Seeds for the sigbin target. The constants below repeat positions in that target's kDelays and
// the cases of its option switch. Nothing ties them together at compile time, so inserting a delay
// text there shifts what these seeds ask for without any error.
void SigbinSeeds(const fs::path& dir) {
  // Delay texts by their place in the target's table.
  enum { d0 = 0, d2 = 2, d5 = 5, d24 = 10, d64 = 13, d512 = 18, d513 = 19, dMinus1 = 21 };
  // Kind 3 is left out because the target handles it exactly like kind 2.
  enum { k2 = 0, kD = 1, kDelay = 2, kMinusD5 = 4, k2x = 5, kDx = 6, kDTab = 7 };
  // A half period of 16 makes a bit 32 samples long, which suits the program's default delay of
  // 24, so seeds using this recording need no delay option.
  Bytes mono = Recording(4, 1, 0, false, 16, 2);
  // Here a bit is only 8 samples long. The seeds meant to decode it therefore ask for a delay of
  // 5, between the half bit of 4 and the whole bit.
  Bytes fast = Recording(16, 1, 0, false, 4, 2);
  // The cuts below rely on fixed header offsets: WAVE at 8, bits per sample at 34, the data tag at
  // 36, its size at 40 and samples from 44. The header takes reads 0 to 7, so a fault at 8 hits
  // the first data block, and one at 13 leaves five blocks of 4096 bytes to decode. A format size
  // of 5121 is one past the accepted limit, while size 0 makes a read that yields nothing.
  const std::vector<std::pair<std::string, Bytes>> seeds = {
      {"mono", Seed({}, mono)},
      {"mono-inverted", Seed({}, Recording(4, 1, 0, true, 16, 2))},
      {"stereo-left", Seed({}, Recording(3, 2, 0, false, 16, 1))},
      {"stereo-right", Seed({.options = {Option(k2)}}, Recording(3, 2, 1, true, 16, 1))},
      {"slow", Seed({.options = {Option(kDelay, d64)}}, Recording(1, 1, 0, false, 40, 1))},
      {"fast", Seed({.options = {Option(kDelay, d5)}}, fast)},
      {"detect", Seed({.options = {Option(kD)}}, mono)},
      {"detect-zero", Seed({.options = {Option(kDelay, d0), Option(k2x)}}, Recording(3, 2, 0, false, 16, 1))},
      {"delay-512", Seed({.options = {Option(kDelay, d512)}}, mono)},
      {"delay-513", Seed({.options = {Option(kDelay, d513)}}, mono)},
      {"delay-negative", Seed({.options = {Option(kDelay, dMinus1)}}, mono)},
      {"odd-tokens", Seed({.options = {Option(kMinusD5), Option(kDx), Option(kDTab, d24)}}, mono)},
      {"quoted", Seed({.names = fuzz::kQuoted}, fast)},
      {"tabs", Seed({.names = fuzz::kTabs, .options = {Option(k2x)}}, fast)},
      {"no-output", Seed({.names = fuzz::kNoOutput}, fast)},
      {"extra-argument", Seed({.names = fuzz::kExtraArgument}, fast)},
      {"no-names", Seed({.names = fuzz::kNoNames, .options = {Option(k2), Option(kD)}}, "")},
      {"missing-input", Seed({.names = fuzz::kMissingInput}, fast)},
      {"unwritable-output", Seed({.names = fuzz::kUnwritableOutput}, fast)},
      {"empty", Seed({}, "")},
      {"three-bytes", Seed({}, "RIF")},
      {"not-riff", Seed({}, "RIFX" + mono.substr(4, 200))},
      {"not-wave", Seed({}, mono.substr(0, 8) + "AVI " + mono.substr(12, 200))},
      {"format-size-0", Seed({}, "RIFF" + Le32(0) + "WAVEfmt " + Le32(0) + "data")},
      {"format-size-5121", Seed({}, "RIFF" + Le32(0) + "WAVEfmt " + Le32(5121) + Bytes(5121, '\x10'))},
      {"list-chunk", Seed({}, mono.substr(0, 36) + "LIST" + Le32(4) + "abcd" + mono.substr(36, 400))},
      {"eight-bit", Seed({}, mono.substr(0, 34) + '\x08' + mono.substr(35, 400))},
      {"cut-off", Seed({}, mono.substr(0, 40) + Le32(100000) + mono.substr(44))},
      {"odd-data", Seed({.options = {Option(kDelay, d5)}}, fast.substr(0, 40) + Le32(static_cast<uint32_t>(fast.size() - 43)) + fast.substr(44))},
      {"fail-read", Seed({.options = {Option(kDelay, d5)}, .fault = fuzz::kFailRead, .at = 8}, fast)},
      {"fail-header-read", Seed({.fault = fuzz::kFailRead, .at = 3}, mono)},
      {"fail-write", Seed({.options = {Option(kDelay, d5)}, .fault = fuzz::kFailWrite, .at = 0, .amount = 3}, fast)},
      {"short-read", Seed({.options = {Option(kDelay, d5)}, .fault = fuzz::kShortRead, .at = 8, .amount = 2}, fast)},
      {"short-header-read", Seed({.fault = fuzz::kShortRead, .at = 0, .amount = 3}, mono)},
      {"no-console", Seed({.fault = fuzz::kNoConsole}, mono)},
      // Synthetic payloads: two output blocks, and a reversed right channel.
      {"synthetic-two-blocks", Seed({.options = {Option(kDelay, d2)}, .shape = 2 | 0 << 6},
                                    Bytes(reinterpret_cast<const char*>(synth::RandomBytes(4100, 9).data()), 4100))},
      {"synthetic-stereo", Seed({.options = {Option(k2)}, .shape = 2 | 4 | 8 | 32 | 3 << 6}, "stereo")},
      {"synthetic-fail-write", Seed({.options = {Option(kDelay, d2)}, .fault = fuzz::kFailWrite, .at = 1, .amount = 1,
                                     .shape = 2}, Bytes(4097, 'x'))},
      // Failed reads deep in the data, where the output holds exactly what
      // the blocks before them decode to.
      {"synthetic-fail-read", Seed({.options = {Option(kDelay, d2)}, .fault = fuzz::kFailRead, .at = 40, .shape = 2},
                                   Bytes(reinterpret_cast<const char*>(synth::RandomBytes(3000, 10).data()), 3000))},
      {"synthetic-fail-read-right", Seed({.options = {Option(kDelay, d5), Option(k2)}, .fault = fuzz::kFailRead, .at = 13,
                                          .shape = 2 | 4 | 8 | 1 << 6}, Bytes(600, 'y'))},
      {"runs", Seed({.options = {Option(kDelay, d5)}, .shape = 1}, Runs(fast))},
      {"runs-claiming-more", Seed({.options = {Option(kDelay, d5)}, .shape = 1 | 16}, Runs(fast))},
  };
  // The names become file names, so they must stay unique within this table.
  for (const auto& [name, bytes] : seeds) Write(dir, name, bytes);
}

// Seeds for the hexlist target, covering file lengths, address spellings, name layouts and faults.
// As with sigbin, the constants must agree with the target's own table, kAddresses, and with its
// option switch.
void HexlistSeeds(const fs::path& dir) {
  // The two spellings of C800 differ only in case. FFF8 lies close to the end of 16 bits: the
  // forty bytes listed from there run up to 0x1001F.
  enum { aC800 = 1, ac800 = 2, aFFF8 = 3 };
  // Kind 1 is the same as kind 0 in the target. kTwo also uses the following table entry, so with
  // aC800 it writes "-C800-c800"; kNameAfter adds "x0", which turns the rest into a file name and
  // makes the run a command line error.
  enum { kAddress = 0, kSpaced = 2, kBare = 3, kNameAfter = 4, kTabAfter = 5, kTwo = 6, kDoubleMinus = 7 };
  Bytes ascending;
  // The values climb by 7 to 252 and then wrap, with 3 next, so all forty bytes differ and include
  // both printable and unprintable ones.
  for (int i = 0; i < 40; ++i) ascending += static_cast<char>(i * 7);
  // The target reads once per listing line, so a fault at 1 strikes the second line: a failed read
  // there leaves one whole line in the output. The short reads at that place return 5 bytes and 0
  // bytes, two different cases.
  const std::vector<std::pair<std::string, Bytes>> seeds = {
      {"empty", Seed({}, "")},
      {"one-byte", Seed({}, "A")},
      {"sixteen", Seed({.options = {Option(kAddress, aC800)}}, ascending.substr(0, 16))},
      {"seventeen", Seed({.options = {Option(kAddress, ac800)}}, ascending.substr(0, 17))},
      {"wrapping-address", Seed({.options = {Option(kAddress, aFFF8)}}, ascending)},
      {"spaced-address", Seed({.options = {Option(kSpaced, aC800)}}, ascending)},
      {"bare-minus", Seed({.options = {Option(kBare), Option(kTabAfter, aFFF8)}}, ascending)},
      {"name-after-address", Seed({.options = {Option(kNameAfter, aC800)}}, ascending)},
      {"two-addresses", Seed({.options = {Option(kTwo, aC800), Option(kDoubleMinus, aFFF8)}}, ascending)},
      {"quoted", Seed({.names = fuzz::kQuoted}, ascending)},
      {"no-output", Seed({.names = fuzz::kNoOutput}, ascending)},
      {"extra-argument", Seed({.names = fuzz::kExtraArgument}, ascending)},
      {"no-names", Seed({.names = fuzz::kNoNames, .options = {Option(kAddress, aC800)}}, "")},
      {"missing-input", Seed({.names = fuzz::kMissingInput}, ascending)},
      {"unwritable-output", Seed({.names = fuzz::kUnwritableOutput}, ascending)},
      {"fail-read", Seed({.fault = fuzz::kFailRead, .at = 1}, ascending)},
      {"fail-write", Seed({.fault = fuzz::kFailWrite, .at = 1, .amount = 10}, ascending)},
      {"short-read", Seed({.fault = fuzz::kShortRead, .at = 1, .amount = 5}, ascending)},
      {"nothing-read", Seed({.fault = fuzz::kShortRead, .at = 1, .amount = 0}, ascending)},
      {"no-console", Seed({.names = fuzz::kNoOutput, .fault = fuzz::kNoConsole}, ascending)},
  };
  // Some names, such as "empty" and "quoted", also occur for sigbin; the separate directories keep
  // them apart.
  for (const auto& [name, bytes] : seeds) Write(dir, name, bytes);
}

// sigscan's input: options, fault, at, amount, source, format, chunks,
// signal, impairment, take names, the second and third take's flags and
// values, damage (as sigscan_fuzz.cpp lays them out), then the file or
// the side's seed and blocks: per block a shape byte (data size - 1 in bits
// 0-4, trailer zeros in 5-6, inverted in 7), the start address and the
// data; then per damaged cell its block, byte, and bit, factor and take.
Bytes ScanSeed(std::vector<uint8_t> control, const Bytes& rest) {
  // Brings the list to exactly fifteen bytes, padding with zeros, so a seed can stop after its
  // last interesting value: `{kBare, kFailRead, 3}` becomes 4 4 3 and twelve zeros. Anything past
  // fifteen would be dropped. The fifth byte, the source, stays 0 in the raw seeds and is 1 in
  // those that describe a side.
  control.resize(15);
  return Bytes(control.begin(), control.end()) + rest;
}

// Seeds for the sigscan target, whose control block differs from the one Seed writes, hence
// ScanSeed throughout. The raw seeds carry a finished WAV file; the others carry a description
// from which a side is built, optionally with further takes and damaged cells.
void SigscanSeeds(const fs::path& dir) {
  // Several small fields share this byte: the channel in bits 0-1, the next choice in bits 2-3,
  // the page flag in bit 4 and the takes from bit 5. Take one value per field: kBare | kFolder
  // would be 12, which is kQuoted.
  enum { kLeft = 1, kRight = 2, kBare = 1 << 2, kFolder = 2 << 2, kQuoted = 3 << 2, kPage = 16, kTwoTakes = 1 << 5,
         kThreeTakes = 2 << 5 };
  // These are this target's own fault numbers. 5 and 7 carry other names in fuzz::FaultKind,
  // kFailWrite and kNoConsole, so the two sets must not be mixed.
  enum { kFailRead = 4, kShortWrite, kShortRead, kUnwritable };
  // The first three are values of one two-bit field, not flags, since kNineTakes equals the other
  // two combined. kSpaced is a separate bit and may be added to any of them.
  enum { kTakesLast = 1, kTakeAfterRecording = 2, kNineTakes = 3, kSpaced = 4 };
  // Independent flags for an extra take, free to be combined. Each flags byte is followed by that
  // take's value byte.
  enum { kInverted = 1, kSpeed = 2, kNoisy = 4, kOtherRate = 8, kFade = 16, kLacksBlock = 32, kStart = 64, kBadFile = 128 };
  // Damage: the factor's place in the target's table (0 silences the
  // cell, 7 turns it over whole) and the take (3: every take).
  auto cell = [](int block, int byte, int bit, int factor, int take) {
    // The last byte packs three fields: cell(0, 6, 3, 7, 0) ends in 3 | 56 = 0x3B, and cell(1, 9,
    // 1, 7, 3) in 0xF9. The number of cells appended to a seed has to match the last control byte,
    // as in the seeds with two cells and a 2 there.
    return Bytes{static_cast<char>(block), static_cast<char>(byte), static_cast<char>(bit | factor << 3 | take << 6)};
  };
  // The single block behind `wav`, which only the raw seeds use.
  synth::TapeBlock block;
  block.bytes = synth::LaidOutBlock(0x0800, {1, 2, 3, 4, 5, 6, 7, 8}, 1);
  block.leaderBytes = 32;
  block.gapSeconds = 0.05;
  block.halfPeriod = 6;
  synth::Side side;
  // At this rate each gap of 0.05 seconds comes to 400 samples, which keeps the recording short.
  side.sampleRate = 8000;
  side.endGapSeconds = 0.05;
  Bytes wav = synth::SideWav({block}, side);
  // A side's seed byte and two blocks, the second inverted and with two trailer zeros.
  Bytes two = Bytes("\x05" "\x03\x20\x00" "abcd" "\xA5\xC8\x00" "012345", 17);
  // Seed byte 7, then one block: shape 0x0F means 16 data bytes, no trailer zeros and normal
  // polarity, followed by two address bytes and the text. The explicit length of 20 is needed
  // because the zero byte in the address would otherwise end the string.
  Bytes one = Bytes("\x07" "\x0F\x08\x00" "sixteen bytes...", 20);
  // Two blocks of 32 bytes, for noise to hit.
  Bytes longer = Bytes("\x09" "\x1F\x40\x00", 4) + Bytes("thirty-two bytes of a tape block") + Bytes("\x1F\x50\x00", 3) +
                 Bytes("and thirty-two more of the next.");
  // Bytes 4 and 5 of the first block of `two`, 'a' and 'b', differ in bit 1 (cell 6).
  const std::vector<std::pair<std::string, Bytes>> seeds = {
      {"raw-wav", ScanSeed({kBare}, wav)},
      {"raw-wav-page", ScanSeed({kFolder | kPage}, wav)},
      {"raw-empty", ScanSeed({}, "")},
      {"raw-riff", ScanSeed({}, "RIFF\x04\x00\x00\x00WAVE")},
      {"raw-wav-fail-read", ScanSeed({kBare, kFailRead, 3}, wav)},
      {"raw-wav-short-read", ScanSeed({kBare, kShortRead, 2, 5}, wav)},
      {"raw-wav-short-write", ScanSeed({kBare, kShortWrite, 0, 3}, wav)},
      {"raw-wav-unwritable", ScanSeed({kQuoted, kUnwritable, 0}, wav)},
      {"raw-wav-three-takes", ScanSeed({kBare | kThreeTakes, 0, 0, 0, 0, 0, 0, 0, 0, kSpaced, 0, 0, 0, 40}, wav)},
      {"side-pcm16", ScanSeed({kBare, 0, 0, 0, 1, 0x40, 0, 0x48}, two)},
      {"side-short-cells", ScanSeed({kBare, 0, 0, 0, 1, 0x40, 0, 0x40}, two)},
      {"side-8bit-list", ScanSeed({kFolder, 0, 0, 0, 1, 0x41, 0x05, 0x48}, Bytes("\x00\x03" "abc" "\x01\x02" "xy", 9) + two)},
      {"side-24bit-zero-size", ScanSeed({kBare | kPage, 0, 0, 0, 1, 0x82, 0x10, 0x50}, two)},
      {"side-32bit-unset-size", ScanSeed({kBare, 0, 0, 0, 1, 0x03, 0x20, 0x18}, one)},
      {"side-float-stereo-right", ScanSeed({kRight | kBare, 0, 0, 0, 1, 0x0C, 0, 0x49}, two)},
      {"side-extensible-4ch", ScanSeed({kBare, 0, 0, 0, 1, 0x1D, 0, 0x4A}, two)},
      {"side-extensible-float", ScanSeed({kQuoted, 0, 0, 0, 1, 0x4E, 0, 0x08}, one)},
      {"side-12bit", ScanSeed({kBare, 0, 0, 0, 1, 0x07, 0, 0}, one)},
      {"side-fmt-last", ScanSeed({kBare, 0, 0, 0, 1, 0x00, 0x80, 0}, one)},
      {"side-cut", ScanSeed({kBare, 0, 0, 0, 1, 0x40, 0x40, 0x40, 0x30}, two)},
      {"side-wrong-channel", ScanSeed({kLeft | kBare, 0, 0, 0, 1, 0x08, 0, 0x01}, one)},
      {"side-noise", ScanSeed({kBare, 0, 0, 0, 1, 0x40, 0, 0x60, 0x60}, two)},
      {"side-hum", ScanSeed({kBare, 0, 0, 0, 1, 0x40, 0, 0x60, 0x21}, two)},
      {"side-dropouts", ScanSeed({kBare, 0, 0, 0, 1, 0x40, 0, 0x60, 0x53}, two)},
      {"side-other-wave", ScanSeed({kBare, 0, 0, 0, 1, 0x08, 0, 0x61, 0x07}, one)},
      {"side-fail-read", ScanSeed({kBare, kFailRead, 6, 0, 1, 0x40, 0, 0x48}, two)},
      {"side-short-read", ScanSeed({kBare, kShortRead, 4, 100, 1, 0x40, 0, 0x48}, two)},
      {"side-short-write", ScanSeed({kFolder, kShortWrite, 1, 2, 1, 0x40, 0, 0x48}, two)},
      {"side-unwritable-second", ScanSeed({kBare, kUnwritable, 1, 0, 1, 0x40, 0, 0x48}, two)},
      // Takes.
      {"takes-same", ScanSeed({kBare | kTwoTakes, 0, 0, 0, 1, 0x40, 0, 0x48}, two)},
      {"takes-inverted-fast-noisy",
       ScanSeed({kBare | kTwoTakes, 0, 0, 0, 1, 0xC0, 0, 0x78, 0x18, 0, kInverted | kSpeed | kNoisy, 0x18}, longer)},
      {"takes-three-one-lacking",
       ScanSeed({kBare | kThreeTakes, 0, 0, 0, 1, 0x40, 0, 0x48, 0, 0, kOtherRate, 0xC0, kLacksBlock, 1}, two)},
      {"takes-three-spaced-last",
       ScanSeed({kQuoted | kThreeTakes, 0, 0, 0, 1, 0x40, 0, 0x48, 0, kTakesLast | kSpaced, kStart, 0x30, kStart | kInverted, 0xC0}, two)},
      {"takes-fade", ScanSeed({kBare | kTwoTakes, 0, 0, 0, 1, 0x40, 0, 0x48, 0, 0, kFade | kNoisy, 0x6C}, two)},
      {"takes-rate-start", ScanSeed({kBare | kTwoTakes | kPage, 0, 0, 0, 1, 0x40, 0, 0x48, 0, 0, kOtherRate | kStart, 0x40}, two)},
      {"takes-after-recording", ScanSeed({kBare | kTwoTakes, 0, 0, 0, 1, 0x40, 0, 0x48, 0, kTakeAfterRecording}, two)},
      {"takes-nine", ScanSeed({kBare | kTwoTakes, 0, 0, 0, 1, 0x40, 0, 0x48, 0, kNineTakes}, two)},
      {"takes-missing-file", ScanSeed({kBare | kThreeTakes, 0, 0, 0, 1, 0x40, 0, 0x48, 0, kSpaced, 0, 0, kBadFile, 1}, two)},
      {"takes-bad-file", ScanSeed({kBare | kTwoTakes, 0, 0, 0, 1, 0x40, 0, 0x48, 0, 0, kBadFile, 0}, two)},
      {"takes-fail-read", ScanSeed({kFolder | kTwoTakes, kFailRead, 20, 0, 1, 0x40, 0, 0x48, 0, 0, kSpeed, 1}, two)},
      {"takes-unwritable", ScanSeed({kBare | kTwoTakes, kUnwritable, 1, 0, 1, 0x40, 0, 0x48, 0, 0, kInverted, 0}, two)},
      // Damaged cells: mended, weak, combined, and turned over.
      {"damage-silenced-cell", ScanSeed({kBare, 0, 0, 0, 1, 0x40, 0, 0x48, 0, 0, 0, 0, 0, 0, 1}, two + cell(0, 6, 3, 0, 0))},
      {"damage-turned-over-mended", ScanSeed({kBare, 0, 0, 0, 1, 0x40, 0, 0x48, 0, 0, 0, 0, 0, 0, 1}, two + cell(0, 6, 3, 7, 0))},
      {"damage-weak-pair", ScanSeed({kBare, 0, 0, 0, 1, 0x40, 0, 0x68, 0x78, 0, 0, 0, 0, 0, 2},
                                    two + cell(0, 4, 6, 0, 0) + cell(0, 5, 6, 0, 0))},
      {"damage-trailer", ScanSeed({kBare, 0, 0, 0, 1, 0x40, 0, 0x48, 0, 0, 0, 0, 0, 0, 1}, two + cell(1, 12, 2, 0, 0))},
      {"damage-each-take-its-own", ScanSeed({kBare | kTwoTakes, 0, 0, 0, 1, 0x40, 0, 0x48, 0, 0, kInverted, 0, 0, 0, 2},
                                            two + cell(0, 6, 3, 7, 0) + cell(0, 7, 5, 7, 1))},
      {"damage-every-take", ScanSeed({kBare | kThreeTakes, 0, 0, 0, 1, 0x40, 0, 0x48, 0, 0, kSpeed, 2, kOtherRate, 0x80, 1},
                                     two + cell(1, 9, 1, 7, 3))},
      {"damage-turned-over", ScanSeed({kBare | kTwoTakes, 0, 0, 0, 1, 0x40, 0, 0x48, 0, 0, 0, 0, 0, 0, 1},
                                      two + cell(0, 6, 3, 7, 0))},
      {"damage-noisy-weakened", ScanSeed({kBare, 0, 0, 0, 1, 0x40, 0, 0x68, 0x60, 0, 0, 0, 0, 0, 3},
                                         longer + cell(0, 10, 0, 0, 0) + cell(0, 20, 4, 1, 0) + cell(1, 30, 7, 0, 0))},
  };
  for (const auto& [name, bytes] : seeds) Write(dir, name, bytes);
}

// Seeds for the tokens target. These go out as bare command lines, with no control block in front.
void TokenSeeds(const fs::path& dir) {
  // The backslashes before quotes and backslashes belong to C++ and are not in the files. Several
  // numbers sit at or past the 32-bit edge: 4294967297 is 2^32 + 1, which wraps to 1, and
  // FFFFFFFFF has one hexadecimal digit too many.
  const std::vector<std::pair<std::string, Bytes>> seeds = {
      {"sigbin", "sigbin -2 -d24 in.wav out.bin"},
      {"quoted-program", "\"C:\\my tools\\sigbin.exe\" -d \"my tape.wav\" out.bin"},
      {"tabs", "hexlist\t-C800\t\"a\tb\" c"},
      {"unclosed-quote", "prog ab\"c d\"e \"f g"},
      {"hex", "hexlist -C8x0 - c800 -FFFFFFFFF x"},
      {"decimals", "-d4294967297 -d-2147483648 -d+12 -d  \t7z -d- 5"},
      {"blanks", " \t  \t"},
      {"options", "binsig -b2400 -t\"my take.wav\" \"-tother take.wav\" -i -- -odd - x"},
      {"option-mistakes", "prog -b 2400 -t take2.wav --nope -i1 a -i \"\" a\"b"},
  };
  for (const auto& [name, bytes] : seeds) Write(dir, name, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument is accepted; otherwise the program ends with status 2 before it has
  // written anything.
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_corpus DIR\n");
    return 2;
  }
  // The directory need not exist, since Write creates the whole path. Each call below fills its
  // own subdirectory and depends on none of the others.
  fs::path root = argv[1];
  SigbinSeeds(root / "sigbin");
  HexlistSeeds(root / "hexlist");
  SigscanSeeds(root / "sigscan");
  TokenSeeds(root / "tokens");
  return 0;
}
