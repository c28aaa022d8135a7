// The console tool frame: the tokenizer, and the one way a program ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/arguments.h"
#include "frame/frame.h"
#include "tests/fake_platform.h"
#include "tests/helpers.h"

namespace {

// ---- NextToken ----------------------------------------------------------------

struct TokenCase {
  const char* text;
  size_t from;         // where the scan begins
  size_t start;        // expected token: offsets into the text
  size_t length;
  const char* ending;  // what the end byte is: " ", "\t" or "" for the NUL
};

// A token ends at the first blank or tab outside quotes, or at the NUL. For "abc def" from 3 the
// scan begins on the blank, skips it, and finds the token at 4 with length 3, ending on the NUL at
// 7. Quotes belong to the token: the quoted path is 22 characters, 24 with its quotes, so the next
// scan starts at 24 and finds in.wav at 25.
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
  // The first token ends at 4; the next call skips the two blanks to the NUL at 6, and calls from
  // there must not move past it.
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
    // Read before the cut below, which makes the byte 0 in any case. After the last token the scan
    // has to resume on the NUL itself: one past it would be outside the array.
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
  // The create of "locked" fails, so OpenFiles ends the run itself with the text "write" and
  // status 1. The two lines after it would end with status 0, which is how the test would notice
  // if OpenFiles came back.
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
  // The fake platform is one global shared by the tests, so the reset has to come before the files
  // are laid out.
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
  // BeginRun(0) asks for no pause, so the record stops at the close, without a "sleep 0" entry.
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
  // Clears the record of events but leaves the frame's own variables as the first run left them,
  // so a handle still remembered would show up as a close below.
  fake::P.events.clear();
  EXPECT_EQ(1, fake::Run(FailsWithNothingOpen, "prog"));
  EXPECT_EQ(fake::P.events, (std::vector<std::string>{"sleep 2000"}));
}

TEST(SecondLineOffset, PointsAtTheSecondLineBreak) {
  static constexpr char text[] = "\r\nError\r\nUsage\r\n";
  // The opening break at 0 counts as the first; "Error" takes 2 to 6, so the second is at 7. The
  // static_assert also requires that SecondLineOffset can be worked out at compile time.
  static_assert(SecondLineOffset(text) == 7);
  EXPECT_STREQ(text + SecondLineOffset(text), "\r\nUsage\r\n");
}

}  // namespace

// Windows' devices, which no program should take for a file: the names
// in any folder and with any extension, and the device paths.
TEST(DeviceNames, AreToldFromFileNames) {
  // A device name counts when it is the last part of the path up to its extension, in capitals or
  // small letters, after either slash or a drive's colon. The match is whole: CONSOLE and aux1 go
  // on after it, COM0 is not among the numbered ports, and in con/page.html the name is a folder.
  const std::pair<const char*, bool> cases[] = {
      {"CON", true},           {"nul", true},          {"Nul.html", true},  {"dir\\com3.bin", true},
      {"c:LPT9", true},        {"a/b/aux.wav", true},  {"\\\\.\\pipe\\x", true}, {"//?/c:/x", true},
      {"CONSOLE", false},      {"COM0", false},        {"aux1.bin", false}, {"NUL01.bin", false},
      {"side01.bin", false},   {"con/page.html", false}, {"", false},
  };
  for (const auto& [name, device] : cases) EXPECT_EQ(device, NamesDevice(name)) << name;
}

// ---- The option scanner ---------------------------------------------------------------

namespace {

// A program of options and names, as sigscan and binsig are: -b takes a
// number, -t a file name, -1, -2 and -i are switches, and -1 with -2 is a
// conflict.  It prints what it was given, one argument a line.
const OptionRule ScanRules[] = {{'b', "value", true}, {'t', "file name", false}, {'1', nullptr, false},
                                {'2', nullptr, false}, {'i', nullptr, false}};
// In the rules above, a null text marks a switch, and any other text names the value in a
// complaint. The flag says that the value is a number: then one standing apart is suggested only
// if it looks like a number, so "-b 2400" is answered with -b2400 and "-b a.wav" with no
// suggestion.
const CommandLineRules Prog = {"prog", "usage: prog [-b<n>] [-t<file>] [-1|-2] [-i] <name>...\r\n", "prog's help\r\n",
                               "prog 1.0\r\n", ScanRules, sizeof ScanRules / sizeof ScanRules[0]};
CommandLine Scan;
std::string Seen;

// Drives the scanner as a tool would: StartCommandLine, then NextArgument until it returns false,
// then the checks that need the whole line. Help, version, unknown options and misplaced values
// are dealt with inside the scanner, so there is no branch for them here.
void ScanningProgram() {
  BeginRun(0);
  StartCommandLine(&Scan, &Prog);
  Seen.clear();
  bool one = false, two = false, names = false;
  Argument a;
  while (NextArgument(&Scan, &a)) {
    // Looks at the first character only: "-bfast" is refused for its f. A -b with no value at all
    // does not get this far, as the scanner refuses it itself.
    if (a.letter == 'b' && (a.value[0] < '0' || a.value[0] > '9')) RefuseValue(&Scan, &a, "300 to 9600 bits a second");
    one = one || a.letter == '1';
    two = two || a.letter == '2';
    names = names || a.letter == 0;
    // A letter of 0 marks a name. Value and text stand side by side to show the quotes gone from
    // both: -t"other take.wav" gives "-t other take.wav|-tother take.wav".
    Seen += (a.letter != 0 ? std::string("-") + a.letter + " " : std::string("name ")) + a.value + "|" + a.text + "\r\n";
  }
  if (one && two) RefuseConflict(&Scan, "-1", "-2", "read one channel, or both");
  // With all three texts null no complaint line is printed, just the usage, and the status is 2.
  if (!names) RefuseCommandLine(&Scan, nullptr, nullptr, nullptr);
  PrintAndEnd(Seen.c_str());
}

struct ScanCase {
  const char* name;
  std::string arguments;
  int status;
  std::string out;
  std::string complaint;  // the line before the usage, "" for the usage alone
};
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

// A value is apart when nothing follows the option's letter. The suggestion joins on the next
// argument, in its quotes if it had them, but not when that is an option itself. An empty quoted
// value counts as apart too, so -t"" before a.wav suggests -ta.wav. Once a name has come, -i is
// refused, yet --help is still answered; after "--" even --help is a name.
const ScanCase ScanCases[] = {
    {"OptionsThenNames", "-b2400 -ttake2.wav -i a.wav b", 0,
     "-b 2400|-b2400\r\n-t take2.wav|-ttake2.wav\r\n-i |-i\r\nname a.wav|a.wav\r\nname b|b\r\n", ""},
    {"QuotedWholeOrAfterTheLetter", "\"-tmy take.wav\" -t\"other take.wav\" \"my side.wav\"", 0,
     "-t my take.wav|-tmy take.wav\r\n-t other take.wav|-tother take.wav\r\nname my side.wav|my side.wav\r\n", ""},
    {"DashIsAName", "- x", 0, "name -|-\r\nname x|x\r\n", ""},
    {"DoubleDashEndsTheOptions", "-i -- -odd.wav --help -", 0,
     "-i |-i\r\nname -odd.wav|-odd.wav\r\nname --help|--help\r\nname -|-\r\n", ""},
    {"BlanksOfEitherKind", "\t-1 \t a\t", 0, "-1 |-1\r\nname a|a\r\n", ""},
    {"HelpFirst", "-h -x", 0, "prog's help\r\n", ""},
    {"HelpAfterTheNames", "a.wav --help", 0, "prog's help\r\n", ""},
    {"Version", "-i --version", 0, "prog 1.0\r\n", ""},
    {"NoArguments", "", 2, "", ""},
    {"OptionsOnly", "-i", 2, "", ""},
    {"ValueApart", "-b 2400 a.wav", 2, "", "prog: -b needs its value attached: -b2400"},
    {"FileNameApart", "-t take2.wav a.wav", 2, "", "prog: -t needs its file name attached: -ttake2.wav"},
    {"QuotedFileNameApart", "-t \"my take.wav\" a.wav", 2, "", "prog: -t needs its file name attached: -t\"my take.wav\""},
    {"ValueApartBeforeAnOption", "-t -i a.wav", 2, "", "prog: -t needs its file name attached"},
    {"NumberApartBeforeAName", "-b a.wav", 2, "", "prog: -b needs its value attached"},
    {"ValueMissingAtTheEnd", "a.wav -b", 2, "", "prog: -b after the names: options come first"},
    {"EmptyQuotedValue", "-t\"\" a.wav", 2, "", "prog: -t needs its file name attached: -ta.wav"},
    {"UnknownLongOption", "--nope a.wav", 2, "", "prog: unknown option --nope"},
    {"UnknownOption", "-q a.wav", 2, "", "prog: unknown option -q"},
    {"UnknownOptionWithAValue", "-qx a.wav", 2, "", "prog: unknown option -qx"},
    {"SwitchWithAValue", "-i2 a.wav", 2, "", "prog: -i2: -i takes no value"},
    {"OptionAfterTheNames", "a.wav -i", 2, "", "prog: -i after the names: options come first"},
    {"ConflictingOptions", "-1 -2 a.wav", 2, "", "prog: -1 and -2 conflict: read one channel, or both"},
    {"ValueOutOfRange", "-bfast a.wav", 2, "", "prog: -bfast: -b takes 300 to 9600 bits a second"},
    {"QuoteInsideAName", "a\"b.wav", 2, "", "prog: an argument holds a double quote, which no file name can"},
    {"QuoteInsideAValue", "-ta\"b.wav c", 2, "", "prog: an argument holds a double quote, which no file name can"},
    {"EmptyName", "\"\" a.wav", 2, "", "prog: an empty name"},
};

class Scanner : public testing::TestWithParam<ScanCase> {};

TEST_P(Scanner, TakesTheArgumentsOrSaysWhatIsWrong) {
  const ScanCase& c = GetParam();
  fake::Reset();
  EXPECT_EQ(c.status, fake::Run(ScanningProgram, "\"C:\\my tools\\prog.exe\" " + c.arguments));
  EXPECT_EQ(fake::P.out, c.out);
  std::string err = c.complaint.empty() ? "" : c.complaint + "\r\n";
  // Each refusal ends with the usage; help and version leave standard error empty.
  if (c.status == 2) err += Prog.usage;
  EXPECT_EQ(fake::P.err, err);
  EXPECT_TRUE(fake::P.events.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, Scanner, testing::ValuesIn(ScanCases), test::ByName());

// A name of any length leaves one line, cut within its bounds.
TEST(Scanner, ALongOptionStaysOneBoundedLine) {
  fake::Reset();
  EXPECT_EQ(2, fake::Run(ScanningProgram, "prog --" + std::string(3000, 'x') + " a.wav"));
  std::string line = fake::P.err.substr(0, fake::P.err.find('\n') + 1);
  EXPECT_EQ(line.substr(0, 26), "prog: unknown option --xxx");
  // The line fills its buffer of ComplaintBytes exactly, with one byte kept for the NUL.
  EXPECT_EQ(line.size(), ComplaintBytes - 1);
  EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
  EXPECT_EQ(fake::P.err.substr(line.size()), Prog.usage);
}

// ---- Complaint lines, names and the end of a run ------------------------------------------

TEST(ComplaintLine, SaysProgramWhatNameAndDetail) {
  char line[ComplaintBytes];
  EXPECT_STREQ(ComplaintLine(line, "binsig", "cannot write ", "rec.wav", "it is incomplete now"),
               "binsig: cannot write rec.wav: it is incomplete now\r\n");
  // A null detail takes its ": " with it; below, an empty second text adds nothing, and with a
  // null name the line ends after the text before it.
  EXPECT_STREQ(ComplaintLine(line, "sigscan", "cannot open ", "x.wav", nullptr), "sigscan: cannot open x.wav\r\n");
  EXPECT_STREQ(ComplaintLine(line, "sigscan", "", "in.wav", "no data chunk"), "sigscan: in.wav: no data chunk\r\n");
  EXPECT_STREQ(ComplaintLine(line, "binsig", "the recording would pass 4 GiB", nullptr, nullptr),
               "binsig: the recording would pass 4 GiB\r\n");
  std::string name(5000, 'n');
  // The 5000-character name uses up the room: the detail is dropped while the line break is kept,
  // so the line ends in "n\r\n".
  std::string cut = ComplaintLine(line, "binsig", "cannot open ", name.c_str(), "detail");
  EXPECT_EQ(cut.size(), ComplaintBytes - 1);
  EXPECT_EQ(cut.substr(0, 25), "binsig: cannot open nnnnn");
  EXPECT_EQ(cut.substr(cut.size() - 3), "n\r\n");
}

// Each of -h and -hx is tried as the first text, so a comparison that stops where either one ends
// would fail. Letter case counts.
TEST(SameText, ComparesWholeTexts) {
  EXPECT_TRUE(SameText("-h", "-h"));
  EXPECT_TRUE(SameText("", ""));
  EXPECT_FALSE(SameText("-h", "-hx"));
  EXPECT_FALSE(SameText("-hx", "-h"));
  EXPECT_FALSE(SameText("a.bin", "A.BIN"));
}

void EndsFlawed() {
  BeginRun(0);
  EndRun(RunFlawed);
}
void EndsRefused() {
  BeginRun(0);
  OpenFiles(FileNames{const_cast<char*>("in"), const_cast<char*>("out")}, "read", "write");
  EndWith("prog: no\r\n", RunRefused);
}
void PrintsAndEnds() {
  BeginRun(0);
  PrintAndEnd("help\r\n");
}

// The fake platform is not reset between the three runs, so the second run's text and events stand
// alone only because EndsFlawed left none.
TEST_F(Termination, EveryStatusGoesThroughTheOneWayOut) {
  EXPECT_EQ(1, fake::Run(EndsFlawed, "prog"));
  EXPECT_EQ(2, fake::Run(EndsRefused, "prog"));
  EXPECT_EQ(fake::P.err, "prog: no\r\n");
  EXPECT_EQ(fake::P.events, (std::vector<std::string>{"open in", "create out", "close in", "close out"}));
  EXPECT_EQ(0, fake::Run(PrintsAndEnds, "prog"));
  EXPECT_EQ(fake::P.out, "help\r\n");
}

// ---- Standard input ------------------------------------------------------------------------

struct Reading {
  std::string bytes;
  bool failed;
};

// Asks for `ask` bytes in one call and keeps those that came. The string is sized first because
// ReadFully writes straight into it.
Reading ReadWhole(HANDLE input, DWORD ask) {
  std::string buffer(ask, '\0');
  bool failed = false;
  DWORD got = ReadFully(input, buffer.data(), ask, &failed);
  return Reading{buffer.substr(0, got), failed};
}

// Reads go on to the count asked or the end; a failed read is a failure
// in a file and the end of the stream on standard input, where Windows
// also ends a pipe with one.
TEST(ReadFully, ReadsToTheEndAndTellsAFailureFromTheEndOfAStream) {
  // Twenty bytes. readLimit caps the read of a given number, counted from 0, and failReadAt picks
  // the read that fails: limits of 3, 1 and 7 deliver 11 bytes and leave 9 for later reads, while
  // a limit of 5 on read 0 and a failure at read 1 leave "01234".
  const std::string data = "0123456789abcdefghij";
  struct Row {
    const char* name;
    const char* input;  // "-" or the file "in"
    void (*fault)();
    std::string bytes;
    bool failed;
  } const rows[] = {
      {"file", "in", [] {}, data, false},
      {"file in short reads", "in", [] { fake::P.readLimit = {{0, 3}, {1, 1}, {2, 7}}; }, data, false},
      {"file failing", "in", [] { fake::P.readLimit[0] = 5, fake::P.failReadAt = 1; }, data.substr(0, 5), true},
      {"standard input", "-", [] {}, data, false},
      {"standard input in short reads", "-", [] { fake::P.readLimit = {{0, 3}, {1, 1}}; }, data, false},
      {"a pipe's end", "-", [] { fake::P.inputEndFails = true; }, data, false},
      {"a failed read on standard input", "-", [] { fake::P.readLimit[0] = 5, fake::P.failReadAt = 1; },
       data.substr(0, 5), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::Reset();
    fake::P.files["in"] = data;
    fake::P.input = data;
    // Set after the reset, which would undo it, and before the first read.
    row.fault();
    HANDLE input = OpenReading(row.input);
    ASSERT_NE(input, INVALID_HANDLE_VALUE);
    Reading r = ReadWhole(input, 100);
    EXPECT_EQ(r.bytes, row.bytes);
    EXPECT_EQ(r.failed, row.failed);
    if (r.bytes == data) {
      EXPECT_EQ(ReadWhole(input, 10).bytes, "") << "the end stays the end";
    }
  }
}

TEST(OpenReading, TakesDashForStandardInputAndNothingElse) {
  fake::Reset();
  fake::P.input = "piped";
  EXPECT_TRUE(NamesStandardInput("-"));
  EXPECT_FALSE(NamesStandardInput("--"));
  EXPECT_FALSE(NamesStandardInput("-x"));
  EXPECT_FALSE(NamesStandardInput(""));
  EXPECT_EQ(OpenReading("-"), GetStdHandle(STD_INPUT_HANDLE));
  EXPECT_EQ(OpenReading("absent"), INVALID_HANDLE_VALUE);
  // Set last, since the comparison with GetStdHandle above needs the handles. A lack of standard
  // input gives the same value as a missing file, so a caller has one failure to test for.
  fake::P.noStdHandles = true;
  EXPECT_EQ(OpenReading("-"), INVALID_HANDLE_VALUE);
}

}  // namespace
