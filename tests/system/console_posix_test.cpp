// What the POSIX layer shows on a Linux console: lines that end in LF, as
// every Linux tool's do, sigbin's code page 866 texts as UTF-8, and every
// other program's bytes, a name given on the command line among them, as
// they are.  Files keep their own line ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/expected_texts.h"
#include "tests/helpers.h"
#include "tests/synth/synth.h"
#include "tests/system/process.h"

namespace {

TEST(ConsolePosix, ShowsCodePage866TextsAsUtf8) {
  TempDir d;
  auto r = RunProcess(SIGBIN_PATH, {}, d.path);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(r.err, "\nИспользование: sigbin [-2] [-d[NN]] <wav-файл> <bin-файл>\n");
}

// A run of each program that writes to the console, standard output or
// error; what it writes must be lines that end in LF alone.
struct ConsoleCase {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  bool toError;  // the text goes to standard error, not standard output
};
void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.name; }

const ConsoleCase ConsoleCases[] = {
    {"SigbinReport", SIGBIN_PATH, {"in.wav", "out.bin"}, false},
    {"SigbinError", SIGBIN_PATH, {"absent.wav", "out.bin"}, true},
    {"HexlistUsage", HEXLIST_PATH, {}, true},
    {"HexlistError", HEXLIST_PATH, {"absent.bin", "out.txt"}, true},
    {"SigscanReport", SIGSCAN_PATH, {SAMPLES_DIR "/side.wav"}, false},
    {"SigscanUsage", SIGSCAN_PATH, {}, true},
    {"SigscanError", SIGSCAN_PATH, {"absent.wav"}, true},
};

class ConsoleLines : public testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleLines, EndInLineFeedsWithoutCarriageReturns) {
  const ConsoleCase& c = GetParam();
  TempDir d;
  WriteWholeFile(d / "in.wav", synth::Wav(synth::RandomBytes(100, 51), synth::Options{}));
  auto r = RunProcess(c.program, c.args, d.path);
  const std::string& text = c.toError ? r.err : r.out;
  ASSERT_FALSE(text.empty()) << r.out << r.err;
  EXPECT_EQ(std::string::npos, text.find('\r')) << text;
  EXPECT_EQ('\n', text.back()) << text;
  EXPECT_EQ(std::string::npos, (c.toError ? r.out : r.err).find('\r'));
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleLines, testing::ValuesIn(ConsoleCases), test::ByName());

TEST(ConsolePosix, AUtf8NameInAnErrorLineStaysAsGiven) {
  // Only sigbin's own texts are code page 866; a name is shown as the
  // shell gave it.
  TempDir d;
  auto r = RunProcess(SIGSCAN_PATH, {"запись №1.wav"}, d.path);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("sigscan: cannot open запись №1.wav\n", r.err);
}

TEST(ConsolePosix, AListingWrittenToTheConsolePipeKeepsItsLineEnds) {
  // The output is a file the program names, not its console, even where
  // that file is the pipe standard output goes to.
  TempDir d;
  WriteWholeFile(d / "in.bin", "A");
  auto r = RunProcess(HEXLIST_PATH, {"in.bin", "/dev/stdout"}, d.path);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("0000 41 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 --- 4141\r\n", r.out);
}

}  // namespace
