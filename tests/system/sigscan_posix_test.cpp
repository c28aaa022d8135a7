// sigscan's files and command line through the Linux layer: what is not a
// plain file is refused at once, whatever would otherwise wait for its
// other end; no spelling of a name makes the page replace a block file,
// as the layer's lock on a file being written keeps Windows' sharing
// rules; a full disk leaves the report whole and says which file is
// incomplete; standard input is a recording, piped or by its name; names
// and options arrive as a shell hands them over; and a report that cannot
// be written is a failure.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/expected_texts.h"
#include "tests/helpers.h"
#include "tests/system/process.h"

namespace {

const std::string Side = SAMPLES_DIR "/side.wav";
const std::string Block1 = ReadWholeFile(SAMPLES_DIR "/side01.bin");
const std::string Block2 = ReadWholeFile(SAMPLES_DIR "/side02.bin");

// timeout(1) ends a run that waits, with status 124.
ProcessResult Sigscan(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> all = {"10", SIGSCAN_PATH};
  all.insert(all.end(), args.begin(), args.end());
  return RunProcess("/usr/bin/timeout", all, dir);
}

// A text of the programs as the Linux console shows it.
std::string Shown(const std::string& text) { return expected::OnLinuxConsole(text); }

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

struct NotAFile {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* err;
};
void PrintTo(const NotAFile& c, std::ostream* os) { *os << c.name; }

// fifo and fifo01.bin are FIFOs nobody reads or writes.
const NotAFile NotAFileCases[] = {
    {"PageIsAFifo", {"-pfifo", Side}, 2, "sigscan: cannot create fifo\n"},
    {"PageIsADevice", {"-p/dev/null", Side}, 2, "sigscan: cannot create /dev/null\n"},
    {"BlockFileIsAFifo", {Side, "fifo"}, 1, "sigscan: cannot create fifo01.bin\n"},
    {"RecordingIsAFifo", {"fifo"}, 2, "sigscan: cannot open fifo\n"},
};

class SigscanNotAFile : public testing::TestWithParam<NotAFile> {};

TEST_P(SigscanNotAFile, IsRefusedAtOnce) {
  TempDir d;
  ASSERT_EQ(0, mkfifo((d / "fifo").c_str(), 0600));
  ASSERT_EQ(0, mkfifo((d / "fifo01.bin").c_str(), 0600));
  ProcessResult r = Sigscan(GetParam().args, d.path);
  EXPECT_EQ(GetParam().status, r.status) << "124 is a run that waited";
  EXPECT_EQ(GetParam().err, r.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, SigscanNotAFile, testing::ValuesIn(NotAFileCases), test::ByName());

TEST(SigscanPosix, AReportThatCannotBeWrittenIsAFailure) {
  TempDir d;
  ProcessResult r = RunProcess(SIGSCAN_PATH, {Side}, d.path, [] {
    int full = open("/dev/full", O_WRONLY);
    dup2(full, 1);
  });
  EXPECT_EQ(1, r.status);
}

// ---- The page and the block files ---------------------------------------------------------

struct Spelling {
  const char* name;
  std::string page;  // $D stands for the run's folder
  bool same;         // the page names out01.bin
};
void PrintTo(const Spelling& c, std::ostream* os) { *os << c.name; }

const Spelling Spellings[] = {
    {"Plain", "out01.bin", true},
    {"DotSlash", "./out01.bin", true},
    {"ThroughAFolderAndBack", "sub/../out01.bin", true},
    {"FullPath", "$D/out01.bin", true},
    {"DoubledSlashes", ".//sub//..//out01.bin", true},
    // Another file on Linux, where case and backslashes count.
    {"OtherCase", "OUT01.bin", false},
    {"Backslash", ".\\out01.bin", false},
};

class SigscanPageSpellings : public testing::TestWithParam<Spelling> {};

// The page is created first and held: a block file of the same file,
// however it is spelled, cannot be created over it, and says so; and a
// page that would replace a block an earlier run wrote whole is refused.
TEST_P(SigscanPageSpellings, NeverMakeThePageReplaceABlockFile) {
  const Spelling& c = GetParam();
  TempDir d;
  ASSERT_EQ(0, mkdir((d / "sub").c_str(), 0700));
  std::string page = c.page;
  if (page.rfind("$D", 0) == 0) page = d.path + page.substr(2);
  ProcessResult r = Sigscan({"-p" + page, Side, "out"}, d.path);
  EXPECT_EQ(c.same ? 1 : 0, r.status) << r.out << r.err;
  std::string first = r.out.substr(0, r.out.find('\n'));
  EXPECT_NE(first.find(" ok "), std::string::npos) << first;
  EXPECT_EQ(ReadWholeFile(d / "out02.bin"), Block2);
  if (c.same) {
    EXPECT_TRUE(StartsWith(ReadWholeFile(d / "out01.bin"), "<!DOCTYPE html>")) << "the page is the page";
    EXPECT_NE(first.find("  not written: the file cannot be created"), std::string::npos) << first;
    EXPECT_EQ(r.err, "sigscan: cannot create out01.bin\n");
  } else {
    EXPECT_EQ(ReadWholeFile(d / "out01.bin"), Block1);
    EXPECT_EQ(r.err, "");
  }
  // The next run, the block written whole the day before: the page is refused.
  WriteWholeFile(d / "out01.bin", Block1);
  ProcessResult again = Sigscan({"-p" + page, Side, "out"}, d.path);
  if (c.same) {
    EXPECT_EQ(2, again.status);
    EXPECT_EQ(again.err, "sigscan: " + page + ": holds the block 0800-083F whole: the page would replace it\n");
    EXPECT_EQ(again.out, "");
  }
  EXPECT_EQ(ReadWholeFile(d / "out01.bin"), Block1);
}

INSTANTIATE_TEST_SUITE_P(Cases, SigscanPageSpellings, testing::ValuesIn(Spellings), test::ByName());

// A prefix in a folder that is not there: every block's line says its
// file was not written, and the report is whole.
TEST(SigscanPosix, AMissingFolderLeavesTheReportWhole) {
  TempDir d;
  ProcessResult r = Sigscan({Side, "nosuch/dir/x"}, d.path);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(r.err, "sigscan: cannot create nosuch/dir/x01.bin\nsigscan: cannot create nosuch/dir/x02.bin\n");
  EXPECT_EQ(r.out,
            "01  0:03.491   +  16.00   0800-083F      72  ok AF5A  not written: the file cannot be created\n"
            "02  0:06.847   -  15.39   2000-2027      48  ok C313  not written: the file cannot be created\n"
            "2 blocks: 2 ok, 0 mended, 0 weak, 0 raw, 0 BAD, 0 cut\n");
}

// A full disk, as a limit on the size of the files the run may write:
// the first block file and the page stop part way and are named as
// incomplete; the second block, smaller than the limit, is whole.
TEST(SigscanPosix, AFullDiskLeavesFilesNamedAsIncomplete) {
  TempDir d;
  ProcessResult r = RunProcess(SIGSCAN_PATH, {"-ppage.html", Side, "x"}, d.path, [] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {50, 50};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(r.err,
            "sigscan: cannot write x01.bin: it is incomplete now\n"
            "sigscan: cannot write page.html: it is incomplete now\n");
  EXPECT_NE(r.out.find("  ok AF5A  incomplete: the file could not be written whole\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n2 blocks: 2 ok,"), std::string::npos) << r.out;
  EXPECT_EQ(ReadWholeFile(d / "x01.bin"), Block1.substr(0, 50));
  EXPECT_EQ(ReadWholeFile(d / "x02.bin"), Block2);
  EXPECT_EQ(ReadWholeFile(d / "page.html").size(), 50u);
}

// ---- Standard input ------------------------------------------------------------------------

struct Stream {
  const char* name;
  const char* line;  // a shell line, with $1 sigscan and $2 the bundled side
  int status;
  const char* err;
};
void PrintTo(const Stream& c, std::ostream* os) { *os << c.name; }

const Stream Streams[] = {
    {"DashReadsAPipe", "cat \"$2\" | \"$1\" - x", 0, ""},
    {"DashReadsAFile", "\"$1\" - x < \"$2\"", 0, ""},
    {"DevStdinReadsAPipe", "cat \"$2\" | \"$1\" /dev/stdin x", 0, ""},
    {"DevStdinReadsAFile", "\"$1\" /dev/stdin x < \"$2\"", 0, ""},
    {"DashAsASecondTake", "cat \"$2\" | \"$1\" -t- \"$2\" x", 0, ""},
    {"EmptyStandardInput", "\"$1\" - x < /dev/null", 2, "sigscan: -: no RIFF header\n"},
    {"AFlacThroughAPipe", "printf 'fLaC\\000\\000\\000\\042' | \"$1\" - x", 2,
     "sigscan: -: is a FLAC file, not a WAV recording: convert it with flac -d\n"},
};

class SigscanStandardInput : public testing::TestWithParam<Stream> {};

// Read once, a pipe or a file alike: the same report and files as from
// the file by its name.
TEST_P(SigscanStandardInput, IsOneRecordingReadOnce) {
  const Stream& c = GetParam();
  TempDir d;
  ProcessResult r = RunProcess("/usr/bin/timeout", {"10", "/bin/sh", "-c", c.line, "sh", SIGSCAN_PATH, Side}, d.path);
  EXPECT_EQ(c.status, r.status) << "124 is a run that waited\n" << r.err;
  EXPECT_EQ(c.err, r.err);
  if (c.status != 0) {
    EXPECT_EQ(r.out, "");
    return;
  }
  EXPECT_EQ(ReadWholeFile(d / "x01.bin"), Block1);
  EXPECT_EQ(ReadWholeFile(d / "x02.bin"), Block2);
  EXPECT_NE(r.out.find("\n2 blocks: 2 ok,"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, SigscanStandardInput, testing::ValuesIn(Streams), test::ByName());

// ---- The command line ----------------------------------------------------------------------

struct CommandLine {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string err;
};
void PrintTo(const CommandLine& c, std::ostream* os) { *os << c.name; }

using expected::sigscan::CommandLineError;

const CommandLine CommandLines[] = {
    // A double quote, which no Windows name holds, anywhere.
    {"QuoteInThePrefix", {"/dev/null", "x\""}, 2,
     CommandLineError("an argument holds a double quote, which no file name can")},
    {"QuoteInThePage", {"-pa\"b", Side}, 2, CommandLineError("an argument holds a double quote, which no file name can")},
    // A page whose name has a space, as one argument.
    {"PageWithASpace", {"-pmy page.html", Side}, 0, ""},
    // An option after the recording is no prefix.
    {"OptionAfterTheRecording", {Side, "-ppage.html"}, 2, CommandLineError("-ppage.html after the names: options come first")},
    // Two recordings given as a shell's user gives them.
    {"TwoRecordings", {Side, Side}, 2, CommandLineError(Side + " is a recording: add it with -t" + Side)},
};

class SigscanCommandLine : public testing::TestWithParam<CommandLine> {};

TEST_P(SigscanCommandLine, IsTakenAsAShellHandsItOver) {
  TempDir d;
  ProcessResult r = Sigscan(GetParam().args, d.path);
  EXPECT_EQ(GetParam().status, r.status) << r.out;
  EXPECT_EQ(Shown(GetParam().err), r.err);
  if (GetParam().status == 0) {
    EXPECT_EQ(0, access((d / "my page.html").c_str(), F_OK));
  }
  EXPECT_NE(0, access((d / "-ppage.html01.bin").c_str(), F_OK));
}

INSTANTIATE_TEST_SUITE_P(Cases, SigscanCommandLine, testing::ValuesIn(CommandLines), test::ByName());

}  // namespace
