// The frame's tokenizer and the programs' number routines on arbitrary
// command-line text, against plain readings of their rules.  The text sits
// in a heap block of exactly its size, so any read past its NUL is caught.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "frame/frame.h"
#include "fuzz/harness.h"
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
  return 0;
}
