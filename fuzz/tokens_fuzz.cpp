// The frame's tokenizer, its option scanner and the programs' number
// routines on arbitrary command-line text, against plain readings of their
// rules.  The text sits in a heap block of exactly its size, so any read
// past its NUL is caught.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <vector>

#include "frame/arguments.h"
#include "frame/frame.h"
#include "fuzz/harness.h"
#include "tests/fake_platform.h"
#include "hexlist/hexlist.h"
#include "sigbin/sigbin.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& text, size_t at) {
  std::fprintf(stderr, "\ncheck failed: %s at offset %zu of a text of %zu bytes\n", what, at, text.size());
  std::abort();
}

#define TOKENS_CHECK(condition, text, at) ((condition) ? (void)0 : Fail(#condition, text, at))

// The argument at or after from: blanks are spaces and tabs; a double quote
// toggles quoting, and only a blank outside quotes, or the end, ends it.
struct Span {
  size_t start, end;
};

Span ReferenceToken(const std::string& text, size_t from) {
  size_t i = from;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  size_t start = i;
  bool quoted = false;
  for (; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    else if (!quoted && (text[i] == ' ' || text[i] == '\t')) break;
  }
  return Span{start, i};
}

void CheckTokens(const std::string& text, char* buffer) {
  // Walk the text as the programs do, from each token's end.
  size_t from = 0;
  for (size_t steps = 0;; ++steps) {
    TOKENS_CHECK(steps <= text.size() + 1, text, from);  // every step moves on
    Token t = NextToken(buffer + from);
    Span want = ReferenceToken(text, from);
    TOKENS_CHECK(t.start == buffer + want.start, text, from);
    TOKENS_CHECK(t.end == buffer + want.end, text, from);
    TOKENS_CHECK(t.length == want.end - want.start, text, from);
    if (t.length == 0) {
      TOKENS_CHECK(want.end == text.size(), text, from);
      break;
    }
    from = want.end + (want.end < text.size() ? 1 : 0);
  }
  TOKENS_CHECK(std::memcmp(buffer, text.data(), text.size() + 1) == 0, text, 0);  // never changed
}

void CheckNumbers(const std::string& text, char* buffer, size_t from) {
  size_t stop = 0;
  uint32_t hex = fuzz::ReferenceHex(text.c_str() + from, &stop);
  HexNumber n = ParseHex(buffer + from);
  TOKENS_CHECK(n.value == hex, text, from);
  TOKENS_CHECK(n.stop == buffer + from + stop, text, from);
  TOKENS_CHECK(ParseDecimal(buffer + from) == fuzz::ReferenceDecimal(text.c_str() + from), text, from);
}

void CheckAppendDecimal(const uint8_t* data, size_t size) {
  uint32_t value = 0;
  for (size_t i = 0; i < size && i < 4; ++i) value |= uint32_t{data[i]} << (8 * i);
  // Exactly room for the longest number, so that a digit too many is caught.
  auto digits = std::make_unique<char[]>(10);
  char* end = AppendDecimal(digits.get(), value);
  std::string want = std::to_string(value);
  TOKENS_CHECK(std::string(digits.get(), end) == want, want, 0);
}

// ---- The option scanner ----------------------------------------------------------

// A program of options and names: -b a number, -t a file name, -i a
// switch.  It prints each argument on a line, or ends as the scanner says.
const OptionRule Rules[] = {{'b', "value", true}, {'t', "file name", false}, {'i', nullptr, false}};
const char Usage[] = "usage\r\n";
const CommandLineRules ScanRules = {"prog", Usage, "help\r\n", "version\r\n", Rules, sizeof Rules / sizeof Rules[0]};
CommandLine Scan;
std::string Printed;

void ScanningProgram() {
  BeginRun(0);
  StartCommandLine(&Scan, &ScanRules);
  Printed.clear();
  Argument a;
  while (NextArgument(&Scan, &a)) Printed += std::string(1, a.letter != 0 ? a.letter : '_') + a.value + "\n";
  PrintAndEnd(Printed.c_str());
}

std::string Unquoted(const std::string& t) {
  return t.size() >= 2 && t.front() == '"' && t.back() == '"' ? t.substr(1, t.size() - 2) : t;
}

struct Scanned {
  int status;
  std::string out, err;
};

// The scanner's rules, read plainly: what the run must print and end with.
Scanned ReferenceScan(const std::string& text) {
  std::vector<std::string> tokens;
  for (size_t from = 0;;) {
    Span t = ReferenceToken(text, from);
    if (t.end == t.start) break;
    tokens.push_back(text.substr(t.start, t.end - t.start));
    from = t.end + (t.end < text.size() ? 1 : 0);
  }
  auto refuse = [](const std::string& line) { return Scanned{2, "", line.empty() ? Usage : "prog: " + line + "\r\n" + Usage}; };
  std::string out;
  bool ended = false, names = false;
  for (size_t i = 1; i < tokens.size(); ++i) {
    std::string t = Unquoted(tokens[i]);
    bool option = !ended && t.size() > 1 && t[0] == '-';
    if (option && t[1] != '-') t = t.substr(0, 2) + Unquoted(t.substr(2));
    if (t.find('"') != std::string::npos) return refuse("an argument holds a double quote, which no file name can");
    if (t.empty()) return refuse("an empty name");
    if (!ended && (t == "-h" || t == "--help")) return Scanned{0, "help\r\n", ""};
    if (!ended && t == "--version") return Scanned{0, "version\r\n", ""};
    if (!ended && t == "--") {
      ended = true;
      continue;
    }
    if (!option) {
      names = true;
      out += "_" + t + "\n";
      continue;
    }
    const OptionRule* rule = nullptr;
    for (const OptionRule& r : Rules)
      if (t[1] == r.letter) rule = &r;
    if (rule == nullptr) return refuse("unknown option " + t);
    if (names) return refuse(t + " after the names: options come first");
    std::string value = t.substr(2);
    if (rule->takes == nullptr && !value.empty()) return refuse(t + ": -" + t[1] + " takes no value");
    if (rule->takes != nullptr && value.empty()) {
      std::string line = t + " needs its " + rule->takes + " attached";
      if (i + 1 < tokens.size()) {
        const std::string& next = tokens[i + 1];
        if (next[0] != '-' && (!rule->number || (next[0] >= '0' && next[0] <= '9'))) line += ": " + t + next;
      }
      return refuse(line);
    }
    out += t.substr(1) + "\n";
  }
  return Scanned{0, out, ""};
}

void CheckScanner(const std::string& text) {
  fake::Reset();
  int status = fake::Run(ScanningProgram, text);
  Scanned want = ReferenceScan(text);
  TOKENS_CHECK(status == want.status, text, 0);
  // A complaint line is cut within its bounds, as the reference is not.
  std::string err = fake::P.err, wantErr = want.err;
  if (wantErr.size() > ComplaintBytes - 1 + sizeof Usage - 1) {
    TOKENS_CHECK(err.size() == ComplaintBytes - 1 + sizeof Usage - 1, text, 0);
    TOKENS_CHECK(wantErr.compare(0, ComplaintBytes - 3, err, 0, ComplaintBytes - 3) == 0, text, 0);
  } else {
    TOKENS_CHECK(err == wantErr, text, 0);
  }
  TOKENS_CHECK(fake::P.out == want.out, text, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));  // the platform's text ends at its first NUL
  auto buffer = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(buffer.get(), text.c_str(), text.size() + 1);

  CheckTokens(text, buffer.get());
  // Numbers are read wherever an option's text could begin.
  for (size_t from = 0; from <= text.size(); ++from) {
    if (from == 0 || text[from - 1] == '-' || text[from - 1] == 'd' || text.size() < 256)
      CheckNumbers(text, buffer.get(), from);
  }
  CheckAppendDecimal(data, size);
  CheckScanner(text);
  return 0;
}
