// Runs of the built binsig through the POSIX layer: the rescue cycle as
// README shows it, and names that reach a file the user needs by another way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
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

// A full disk, as a limit on the size of the files the run may write:
// the recording is made again as far as the disk took it, under a header
// that claims no more than it holds, and named as incomplete.
TEST(BinsigPosix, AFullDiskLeavesAnHonestRecordingNamedAsIncomplete) {
  TempDir d;
  const std::string samples = SAMPLES_DIR;
  auto r = RunProcess(BINSIG_PATH, {"rec.wav", samples + "/side01.bin", samples + "/side02.bin"}, d.path, [] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {200000, 200000};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("binsig: cannot write rec.wav: it is incomplete now\n", r.err);
  std::string wav = ReadWholeFile(d / "rec.wav");
  ASSERT_GE(wav.size(), 44u);
  EXPECT_LE(wav.size(), 200000u);
  auto le32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(wav[at]) | static_cast<uint8_t>(wav[at + 1]) << 8 |
                                 static_cast<uint8_t>(wav[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(wav[at + 3])) << 24);
  };
  EXPECT_EQ(le32(4), wav.size() - 8) << "the RIFF size";
  EXPECT_EQ(le32(40), wav.size() - 44) << "the data size";
  auto scan = RunProcess(SIGSCAN_PATH, {"rec.wav"}, d.path);
  EXPECT_EQ(std::string::npos, scan.out.find("cut short")) << scan.out;
}

}  // namespace
