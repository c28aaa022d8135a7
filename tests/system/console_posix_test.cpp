// What the POSIX layer shows on a Linux console: the programs' code page
// 866 texts as UTF-8.
#include <gtest/gtest.h>

#include "tests/system/process.h"

namespace {

TEST(ConsolePosix, ShowsCodePage866TextsAsUtf8) {
  TempDir d;
  auto r = RunProcess(SIGBIN_PATH, {}, d.path);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(r.err, "\r\nИспользование: sigbin [-2] [-d[NN]] <wav-файл> <bin-файл>\r\n");
}

}  // namespace
