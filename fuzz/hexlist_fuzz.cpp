// hexlist on the fake platform: the fuzzer's bytes are the file to list, a
// few control bytes choose address options, the file names and a fault.
// Every run must end with status 0 or 1 and one error text with its files
// closed; a run with good names must give exactly the plain listing, even
// when a read comes back short.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "hexlist/hexlist.h"
#include "tests/expected_texts.h"
#include "tests/listing_model.h"

namespace {

using fuzz::Bytes;
using fuzz::Outcome;
namespace text = expected::hexlist;

const char* const kAddresses[32] = {
    "0",    "C800", "c800", "FFF8",      "fff0",       "1",         "10",  "FFFF",
    "10000", "FFFFFFFF", "123456789", "00000000000", "DEAD", "beef", "7", "A5A5",
    "FfF",  "8000", "7FFF", "F",         "0001",       "abcdef",    "ABCDEF01", "100000000",
    "fffffffff0", "3", "40", "12",       "CAFE",       "e",         "9",   "FFFE",
};

struct Settings {
  std::string text;
  uint32_t address = 0;
  bool nameToken = false;  // text after an address that becomes a file name
};

Settings Options(const fuzz::Input& in) {
  Settings s;
  for (auto [kind, index] : fuzz::OptionChoices(in)) {
    const char* value = kAddresses[index];
    const char* next = kAddresses[(index + 1) % 32];
    uint32_t address = fuzz::ReferenceHex(value);
    switch (kind) {
      case 0:
      case 1: s.text += std::string("-") + value + " "; break;
      case 2: s.text += std::string("- ") + value + " "; break;  // blanks before the number
      case 3: s.text += "- ", address = 0; break;                // no number at all
      case 4: s.text += std::string("-") + value + "x0 ", s.nameToken |= true; break;
      case 5: s.text += std::string("-") + value + "\t"; break;
      case 6:
        // The number stops at the second minus sign, which starts the next option.
        s.text += std::string("-") + value + "-" + next + " ";
        address = fuzz::ReferenceHex(next);
        break;
      case 7: s.text += std::string("--") + value + " "; break;
    }
    if (!s.nameToken) s.address = address;
  }
  return s;
}

void CheckRun(const Outcome& run, bool console) {
  fuzz::CheckEnding(run, 0);
  FUZZ_CHECK(run.out.empty(), run);
  if (console) fuzz::CheckErrorText(run, text::Errors);
  else FUZZ_CHECK(run.err.empty(), run);
  for (DWORD w : run.writes) FUZZ_CHECK(w == kListingLine, run);
  if (run.status == 0) FUZZ_CHECK(run.output.size() == kListingLine * run.writes.size(), run);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in = fuzz::Split(data, size);
  Settings s = Options(in);
  std::string arguments = s.text + fuzz::Names(in.names);
  bool predictable = fuzz::NamesAreGood(in.names) && !s.nameToken;

  Outcome clean = fuzz::Run(HexlistMain, arguments, in.file, in.names, fuzz::Fault{});
  CheckRun(clean, true);
  if (fuzz::NamesAreGood(in.names) && s.nameToken) {
    FUZZ_CHECK(clean.status == 1 && clean.err == text::CommandLineError && !clean.outputExists, clean);
  }
  if (predictable) {
    FUZZ_CHECK(clean.status == 0, clean);
    FUZZ_CHECK(clean.output == ListingModel(in.file, s.address), clean);
  }

  if (in.fault.kind == fuzz::kNoFault) return 0;
  Outcome faulty = fuzz::Run(HexlistMain, arguments, in.file, in.names, in.fault);
  CheckRun(faulty, in.fault.kind != fuzz::kNoConsole);
  switch (in.fault.kind) {
    case fuzz::kFailRead:
    case fuzz::kFailWrite:
      // One read per line: a failed read keeps the lines before it.
      fuzz::CheckAgainstCleanRun(faulty, clean, in.fault, text::ReadError, text::WriteError,
                                 clean.output.substr(0, kListingLine * in.fault.at));
      break;
    case fuzz::kShortRead:
      if (predictable) {
        FUZZ_CHECK(faulty.status == 0, faulty);
        FUZZ_CHECK(faulty.output == ListingModelWithShortRead(in.file, s.address, in.fault.at, in.fault.amount), faulty);
      }
      break;
    case fuzz::kNoConsole:
      FUZZ_CHECK(faulty.status == clean.status && faulty.output == clean.output, faulty);
      break;
    default: break;
  }
  return 0;
}
