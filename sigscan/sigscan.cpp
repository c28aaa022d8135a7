// sigscan [-1|-2] [-p<page>] [-t<wav-file>]... <wav-file> [<prefix>]
//
// Finds every block of a phase-encoded tape recording, decodes it through
// noise, hum, filtering and speed drift, checks it, reports it on one line
// and, given a prefix, writes it to <prefix>NN.bin.  The recording is read
// through first; the block files, the report and the page follow.
//
// All arithmetic is integer, so that every platform decodes every
// recording the same way.
#include "sigscan/sigscan.h"

#include "sigscan/gather.h"
#include "sigscan/judge.h"
#include "sigscan/complaint.h"
#include "sigscan/listener.h"
#include "sigscan/page.h"
#include "sigscan/page_write.h"
#include "sigscan/report.h"
#include "sigscan/take.h"
#include "text/text.h"

static const char MsgUsage[] = "usage: sigscan [-1|-2] [-p<page>] [-t<wav-file>]... <wav-file> [<prefix>]\r\n";

static const char MsgHelp[] =
    "usage: sigscan [-1|-2] [-p<page>] [-t<wav-file>]... <wav-file> [<prefix>]\r\n"
    "Finds every block of a recorded tape side, decodes and checks it, and\r\n"
    "with a prefix writes block N to <prefix>NN.bin.\r\n"
    "  -1, -2        read only the left or right channel\r\n"
    "  -p<page>      also draw what it heard into an HTML page\r\n"
    "  -t<wav-file>  another recording of the same side (up to 8 in all):\r\n"
    "                blocks are matched across them and their cells combined\r\n"
    "  -h, --help    this help; --version: the version\r\n"
    "A line per block: number, time (m:ss.mmm), polarity, cell length in\r\n"
    "samples, addresses or raw, bytes, and the check: ok, mended (the cells\r\n"
    "changed), weak (doubtful cells, the risk that it is wrong), BAD, raw or\r\n"
    "cut; with several recordings, the takes it was read from.  Status 0\r\n"
    "when a block was found and every block is ok, mended or raw; else 1.\r\n";

static const char MsgVersion[] = "sigscan " PROGRAM_VERSION "\r\n";

// Everything one run holds.
struct Run {
  char* prefix;
  DWORD takes;
  DWORD only;      // 1 or 2 to read that channel alone, 0 for all
  char name[288];  // of the block file being written
  TakeRecord take[MaxTakes];
  TakeReader reader;  // reads the takes one after another
  Store store;
  Judging judging;
  Blocks blocks;
  Placing placing;  // gathering's room
  Report report;
  Page page;  // what the page is drawn from, with -p<page>
};

static Run TheRun;

// Writes bytes to <prefix>NN.bin, or for another take's version of a
// block in conflict <prefix>NN-tK.bin (take K from 1; 0 for none); false
// when that name holds a recording, which is left as it is.
static bool WriteBlockFile(Run* run, DWORD k, DWORD take, const unsigned char* bytes, uint32_t count) {
  char* p = AppendText(run->name, run->prefix);
  p = AppendUnsigned(p, k + 1, 2);
  if (take != 0) p = AppendUnsigned(AppendText(p, "-t"), take);
  p = AppendText(p, ".bin");
  *p = 0;
  if (LookAtFile(run->name) == FileRecording) {
    const char* complaint = Complaint("", run->name, "holds a recording: block not written");
    DWORD put;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), complaint, static_cast<DWORD>(lstrlenA(complaint)), &put, nullptr);
    return false;
  }
  CreateOutputFile(run->name, Complaint("cannot create ", run->name, nullptr));
  for (uint32_t at = 0; at < count;) {
    DWORD piece = count - at < 65536 ? count - at : 65536, put = 0;
    WriteFile(FileSlots.output, bytes + at, piece, &put, nullptr);
    if (put != piece) FailWith(Complaint("cannot write ", run->name, nullptr));
    at += piece;
  }
  CloseHandle(FileSlots.output);
  FileSlots.output = INVALID_HANDLE_VALUE;
  return true;
}

static bool Is(const char* a, const char* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

// Prints the answer to --help or --version, and the run ends well.
static void Answer(const char* text) {
  DWORD put;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(lstrlenA(text)), &put, nullptr);
  ExitStatus = 0;
  Finish();
}

// The arguments, each cut out of the command line and unquoted: options,
// the recording, the prefix.  No name can hold a double quote; an option
// after the recording is a mistake, not a prefix.
static void TakeArguments(Run* run, char** page) {
  Token t = NextToken(GetCommandLineA());
  DWORD only = 0;
  char* names[MaxTakes];
  DWORD extra = 0;
  char* recording = nullptr;
  for (t = NextToken(t.end); t.length != 0;) {
    bool last = *t.end == 0;
    *t.end = 0;
    char* a = t.start;
    t = last ? Token{t.end, 0, t.end} : NextToken(t.end + 1);
    // "-pmy page.html" quoted whole, or -p"my page.html": both the page.
    PathUnquoteSpacesA(a);
    if (a[0] == '-' && a[1] != 0) PathUnquoteSpacesA(a + 2);
    for (const char* c = a; *c != 0; ++c)
      if (*c == '"') FailWith(MsgUsage);
    if (Is(a, "-h") || Is(a, "--help")) Answer(MsgHelp);
    if (Is(a, "--version")) Answer(MsgVersion);
    if (recording == nullptr && a[0] == '-') {
      if ((Is(a, "-1") || Is(a, "-2")) && only == 0) {
        only = static_cast<DWORD>(a[1] - '0');
      } else if (a[1] == 'p' && a[2] != 0 && *page == nullptr) {
        *page = a + 2;
      } else if (a[1] == 't' && a[2] != 0 && extra + 1 < MaxTakes) {
        names[1 + extra++] = a + 2;
      } else {
        FailWith(MsgUsage);
      }
    } else if (recording == nullptr) {
      recording = a;
    } else if (run->prefix == nullptr && a[0] != '-' && a[0] != 0) {
      if (lstrlenA(a) > 256) FailWith("sigscan: the prefix is too long\r\n");
      run->prefix = a;
    } else {
      FailWith(MsgUsage);
    }
  }
  if (recording == nullptr || recording[0] == 0) FailWith(MsgUsage);
  names[0] = recording;
  run->takes = 1 + extra;
  for (DWORD i = 0; i < run->takes; ++i) {
    if (names[i][0] == 0) FailWith(MsgUsage);
    run->take[i].name = names[i];
  }
  run->only = only;
}

// Reads the takes one after another into the store.  Each reading that
// ends is judged alone at once, before anything else is read, so that
// one sure alone gives its soft values back to the store.  A read that
// fails ends the reading: the take it failed in, or null.
static const TakeRecord* ReadTakes(Run* run, Store* s) {
  for (DWORD i = 0; i < run->takes; ++i) {
    BeginTake(&run->reader, &run->take[i], i, s);
    for (Reading* r = ReadTakeOn(&run->reader, s); r != nullptr; r = ReadTakeOn(&run->reader, s))
      SettleReading(&run->judging, s, r, run->takes);
    if (run->take[i].failed) return &run->take[i];
  }
  return nullptr;
}

void SigscanMain() {
  BeginRun(0);
  Run* run = &TheRun;
  run->prefix = nullptr;
  char* page = nullptr;
  TakeArguments(run, &page);
  PageStart(&run->page, page);
  ReaderStart(&run->reader, run->only, page != nullptr ? &run->page : nullptr);

  for (DWORD i = 0; i < run->takes; ++i) {
    const char* complaint = CheckTake(&run->reader, &run->take[i]);
    if (complaint != nullptr) FailWith(complaint);
  }
  // A prefix that makes the block files devices, or a page that is one,
  // is known at once; whether the folder is there shows only when a file
  // is created in it.
  if (run->prefix != nullptr) {
    char* p = AppendText(run->name, run->prefix);
    *AppendText(p, "01.bin") = 0;
    if (NamesDevice(run->name)) FailWith(Complaint("", run->name, "is a device, not a file"));
  }
  if (page != nullptr && NamesDevice(page)) FailWith(Complaint("", page, "is a device, not a file"));
  const char* complaint = PageCreate(&run->page, run->prefix);
  if (complaint != nullptr) FailWith(complaint);
  Store* s = &run->store;
  s->readings = 0;
  s->bytesUsed = s->softsUsed = s->marksUsed = 0;
  // What was read before a read failed is still written and reported,
  // and the run ends with the complaint.
  const TakeRecord* failed = ReadTakes(run, s);

  Blocks* blocks = &run->blocks;
  DWORD rates[MaxTakes];
  for (DWORD i = 0; i < run->takes; ++i) rates[i] = run->take[i].rate;
  GatherBlocks(blocks, &run->placing, s, run->takes, rates);
  JudgeBlocks(&run->judging, blocks, s);
  bool whole = true;
  if (run->prefix != nullptr)
    for (DWORD k = 0; k < blocks->count; ++k) {
      const Block* b = &blocks->block[k];
      whole = WriteBlockFile(run, k, 0, b->bytes, b->count) && whole;
      for (DWORD i = 0; i < b->others; ++i)
        whole = WriteBlockFile(run, k, b->other[i].take + 1, b->other[i].bytes, b->other[i].count) && whole;
    }
  for (DWORD k = 0; k < blocks->count; ++k) {
    BlockLine(&run->report, blocks, k, s, run->take, run->takes);
    whole = PrintReport(&run->report) && whole;
  }
  if (failed != nullptr) FailWith(Complaint("", failed->name, "read error"));
  SummaryLines(&run->report, blocks, s, run->take, run->takes);
  whole = PrintReport(&run->report) && whole;
  PageWrite(&run->page, blocks, s, run->take, run->takes, &run->report);
  for (DWORD i = 0; i < run->takes; ++i) whole = whole && !run->take[i].storeFull;
  DWORD wholeBlocks = 0;
  for (DWORD k = 0; k < blocks->count; ++k) wholeBlocks += blocks->block[k].verdict.whole ? 1 : 0;
  ExitStatus = whole && blocks->count != 0 && wholeBlocks == blocks->count ? 0 : 1;
  Finish();
}

FRAME_ENTRY_PLAIN(SigscanMain)
