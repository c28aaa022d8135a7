// sigscan's files and command line through the Linux layer: what is not a
// plain file is refused at once, whatever would otherwise wait for its
// other end; names and options arrive as a shell hands them over; and a
// report that cannot be written is a failure.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/expected_texts.h"
#include "tests/system/process.h"

namespace {

const std::string Side = SAMPLES_DIR "/side.wav";

// timeout(1) ends a run that waits, with status 124.
ProcessResult Sigscan(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> all = {"10", SIGSCAN_PATH};
  all.insert(all.end(), args.begin(), args.end());
  return RunProcess("/usr/bin/timeout", all, dir);
}

struct NotAFile {
  const char* name;
  std::vector<std::string> args;
  const char* err;
};
void PrintTo(const NotAFile& c, std::ostream* os) { *os << c.name; }

// fifo and fifo01.bin are FIFOs nobody reads or writes.
const NotAFile NotAFileCases[] = {
    {"PageIsAFifo", {"-pfifo", Side}, "sigscan: cannot create fifo\n"},
    {"PageIsADevice", {"-p/dev/null", Side}, "sigscan: cannot create /dev/null\n"},
    {"BlockFileIsAFifo", {Side, "fifo"}, "sigscan: cannot create fifo01.bin\n"},
    {"RecordingIsAFifo", {"fifo"}, "sigscan: cannot open fifo\n"},
};

class SigscanNotAFile : public testing::TestWithParam<NotAFile> {};

TEST_P(SigscanNotAFile, IsRefusedAtOnce) {
  TempDir d;
  ASSERT_EQ(0, mkfifo((d / "fifo").c_str(), 0600));
  ASSERT_EQ(0, mkfifo((d / "fifo01.bin").c_str(), 0600));
  ProcessResult r = Sigscan(GetParam().args, d.path);
  EXPECT_EQ(1, r.status) << "124 is a run that waited";
  EXPECT_EQ(GetParam().err, r.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, SigscanNotAFile, testing::ValuesIn(NotAFileCases),
                         [](const testing::TestParamInfo<NotAFile>& c) { return std::string(c.param.name); });

TEST(SigscanPosix, AReportThatCannotBeWrittenIsAFailure) {
  TempDir d;
  ProcessResult r = RunProcess(SIGSCAN_PATH, {Side}, d.path, [] {
    int full = open("/dev/full", O_WRONLY);
    dup2(full, 1);
  });
  EXPECT_EQ(1, r.status);
}

struct CommandLine {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* err;
};
void PrintTo(const CommandLine& c, std::ostream* os) { *os << c.name; }

const CommandLine CommandLines[] = {
    // A double quote, which no Windows name holds, anywhere.
    {"QuoteInThePrefix", {"/dev/null", "x\""}, 1, expected::sigscan::Usage},
    {"QuoteInThePage", {"-pa\"b", Side}, 1, expected::sigscan::Usage},
    // A page whose name has a space, as one argument.
    {"PageWithASpace", {"-pmy page.html", Side}, 0, ""},
    // An option after the recording is no prefix.
    {"OptionAfterTheRecording", {Side, "-ppage.html"}, 1, expected::sigscan::Usage},
};

class SigscanCommandLine : public testing::TestWithParam<CommandLine> {};

TEST_P(SigscanCommandLine, IsTakenAsAShellHandsItOver) {
  TempDir d;
  ProcessResult r = Sigscan(GetParam().args, d.path);
  EXPECT_EQ(GetParam().status, r.status) << r.out;
  std::string err = GetParam().err;
  for (size_t at; (at = err.find("\r\n")) != std::string::npos;) err.erase(at, 1);
  EXPECT_EQ(err, r.err);
  if (GetParam().status == 0) {
    EXPECT_EQ(0, access((d / "my page.html").c_str(), F_OK));
  }
  EXPECT_NE(0, access((d / "-ppage.html01.bin").c_str(), F_OK));
}

INSTANTIATE_TEST_SUITE_P(Cases, SigscanCommandLine, testing::ValuesIn(CommandLines),
                         [](const testing::TestParamInfo<CommandLine>& c) { return std::string(c.param.name); });

}  // namespace
