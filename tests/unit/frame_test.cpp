// The console tool frame: the tokenizer, and the one way a program ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/frame.h"
#include "tests/fake_platform.h"

namespace {

// ---- NextToken ----------------------------------------------------------------

struct TokenCase {
  const char* text;
  size_t from;         // where the scan begins
  size_t start;        // expected token: offsets into the text
  size_t length;
  const char* ending;  // what the end byte is: " ", "\t" or "" for the NUL
};

const TokenCase TokenCases[] = {
    {"", 0, 0, 0, ""},
    {" \t  \t", 0, 5, 0, ""},
    {"  x", 0, 2, 1, ""},
    {"abc def", 0, 0, 3, " "},
    {"abc def", 3, 4, 3, ""},
    {"a\tb", 0, 0, 1, "\t"},                   // a tab outside quotes ends the argument
    {"\"a\tb\" c", 0, 0, 5, " "},              // ...inside quotes it does not
    {"ab\"c d\"e", 0, 0, 8, ""},               // a quote may open mid-argument
    {"ab\"c d\"e f", 0, 0, 8, " "},
    {"\"a\"b c", 0, 0, 4, " "},                // a closing quote does not end it
    {"\"a\"\"b c\" d", 0, 0, 8, " "},          // several quoted stretches
    {"a \"b c", 2, 2, 4, ""},                  // an unclosed quote runs to the end
    {"\"C:\\My Tools\\sigbin.exe\" in.wav", 0, 0, 24, " "},
    {"\"C:\\My Tools\\sigbin.exe\" in.wav", 24, 25, 6, ""},
    {"x\t \t", 1, 4, 0, ""},                   // blanks up to the NUL: empty
};

TEST(NextToken, FindsEachArgumentWhereItStandsAndEnds) {
  for (const TokenCase& c : TokenCases) {
    std::string text = c.text;
    std::vector<char> bytes(text.begin(), text.end());
    bytes.push_back(0);
    char* base = bytes.data();
    Token t = NextToken(base + c.from);
    SCOPED_TRACE("text «" + text + "» from " + std::to_string(c.from));
    EXPECT_EQ(t.start - base, static_cast<ptrdiff_t>(c.start));
    EXPECT_EQ(t.length, c.length);
    EXPECT_EQ(t.end - t.start, static_cast<ptrdiff_t>(c.length));
    EXPECT_EQ(std::string(1, *t.end), std::string(1, *c.ending));
    EXPECT_EQ(std::string(bytes.data(), text.size()), text) << "the text was changed";
  }
}

TEST(NextToken, StaysOnTheEndOfTheTextHoweverOftenItIsCalled) {
  char text[] = "prog  ";
  Token t = NextToken(text);
  for (int i = 0; i < 3; ++i) {
    t = NextToken(t.end);
    EXPECT_EQ(t.length, 0u);
    EXPECT_EQ(t.start, text + 6);
    EXPECT_EQ(t.end, text + 6);
  }
}

TEST(NextToken, SplitsALineTheWayTheRunSequencesCutIt) {
  char text[] = "\"C:\\my prog\\hexlist.exe\"\t -C800  \"my in.bin\" out.txt";
  std::vector<std::string> found;
  Token t = NextToken(text);
  while (t.length != 0) {
    bool last = *t.end == 0;
    *t.end = 0;
    found.emplace_back(t.start);
    t = NextToken(last ? t.end : t.end + 1);
  }
  EXPECT_EQ(found, (std::vector<std::string>{"\"C:\\my prog\\hexlist.exe\"", "-C800",
                                             "\"my in.bin\"", "out.txt"}));
}

// ---- FailWith and Finish ------------------------------------------------------------

const char Text[] = "\r\nSomething went wrong\r\n";

void FailsWithNothingOpen() {
  BeginRun(2000);
  FailWith(Text);
}

void FailsWithBothFilesOpen() {
  BeginRun(2000);
  OpenFiles(FileNames{const_cast<char*>("in"), const_cast<char*>("out")}, "read", "write");
  FailWith(Text);
}

void FailsCreatingTheOutput() {
  BeginRun(0);
  OpenFiles(FileNames{const_cast<char*>("in"), const_cast<char*>("locked")}, "read", "write");
  ExitStatus = 0;
  Finish();
}

void EndsCompleteRun() {
  BeginRun(2000);
  OpenFiles(FileNames{const_cast<char*>("in"), const_cast<char*>("out")}, "read", "write");
  ExitStatus = 0;
  Finish();
}

class Termination : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    fake::P.files["in"] = "data";
    fake::P.unwritable.insert("locked");
  }
};

TEST_F(Termination, FailWithWritesTheTextToStandardErrorAndEndsWithStatusOne) {
  EXPECT_EQ(1, fake::Run(FailsWithNothingOpen, "prog"));
  EXPECT_EQ(fake::P.err, Text);
  EXPECT_EQ(fake::P.out, "");
  EXPECT_EQ(fake::P.events, (std::vector<std::string>{"sleep 2000"}));
}

TEST_F(Termination, ClosesInputThenOutputBeforeThePause) {
  EXPECT_EQ(1, fake::Run(FailsWithBothFilesOpen, "prog"));
  EXPECT_EQ(fake::P.events, (std::vector<std::string>{"open in", "create out", "close in",
                                                      "close out", "sleep 2000"}));
  EXPECT_EQ(fake::P.files["in"], "data");
  EXPECT_EQ(fake::P.files["out"], "");
}

TEST_F(Termination, AFailedCreateClosesTheInputOnly) {
  EXPECT_EQ(1, fake::Run(FailsCreatingTheOutput, "prog"));
  EXPECT_EQ(fake::P.err, "write");
  EXPECT_EQ(fake::P.events, (std::vector<std::string>{"open in", "close in"}));
  EXPECT_TRUE(fake::P.sleeps.empty());
  EXPECT_EQ(fake::P.files.count("locked"), 0u);
}

TEST_F(Termination, ACompleteRunEndsWithStatusZeroAndThePause) {
  EXPECT_EQ(0, fake::Run(EndsCompleteRun, "prog"));
  EXPECT_EQ(fake::P.err, "");
  EXPECT_EQ(fake::P.sleeps, (std::vector<DWORD>{2000}));
  EXPECT_EQ(fake::P.events.back(), "sleep 2000");
}

TEST_F(Termination, StatusOneEvenWithoutStandardError) {
  fake::P.noStdHandles = true;
  EXPECT_EQ(1, fake::Run(FailsWithBothFilesOpen, "prog"));
  EXPECT_EQ(fake::P.err, "");
  EXPECT_EQ(fake::P.events, (std::vector<std::string>{"open in", "create out", "close in",
                                                      "close out", "sleep 2000"}));
}

TEST_F(Termination, EachRunStartsWithNoFileOpen) {
  // A run that ended with both files open must leave nothing for the next
  // run to close.
  EXPECT_EQ(1, fake::Run(FailsWithBothFilesOpen, "prog"));
  fake::P.events.clear();
  EXPECT_EQ(1, fake::Run(FailsWithNothingOpen, "prog"));
  EXPECT_EQ(fake::P.events, (std::vector<std::string>{"sleep 2000"}));
}

TEST(SecondLineOffset, PointsAtTheSecondLineBreak) {
  static constexpr char text[] = "\r\nError\r\nUsage\r\n";
  static_assert(SecondLineOffset(text) == 7);
  EXPECT_STREQ(text + SecondLineOffset(text), "\r\nUsage\r\n");
}

}  // namespace

// Windows' devices, which no program should take for a file: the names
// in any folder and with any extension, and the device paths.
TEST(DeviceNames, AreToldFromFileNames) {
  const std::pair<const char*, bool> cases[] = {
      {"CON", true},           {"nul", true},          {"Nul.html", true},  {"dir\\com3.bin", true},
      {"c:LPT9", true},        {"a/b/aux.wav", true},  {"\\\\.\\pipe\\x", true}, {"//?/c:/x", true},
      {"CONSOLE", false},      {"COM0", false},        {"aux1.bin", false}, {"NUL01.bin", false},
      {"side01.bin", false},   {"con/page.html", false}, {"", false},
  };
  for (const auto& [name, device] : cases) EXPECT_EQ(device, NamesDevice(name)) << name;
}
