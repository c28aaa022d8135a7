// Standard input through the Linux layer, as a shell hands it over: a
// pipe or a file, named "-" or by /dev/stdin, is read by a program that
// reads its input once (wavprobe, built as such a program is); a FIFO
// given by its own name is still refused at once, and so is /dev/stdin
// on a pipe to a program that reads its files twice (binsig).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/helpers.h"
#include "tests/system/process.h"

namespace {

const std::string Side = SAMPLES_DIR "/side.wav";
const std::string Block = SAMPLES_DIR "/side01.bin";
const std::string Found = "22050 Hz, 1 channel, 16-bit integer, 1 data chunk, 358002 bytes of samples\n";

// A shell line, with $1 the probe, $2 binsig, $3 the bundled side and $4
// a bundled block; timeout(1) ends a run that waits, with status 124.
ProcessResult Shell(const std::string& line, const std::string& dir) {
  return RunProcess("/usr/bin/timeout", {"10", "/bin/sh", "-c", line, "sh", WAVPROBE_PATH, BINSIG_PATH, Side, Block},
                    dir);
}

struct Case {
  const char* name;
  const char* line;
  int status;
  std::string out;
  std::string err;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case Cases[] = {
    {"DashReadsAPipe", "cat \"$3\" | \"$1\" - samples.raw", 0, Found, ""},
    {"DashReadsAFile", "\"$1\" - samples.raw < \"$3\"", 0, Found, ""},
    {"DevStdinReadsAPipe", "cat \"$3\" | \"$1\" /dev/stdin samples.raw", 0, Found, ""},
    {"DevStdinReadsAFile", "\"$1\" /dev/stdin samples.raw < \"$3\"", 0, Found, ""},
    {"DevFdReadsAPipe", "cat \"$3\" | \"$1\" /dev/fd/0 samples.raw", 0, Found, ""},
    {"EmptyStandardInput", "\"$1\" - < /dev/null", 2, "", "wavprobe: -: no RIFF header\n"},
    {"ClosedStandardInput", "\"$1\" - <&-", 2, "", "wavprobe: -: no RIFF header\n"},
    {"AFifoByItsOwnName", "\"$1\" fifo", 2, "", "wavprobe: cannot open fifo\n"},
    {"AFifoBesideAPipedInput", "cat \"$3\" | \"$1\" fifo", 2, "", "wavprobe: cannot open fifo\n"},
    {"BinsigTakesNoPipeForABlockFile", "cat \"$4\" | \"$2\" rec.wav /dev/stdin", 2, "",
     "binsig: cannot open /dev/stdin\n"},
};

class StandardInput : public testing::TestWithParam<Case> {};

TEST_P(StandardInput, IsReadOnceAsTheShellHandsItOver) {
  const Case& c = GetParam();
  TempDir d;
  ASSERT_EQ(0, mkfifo((d / "fifo").c_str(), 0600));
  ProcessResult r = Shell(c.line, d.path);
  EXPECT_EQ(c.status, r.status) << "124 is a run that waited";
  EXPECT_EQ(c.out, r.out);
  EXPECT_EQ(c.err, r.err);
  if (c.status == 0) {
    // The samples as the file gives them.
    ProcessResult file = RunProcess(WAVPROBE_PATH, {Side, "file.raw"}, d.path);
    EXPECT_EQ(0, file.status);
    EXPECT_TRUE(ReadWholeFile(d / "samples.raw") == ReadWholeFile(d / "file.raw"));
    EXPECT_EQ(358002u, ReadWholeFile(d / "samples.raw").size());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StandardInput, testing::ValuesIn(Cases), test::ByName());

// binsig reads each block file twice, which a file behind /dev/stdin allows.
TEST(StandardInput, BinsigReadsAFileBehindDevStdin) {
  TempDir d;
  ProcessResult r = Shell("\"$2\" rec.wav /dev/stdin < \"$4\"", d.path);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("1 block (1 ok, 0 raw, 0 BAD)")) << r.out;
}

}  // namespace
