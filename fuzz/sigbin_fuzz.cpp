// sigbin on the fake platform: the fuzzer's bytes are the recording, a few
// control bytes choose the options, the file names and a fault.  Every run
// must end with status 0 or 1, one error text, closed files and one pause;
// a run without a fault must match a plain model of the program exactly.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "sigbin/sigbin.h"
#include "tests/expected_texts.h"
#include "tests/reference_decoder.h"
#include "tests/synth/synth.h"

namespace {

using fuzz::Bytes;
using fuzz::Outcome;

using expected::sigbin::Detection;
using expected::sigbin::Report;
using expected::sigbin::Summary;
namespace text = expected::sigbin;

// ---- Command line -------------------------------------------------------------

// Delay texts around the edges that matter: 0 asks for detection, 512 is
// the most the window serves, and a few wrap at 32 bits.
const char* const kDelays[32] = {
    "0",   "1",   "2",   "3",   "4",    "5",    "6",          "9",          "12",         "16",        "24",
    "30",  "48",  "64",  "100", "200",  "341",  "511",        "512",        "513",        "1000",      "-1",
    "-24", "-513", "+8", "007", "-0",   " 7",   "2147483647", "2147483648", "4294967296", "4294967301",
};

struct Settings {
  std::string text;
  bool right = false;
  int delay = 24;
  bool detect = false;
  bool refused = false;   // a delay out of range
  bool nameToken = false; // an odd token that the program takes for a file name
};

Settings Options(const fuzz::Input& in) {
  Settings s;
  for (auto [kind, index] : fuzz::OptionChoices(in)) {
    const char* value = kDelays[index];
    bool done = s.refused || s.nameToken;  // options after either no longer count
    switch (kind) {
      case 0: s.text += "-2 "; s.right |= !done; break;
      case 1: s.text += "-d "; s.detect |= !done; break;
      case 2:
      case 3: {
        s.text += std::string("-d") + value + " ";
        if (*value == ' ') {  // "-d 7": the 7 is a file name
          s.detect |= !done;
          s.nameToken |= !done;
          break;
        }
        int32_t delay = fuzz::ReferenceDecimal(value);
        if (done) break;
        if (delay < 0 || delay > 512) {
          s.refused = true;
        } else {
          s.delay = delay;
          s.detect |= delay == 0;
        }
        break;
      }
      case 4: s.text += "-D5 "; s.nameToken |= !done; break;
      case 5: s.text += "-2x "; s.right |= !done; break;
      case 6:
        s.text += "-dx ";
        if (!done) s.delay = 0, s.detect = true;
        break;
      case 7:
        // "-d" and then the number as a token of its own: a file name,
        // unless it begins like the channel option, as "-24" does.
        s.text += std::string("-d\t") + value + " ";
        s.detect |= !done;
        if (std::string(value).starts_with("-2")) s.right |= !done;
        else s.nameToken |= !done;
        break;
    }
  }
  return s;
}

// ---- Recording ----------------------------------------------------------------

// kShape chooses how the file bytes become a recording, so that small
// inputs also reach long recordings, several output blocks and the carry
// between input blocks.  Bits 0-1: the bytes are the file itself (0 or 3);
// runs of samples (1), each byte a run of 1 to 64 samples with its sign in
// bit 7, full scale or near zero by bit 6; or the payload of a synthetic
// recording (2), half a bit lasting 3, 4, 8 or 16 samples by bits 6-7.
// Bit 2 makes it two-channel, bit 3 puts the signal on the right, bit 4
// makes the header claim more data than there is, bit 5 reverses polarity.
enum : uint8_t { kRuns = 1, kSynthetic = 2, kStereo = 4, kRight = 8, kClaimMore = 16, kInverted = 32 };

Bytes Recording(const fuzz::Input& in) {
  uint8_t shape = in.control[fuzz::kShape];
  int kind = shape & 3;
  if (kind == 0 || kind == 3) return in.file;
  synth::Options o;
  o.channels = shape & kStereo ? 2 : 1;
  o.signalChannel = o.channels == 2 && (shape & kRight) ? 1 : 0;
  std::vector<int16_t> samples;
  if (kind == kSynthetic) {
    o.inverted = (shape & kInverted) != 0;
    static const double kHalfPeriods[4] = {3, 4, 8, 16};
    o.halfPeriod = kHalfPeriods[shape >> 6];
    o.leaderBytes = 2;
    // Enough for two output blocks at the shortest half bit, and a bound on
    // the time one input takes at the longest.
    size_t payload = std::min(in.file.size(), size_t{300000} / static_cast<size_t>(16 * o.halfPeriod));
    samples = synth::Samples(std::vector<uint8_t>(in.file.begin(), in.file.begin() + payload), o);
  } else {
    for (char c : in.file) {
      uint8_t b = static_cast<uint8_t>(c);
      int16_t value = b & 0x80 ? (b & 0x40 ? INT16_MIN : -1) : (b & 0x40 ? INT16_MAX : 0);
      for (int n = (b & 0x3F) + 1; n > 0; --n)
        for (int ch = 0; ch < o.channels; ++ch) samples.push_back(ch == o.signalChannel ? value : 0x2222);
    }
  }
  Bytes data(2 * samples.size(), '\0');
  synth::StoreLittleEndian(samples.data(), samples.size(), data.data());
  uint32_t claimed = static_cast<uint32_t>(data.size()) + (shape & kClaimMore ? 1u + (shape >> 6) * 999u : 0u);
  return synth::Header(claimed, o) + data;
}

// ---- Model --------------------------------------------------------------------

struct Expected {
  int status = 0;
  Bytes out, err, output;
};

uint32_t Le(const Bytes& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int k = bytes - 1; k >= 0; --k) v = v << 8 | static_cast<uint8_t>(b[at + k]);
  return v;
}

// What a run with good names and accepted options does with this file: each
// header field is one read, which fails when it yields nothing, and so does
// read number failAt.  The data are read in blocks; a failed read ends the
// run after every byte that the data read before it hold.
Expected Model(const Bytes& file, const Settings& s, size_t failAt = SIZE_MAX) {
  Expected e;
  size_t pos = 0, reads = 0;
  Bytes field;
  auto read = [&](size_t size) {
    if (reads++ == failAt) return false;
    size_t got = std::min(size, file.size() - pos);
    field = file.substr(pos, got) + Bytes(std::max<size_t>(size, 16) - got, '\0');
    pos += got;
    return got != 0;
  };
  auto fail = [&](const Bytes& text) {
    e.status = 1;
    e.err = text;
    return e;
  };
  for (const char* tag : {"RIFF", "", "WAVE", "fmt "}) {
    if (!read(4)) return fail(text::ReadError);
    if (*tag != 0 && field.compare(0, 4, tag) != 0) return fail(text::BadFormat);
  }
  if (!read(4)) return fail(text::ReadError);
  uint32_t formatSize = Le(field, 0, 4);
  if (formatSize > 5120) return fail(text::BadFormat);
  if (!read(formatSize)) return fail(text::ReadError);
  uint32_t channels = Le(field, 2, 2), rate = Le(field, 4, 4), bits = Le(field, 14, 2);
  int mode = channels == 1 ? 0 : s.right ? 2 : 1;
  e.out = Report(bits, rate, channels == 1, mode, s.delay);
  if (bits != 16) return fail(text::Need16Bits);
  if (!read(4)) return fail(text::ReadError);
  if (field.compare(0, 4, "data") != 0) return fail(text::BadFormat);
  if (!read(4)) return fail(text::ReadError);
  uint32_t dataSize = Le(field, 0, 4);

  // Blocks are asked for in full until the claimed size is used up; one
  // that starts where the file has already ended yields nothing and is the
  // last one asked for.  So is a block whose read fails.
  size_t available = std::min<size_t>(dataSize, file.size() - pos);
  size_t blocks = (size_t{dataSize} + 4095) / 4096;
  size_t asked = std::min(blocks, (available + 4095) / 4096 + 1);  // blocks asked for
  bool cut = failAt >= reads && failAt - reads < asked;
  if (cut) available = std::min(available, (failAt - reads) * 4096);
  bool ranDry = blocks != 0 && (blocks - 1) * 4096 >= available;

  size_t step = mode == 0 ? 2 : 4, offset = mode == 2 ? 2 : 0;
  std::vector<bool> negative;
  for (size_t frame = pos; frame + step <= pos + available; frame += step)
    negative.push_back(static_cast<uint8_t>(file[frame + offset + 1]) & 0x80);
  ReferenceResult d = ReferenceDecode(negative, s.delay, s.detect);
  if (d.detected >= 0) e.out += Detection(d.detected);
  if (d.detected > 512) return fail(text::BadFormat);
  e.output = d.bytes;
  if (cut || ranDry) return fail(text::ReadError);  // after writing what was decoded
  e.out += Summary(d.bytes.size());
  return e;
}

// ---- Checks -------------------------------------------------------------------

void CheckRun(const Outcome& run, bool console) {
  fuzz::CheckEnding(run, 2000);
  if (!console) {
    FUZZ_CHECK(run.out.empty() && run.err.empty(), run);
    return;
  }
  fuzz::CheckErrorText(run, text::Errors);
  if (run.status == 0) {
    FUZZ_CHECK(run.out.size() >= Summary(0).size(), run);
    FUZZ_CHECK(run.out.substr(run.out.size() - Summary(run.output.size()).size()) == Summary(run.output.size()),
               run);
    size_t written = 0;
    for (DWORD w : run.writes) written += w;
    FUZZ_CHECK(written == run.output.size(), run);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in = fuzz::Split(data, size);
  Settings s = Options(in);
  Bytes file = Recording(in);
  std::string arguments = s.text + fuzz::Names(in.names);

  Outcome clean = fuzz::Run(SigbinMain, arguments, file, in.names, fuzz::Fault{});
  CheckRun(clean, true);
  bool modelled = fuzz::NamesAreGood(in.names) && !s.refused && !s.nameToken;
  if (fuzz::NamesAreGood(in.names)) {
    Expected e;
    if (!modelled) {
      e.status = 1, e.err = text::CommandLineError;
      FUZZ_CHECK(!clean.outputExists, clean);
    } else {
      e = Model(file, s);
      FUZZ_CHECK(clean.outputExists, clean);
    }
    FUZZ_CHECK(clean.status == e.status, clean);
    FUZZ_CHECK(clean.err == e.err, clean);
    FUZZ_CHECK(clean.out == e.out, clean);
    FUZZ_CHECK(clean.output == e.output, clean);
  }

  if (in.fault.kind == fuzz::kNoFault) return 0;
  Outcome faulty = fuzz::Run(SigbinMain, arguments, file, in.names, in.fault);
  CheckRun(faulty, in.fault.kind != fuzz::kNoConsole);
  switch (in.fault.kind) {
    case fuzz::kFailRead:
    case fuzz::kFailWrite: {
      // Only a run that reads its recording meets the fault, and the model
      // says what the data read before the failed read hold.
      bool modelledRead = modelled && in.fault.kind == fuzz::kFailRead;
      Expected e = modelledRead ? Model(file, s, static_cast<size_t>(in.fault.at)) : Expected{};
      fuzz::CheckAgainstCleanRun(faulty, clean, in.fault, text::ReadError, text::WriteError, e.output);
      if (modelledRead) FUZZ_CHECK(faulty.status == e.status && faulty.err == e.err && faulty.out == e.out, faulty);
      break;
    }
    case fuzz::kNoConsole:
      FUZZ_CHECK(faulty.status == clean.status && faulty.output == clean.output, faulty);
      break;
    default: break;
  }
  return 0;
}
