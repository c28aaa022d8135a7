// sigscan [-1|-2] [-p<page>] [-t<wav-file>]... <wav-file> [<prefix>]
//
// Finds every block of a phase-encoded tape recording, decodes it through
// noise, hum, filtering and speed drift, checks it, reports it on one line
// and, given a prefix, writes it to <prefix>NN.bin.  The recordings are
// read through first; the block files, the report and the page follow.
//
// Nothing the user has is lost on the way: a recording is only read, a
// block file already there is read before it is written over and kept
// when it holds more than the new reading (block_files.h), and the page
// is held open from the start, so that no spelling of a name makes one of
// the run's outputs replace another.  Whatever happens to a file, the
// report is printed whole; the status tells a run whose result has a
// flaw (1) from one that could not be done (2).
//
// All arithmetic is integer, so that every platform decodes every
// recording the same way.
#include "sigscan/sigscan.h"

#include "frame/arguments.h"
#include "sigscan/block_files.h"
#include "sigscan/complaint.h"
#include "sigscan/gather.h"
#include "sigscan/judge.h"
#include "sigscan/listener.h"
#include "sigscan/page.h"
#include "sigscan/page_write.h"
#include "sigscan/report.h"
#include "sigscan/take.h"
#include "text/text.h"
#include "wavfile/soundkind.h"

#if !defined(PROGRAM_VERSION)
#error "PROGRAM_VERSION comes from project() in CMakeLists.txt"
#endif

static const char MsgUsage[] =
    "usage: sigscan [-1|-2] [-p<page>] [-t<wav-file>]... <wav-file> [<prefix>]\r\n"
    "  each further recording of the side with -t, its name attached: -ttake2.wav;\r\n"
    "  - reads a recording from standard input; sigscan --help tells more\r\n";

static const char MsgHelp[] =
    "usage: sigscan [-1|-2] [-p<page>] [-t<wav-file>]... <wav-file> [<prefix>]\r\n"
    "Finds every block of a recorded tape side, decodes and checks it, and\r\n"
    "with a prefix writes block N to <prefix>NN.bin (as many digits as the\r\n"
    "count needs, at least two).\r\n"
    "  -1, -2        read only the left or right channel\r\n"
    "  -p<page>      also draw what it heard into an HTML page\r\n"
    "  -t<wav-file>  another recording of the same side (up to 8 in all):\r\n"
    "                blocks are matched across them and their cells combined\r\n"
    "  -h, --help    this help; --version: the version\r\n"
    "A value goes right after its letter, with no space: -ttake2.wav.  A\r\n"
    "recording is a WAV file (integer, float, mu-law or A-law samples); -\r\n"
    "reads one from standard input: flac -dc side.flac | sigscan - side.\r\n"
    "A line per block: number, time (m:ss.mmm), polarity, cell length in\r\n"
    "samples, addresses or raw, bytes, and the check: ok, mended (the cells\r\n"
    "changed), weak (doubtful cells, the risk that it is wrong), BAD, raw,\r\n"
    "cut or conflict; with several recordings, the takes it was read from.\r\n"
    "A block file already there is read first: one that holds a block whole\r\n"
    "is replaced only by an ok or mended reading of the same addresses, and\r\n"
    "otherwise kept (its line says so); a recording is never replaced.\r\n"
    "Status 0: blocks found, each whole (wrong with a chance below one in a\r\n"
    "million); 1: a block not whole, a file kept or not written, no block,\r\n"
    "or a read error; 2: nothing done (the command line, a recording that\r\n"
    "cannot be opened or is no WAV, a page that cannot be created).\r\n";

static const char MsgVersion[] = "sigscan " PROGRAM_VERSION "\r\n";

static const OptionRule Options[] = {
    {'1', nullptr, false}, {'2', nullptr, false}, {'p', "file name", false}, {'t', "file name", false}};
static const CommandLineRules Rules = {"sigscan", MsgUsage, MsgHelp, MsgVersion,
                                       Options, sizeof Options / sizeof Options[0]};

// Everything one run holds.
struct Run {
  char* prefix;
  char* pageName;  // null for none
  DWORD takes;
  DWORD only;  // 1 or 2 to read that channel alone, 0 for all
  CommandLine commandLine;
  char line[ComplaintBytes];
  unsigned char head[SoundHeadBytes];  // of a prefix that may be a recording
  TakeRecord take[MaxTakes];
  TakeReader reader;  // reads the takes one after another
  Store store;
  Judging judging;
  Blocks blocks;
  Placing placing;  // gathering's room
  BlockFiles files;
  Report report;
  Page page;  // what the listener heard: for the report, and with -p<page> for the page
};

static Run TheRun;

// ---- Command line ----------------------------------------------------------------

// Whether an existing file begins like a sound file: a recording the user
// meant to give.  A device is never read (a serial port would wait).
static bool HoldsSound(Run* run, const char* name) {
  if (NamesDevice(name)) return false;
  HANDLE file = OpenReading(name);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool failed = false;
  DWORD got = ReadFully(file, run->head, SoundHeadBytes, &failed);
  CloseHandle(file);
  return RecognizeSound(run->head, got) != nullptr;
}

// "take2.wav is a recording: add it with -ttake2.wav": the natural way to
// give two takes, which would otherwise make take2.wav the prefix.
[[noreturn]] static void RefuseRecordingAsPrefix(Run* run, const char* name) {
  char* p = AppendTextWithin(run->line, name, run->line + ComplaintBytes / 2);
  *AppendText(p, " is a recording: add it with -t") = 0;
  RefuseCommandLine(&run->commandLine, run->line, name, nullptr);
}

[[noreturn]] static void Refuse(const char* what, const char* name, const char* detail) {
  EndWith(Complaint(what, name, detail), RunRefused);
}

// The options, the recording and the prefix, each cut out of the command
// line and unquoted; every mistake refused before anything is opened.
static void TakeArguments(Run* run) {
  CommandLine* c = &run->commandLine;
  StartCommandLine(c, &Rules);
  const char* channel = nullptr;  // -1 or -2 as given
  const char* pageOption = nullptr;
  char* names[2] = {nullptr, nullptr};
  DWORD nameCount = 0;
  bool any = false;
  run->takes = 1;
  run->only = 0;
  run->pageName = nullptr;
  Argument a;
  while (NextArgument(c, &a)) {
    any = true;
    switch (a.letter) {
      case '1':
      case '2':
        if (channel != nullptr && channel[1] != a.letter)
          RefuseConflict(c, channel, a.text, "one channel, or neither for each block from the channel that carries it");
        channel = a.text;
        run->only = static_cast<DWORD>(a.letter - '0');
        break;
      case 'p':
        if (pageOption != nullptr) RefuseConflict(c, pageOption, a.text, "a run draws one page");
        pageOption = a.text;
        run->pageName = a.value;
        break;
      case 't':
        if (run->takes == MaxTakes) RefuseCommandLine(c, "more than 8 recordings", nullptr, nullptr);
        run->take[run->takes++].name = a.value;
        break;
      default:
        if (nameCount == 2) {
          if (NamesStandardInput(names[1]) || HoldsSound(run, names[1])) RefuseRecordingAsPrefix(run, names[1]);
          RefuseCommandLine(c, "", a.value, "a third name: a recording and a prefix at most, more recordings with -t");
        }
        names[nameCount++] = a.value;
        break;
    }
  }
  if (nameCount == 0) RefuseCommandLine(c, any ? "no recording given" : nullptr, nullptr, nullptr);
  run->take[0].name = names[0];
  run->prefix = names[1];
  DWORD streams = 0;
  for (DWORD i = 0; i < run->takes; ++i) streams += NamesStandardInput(run->take[i].name) ? 1 : 0;
  if (streams > 1) RefuseCommandLine(c, "- given twice", nullptr, "standard input holds one recording");
  if (run->prefix != nullptr && (NamesStandardInput(run->prefix) || HoldsSound(run, run->prefix)))
    RefuseRecordingAsPrefix(run, run->prefix);
}

// Devices, which would wait or write to a port, and names that cannot be
// written: known at once.  Whether a folder is there shows only when a
// file is created in it.
static void CheckNames(Run* run) {
  for (DWORD i = 0; i < run->takes; ++i)
    if (NamesDevice(run->take[i].name)) Refuse("", run->take[i].name, "is a device, not a file");
  if (run->prefix != nullptr) {
    if (lstrlenA(run->prefix) > static_cast<int>(MostPrefixBytes))
      Refuse("", run->prefix, "too long for a prefix (256 bytes at most)");
    char name[MostPrefixBytes + 16];
    *AppendText(AppendText(name, run->prefix), "01.bin") = 0;
    if (NamesDevice(name)) Refuse("", name, "is a device, not a file");
  }
  const char* page = run->pageName;
  if (page == nullptr) return;
  if (NamesStandardInput(page)) Refuse("", page, "the page goes into a file, not to standard output");
  if (NamesDevice(page)) Refuse("", page, "is a device, not a file");
}

// ---- The run ---------------------------------------------------------------------

// Reads the takes one after another into the store.  Each reading that
// ends is judged alone at once, before anything else is read, so that
// one sure alone gives its soft values back to the store.  A read that
// fails ends the reading of its take; the other takes are read all the
// same.
static void ReadTakes(Run* run, Store* s) {
  for (DWORD i = 0; i < run->takes; ++i) {
    BeginTake(&run->reader, &run->take[i], i, s);
    for (Reading* r = ReadTakeOn(&run->reader, s); r != nullptr; r = ReadTakeOn(&run->reader, s))
      SettleReading(&run->judging, s, r, run->takes);
  }
}

void SigscanMain() {
  BeginRun(0);
  Run* run = &TheRun;
  TakeArguments(run);
  CheckNames(run);
  PageStart(&run->page, run->pageName);
  ReaderStart(&run->reader, run->only, &run->page);

  // Every recording is opened and its header checked before any is read,
  // and stays open for its reading.
  for (DWORD i = 0; i < run->takes; ++i) {
    const char* complaint = OpenTake(&run->reader, &run->take[i], i);
    if (complaint == nullptr) continue;
    CloseTakes(&run->reader, i);
    EndWith(complaint, RunRefused);
  }
  const char* complaint = PageCreate(&run->page);
  if (complaint != nullptr) {
    CloseTakes(&run->reader, run->takes);
    EndWith(complaint, RunRefused);
  }
  Store* s = &run->store;
  s->readings = 0;
  s->bytesUsed = s->softsUsed = s->marksUsed = 0;
  ReadTakes(run, s);

  Blocks* blocks = &run->blocks;
  DWORD rates[MaxTakes];
  for (DWORD i = 0; i < run->takes; ++i) rates[i] = run->take[i].rate;
  GatherBlocks(blocks, &run->placing, s, run->takes, rates);
  JudgeBlocks(&run->judging, blocks, s);

  // Each block's files, then its line, which says what became of them.
  BlockFiles* files = &run->files;
  Report* report = &run->report;
  StartBlockFiles(files, run->prefix, blocks->count);
  report->files = files;
  bool whole = blocks->count != 0;
  Told told{blocks, s, run->take, run->takes, &run->page.heard};
  for (DWORD k = 0; k < blocks->count; ++k) {
    WriteBlockFiles(files, &blocks->block[k], k);
    BlockLine(report, &told, k);
    whole = PrintReport(report) && blocks->block[k].verdict.whole && whole;
  }
  SummaryLines(report, &told);
  report->end = OldFileLines(files, blocks->count, report->end);
  whole = PrintReport(report) && !files->flawed && whole;
  for (DWORD i = 0; i < run->takes; ++i) {
    if (run->take[i].failed) WriteStandardError(Complaint("", run->take[i].name, "read error"));
    whole = whole && !run->take[i].failed && !run->take[i].storeFull;
  }
  if (!PageWrite(&run->page, &told, report)) {
    WriteStandardError(Complaint("cannot write ", run->pageName, "it is incomplete now"));
    whole = false;
  }
  EndRun(whole ? RunDone : RunFlawed);
}

FRAME_ENTRY_STREAMS(SigscanMain)
