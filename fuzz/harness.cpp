/*
 * Turns a fuzzer's raw bytes into a test case, runs a program with it on the fake platform, and
 * judges what came of it. Split cuts the bytes into control settings and the content of the input
 * file; OptionChoices and Names turn those settings into parts of a command line. Run plays one
 * case through the global fake::P and copies the results into an Outcome, so that two runs can be
 * compared later. The checks read such Outcomes, and a failed one ends in Fail, which aborts the
 * process. The Reference functions recompute number parsing independently.
 */
#include "fuzz/harness.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "tests/fake_platform.h"

namespace fuzz {

// Data shorter than kControlBytes fills only the first control bytes and leaves the file empty.
Input Split(const uint8_t* data, size_t size) {
  Input in;
  size_t n = std::min(size, size_t{kControlBytes});
  std::copy(data, data + n, in.control);
  in.file.assign(reinterpret_cast<const char*>(data) + n, size - n);
  // Numbers from kNameLayouts to 15 fall back to kPlain, which favours runs that get past the
  // command line.
  uint8_t layout = in.control[kNames] % 16;
  in.names = layout < kNameLayouts ? static_cast<NameLayout>(layout) : kPlain;
  // Numbers below kFailRead all mean no fault; those from it to 7 are cast as they are.
  uint8_t kind = in.control[kFault] % 8;
  in.fault.kind = kind >= kFailRead ? static_cast<FaultKind>(kind) : kNoFault;
  // Writes are few (blocks of 4,096 bytes or lines of 63); reads are many.
  in.fault.at = in.fault.kind == kFailWrite ? in.control[kFaultAt] % 16 : in.control[kFaultAt];
  uint8_t amount = in.control[kFaultAmount];
  // Small amounts stay exact, larger ones are stretched: 64 becomes 1088 and 255 becomes 4335,
  // enough to pass the end of a 4,096-byte block.
  in.fault.amount = amount < 64 ? amount : amount * 17u;
  return in;
}

std::vector<OptionChoice> OptionChoices(const Input& in) {
  std::vector<OptionChoice> choices;
  for (size_t k = 0; k < in.control[kOptionCount] % 4u; ++k) {
    uint8_t c = in.control[kOption0 + k];
    // The low three bits and the high five are separate choices: 43 gives 3 and 5.
    choices.push_back(OptionChoice{c & 7, c >> 3});
  }
  return choices;
}

// The names match what Run sets up: "input" exists, "locked" cannot be written, and "absent" is
// never added.
std::string Names(NameLayout layout) {
  switch (layout) {
    case kPlain: return "input output";
    case kQuoted: return "\"input\" \"output\"";
    case kTabs: return "\tinput \t output\t ";
    case kNoOutput: return "input";
    case kExtraArgument: return "input output extra";
    case kNoNames: return "";
    case kMissingInput: return "absent output";
    case kUnwritableOutput: return "input locked";
    case kNameLayouts: break;
  }
  return "";
}

bool NamesAreGood(NameLayout layout) { return layout == kPlain || layout == kQuoted || layout == kTabs; }

// Wraps modulo 2^32, then reads the result as signed: "4294967297" gives 1 and "2147483648" gives
// -2147483648. Reducing at each digit keeps the 64-bit product from overflowing. Without digits
// the result is 0.
int32_t ReferenceDecimal(const char* text) {
  size_t i = std::strspn(text, " \t");
  int64_t sign = 1;
  if (text[i] == '+' || text[i] == '-') sign = text[i++] == '-' ? -1 : 1;
  uint64_t value = 0;
  while (std::isdigit(static_cast<unsigned char>(text[i]))) value = (value * 10 + (text[i++] - '0')) % (1ull << 32);
  return static_cast<int32_t>(static_cast<uint32_t>(sign * static_cast<int64_t>(value)));
}

// Keeps the last eight digits' worth of bits: "123456789" gives 0x23456789. *stop is the index of
// the first character not taken, so "0x10" gives 0 and stops at the x.
uint32_t ReferenceHex(const char* text, size_t* stop) {
  size_t i = std::strspn(text, " \t");
  uint64_t value = 0;
  while (std::isxdigit(static_cast<unsigned char>(text[i]))) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i++])));
    value = value * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  if (stop != nullptr) *stop = i;
  return static_cast<uint32_t>(value);
}

// The reset makes each run independent of the one before. arguments must already hold the names;
// layout only tells which output file to look for afterwards.
Outcome Run(void (*program)(), const std::string& arguments, const Bytes& file, NameLayout layout,
            const Fault& fault) {
  fake::Reset();
  fake::P.files["input"] = file;
  fake::P.unwritable.insert("locked");
  switch (fault.kind) {
    case kFailRead: fake::P.failReadAt = fault.at; break;
    case kFailWrite:
      fake::P.failWriteAt = fault.at;
      fake::P.failWriteKeeps = fault.amount;
      break;
    case kShortRead: fake::P.readLimit[fault.at] = fault.amount; break;
    case kNoConsole: fake::P.noStdHandles = true; break;
    case kNoFault: break;
  }
  Outcome r;
  r.status = fake::Run(program, "prog " + arguments);
  r.out = fake::P.out;
  r.err = fake::P.err;
  const char* output = layout == kUnwritableOutput ? "locked" : "output";
  // Counted before the lookup below, because operator[] would create a missing file.
  r.outputExists = fake::P.files.count(output) != 0;
  if (r.outputExists) r.output = fake::P.files[output];
  r.reads = fake::P.readSizes;
  r.writes = fake::P.writeSizes;
  r.events = fake::P.events;
  r.sleeps = fake::P.sleeps;
  return r;
}

namespace {

// Bytes outside printable ASCII appear as \x0D and the like; the cut at most counts source bytes,
// not shown characters.
std::string Printable(const Bytes& b, size_t most = 400) {
  std::string s;
  for (size_t i = 0; i < b.size() && i < most; ++i) {
    unsigned char c = static_cast<unsigned char>(b[i]);
    if (c >= 0x20 && c < 0x7F) {
      s += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      s += hex;
    }
  }
  if (b.size() > most) s += "...";
  return s;
}

}  // namespace

void Fail(const char* what, const char* file, int line, const Outcome& run) {
  std::fprintf(stderr, "\n%s:%d: check failed: %s\n", file, line, what);
  std::fprintf(stderr, "status %d\nstdout «%s»\nstderr «%s»\n", run.status, Printable(run.out).c_str(),
               Printable(run.err).c_str());
  std::fprintf(stderr, "output %s, %zu bytes\nevents:", run.outputExists ? "exists" : "absent",
               run.output.size());
  for (const auto& e : run.events) std::fprintf(stderr, " [%s]", e.c_str());
  std::fprintf(stderr, "\nwrites:");
  for (DWORD w : run.writes) std::fprintf(stderr, " %u", w);
  std::fprintf(stderr, "\nreads: %zu\n", run.reads.size());
  std::abort();
}

// Replays the event log: a file must not be opened again while open, each close needs an open, and
// a pause must come last.
void CheckEnding(const Outcome& run, DWORD pause, int highest) {
  FUZZ_CHECK(run.status >= 0 && run.status <= highest, run);
  std::map<std::string, int> open;
  bool paused = false;
  for (const auto& e : run.events) {
    FUZZ_CHECK(!paused, run);  // nothing happens after the pause
    size_t space = e.find(' ');
    // For an event without a blank, npos + 1 wraps to 0, so verb and name are both the whole
    // event.
    std::string verb = e.substr(0, space), name = e.substr(space + 1);
    if (verb == "open" || verb == "create") {
      FUZZ_CHECK(open[name]++ == 0, run);
    } else if (verb == "close") {
      FUZZ_CHECK(open.count(name) && open[name]-- == 1, run);
    } else if (verb == "sleep") {
      paused = true;
    } else {
      bool expectedEvent = false;  // a stray close or a file left open at exit
      FUZZ_CHECK(expectedEvent, run);
    }
  }
  for (const auto& [name, count] : open) FUZZ_CHECK(count == 0, run);
  // A pause of 0 means that no sleep was requested, not one of zero length.
  if (pause == 0) {
    FUZZ_CHECK(run.sleeps.empty(), run);
  } else {
    FUZZ_CHECK(run.sleeps == std::vector<DWORD>{pause}, run);
  }
}

// The whole of standard error must equal one of the texts, so an extra or partial message fails
// too.
void CheckErrorText(const Outcome& run, const std::vector<Bytes>& texts) {
  if (run.status == 0) {
    FUZZ_CHECK(run.err.empty(), run);
    return;
  }
  FUZZ_CHECK(std::find(texts.begin(), texts.end(), run.err) != texts.end(), run);
}

// Expects a run whose fault was never reached to match the clean run, and any other to stop at the
// fault. Every kind but kFailWrite is judged as a failed read.
void CheckAgainstCleanRun(const Outcome& faulty, const Outcome& clean, const Fault& fault,
                          const Bytes& readError, const Bytes& writeError, const Bytes& readPrefix) {
  size_t at = static_cast<size_t>(fault.at);
  // A write fault that keeps at least the whole block loses nothing, so it counts as not reached.
  bool hits = fault.kind == kFailWrite ? at < clean.writes.size() && fault.amount < clean.writes[at]
                                       : at < clean.reads.size();
  if (!hits) {
    FUZZ_CHECK(faulty.status == clean.status && faulty.out == clean.out && faulty.err == clean.err &&
                   faulty.output == clean.output,
               faulty);
    return;
  }
  FUZZ_CHECK(faulty.status == 1, faulty);
  if (fault.kind == kFailWrite) {
    FUZZ_CHECK(faulty.err == writeError, faulty);
    size_t before = 0;
    for (int i = 0; i < fault.at; ++i) before += clean.writes[i];
    // With clean writes of 4096 and 100 bytes, a fault at 1 that keeps 64 must leave the first
    // 4160 bytes.
    FUZZ_CHECK(faulty.output == clean.output.substr(0, before + fault.amount), faulty);
    FUZZ_CHECK(faulty.writes == std::vector<DWORD>(clean.writes.begin(), clean.writes.begin() + fault.at + 1),
               faulty);
  } else {
    FUZZ_CHECK(faulty.err == readError, faulty);
    FUZZ_CHECK(faulty.output == readPrefix, faulty);
    // The failing read is the last one: no retry and no further reading.
    FUZZ_CHECK(faulty.reads.size() == static_cast<size_t>(fault.at) + 1, faulty);
  }
}

}  // namespace fuzz
