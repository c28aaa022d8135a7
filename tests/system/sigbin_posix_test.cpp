// Runs of the built sigbin through the POSIX layer.  Each ends with the
// real two-second pause, so there are few of them and CTest runs them side
// by side.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/expected_texts.h"
#include "tests/helpers.h"
#include "tests/synth/synth.h"
#include "tests/system/process.h"

namespace {

using test::Text;

// The delay marker "*-ЗАДЕРЖКА->" in code page 866.
const std::string kMarker = "*-\x87\x80\x84\x85\x90\x86\x8A\x80->";

TEST(SigbinPosix, DecodesARecordingWithUnicodeNamesAndSpaces) {
  TempDir d;
  synth::Options o;
  o.channels = 2;
  o.signalChannel = 1;
  o.noise = 500;
  auto payload = synth::RandomBytes(5000, 21);
  WriteWholeFile(d / "запись 1.wav", synth::Wav(payload, o));
  auto r = RunProcess(SIGBIN_PATH, {"-2", "запись 1.wav", "вывод.bin"}, d.path);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(Text(payload), ReadWholeFile(d / "вывод.bin"));
  // The console shows the 866 texts as UTF-8.
  EXPECT_NE(std::string::npos, r.out.find("Стерео\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Канал       - 2\n"));
  EXPECT_NE(std::string::npos, r.out.find(expected::OnLinuxConsole866(expected::sigbin::Summary(5000))));
  EXPECT_EQ("", r.err);
}

TEST(SigbinPosix, APatchedImageHasAnotherDefaultDelay) {
  TempDir d;
  std::string image = ReadWholeFile(SIGBIN_PATH);
  size_t at = image.find(kMarker);
  ASSERT_NE(std::string::npos, at);
  EXPECT_EQ(std::string::npos, image.find(kMarker, at + 1)) << "the marker must stand once";
  EXPECT_EQ(std::string("\x18\0\0\0", 4), image.substr(at + 12, 4));

  // A signal with half-bit runs of 20/3 samples needs a delay of 10; the
  // default of 24 would skip whole bits.
  image.replace(at + 12, 4, std::string("\x0A\0\0\0", 4));
  WriteWholeFile(d / "sigbin10", image);
  chmod((d / "sigbin10").c_str(), 0755);
  synth::Options o;
  o.halfPeriod = 20.0 / 3;
  auto payload = synth::RandomBytes(300, 5);
  WriteWholeFile(d / "in.wav", synth::Wav(payload, o));

  auto r = RunProcess(d / "sigbin10", {"in.wav", "out.bin"}, d.path);
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.out.find("Задержка    - 10\n")) << r.out;
  EXPECT_EQ(Text(payload), ReadWholeFile(d / "out.bin"));
}

TEST(SigbinPosix, AClosedPipeOnStandardOutputLosesNoOutput) {
  TempDir d;
  auto payload = synth::RandomBytes(10000, 8);
  WriteWholeFile(d / "in.wav", synth::Wav(payload, synth::Options{}));
  auto r = RunProcess(SIGBIN_PATH, {"in.wav", "out.bin"}, d.path, [] {
    // As with "sigbin ... | head -c1" after head has gone.
    int p[2];
    if (pipe(p) != 0) _exit(126);
    dup2(p[1], 1);
    close(p[0]);
    close(p[1]);
  });
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(Text(payload), ReadWholeFile(d / "out.bin"));
}

TEST(SigbinPosix, RefusesToOverwriteItsInput) {
  TempDir d;
  std::string wav = synth::Wav(synth::RandomBytes(100, 1), synth::Options{});
  WriteWholeFile(d / "in.wav", wav);
  link((d / "in.wav").c_str(), (d / "same.wav").c_str());
  auto r = RunProcess(SIGBIN_PATH, {"in.wav", "same.wav"}, d.path);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(expected::OnLinuxConsole866(expected::sigbin::WriteError), r.err);
  EXPECT_EQ(wav, ReadWholeFile(d / "in.wav"));
}

}  // namespace

namespace {

// A copy of the built sigbin in dir with another default delay behind the
// marker; returns its path.
std::string PatchedSigbin(const TempDir& d, uint32_t delay) {
  std::string image = ReadWholeFile(SIGBIN_PATH);
  size_t at = image.find(kMarker);
  if (at == std::string::npos) return "";
  for (int i = 0; i < 4; ++i) image[at + 12 + i] = static_cast<char>(delay >> (8 * i));
  std::string path = d / ("sigbin" + std::to_string(delay));
  WriteWholeFile(path, image);
  chmod(path.c_str(), 0755);
  return path;
}

TEST(SigbinPosix, ADefaultPatchedBeyondTheWindowIsRefusedUnlessReplaced) {
  TempDir d;
  synth::Options o;
  o.halfPeriod = 20.0 / 3;
  auto payload = synth::RandomBytes(300, 6);
  WriteWholeFile(d / "in.wav", synth::Wav(payload, o));
  std::string sigbin = PatchedSigbin(d, 513);
  ASSERT_NE("", sigbin);

  auto refused = RunProcess(sigbin, {"in.wav", "out.bin"}, d.path);
  EXPECT_EQ(1, refused.status);
  EXPECT_EQ(expected::OnLinuxConsole866(expected::sigbin::CommandLineError), refused.err);
  EXPECT_EQ("", refused.out);
  EXPECT_NE(0, access((d / "out.bin").c_str(), F_OK)) << "created before the refusal";

  auto replaced = RunProcess(sigbin, {"-d10", "in.wav", "out.bin"}, d.path);
  EXPECT_EQ(0, replaced.status) << replaced.err;
  EXPECT_EQ(Text(payload), ReadWholeFile(d / "out.bin"));
}

TEST(SigbinPosix, SwappedNamesLeaveTheRecordingAlone) {
  TempDir d;
  std::string wav = synth::Wav(synth::RandomBytes(100, 2), synth::Options{});
  WriteWholeFile(d / "rec.wav", wav);
  WriteWholeFile(d / "old.bin", "an earlier output");
  auto r = RunProcess(SIGBIN_PATH, {"old.bin", "rec.wav"}, d.path);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(expected::OnLinuxConsole866(expected::sigbin::WriteError), r.err);
  EXPECT_EQ(wav, ReadWholeFile(d / "rec.wav"));
}

}  // namespace
