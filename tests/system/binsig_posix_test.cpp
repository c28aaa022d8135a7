// Runs of the built binsig through the POSIX layer: the rescue cycle as
// README shows it, and names that reach a file the user needs by another way.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/system/process.h"

namespace {

TEST(BinsigPosix, TheRescueCycleGivesBackTheBlocks) {
  TempDir d;
  const std::string samples = SAMPLES_DIR;
  auto scan = RunProcess(SIGSCAN_PATH, {samples + "/side.wav", "side"}, d.path);
  ASSERT_EQ(0, scan.status) << scan.out << scan.err;
  auto write = RunProcess(BINSIG_PATH, {"again.wav", "side01.bin", "side02.bin"}, d.path);
  ASSERT_EQ(0, write.status) << write.out << write.err;
  EXPECT_EQ("", write.err);
  EXPECT_NE(std::string::npos, write.out.find("2 blocks (2 ok, 0 raw, 0 BAD)")) << write.out;
  auto again = RunProcess(SIGSCAN_PATH, {"again.wav", "back"}, d.path);
  EXPECT_EQ(0, again.status) << again.out << again.err;
  EXPECT_EQ(ReadWholeFile(samples + "/side01.bin"), ReadWholeFile(d / "back01.bin"));
  EXPECT_EQ(ReadWholeFile(samples + "/side02.bin"), ReadWholeFile(d / "back02.bin"));
  EXPECT_NE(0, access((d / "back03.bin").c_str(), F_OK)) << again.out;
}

// The output is looked at through whatever name it is given: a link to a
// block file, or the block file by another path, is a file binsig keeps
// even with -y; the recording given as a block as well is refused as one.
TEST(BinsigPosix, AnotherNameForAFileItNeedsReplacesNothing) {
  TempDir d;
  const std::string block = ReadWholeFile(std::string(SAMPLES_DIR) + "/side01.bin");
  WriteWholeFile(d / "a.bin", block);
  ASSERT_EQ(0, symlink("a.bin", (d / "link.wav").c_str()));
  for (const auto& args : std::vector<std::vector<std::string>>{{"-y", "link.wav", "a.bin"}, {"-y", "./a.bin", "a.bin"}}) {
    auto r = RunProcess(BINSIG_PATH, args, d.path);
    EXPECT_EQ(2, r.status) << args[1];
    EXPECT_NE(std::string::npos, r.err.find(": exists and is no WAV recording")) << r.err;
    EXPECT_EQ(block, ReadWholeFile(d / "a.bin"));
  }
  ASSERT_EQ(0, RunProcess(BINSIG_PATH, {"rec.wav", "a.bin"}, d.path).status);
  const std::string recording = ReadWholeFile(d / "rec.wav");
  auto r = RunProcess(BINSIG_PATH, {"-y", "./rec.wav", "rec.wav"}, d.path);
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("rec.wav: is a WAV recording, not a block file")) << r.err;
  EXPECT_EQ(recording, ReadWholeFile(d / "rec.wav"));
}

}  // namespace
