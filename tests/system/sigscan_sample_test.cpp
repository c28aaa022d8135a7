// The bundled tape side, decoded by the built sigscan as README's sample
// command does it: both blocks exactly as recorded, and nothing else.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "tests/system/process.h"

namespace {

TEST(SigscanSample, DecodesBothBlocksOfTheBundledSide) {
  TempDir d;
  const std::string samples = SAMPLES_DIR;
  auto r = RunProcess(SIGSCAN_PATH, {samples + "/side.wav", d / "side"}, d.path);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("", r.err);
  EXPECT_EQ(ReadWholeFile(samples + "/side01.bin"), ReadWholeFile(d / "side01.bin"));
  EXPECT_EQ(ReadWholeFile(samples + "/side02.bin"), ReadWholeFile(d / "side02.bin"));
  EXPECT_NE(0, access((d / "side03.bin").c_str(), F_OK)) << r.out;
  // A line for each block and one that sums up.
  EXPECT_EQ(3, std::count(r.out.begin(), r.out.end(), '\n')) << r.out;
}

}  // namespace
