// What the program fuzz targets share: how an input is laid out, the command
// lines and faults it chooses, one run on the fake platform, and the checks
// that hold for every run whatever the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/win32.h"

namespace fuzz {

using Bytes = std::string;

// An input is a fixed block of control bytes followed by the input file.
// The seed corpora are written by make_corpus.cpp in the same layout.
enum Control : size_t {
  kNames,         // NameLayout, modulo 16; values past the layouts are kPlain
  kOptionCount,   // modulo 4
  kOption0,       // each option: kind in the low 3 bits, value index above
  kOption1,
  kOption2,
  kFault,         // FaultKind, modulo 8; values past the kinds are none
  kFaultAt,       // the call index a fault hits
  kFaultAmount,   // bytes a short write keeps or a short read returns
  kShape,         // sigbin only: how the file bytes become a recording
  kControlBytes
};

enum NameLayout : uint8_t {
  kPlain,             // input output
  kQuoted,            // "input" "output"
  kTabs,              // blanks of either kind around the names
  kNoOutput,          // input
  kExtraArgument,     // input output extra
  kNoNames,           // options alone
  kMissingInput,      // a name that no file has
  kUnwritableOutput,  // an output that cannot be created
  kNameLayouts
};

enum FaultKind : uint8_t { kNoFault, kFailRead = 4, kFailWrite, kShortRead, kNoConsole };

struct Fault {
  FaultKind kind = kNoFault;
  int at = 0;
  DWORD amount = 0;
};

struct Input {
  uint8_t control[kControlBytes] = {};
  Bytes file;
  NameLayout names = kPlain;
  Fault fault;
};

// Splits the fuzzer's bytes; a short input leaves the missing control bytes 0.
Input Split(const uint8_t* data, size_t size);

// The options an input asks for: each a kind and an index into the
// target's table of values.
struct OptionChoice {
  int kind;   // 0 to 7
  int value;  // 0 to 31
};
std::vector<OptionChoice> OptionChoices(const Input& in);

// The names part of a command line for the layout.
std::string Names(NameLayout layout);

// True for the layouts that name an existing input and a creatable output
// and nothing more.
bool NamesAreGood(NameLayout layout);

// Plain readings of the programs' numbers, for checking them: a signed
// decimal wrapping at 32 bits, and a hexadecimal number with its stop.
int32_t ReferenceDecimal(const char* text);
uint32_t ReferenceHex(const char* text, size_t* stop = nullptr);

// What one run on the fake platform did.
struct Outcome {
  int status = -1;
  Bytes out, err;
  bool outputExists = false;
  Bytes output;  // the output file's content
  std::vector<DWORD> reads, writes;
  std::vector<std::string> events;
  std::vector<DWORD> sleeps;
};

// Runs program with "prog " + arguments, the input file and the fault.
Outcome Run(void (*program)(), const std::string& arguments, const Bytes& file, NameLayout layout,
            const Fault& fault);

// Prints what went wrong and the run, then aborts so that libFuzzer keeps
// the input.
[[noreturn]] void Fail(const char* what, const char* file, int line, const Outcome& run);

#define FUZZ_CHECK(condition, run) \
  ((condition) ? (void)0 : ::fuzz::Fail(#condition, __FILE__, __LINE__, run))

// Status 0 to highest (1, or 2 for a program that tells a flawed result
// from a run not done), every opened file closed exactly once before the
// pause, and the pause, when the program has one, taken exactly once and
// last.
void CheckEnding(const Outcome& run, DWORD pause, int highest = 1);

// Status 1 comes with exactly one of the program's error texts; status 0
// with nothing on standard error.
void CheckErrorText(const Outcome& run, const std::vector<Bytes>& texts);

// A failed write or read compared with the same run without the fault: a
// fault past the last call changes nothing; otherwise the run ends with the
// fault's text, a failed write leaving exactly the blocks written before it
// and what the short write kept, asked for as the clean run asked, and a
// failed read leaving readPrefix, what the data read before it hold.
void CheckAgainstCleanRun(const Outcome& faulty, const Outcome& clean, const Fault& fault,
                          const Bytes& readError, const Bytes& writeError, const Bytes& readPrefix);

}  // namespace fuzz
