// Code page 866: the table the console layer shows sigbin's texts with,
// and the compile-time conversion the texts are stored with.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "frame/cp866.h"

namespace {

// Holds for code points 0x80 to 0xFFFF only, as there is no one-byte form: U+0401 gives D0 81, and
// from 0x800 on three bytes come out.
std::string Utf8(uint32_t cp) {
  std::string s;
  if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
  } else {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  }
  s += static_cast<char>(0x80 | (cp & 0x3F));
  return s;
}

TEST(Cp866, TheTableAgreesWithTheCLibrarysCodePage) {
  iconv_t cd = iconv_open("UTF-8", "CP866");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
    char in = static_cast<char>(byte);
    char out[8];
    // iconv moves both pointers and counts down both sizes, so they are set afresh for each byte;
    // outp then marks the end of what was written.
    char* inp = &in;
    char* outp = out;
    size_t inLeft = 1, outLeft = sizeof out;
    ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<size_t>(-1)) << byte;
    EXPECT_EQ(Utf8(Cp866Upper[byte - 0x80]), std::string(out, outp)) << "byte " << byte;
  }
  iconv_close(cd);
}

TEST(Cp866, ConvertsTextsWhileCompiling) {
  static constexpr auto text = Cp866("\r\nОшибка: Ёё №░ A");
  // Counts code page bytes without the closing zero: 2 + 6 + 2 + 2 + 1 + 2 + 2 = 17, though the
  // Cyrillic letters take two bytes each in UTF-8.
  static_assert(text.length == 17);
  EXPECT_EQ(std::string(text.bytes), "\r\n\x8E\xE8\xA8\xA1\xAA\xA0: \xF0\xF1 \xFC\xB0 A");
  EXPECT_EQ(text.bytes[text.length], 0);
}

}  // namespace
