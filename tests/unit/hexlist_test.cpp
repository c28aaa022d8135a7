#include <gtest/gtest.h>

#include "hexlist/hexlist.h"
#include "tests/fake_platform.h"

TEST(Hexlist, ListsSeventeenBytes) {
  fake::Reset();
  std::string in;
  for (int i = 0; i < 16; ++i) in += static_cast<char>(i);
  in += 'A';
  fake::P.files["in.bin"] = in;
  EXPECT_EQ(0, fake::Run(HexlistMain, "hexlist -C800 in.bin out.txt"));
  EXPECT_EQ(fake::P.files["out.txt"],
            "C800 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F --- 6978\r\n"
            "C810 41 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 --- 4141\r\n");
}
