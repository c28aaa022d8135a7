/*
 * Checks hexlist from its number helpers up to whole runs on a fake platform. The helpers are
 * called directly; the rest goes through Run, which hands HexlistMain a full command line, program
 * name included. Such a test lays its input into fake::P.files, runs, and then reads the listing,
 * the error text and the order of opens, creates and closes out of the same global. That global
 * outlives a run, so the fixture resets it before each test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "hexlist/hexlist.h"
#include "tests/expected_texts.h"
#include "tests/fake_platform.h"
#include "tests/listing_model.h"

namespace {

const std::string& Usage = expected::hexlist::Usage;
const std::string& CommandLineError = expected::hexlist::CommandLineError;
const std::string& ReadError = expected::hexlist::ReadError;
const std::string& WriteError = expected::hexlist::WriteError;

using Events = std::vector<std::string>;

// ---- ParseHex, AppendHexByte, LineChecksum ----------------------------------------

TEST(ParseHex, ReadsDigitsAfterBlanksAndStopsAtTheFirstOther) {
  // The number is 32 bits wide and keeps its last eight digits: "123456789" loses its 1 and gives
  // 0x23456789. `stop` is the offset of the first character not taken, blanks counted: in "
  // \tC8x0" three blanks and two digits put it at 5. '@' and ':' stand next to 'A' and '9' in
  // ASCII and must not pass for digits.
  struct {
    const char* text;
    DWORD value;
    size_t stop;
  } cases[] = {
      {"C800", 0xC800, 4},       {"c800", 0xC800, 4},      {"  \tC8x0", 0xC8, 5},
      {"", 0, 0},                {"x", 0, 0},              {" ", 0, 1},
      {"aBcDeF09", 0xABCDEF09, 8}, {"123456789", 0x23456789, 9}, {"FFFFFFFFF", 0xFFFFFFFF, 9},
      {"1 2", 1, 1},             {"-5", 0, 0},             {"fg", 0xF, 1},
      {"9:", 9, 1},              {"@G`g/", 0, 0},
  };
  for (auto& c : cases) {
    std::string text = c.text;
    HexNumber n = ParseHex(text.data());
    EXPECT_EQ(n.value, c.value) << "«" << c.text << "»";
    EXPECT_EQ(n.stop - text.data(), static_cast<ptrdiff_t>(c.stop)) << "«" << c.text << "»";
  }
}

TEST(AppendHexByte, WritesTwoUppercaseDigitsOfTheLowByte) {
  char out[4] = "..";
  for (auto [value, text] : std::vector<std::pair<unsigned, std::string>>{
           {0x00, "00"}, {0x0A, "0A"}, {0xAB, "AB"}, {0xFF, "FF"}, {0x12C8, "C8"}}) {
    EXPECT_EQ(AppendHexByte(out, value), out + 2);
    EXPECT_EQ(std::string(out, 2), text);
  }
}

// The function gets no length, so a record has to be 16 bytes. Order counts: an 'A' in the first
// place gives 4141, in the last 0041. In these records the low byte is that of the plain sum: 0 +
// 1 + ... + 15 is 120, or 0x78.
TEST(LineChecksum, MatchesTheKnownRecords) {
  auto sum = [](std::string r) {
    return LineChecksum(reinterpret_cast<const unsigned char*>(r.data()));
  };
  std::string ascending;
  for (int i = 0; i < 16; ++i) ascending += static_cast<char>(i);
  EXPECT_EQ(sum(ascending), 0x6978);
  EXPECT_EQ(sum(std::string(16, '\xFF')), 0xFFF0);
  EXPECT_EQ(sum(std::string(16, '\0')), 0x0000);
  EXPECT_EQ(sum("A" + std::string(15, '\0')), 0x4141);
  EXPECT_EQ(sum(std::string(15, '\0') + "A"), 0x0041);
}

// ---- Whole runs ---------------------------------------------------------------------

class Hexlist : public ::testing::Test {
 protected:
  void SetUp() override { fake::Reset(); }
  int Run(const std::string& commandLine) { return fake::Run(HexlistMain, commandLine); }
  // A missing name gives "" here too, so it takes the events to tell an empty listing from none.
  std::string Out(const std::string& name = "out.txt") { return fake::P.files[name]; }
};

TEST_F(Hexlist, ListsSeventeenBytes) {
  std::string in;
  for (int i = 0; i < 16; ++i) in += static_cast<char>(i);
  in += 'A';
  fake::P.files["in.bin"] = in;
  EXPECT_EQ(0, Run("hexlist -C800 in.bin out.txt"));
  EXPECT_EQ(Out(),
            "C800 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F --- 6978\r\n"
            "C810 41 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 --- 4141\r\n");
  EXPECT_EQ(fake::P.err, "");
  EXPECT_EQ(fake::P.out, "");
  EXPECT_EQ(fake::P.events, (Events{"open in.bin", "create out.txt", "close in.bin", "close out.txt"}));
  EXPECT_TRUE(fake::P.sleeps.empty()) << "hexlist ends at once";
  // Three asks for 16 bytes: a full record, the one byte left, and the end. A line is 4 + 1 + 16 *
  // 3 + 4 + 4 + 2 = 63 characters even for a short record, whose missing bytes are listed as 00.
  EXPECT_EQ(fake::P.readSizes, (std::vector<DWORD>{16, 16, 16}));
  EXPECT_EQ(fake::P.writeSizes, (std::vector<DWORD>{63, 63}));
}

TEST_F(Hexlist, AnEmptyFileGivesAnEmptyListing) {
  fake::P.files["in.bin"] = "";
  fake::P.files["out.txt"] = "old contents";
  EXPECT_EQ(0, Run("hexlist in.bin out.txt"));
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(fake::P.events, (Events{"open in.bin", "create out.txt", "close in.bin", "close out.txt"}));
}

TEST_F(Hexlist, MatchesAPlainReadingOfTheFormatOnRandomFiles) {
  std::mt19937 random(7);
  // Sizes on both sides of a 16-byte record; 70000 is over 65536, so the 16-bit address wraps on
  // the way.
  for (size_t size : {1u, 15u, 16u, 32u, 33u, 4095u, 70000u}) {
    std::string data(size, 0);
    for (char& c : data) c = static_cast<char>(random());
    unsigned address = random() & 0xFFFF;
    char option[16];
    std::snprintf(option, sizeof option, "-%x", address);
    fake::Reset();
    fake::P.files["in.bin"] = data;
    ASSERT_EQ(0, Run(std::string("hexlist ") + option + " in.bin out.txt"));
    ASSERT_EQ(Out(), ListingModel(data, address)) << size << " bytes from " << option;
    // One write a line: 33 bytes give (33 + 15) / 16 = 3.
    EXPECT_EQ(fake::P.writeSizes.size(), (size + 15) / 16);
  }
}

TEST_F(Hexlist, TheAddressWrapsAfterFFF0) {
  fake::P.files["in.bin"] = std::string(48, '\x01');
  EXPECT_EQ(0, Run("hexlist -FFF8 in.bin out.txt"));
  std::string out = Out();
  ASSERT_EQ(out.size(), 3 * 63u);
  EXPECT_EQ(out.substr(0, 5), "FFF8 ");
  // 0xFFF8 + 16 is 0x10008, of which the low 16 bits are printed.
  EXPECT_EQ(out.substr(63, 5), "0008 ");
  EXPECT_EQ(out.substr(126, 5), "0018 ");
}

// The scan goes on from where ParseHex stopped: in "-C8x0" that is the x, so "x0" becomes the
// input name; in "- C800" ParseHex skips the blank itself. "-xyz" has no digits, which gives
// address 0 and the name xyz. A quoted "-C800" begins with the quote, not the minus sign, and so
// is no option.
TEST_F(Hexlist, TheAddressOptionIsReadAsTheScanGoesOn) {
  struct {
    std::string commandLine;
    std::string input;
    std::string firstAddress;
  } cases[] = {
      {"hexlist in.bin out.txt", "in.bin", "0000"},
      {"hexlist -c800 in.bin out.txt", "in.bin", "C800"},
      {"hexlist -C800 in.bin out.txt", "in.bin", "C800"},
      {"hexlist -C8x0 out.txt", "x0", "00C8"},  // "x0" is the input name
      {"hexlist - C800 in.bin out.txt", "in.bin", "C800"},
      {"hexlist -\tC800 in.bin out.txt", "in.bin", "C800"},
      {"hexlist -100 -200 in.bin out.txt", "in.bin", "0200"},  // the last one stands
      {"hexlist -12345 in.bin out.txt", "in.bin", "2345"},      // low 16 bits printed
      {"hexlist -xyz out.txt", "xyz", "0000"},
      {"hexlist \"-C800\" out.txt", "-C800", "0000"},  // quoted: a name
  };
  for (auto& c : cases) {
    fake::Reset();
    fake::P.files[c.input] = "A";
    EXPECT_EQ(0, Run(c.commandLine)) << c.commandLine << fake::P.err;
    EXPECT_EQ(Out().substr(0, 4), c.firstAddress) << c.commandLine;
    EXPECT_EQ(fake::P.events.front(), "open " + c.input) << c.commandLine;
  }
}

// There is no reset between the runs: an address left over from the first would show as C800.
TEST_F(Hexlist, EveryRunStartsFromAddressZero) {
  fake::P.files["in.bin"] = "A";
  ASSERT_EQ(0, Run("hexlist -C800 in.bin out.txt"));
  ASSERT_EQ(0, Run("hexlist in.bin out.txt"));
  EXPECT_EQ(Out().substr(0, 4), "0000");
}

TEST_F(Hexlist, ATokenWithAMinusSignAfterTheInputNameIsTheOutputName) {
  fake::P.files["in.bin"] = "A";
  EXPECT_EQ(0, Run("hexlist in.bin -"));
  EXPECT_EQ(Out("-").size(), 63u);
  EXPECT_EQ(0, Run("hexlist in.bin -C800"));
  EXPECT_EQ(Out("-C800").substr(0, 4), "0000");
}

TEST_F(Hexlist, NamesMayStandInQuotesWithSpaces) {
  fake::P.files["my in.bin"] = "A";
  EXPECT_EQ(0, Run("\"C:\\my tools\\hexlist.exe\" \"my in.bin\"\t\"my out.txt\"  "));
  EXPECT_EQ(fake::P.events,
            (Events{"open my in.bin", "create my out.txt", "close my in.bin", "close my out.txt"}));
  EXPECT_EQ(Out("my out.txt").size(), 63u);
}

// Without an input name the usage is printed; with one, an output name that is missing or followed
// by more gives the other text. Both are found before a file is opened, hence the empty events.
TEST_F(Hexlist, CommandLineFailures) {
  struct {
    std::string commandLine;
    std::string text;
  } cases[] = {
      {"hexlist", Usage},
      {"hexlist \t ", Usage},
      {"hexlist -C800", Usage},
      {"hexlist -C800 ", Usage},
      {"hexlist -", Usage},
      {"hexlist in.bin", CommandLineError},
      {"hexlist in.bin  ", CommandLineError},
      {"hexlist -C800 in.bin", CommandLineError},
      {"hexlist in.bin out.txt more", CommandLineError},  // nothing may follow the output name
  };
  for (auto& c : cases) {
    fake::Reset();
    fake::P.files["in.bin"] = "A";
    EXPECT_EQ(1, Run(c.commandLine)) << c.commandLine;
    EXPECT_EQ(fake::P.err, c.text) << c.commandLine;
    EXPECT_EQ(fake::P.events, Events{}) << c.commandLine;
    EXPECT_EQ(fake::P.files.count("out.txt"), 0u);
  }
}

TEST_F(Hexlist, AMissingInputCreatesNoOutput) {
  EXPECT_EQ(1, Run("hexlist in.bin out.txt"));
  EXPECT_EQ(fake::P.err, ReadError);
  EXPECT_EQ(fake::P.events, Events{});
  EXPECT_EQ(fake::P.files.count("out.txt"), 0u);
}

TEST_F(Hexlist, AnOutputThatCannotBeCreatedClosesTheInput) {
  fake::P.files["in.bin"] = "A";
  fake::P.unwritable.insert("out.txt");
  EXPECT_EQ(1, Run("hexlist in.bin out.txt"));
  EXPECT_EQ(fake::P.err, WriteError);
  EXPECT_EQ(fake::P.events, (Events{"open in.bin", "close in.bin"}));
}

// The input is still open when the output is to be created, and that create must fail, or it would
// empty the file being read.
TEST_F(Hexlist, TheInputCannotBeTheOutput) {
  fake::P.files["in.bin"] = "ABC";
  EXPECT_EQ(1, Run("hexlist in.bin in.bin"));
  EXPECT_EQ(fake::P.err, WriteError);
  EXPECT_EQ(fake::P.files["in.bin"], "ABC");
}

TEST_F(Hexlist, FailsWithStatusOneWithoutStandardError) {
  fake::P.noStdHandles = true;
  EXPECT_EQ(1, Run("hexlist in.bin out.txt"));
  EXPECT_EQ(fake::P.err, "");
}

}  // namespace
