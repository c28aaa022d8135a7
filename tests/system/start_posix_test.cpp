// What the POSIX layer does before a program starts: the standard
// descriptors it takes and the command line it rebuilds, as Windows would
// give them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "tests/expected_texts.h"
#include "tests/helpers.h"
#include "tests/synth/synth.h"
#include "tests/system/process.h"

namespace {

// The texts as the Linux console shows them.
const std::string SigbinCommandLineError = expected::OnLinuxConsole866(expected::sigbin::CommandLineError);
const std::string HexlistCommandLineError = expected::OnLinuxConsole(expected::hexlist::CommandLineError);

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// Windows names cannot hold a double quote, and the tokenizer would take
// one for the quotes around a name: the argument is refused.
struct QuoteCase {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  std::string error;
};
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }

const QuoteCase QuoteCases[] = {
    {"HexlistOutput", HEXLIST_PATH, {"in.bin", "\"notes.txt\""}, HexlistCommandLineError},
    {"HexlistInput", HEXLIST_PATH, {"in\"bin", "out.txt"}, HexlistCommandLineError},
    {"HexlistAddress", HEXLIST_PATH, {"-C8\"00\"", "in.bin", "out.txt"}, HexlistCommandLineError},
    {"SigbinOutput", SIGBIN_PATH, {"in.wav", "\"notes.bin\""}, SigbinCommandLineError},
    {"SigbinOption", SIGBIN_PATH, {"-d\"", "in.wav", "out.bin"}, SigbinCommandLineError},
};

class QuoteInAnArgument : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteInAnArgument, IsACommandLineError) {
  const QuoteCase& c = GetParam();
  TempDir d;
  WriteWholeFile(d / "in.bin", "A");
  WriteWholeFile(d / "in\"bin", "A");
  WriteWholeFile(d / "in.wav", synth::Wav(synth::RandomBytes(100, 41), synth::Options{}));
  auto before = Names(d.path);
  auto r = RunProcess(c.program, c.args, d.path);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(c.error, r.err);
  EXPECT_EQ(before, Names(d.path)) << "a file was created";
}

INSTANTIATE_TEST_SUITE_P(Cases, QuoteInAnArgument, testing::ValuesIn(QuoteCases), test::ByName());

TEST(QuoteInTheProgramPath, IsNoCommandLineError) {
  // Only the arguments become names; the program's path is skipped.
  TempDir d;
  std::string program = d / "o\"brien/hexlist";
  std::filesystem::create_directory(d / "o\"brien");
  std::filesystem::copy_file(HEXLIST_PATH, program);
  WriteWholeFile(d / "in.bin", "A");
  auto r = RunProcess(program, {"in.bin", "out.txt"}, d.path);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(63u, ReadWholeFile(d / "out.txt").size());
}

TEST(StandardDescriptorsPosix, ClosedOnesThatCannotBeTakenEndTheRunFirst) {
  // /dev/null hidden under an empty /dev in a mount namespace of the child's
  // own: the closed descriptors cannot be taken, and the files opened next
  // would get their numbers and the console texts with them.
  TempDir d;
  WriteWholeFile(d / "in.wav", synth::Wav(synth::RandomBytes(100, 42), synth::Options{}));
  auto r = RunProcess(SIGBIN_PATH, {"in.wav", "out.bin"}, d.path, [] {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/dev", "tmpfs", 0, nullptr) != 0)
      _exit(125);
    close(0);
    close(1);
    close(2);
  });
  if (r.status == 125) GTEST_SKIP() << "no mount namespace here to hide /dev/null in";
  EXPECT_EQ(1, r.status);
  EXPECT_FALSE(std::filesystem::exists(d / "out.bin"));
}

}  // namespace
