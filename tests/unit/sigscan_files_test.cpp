// sigscan over days of rescuing one side, on the fake platform: the block
// files an earlier run left are read before they are written over and
// kept when they hold more; the report survives every file that cannot
// be written; standard input is a recording read once; the command line
// names every mistake; and the status tells a flawed result (1) from a
// run that could not be done (2).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "sigscan/sigscan.h"
#include "tests/expected_texts.h"
#include "tests/fake_platform.h"
#include "tests/helpers.h"
#include "tests/synth/synth.h"
#include "tests/synth/tape.h"
#include "tests/wav_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

using test::Text;
using test::Laid;

// The side of every test: two blocks.
const std::vector<synth::TapeBlock> Blocks = {Laid(0x0800, 64, 1, 0.2, 100), Laid(0x2000, 40, 2, 0.2, 100)};
const std::string BlockA = Text(Blocks[0].bytes);
const std::string BlockB = Text(Blocks[1].bytes);

// The side, clean; with a cell of the first block turned over (that
// block BAD); with one silenced under noise (that block mended).
std::string CleanSide() { return synth::SideWav(Blocks, synth::Side{}); }
std::string BadSide() {
  synth::Side s;
  s.cells = {{0, 4 + 20, 3, -1}};
  return synth::SideWav(Blocks, s);
}
std::string MendedSide() {
  synth::Side s;
  s.snrDb = 20;
  s.seed = 2;
  s.cells = {{0, 4 + 20, 3, 0}};
  return synth::SideWav(Blocks, s);
}

// Whole blocks an earlier run may have left: the same addresses with
// other data, other addresses, and a reading whose checksum fails.
const std::string OtherData = Text(synth::LaidOutBlock(0x0800, synth::RandomBytes(64, 9)));
const std::string OtherAddresses = Text(synth::LaidOutBlock(0x3000, synth::RandomBytes(30, 10)));
std::string Broken(std::string block, size_t at) {
  block[at] = static_cast<char>(block[at] ^ 0x10);
  return block;
}

// The report's lines one by one, CR LF taken off.
std::vector<std::string> Lines(const std::string& report) {
  std::vector<std::string> lines;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// What a block line holds after its check and its takes: the marks on its files.
std::string Marks(const std::string& line) {
  size_t at = line.find("  kept: ");
  if (at == std::string::npos) at = line.find("  not written: ");
  if (at == std::string::npos) at = line.find("  incomplete: ");
  return at == std::string::npos ? "" : line.substr(at + 2);
}

size_t Count(const std::vector<std::string>& events, const std::string& event) {
  return static_cast<size_t>(std::count(events.begin(), events.end(), event));
}

class SigscanFiles : public ::testing::Test {
 protected:
  void SetUp() override { fake::Reset(); }
  int Run(const std::string& commandLine) { return fake::Run(SigscanMain, commandLine); }
  std::string& File(const std::string& name) { return fake::P.files[name]; }
  bool Has(const std::string& name) { return fake::P.files.count(name) != 0; }
  void NothingLeftOpen() {
    for (const std::string& e : fake::P.events) EXPECT_EQ(e.find("still open"), std::string::npos) << e;
  }
};

// ---- Rescued blocks are kept ------------------------------------------------------------

struct KeepCase {
  const char* name;
  std::string (*side)();
  bool hasOld;         // b01.bin is there before the run,
  std::string old;     // holding this
  std::string after;    // what it holds after
  const char* mark;     // on block 1's line
  int status;
};
void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.name; }

const KeepCase KeepCases[] = {
    {"NoFileYet", CleanSide, false, "", BlockA, "", 0},
    {"TheSameBytesAreLeftUntouched", CleanSide, true, BlockA, BlockA, "", 0},
    {"AWholeBlockOfTheSameAddressesGivesWayToAnOkReading", CleanSide, true, OtherData, BlockA, "", 0},
    {"AWholeBlockOfTheSameAddressesGivesWayToAMendedReading", MendedSide, true, OtherData, BlockA, "", 0},
    {"AWholeBlockIsKeptFromABadReading", BadSide, true, BlockA, BlockA, "kept: the file holds 0800-083F whole", 1},
    {"AWholeBlockOfOtherAddressesIsKept", CleanSide, true, OtherAddresses, OtherAddresses,
     "kept: the file holds 3000-301D whole", 1},
    {"ABadReadingGivesWayToAnOkOne", CleanSide, true, Broken(BlockA, 30), BlockA, "", 0},
    {"AWholeBlockWithMoreAfterItIsNoBlockFile", CleanSide, true, BlockA + "x", BlockA, "", 0},
    {"AnEmptyFileGivesWay", CleanSide, true, "", BlockA, "", 0},
    {"TextGivesWay", CleanSide, true, "notes on the tape\n", BlockA, "", 0},
    {"ARecordingIsNeverReplaced", CleanSide, true, CleanSide(), CleanSide(), "not written: the file holds a recording", 1},
};

class Keeping : public SigscanFiles, public testing::WithParamInterface<KeepCase> {};

TEST_P(Keeping, WhatAnEarlierRunRescuedIsNeverLost) {
  const KeepCase& c = GetParam();
  File("in.wav") = c.side();
  if (c.hasOld) File("b01.bin") = c.old;
  EXPECT_EQ(c.status, Run("sigscan in.wav b")) << fake::P.out << fake::P.err;
  EXPECT_TRUE(File("b01.bin") == c.after) << File("b01.bin").size() << " bytes";
  EXPECT_EQ(File("b02.bin"), BlockB);
  std::vector<std::string> lines = Lines(fake::P.out);
  ASSERT_GE(lines.size(), 3u) << fake::P.out;
  EXPECT_EQ(Marks(lines[0]), c.mark) << lines[0];
  EXPECT_EQ(Marks(lines[1]), "") << lines[1];
  EXPECT_NE(lines[2].find("2 blocks: "), std::string::npos) << "the summary follows";
  bool untouched = c.hasOld && c.after == c.old;
  EXPECT_EQ(Count(fake::P.events, "create b01.bin"), untouched ? 0u : 1u) << "a file is read before it is written";
  EXPECT_EQ(fake::P.err, c.mark == std::string("not written: the file holds a recording")
                             ? expected::sigscan::Error("b01.bin: holds a recording: block not written")
                             : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Keeping, testing::ValuesIn(KeepCases), test::ByName());

// The readings the cases above need: ok, mended and BAD for the first
// block, the second one ok.
TEST_F(SigscanFiles, TheSidesGiveTheWordsTheCasesNeed) {
  const std::pair<std::string (*)(), const char*> sides[] = {{CleanSide, "ok"}, {MendedSide, "mended"}, {BadSide, "BAD"}};
  for (const auto& [side, word] : sides) {
    fake::Reset();
    File("in.wav") = side();
    Run("sigscan in.wav");
    std::vector<std::string> lines = Lines(fake::P.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[0].find(std::string("  ") + word + " "), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("  ok "), std::string::npos) << lines[1];
  }
}

// Two takes that read one block whole but otherwise: neither version may
// replace a block an earlier run wrote whole, the other take's file no
// more than the first one's.
TEST_F(SigscanFiles, ABlockInConflictReplacesNoWholeBlock) {
  Bytes data = synth::RandomBytes(64, 1), edited = data;
  edited[20] ^= 0x5A;
  synth::TapeBlock a = Blocks[0], b = Blocks[0];
  b.bytes = synth::LaidOutBlock(0x0800, edited);
  File("a.wav") = synth::SideWav({a}, synth::Side{});
  File("b.wav") = synth::SideWav({b}, synth::Side{});
  File("x01.bin") = OtherData;
  File("x01-t2.bin") = OtherAddresses;
  EXPECT_EQ(1, Run("sigscan -tb.wav a.wav x"));
  std::vector<std::string> lines = Lines(fake::P.out);
  ASSERT_GE(lines.size(), 1u);
  EXPECT_NE(lines[0].find("  conflict "), std::string::npos) << lines[0];
  EXPECT_EQ(Marks(lines[0]), "kept: the file holds 0800-083F whole  kept: the take 2 file holds 3000-301D whole");
  EXPECT_EQ(File("x01.bin"), OtherData);
  EXPECT_EQ(File("x01-t2.bin"), OtherAddresses);
  // Without them, both versions are written.
  File("x01.bin") = "";
  fake::P.files.erase("x01-t2.bin");
  fake::P.out.clear();
  EXPECT_EQ(1, Run("sigscan -tb.wav a.wav x"));
  EXPECT_EQ(Marks(Lines(fake::P.out)[0]), "");
  EXPECT_EQ(File("x01.bin"), Text(a.bytes));
  EXPECT_EQ(File("x01-t2.bin"), Text(b.bytes));
}

// Files an earlier run wrote past this run's last block, with this run's
// digits or others, are listed and left alone; names this run wrote are
// not.
TEST_F(SigscanFiles, FilesOfAnEarlierRunPastTheLastBlockAreListed) {
  struct Case {
    std::vector<std::string> old;
    const char* lines;
  } const cases[] = {
      {{}, ""},
      {{"b03.bin", "b04.bin"}, "left from an earlier run: b03.bin to b04.bin\r\n"},
      {{"b03.bin", "b05.bin"}, "left from an earlier run: b03.bin\r\n"},
      {{"b001.bin", "b002.bin", "b003.bin", "b0001.bin"},
       "left from an earlier run: b001.bin to b003.bin\r\nleft from an earlier run: b0001.bin\r\n"},
      {{"b03-t2.bin", "c03.bin"}, ""},
  };
  for (const Case& c : cases) {
    fake::Reset();
    File("in.wav") = CleanSide();
    for (const std::string& name : c.old) File(name) = "old " + name;
    EXPECT_EQ(0, Run("sigscan in.wav b")) << "they change nothing of this run";
    std::string summary = "2 blocks: 2 ok, 0 mended, 0 weak, 0 raw, 0 BAD, 0 cut\r\n";
    size_t at = fake::P.out.find(summary);
    ASSERT_NE(at, std::string::npos) << fake::P.out;
    EXPECT_EQ(fake::P.out.substr(at + summary.size()), c.lines);
    for (const std::string& name : c.old) EXPECT_EQ(File(name), "old " + name);
  }
  // A run that finds nothing lists every block file there is.
  fake::Reset();
  synth::Side hiss;
  hiss.hissDb = 40;
  File("in.wav") = synth::SideWav({}, hiss);
  File("b01.bin") = BlockA;
  EXPECT_EQ(1, Run("sigscan in.wav b"));
  // (after the summary and what the recording tells of why)
  EXPECT_EQ(fake::P.out.rfind("no blocks found\r\n", 0), 0u) << fake::P.out;
  std::string left = "left from an earlier run: b01.bin\r\n";
  EXPECT_EQ(fake::P.out.substr(fake::P.out.size() - left.size()), left) << fake::P.out;
  EXPECT_EQ(File("b01.bin"), BlockA);
}

// Numbers have as many digits as the count needs, at least two, so that
// the names sort in the order of the tape; a run of fewer blocks into the
// same prefix leaves those files to the listing.
TEST_F(SigscanFiles, ANumberHasTheDigitsTheCountNeeds) {
  std::vector<synth::TapeBlock> blocks;
  for (uint16_t i = 0; i < 100; ++i) {
    synth::TapeBlock b = Laid(static_cast<uint16_t>(0x100 * i), 1, i, 0.2, 100);
    b.halfPeriod = 8;
    b.leaderBytes = 16;
    b.gapSeconds = 0.02;
    blocks.push_back(b);
  }
  File("in.wav") = synth::SideWav(blocks, synth::Side{});
  File("b01.bin") = "old";
  EXPECT_EQ(0, Run("sigscan in.wav b")) << fake::P.out.substr(fake::P.out.size() - 300);
  for (size_t k = 1; k <= 100; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "b%03zu.bin", k);
    EXPECT_EQ(File(name), Text(blocks[k - 1].bytes)) << name;
  }
  EXPECT_FALSE(Has("b101.bin"));
  std::vector<std::string> lines = Lines(fake::P.out);
  ASSERT_GE(lines.size(), 100u);
  EXPECT_EQ(lines[0].substr(0, 5), "001  ") << "the lines are numbered as the files";
  EXPECT_EQ(lines[99].substr(0, 5), "100  ");
  EXPECT_EQ(File("b01.bin"), "old");
  EXPECT_NE(fake::P.out.find("\r\nleft from an earlier run: b01.bin\r\n"), std::string::npos);
}

// ---- The report survives failures ------------------------------------------------------------

struct FailureCase {
  const char* name;
  std::vector<std::string> unwritable;
  int failWriteAt;  // -1: none
  const char* err;
  const char* firstMark;
  const char* secondMark;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const FailureCase FailureCases[] = {
    {"AFileThatCannotBeCreated", {"b01.bin"}, -1, "sigscan: cannot create b01.bin\r\n",
     "not written: the file cannot be created", ""},
    {"AMissingFolder", {"b01.bin", "b02.bin"}, -1, "sigscan: cannot create b01.bin\r\nsigscan: cannot create b02.bin\r\n",
     "not written: the file cannot be created", "not written: the file cannot be created"},
    {"AWriteCutShort", {}, 0, "sigscan: cannot write b01.bin: it is incomplete now\r\n",
     "incomplete: the file could not be written whole", ""},
};

class Failures : public SigscanFiles, public testing::WithParamInterface<FailureCase> {};

TEST_P(Failures, LeaveTheReportWholeAndMarkTheirLines) {
  const FailureCase& c = GetParam();
  File("in.wav") = CleanSide();
  for (const std::string& name : c.unwritable) fake::P.unwritable.insert(name);
  fake::P.failWriteAt = c.failWriteAt;
  fake::P.failWriteKeeps = 10;
  EXPECT_EQ(1, Run("sigscan in.wav b"));
  EXPECT_EQ(fake::P.err, c.err);
  std::vector<std::string> lines = Lines(fake::P.out);
  ASSERT_EQ(lines.size(), 3u) << fake::P.out;
  EXPECT_EQ(Marks(lines[0]), c.firstMark) << lines[0];
  EXPECT_EQ(Marks(lines[1]), c.secondMark) << lines[1];
  EXPECT_NE(lines[0].find("  ok "), std::string::npos) << "the block itself is whole: " << lines[0];
  EXPECT_EQ(lines[2], "2 blocks: 2 ok, 0 mended, 0 weak, 0 raw, 0 BAD, 0 cut");
  if (c.failWriteAt == 0) {
    EXPECT_EQ(File("b01.bin"), BlockA.substr(0, 10));
  }
  if (c.unwritable.size() < 2) {
    EXPECT_EQ(File("b02.bin"), BlockB);
  }
  NothingLeftOpen();
}

INSTANTIATE_TEST_SUITE_P(Cases, Failures, testing::ValuesIn(FailureCases), test::ByName());

// A read that fails in one take ends that take's reading; the other
// takes are read all the same, and the report is whole.
TEST_F(SigscanFiles, AFailedReadEndsOneTakeAndTheReportIsWhole) {
  File("a.wav") = CleanSide();
  File("b.wav") = CleanSide();
  fake::P.failReadAt = 3;  // each opened with one read; then a's second piece
  EXPECT_EQ(1, Run("sigscan -tb.wav a.wav x"));
  EXPECT_EQ(fake::P.err, expected::sigscan::Error("a.wav: read error"));
  std::vector<std::string> lines = Lines(fake::P.out);
  EXPECT_NE(fake::P.out.find("\r\n2 blocks: 2 ok"), std::string::npos) << fake::P.out;
  EXPECT_EQ(File("x01.bin"), BlockA);
  EXPECT_EQ(File("x02.bin"), BlockB);
}

// ---- Standard input ---------------------------------------------------------------------

TEST_F(SigscanFiles, StandardInputIsARecordingReadOnce) {
  std::string wav = CleanSide();
  File("in.wav") = wav;
  ASSERT_EQ(0, Run("sigscan -pp.html in.wav b"));
  std::string report = fake::P.out;
  for (bool endFails : {false, true}) {
    SCOPED_TRACE(endFails ? "its end a failed read, as a Windows pipe's" : "its end a read of nothing");
    fake::Reset();
    fake::P.input = wav;
    fake::P.inputEndFails = endFails;
    EXPECT_EQ(0, Run("sigscan -pp.html - b"));
    EXPECT_EQ(fake::P.out, report);
    EXPECT_EQ(fake::P.err, "");
    EXPECT_EQ(File("b01.bin"), BlockA);
    EXPECT_EQ(File("b02.bin"), BlockB);
    EXPECT_EQ(File("p.html").substr(File("p.html").size() - 15), "</body></html>\n");
    size_t asked = 0;
    for (DWORD n : fake::P.readSizes) asked += n;
    EXPECT_LE(asked, wav.size() + 2 * 65536) << "read once";
    EXPECT_EQ(Count(fake::P.events, "close standard input"), 1u);
  }
  // Beside a file, first or second.
  for (const char* command : {"sigscan -tin.wav - c", "sigscan -t- in.wav c"}) {
    fake::Reset();
    fake::P.input = wav;
    File("in.wav") = wav;
    EXPECT_EQ(0, Run(command)) << command << fake::P.out;
    EXPECT_NE(fake::P.out.find("  takes 1,2\r\n"), std::string::npos) << fake::P.out;
    EXPECT_EQ(File("c01.bin"), BlockA);
  }
}

// ---- The command line ---------------------------------------------------------------------

struct CommandCase {
  const char* name;
  const char* command;
  std::string err;
};
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

using expected::sigscan::CommandLineError;

const CommandCase CommandCases[] = {
    {"UnknownLongOption", "sigscan --nope in.wav", CommandLineError("unknown option --nope")},
    {"UnknownOption", "sigscan -q in.wav", CommandLineError("unknown option -q")},
    {"TakeApart", "sigscan -t take2.wav in.wav", CommandLineError("-t needs its file name attached: -ttake2.wav")},
    {"PageApart", "sigscan -p page.html in.wav", CommandLineError("-p needs its file name attached: -ppage.html")},
    {"ASwitchWithAValue", "sigscan -12 in.wav", CommandLineError("-12: -1 takes no value")},
    {"BothChannels", "sigscan -1 -2 in.wav",
     CommandLineError("-1 and -2 conflict: one channel, or neither for each block from the channel that carries it")},
    {"AnOptionAfterTheNames", "sigscan in.wav -1", CommandLineError("-1 after the names: options come first")},
    {"ASecondRecordingAsThePrefix", "sigscan in.wav take2.wav",
     CommandLineError("take2.wav is a recording: add it with -ttake2.wav")},
    {"ASecondRecordingBeforeThePrefix", "sigscan in.wav take2.wav out",
     CommandLineError("take2.wav is a recording: add it with -ttake2.wav")},
    {"AFlacAsThePrefix", "sigscan in.wav take2.flac", CommandLineError("take2.flac is a recording: add it with -ttake2.flac")},
    {"StandardInputAsThePrefix", "sigscan in.wav -", CommandLineError("- is a recording: add it with -t-")},
    {"StandardInputTwice", "sigscan -t- -", CommandLineError("- given twice: standard input holds one recording")},
    {"AThirdName", "sigscan in.wav out more",
     CommandLineError("more: a third name: a recording and a prefix at most, more recordings with -t")},
    {"NineRecordings", "sigscan -tin.wav -tin.wav -tin.wav -tin.wav -tin.wav -tin.wav -tin.wav -tin.wav in.wav",
     CommandLineError("more than 8 recordings")},
    {"OptionsAlone", "sigscan -1 --", CommandLineError("no recording given")},
    {"AQuote", "sigscan in.wav \"o\"ut", CommandLineError("an argument holds a double quote, which no file name can")},
    {"NothingAtAll", "sigscan", expected::sigscan::Usage},
};

class CommandLines : public SigscanFiles, public testing::WithParamInterface<CommandCase> {};

TEST_P(CommandLines, NameTheMistakeBeforeTheUsageWithStatusTwo) {
  const CommandCase& c = GetParam();
  File("in.wav") = CleanSide();
  File("take2.wav") = CleanSide();
  File("take2.flac") = std::string("fLaC\0\0\0\x22", 8) + std::string(60, '\x11');
  fake::P.input = CleanSide();
  size_t files = fake::P.files.size();
  EXPECT_EQ(2, Run(c.command));
  EXPECT_EQ(fake::P.err, c.err);
  EXPECT_EQ(fake::P.out, "");
  EXPECT_EQ(fake::P.files.size(), files) << "nothing written";
  EXPECT_EQ(Count(fake::P.events, "open in.wav"), 0u) << "nothing read";
  NothingLeftOpen();
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLines, testing::ValuesIn(CommandCases), test::ByName());

TEST_F(SigscanFiles, WhatTheCommandLineTakes) {
  struct Case {
    const char* command;
    const char* file;  // the recording the run reads
    const char* first; // its first block file
  } const cases[] = {
      {"sigscan -- -side.wav -b", "-side.wav", "-b01.bin"},
      {"sigscan -1 -1 in.wav b", "in.wav", "b01.bin"},
      {"sigscan \"-tin.wav\" in.wav b", "in.wav", "b01.bin"},
      {"sigscan -t\"my take.wav\" \"my take.wav\" \"my b\"", "my take.wav", "my b01.bin"},
  };
  for (const Case& c : cases) {
    fake::Reset();
    File(c.file) = CleanSide();
    EXPECT_EQ(0, Run(c.command)) << c.command << "\n" << fake::P.err;
    EXPECT_EQ(File(c.first), BlockA) << c.command;
  }
  for (const char* answer : {"--help", "-h", "--version"}) {
    fake::Reset();
    EXPECT_EQ(0, Run(std::string("sigscan ") + answer)) << answer;
    EXPECT_EQ(fake::P.out.rfind(answer[2] == 'v' ? "sigscan " : "usage: sigscan", 0), 0u) << answer;
  }
  EXPECT_EQ(fake::P.out, expected::sigscan::Version);
}

// ---- Status -----------------------------------------------------------------------------

// 0: blocks found, each whole; 1: the result has a flaw the report names;
// 2: nothing done.
TEST_F(SigscanFiles, TheStatusTellsAFlawFromARunNotDone) {
  synth::Side hiss;
  hiss.hissDb = 40;
  struct Case {
    const char* what;
    std::string recording;
    const char* command;
    int status;
  } const cases[] = {
      {"every block ok", CleanSide(), "sigscan in.wav", 0},
      {"every block whole, one mended", MendedSide(), "sigscan in.wav", 0},
      {"a block BAD", BadSide(), "sigscan in.wav", 1},
      {"no block", synth::SideWav({}, hiss), "sigscan in.wav", 1},
      {"the right channel of a mono recording", CleanSide(), "sigscan -2 in.wav", 2},
      {"no WAV", "RIFX", "sigscan in.wav", 2},
      {"no such file", CleanSide(), "sigscan absent.wav", 2},
  };
  for (const Case& c : cases) {
    fake::Reset();
    File("in.wav") = c.recording;
    EXPECT_EQ(c.status, Run(c.command)) << c.what << "\n" << fake::P.out << fake::P.err;
    EXPECT_EQ(fake::P.err.empty(), c.status != 2) << c.what;
  }
}

}  // namespace
