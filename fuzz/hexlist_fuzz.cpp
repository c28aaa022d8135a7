// hexlist on the fake platform: the fuzzer's bytes are the file to list, a
// few control bytes choose address options, the file names and a fault.
// Every run must end with status 0 or 1 and one error text with its files
// closed; a run with good names must give exactly the plain listing, even
// when a read comes back short.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "hexlist/hexlist.h"

namespace {

using fuzz::Bytes;
using fuzz::Outcome;

const Bytes kUsage = "\r\nUsage: hexlist [-ADDR] <bin_file> <txt_file>\r\nADDR example: -C800\r\n";
const Bytes kCommandLineError = "\r\nError in the commandline" + kUsage;
const Bytes kReadError = "\r\nError reading file\r\n";
const Bytes kWriteError = "\r\nError writing file\r\n";
const std::vector<Bytes> kErrors = {kUsage, kCommandLineError, kReadError, kWriteError};

enum : size_t { kLine = 63 };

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

// The listing as the line format describes it; the checksum grows by
// b * 257 for every byte but the last, which adds to the low byte alone.
Bytes Listing(const Bytes& data, uint32_t address) {
  Bytes out;
  for (size_t at = 0; at < data.size(); at += 16, address += 16) {
    uint8_t record[16] = {};
    data.copy(reinterpret_cast<char*>(record), 16, at);
    uint32_t grown = 0;
    for (int i = 0; i < 15; ++i) grown += record[i] * 257u;
    uint32_t sum = (grown & 0xFF00) | ((grown + record[15]) & 0xFF);
    char line[kLine + 1];
    int n = std::snprintf(line, sizeof line, "%04X ", address & 0xFFFF);
    for (uint8_t b : record) n += std::snprintf(line + n, sizeof line - n, "%02X ", b);
    std::snprintf(line + n, sizeof line - n, "--- %04X\r\n", sum);
    out.append(line, kLine);
  }
  return out;
}

// A short read of n bytes at record k makes a line of its own from those n
// bytes; the file goes on behind them.  Nothing read ends the listing.
Bytes ListingWithShortRead(const Bytes& data, uint32_t address, const fuzz::Fault& fault) {
  size_t at = static_cast<size_t>(fault.at) * 16, n = fault.amount;
  if (at >= data.size() || n >= std::min<size_t>(16, data.size() - at)) return Listing(data, address);
  uint32_t here = address + static_cast<uint32_t>(at);
  Bytes out = Listing(data.substr(0, at), address);
  if (n == 0) return out;
  return out + Listing(data.substr(at, n), here) + Listing(data.substr(at + n), here + 16);
}

void CheckRun(const Outcome& run, bool console) {
  fuzz::CheckEnding(run, 0);
  FUZZ_CHECK(run.out.empty(), run);
  if (console) fuzz::CheckErrorText(run, kErrors);
  else FUZZ_CHECK(run.err.empty(), run);
  for (DWORD w : run.writes) FUZZ_CHECK(w == kLine, run);
  if (run.status == 0) FUZZ_CHECK(run.output.size() == kLine * run.writes.size(), run);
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
    FUZZ_CHECK(clean.status == 1 && clean.err == kCommandLineError && !clean.outputExists, clean);
  }
  if (predictable) {
    FUZZ_CHECK(clean.status == 0, clean);
    FUZZ_CHECK(clean.output == Listing(in.file, s.address), clean);
  }

  if (in.fault.kind == fuzz::kNoFault) return 0;
  Outcome faulty = fuzz::Run(HexlistMain, arguments, in.file, in.names, in.fault);
  CheckRun(faulty, in.fault.kind != fuzz::kNoConsole);
  switch (in.fault.kind) {
    case fuzz::kFailRead:
    case fuzz::kFailWrite:
      fuzz::CheckAgainstCleanRun(faulty, clean, in.fault, kReadError, kWriteError);
      if (in.fault.kind == fuzz::kFailRead && static_cast<size_t>(in.fault.at) < clean.reads.size())
        FUZZ_CHECK(faulty.output == clean.output.substr(0, kLine * in.fault.at), faulty);
      break;
    case fuzz::kShortRead:
      if (predictable) {
        FUZZ_CHECK(faulty.status == 0, faulty);
        FUZZ_CHECK(faulty.output == ListingWithShortRead(in.file, s.address, in.fault), faulty);
      }
      break;
    case fuzz::kNoConsole:
      FUZZ_CHECK(faulty.status == clean.status && faulty.output == clean.output, faulty);
      break;
    default: break;
  }
  return 0;
}
