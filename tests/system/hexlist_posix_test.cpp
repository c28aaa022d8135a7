#include <gtest/gtest.h>

#include "tests/system/process.h"

TEST(HexlistPosix, ListsAFile) {
  TempDir d;
  WriteWholeFile(d / "in.bin", "A");
  auto r = RunProcess(HEXLIST_PATH, {"in.bin", "out.txt"}, d.path);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(ReadWholeFile(d / "out.txt"),
            "0000 41 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 --- 4141\r\n");
}
