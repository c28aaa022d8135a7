// sigscan [-1|-2] [-p<page>] <wav-file> [<prefix>]
//
// Finds every block of a phase-encoded tape recording, decodes it through
// noise, hum, filtering and speed drift, checks it, reports it on one line
// and, given a prefix, writes it to <prefix>NN.bin.  The recording is read
// through first; the block files, the report and the page follow.
//
// All arithmetic is integer, so that every platform decodes every
// recording the same way.
#include "sigscan/sigscan.h"

#include "sigscan/blocks.h"
#include "sigscan/complaint.h"
#include "sigscan/picture.h"
#include "sigscan/report.h"
#include "sigscan/take.h"
#include "text/text.h"

static const char MsgUsage[] = "usage: sigscan [-1|-2] [-p<page>] <wav-file> [<prefix>]\r\n";

// Everything one run holds.
struct Run {
  char* prefix;
  DWORD takes;
  char name[288];  // of the block file being written
  Take take[MaxTakes];
  Store store;
  Blocks blocks;
  Report report;
};

static Run TheRun;

// Writes block k's bytes to <prefix>NN.bin; false when that name holds a
// recording, which is left as it is.
static bool WriteBlockFile(Run* run, DWORD k) {
  const Block* b = &run->blocks.block[k];
  char* p = AppendText(run->name, run->prefix);
  p = AppendText(AppendUnsigned(p, k + 1, 2), ".bin");
  *p = 0;
  if (HoldsRecording(run->name)) {
    const char* complaint = Complaint("", run->name, "holds a recording: block not written");
    DWORD put;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), complaint, static_cast<DWORD>(lstrlenA(complaint)), &put, nullptr);
    return false;
  }
  CreateOutputFile(run->name, Complaint("cannot create ", run->name, nullptr));
  for (uint32_t at = 0; at < b->count;) {
    DWORD piece = b->count - at < 65536 ? b->count - at : 65536, put = 0;
    WriteFile(FileSlots.output, b->bytes + at, piece, &put, nullptr);
    if (put != piece) FailWith(Complaint("cannot write ", run->name, nullptr));
    at += piece;
  }
  CloseHandle(FileSlots.output);
  FileSlots.output = INVALID_HANDLE_VALUE;
  return true;
}

void SigscanMain() {
  BeginRun(0);
  Run* run = &TheRun;
  run->prefix = nullptr;
  run->takes = 1;

  Token t = NextToken(GetCommandLineA());
  t = NextToken(t.end);
  DWORD only = 0;
  if (t.length == 2 && t.start[0] == '-' && (t.start[1] == '1' || t.start[1] == '2')) {
    only = static_cast<DWORD>(t.start[1] - '0');
    t = NextToken(t.end);
  }
  t = PictureOption(t);
  if (t.length == 0 || *t.start == '-') FailWith(MsgUsage);
  char* input = t.start;
  Token prefix = NextToken(t.end);
  bool more = prefix.length != 0 && *prefix.end != 0 && NextToken(prefix.end + 1).length != 0;
  if (more) FailWith(MsgUsage);
  *t.end = 0;
  if (prefix.length != 0) {
    *prefix.end = 0;
    PathUnquoteSpacesA(prefix.start);
    if (lstrlenA(prefix.start) > 256) FailWith("sigscan: the prefix is too long\r\n");
    run->prefix = prefix.start;
  }
  PathUnquoteSpacesA(input);
  for (DWORD i = 0; i < run->takes; ++i) {
    Take* take = &run->take[i];
    take->name = input;
    take->number = i;
    take->only = only;
  }

  for (DWORD i = 0; i < run->takes; ++i) {
    const char* complaint = CheckTake(&run->take[i]);
    if (complaint != nullptr) FailWith(complaint);
  }
  const char* complaint = PictureCreate(run->prefix);
  if (complaint != nullptr) FailWith(complaint);
  Store* s = &run->store;
  s->readings = 0;
  s->bytesUsed = s->softsUsed = s->marksUsed = 0;
  // A read that fails ends the reading; what was read before it is still
  // written and reported, and the run ends with the complaint.
  const Take* failed = nullptr;
  for (DWORD i = 0; i < run->takes && failed == nullptr; ++i)
    if (!ReadTake(&run->take[i], s)) failed = &run->take[i];

  Blocks* blocks = &run->blocks;
  GatherBlocks(blocks, s, run->takes);
  bool whole = true;
  if (run->prefix != nullptr)
    for (DWORD k = 0; k < blocks->count; ++k) whole = WriteBlockFile(run, k) && whole;
  for (DWORD k = 0; k < blocks->count; ++k) {
    BlockLine(&run->report, blocks, k, s, run->take);
    PictureLine(k, run->report.line, run->report.end);
    whole = PrintReport(&run->report) && whole;
  }
  if (failed != nullptr) FailWith(Complaint("", failed->name, "read error"));
  SummaryLines(&run->report, blocks, run->take, run->takes);
  whole = PrintReport(&run->report) && whole;
  PictureWrite(input, run->take[0].wav.format.rate, run->report.line, run->report.end);
  ExitStatus = whole && blocks->count != 0 &&
                       blocks->tally[WordOk] + blocks->tally[WordMended] + blocks->tally[WordRaw] == blocks->count
                   ? 0
                   : 1;
  Finish();
}

FRAME_ENTRY(SigscanMain)
