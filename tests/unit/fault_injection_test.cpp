// Faults injected at every file read and write of whole runs on the fake
// platform: a read that fails, a read that comes back short, a write that
// comes back short.  Each run must end with the right text and status and
// leave in the output file every byte it holds at that point.  What that is
// comes from the fault-free run, its recorded read and write sizes, the
// layout of the synthetic signal and the listing model, never from the
// programs' own logic.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "hexlist/hexlist.h"
#include "sigbin/sigbin.h"
#include "tests/expected_texts.h"
#include "tests/fake_platform.h"
#include "tests/listing_model.h"
#include "tests/synth/synth.h"

namespace {

using Bytes = std::string;

struct Outcome {
  int status;
  Bytes out, err, output;
  std::vector<DWORD> reads, writes;
  std::vector<std::string> events;
};

// One run with the input file "in" and the output "out"; fault sets up the
// platform's fault after it has been reset.
Outcome RunWith(void (*program)(), const std::string& commandLine, const Bytes& input,
                const std::function<void()>& fault) {
  fake::Reset();
  fake::P.files["in"] = input;
  fault();
  Outcome o;
  o.status = fake::Run(program, commandLine);
  o.out = fake::P.out;
  o.err = fake::P.err;
  o.output = fake::P.files.count("out") ? fake::P.files["out"] : "<no output file>";
  o.reads = fake::P.readSizes;
  o.writes = fake::P.writeSizes;
  o.events = fake::P.events;
  return o;
}

// Whatever the fault, both files are closed and then the run ends, after
// sigbin's pause.
void ExpectClosedAtTheEnd(const Outcome& o, bool pause) {
  std::vector<std::string> want = {"open in", "create out", "close in", "close out"};
  if (pause) want.push_back("sleep 2000");
  EXPECT_EQ(want, o.events);
}

size_t Sum(const std::vector<DWORD>& sizes, size_t count) {
  size_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum += sizes[i];
  return sum;
}

// ---- sigbin --------------------------------------------------------------------

namespace text = expected::sigbin;

// A clean mono signal with half a bit of 3 samples, read with a delay of 2:
// the edge in the middle of bit cell b - 1 lies at sample 6b - 3, so bit b
// is read on sample 6b, the first of its own cell.  A payload of 4,100
// bytes fills one output block and starts a second.
constexpr int kLeaderBytes = 2;
constexpr int kHeaderReads = 8;  // RIFF, size, WAVE, fmt, format size, format, data, data size
const char* const kSigbinCommand = "sigbin -d2 in out";

struct Recording {
  std::vector<uint8_t> payload = synth::RandomBytes(4100, 21);
  Bytes wav;
  Outcome clean;
  // The parameter report, all that is printed before decoding.
  Bytes report = text::Report(16, 44100, true, 0, 2);

  Recording() {
    synth::Options o;
    o.halfPeriod = 3;
    o.leaderBytes = kLeaderBytes;
    wav = synth::Wav(payload, o);
    clean = RunWith(SigbinMain, kSigbinCommand, wav, [] {});
  }

  Bytes Payload(size_t count) const { return Bytes(payload.begin(), payload.begin() + count); }

  // The payload bytes whose last bit lies among the first `samples` samples.
  size_t DecodedFrom(size_t samples) const {
    size_t n = 0;
    while (n < payload.size() && 6 * ((kLeaderBytes + 1 + n) * 8 + 7) < samples) ++n;
    return n;
  }

  // Samples delivered by the data reads before read `call`, all of them whole.
  size_t SamplesBefore(size_t call) const {
    return (Sum(clean.reads, call) - Sum(clean.reads, kHeaderReads)) / 2;
  }
};

const Recording& TheRecording() {
  static const Recording r;
  return r;
}

TEST(SigbinFaults, TheRecordingDecodesWhole) {
  const Recording& r = TheRecording();
  ASSERT_EQ(0, r.clean.status);
  EXPECT_EQ(r.Payload(r.payload.size()), r.clean.output);
  EXPECT_EQ(r.report + text::Summary(r.payload.size()), r.clean.out);
  EXPECT_EQ((std::vector<DWORD>{4096, 4}), r.clean.writes);
  EXPECT_EQ(r.payload.size(), r.DecodedFrom(SIZE_MAX));
  EXPECT_GT(r.clean.reads.size(), size_t{kHeaderReads} + 2);
  ExpectClosedAtTheEnd(r.clean, true);
}

// A read that yields nothing, failed or not: the read error, after every
// byte decoded from the samples read before it.
void ExpectReadFailure(const Outcome& o, size_t call) {
  const Recording& r = TheRecording();
  EXPECT_EQ(1, o.status);
  EXPECT_EQ(text::ReadError, o.err);
  EXPECT_EQ(call + 1, o.reads.size());
  if (call < kHeaderReads) {
    EXPECT_EQ("", o.output);
    // The parameter report comes once the format is read, before the data tag.
    EXPECT_EQ(call < 6 ? "" : r.report, o.out);
  } else {
    EXPECT_EQ(r.Payload(r.DecodedFrom(r.SamplesBefore(call))), o.output);
    EXPECT_EQ(r.report, o.out);
  }
  ExpectClosedAtTheEnd(o, true);
}

TEST(SigbinFaults, AFailedReadAtEveryCallKeepsEveryDecodedByte) {
  const Recording& r = TheRecording();
  for (size_t call = 0; call < r.clean.reads.size(); ++call) {
    SCOPED_TRACE("read " + std::to_string(call));
    ExpectReadFailure(RunWith(SigbinMain, kSigbinCommand, r.wav, [&] { fake::P.failReadAt = int(call); }), call);
  }
  Outcome past = RunWith(SigbinMain, kSigbinCommand, r.wav, [&] { fake::P.failReadAt = int(r.clean.reads.size()); });
  EXPECT_EQ(0, past.status);
  EXPECT_EQ(r.clean.output, past.output);
}

TEST(SigbinFaults, AShortReadAtEveryCall) {
  const Recording& r = TheRecording();
  for (size_t call = 0; call < r.clean.reads.size(); ++call) {
    DWORD size = r.clean.reads[call];
    std::vector<DWORD> limits;
    if (call < kHeaderReads) {
      for (DWORD n = 0; n < size; ++n) limits.push_back(n);
    } else {
      for (DWORD n : {0u, 1u, 2u, size / 2 & ~1u, size - 2, size - 1})
        if (n < size) limits.push_back(n);
    }
    for (DWORD n : limits) {
      SCOPED_TRACE("read " + std::to_string(call) + " limited to " + std::to_string(n));
      Outcome o = RunWith(SigbinMain, kSigbinCommand, r.wav, [&] { fake::P.readLimit[int(call)] = n; });
      if (n == 0) {
        ExpectReadFailure(o, call);
        continue;
      }
      ExpectClosedAtTheEnd(o, true);
      if (call < kHeaderReads) {
        // The rest of a short field is read as the start of the next one,
        // which then cannot be the tag that stands there.
        if (call == kHeaderReads - 1) continue;  // a shorter data size: any outcome but a crash
        EXPECT_EQ(1, o.status);
        EXPECT_TRUE(o.err == text::BadFormat || o.err == text::Need16Bits) << o.err;
        EXPECT_EQ("", o.output);
        continue;
      }
      // Only what the data size still claims is read, so the data lose
      // their last size - n bytes.  An odd count drops its odd byte and
      // leaves the samples after it misaligned; the bytes decoded before
      // the short block stand all the same.
      EXPECT_EQ(0, o.status);
      EXPECT_EQ("", o.err);
      EXPECT_EQ(r.report + text::Summary(o.output.size()), o.out);
      if (n % 2 == 0) {
        size_t samples = (Sum(r.clean.reads, r.clean.reads.size()) - Sum(r.clean.reads, kHeaderReads) - (size - n)) / 2;
        EXPECT_EQ(r.Payload(r.DecodedFrom(samples)), o.output);
      } else {
        size_t before = r.DecodedFrom(r.SamplesBefore(call));
        EXPECT_EQ(r.Payload(before), o.output.substr(0, before));
      }
    }
  }
}

TEST(SigbinFaults, AShortWriteAtEveryCallKeepsTheBlocksBeforeAndWhatItWrote) {
  const Recording& r = TheRecording();
  for (size_t call = 0; call < r.clean.writes.size(); ++call) {
    for (DWORD keeps : {0u, 1u, r.clean.writes[call] - 1}) {
      SCOPED_TRACE("write " + std::to_string(call) + " keeping " + std::to_string(keeps));
      Outcome o = RunWith(SigbinMain, kSigbinCommand, r.wav, [&] {
        fake::P.failWriteAt = int(call);
        fake::P.failWriteKeeps = keeps;
      });
      EXPECT_EQ(1, o.status);
      EXPECT_EQ(text::WriteError, o.err);
      EXPECT_EQ(r.report, o.out);  // no summary
      EXPECT_EQ(r.clean.output.substr(0, Sum(r.clean.writes, call) + keeps), o.output);
      // Whole blocks asked for as without the fault, and none after it.
      EXPECT_EQ(std::vector<DWORD>(r.clean.writes.begin(), r.clean.writes.begin() + call + 1), o.writes);
      ExpectClosedAtTheEnd(o, true);
    }
  }
}

// ---- hexlist --------------------------------------------------------------------

constexpr uint32_t kStart = 0xFFD0;  // the printed address wraps within the file

Bytes HexlistCommand(uint32_t address) {
  char command[48];
  std::snprintf(command, sizeof command, "hexlist -%X in out", address);
  return command;
}

struct HexlistFaults : ::testing::Test {
  Bytes input;
  Outcome clean;

  void SetUp() override {
    for (int i = 0; i < 100; ++i) input += static_cast<char>(i * 37 + 11);
    clean = Run([] {});
    ASSERT_EQ(0, clean.status);
    ASSERT_EQ(ListingModel(input, kStart), clean.output);
    ASSERT_EQ(8u, clean.reads.size());  // the last one finds the end
  }

  Outcome Run(const std::function<void()>& fault) { return RunWith(HexlistMain, HexlistCommand(kStart), input, fault); }
};

TEST_F(HexlistFaults, AFailedReadAtEveryCallIsAReadErrorAfterTheLinesBefore) {
  for (size_t call = 0; call < clean.reads.size(); ++call) {
    SCOPED_TRACE("read " + std::to_string(call));
    Outcome o = Run([&] { fake::P.failReadAt = int(call); });
    EXPECT_EQ(1, o.status);
    EXPECT_EQ(expected::hexlist::ReadError, o.err);
    EXPECT_EQ(clean.output.substr(0, call * kListingLine), o.output);
    ExpectClosedAtTheEnd(o, false);
  }
}

TEST_F(HexlistFaults, AShortReadAtEveryCallListsWhatItGotAsALine) {
  for (size_t call = 0; call < clean.reads.size(); ++call) {
    for (DWORD n = 0; n < 16; ++n) {
      SCOPED_TRACE("read " + std::to_string(call) + " limited to " + std::to_string(n));
      Outcome o = Run([&] { fake::P.readLimit[int(call)] = n; });
      EXPECT_EQ(0, o.status);
      EXPECT_EQ("", o.err);
      ExpectClosedAtTheEnd(o, false);
      EXPECT_EQ(ListingModelWithShortRead(input, kStart, call, n), o.output);
    }
  }
}

TEST_F(HexlistFaults, AShortWriteAtEveryCallKeepsTheLinesBeforeAndWhatItWrote) {
  for (size_t call = 0; call < clean.writes.size(); ++call) {
    for (DWORD keeps : {0u, 1u, DWORD{kListingLine - 1}}) {
      SCOPED_TRACE("write " + std::to_string(call) + " keeping " + std::to_string(keeps));
      Outcome o = Run([&] {
        fake::P.failWriteAt = int(call);
        fake::P.failWriteKeeps = keeps;
      });
      EXPECT_EQ(1, o.status);
      EXPECT_EQ(expected::hexlist::WriteError, o.err);
      EXPECT_EQ(clean.output.substr(0, Sum(clean.writes, call) + keeps), o.output);
      EXPECT_EQ(call + 1, o.writes.size());
      ExpectClosedAtTheEnd(o, false);
    }
  }
}

}  // namespace
