// wavprobe <wav-file> [<samples-file>]
//
// A tool of the tests: reads one recording once, from a file or from
// standard input ("-"), through the frame and the WAV reader exactly as a
// program does, and says what it found in one line: the format, the data
// chunks, the bytes of samples and how the reading ended.  Given a samples
// file it writes there every sample of every channel as 16-bit
// little-endian values, as the reader hands them on, so that the Linux
// build and both Windows images can be compared byte for byte where their
// platforms differ: standard input, a pipe's end, the G.711 tables.
//
// Status 0 after a whole recording, 1 when it was cut short or a read
// failed, 2 when it was refused (the command line, a file that cannot be
// opened or created, no recording it can read).
#include "frame/arguments.h"
#include "text/text.h"
#include "wavfile/wavfile.h"

static const char MsgUsage[] = "usage: wavprobe <wav-file> [<samples-file>]\r\n";
static const CommandLineRules Rules = {"wavprobe", MsgUsage, MsgUsage, "wavprobe\r\n", nullptr, 0};

struct Probe {
  CommandLine commandLine;
  char* input;
  char* output;
  WavReader wav;
  int32_t channel[8][WavBufferBytes];
  int16_t samples[8 * WavBufferBytes];
  char complaint[ComplaintBytes];
  char line[256];
};
static Probe TheProbe;

static const char* const Encodings[] = {"integer", "float", "mu-law", "A-law"};

[[noreturn]] static void Refuse(Probe* p, const char* what, const char* name, const char* detail) {
  EndWith(ComplaintLine(p->complaint, "wavprobe", what, name, detail), RunRefused);
}

// Every channel of count frames, interleaved again, into the samples file.
static void WriteFrames(Probe* p, const unsigned char* frames, DWORD count) {
  const WavFormat* f = &p->wav.format;
  for (DWORD k = 0; k < f->channels; ++k) WavChannel(f, frames, count, k, p->channel[k]);
  for (DWORD i = 0; i < count; ++i)
    for (DWORD k = 0; k < f->channels; ++k) p->samples[i * f->channels + k] = static_cast<int16_t>(p->channel[k][i]);
  DWORD bytes = 2 * count * f->channels, put = 0;
  WriteFile(FileSlots.output, p->samples, bytes, &put, nullptr);
  if (put != bytes) Refuse(p, "cannot write ", p->output, nullptr);
}

void WavprobeMain() {
  BeginRun(0);
  Probe* p = &TheProbe;
  CommandLine* c = &p->commandLine;
  StartCommandLine(c, &Rules);
  p->input = p->output = nullptr;
  Argument a;
  while (NextArgument(c, &a)) {
    if (p->input == nullptr) p->input = a.value;
    else if (p->output == nullptr) p->output = a.value;
    else RefuseCommandLine(c, "one recording and one samples file at most", nullptr, nullptr);
  }
  if (p->input == nullptr) RefuseCommandLine(c, nullptr, nullptr, nullptr);

  if (!OpenInput(p->input)) Refuse(p, "cannot open ", p->input, nullptr);
  const char* refused = WavOpen(&p->wav, FileSlots.input);
  if (refused != nullptr) Refuse(p, "", p->input, refused);
  if (p->output != nullptr && !CreateOutput(p->output)) Refuse(p, "cannot create ", p->output, nullptr);
  for (;;) {
    const unsigned char* frames;
    DWORD count = WavNextFrames(&p->wav, &frames);
    if (count == 0) break;
    if (p->output != nullptr) WriteFrames(p, frames, count);
  }

  const WavReader* w = &p->wav;
  char* o = AppendText(AppendUnsigned(p->line, w->format.rate), " Hz, ");
  o = AppendText(AppendUnsigned(o, w->format.channels), w->format.channels == 1 ? " channel, " : " channels, ");
  o = AppendText(AppendText(AppendUnsigned(o, 8 * w->format.sampleBytes), "-bit "), Encodings[w->format.encoding]);
  o = AppendText(AppendUnsigned(AppendText(o, ", "), w->dataChunks), w->dataChunks == 1 ? " data chunk, " : " data chunks, ");
  o = AppendText(AppendUnsigned(o, static_cast<uint32_t>(w->dataBytes)), " bytes of samples");
  if (w->cutShort) o = AppendText(AppendUnsigned(AppendText(o, ", cut short of "), w->declared), "");
  if (w->failed) o = AppendText(o, ", read error");
  o = AppendText(o, "\r\n");
  DWORD put;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), p->line, static_cast<DWORD>(o - p->line), &put, nullptr);
  EndRun(w->cutShort || w->failed ? RunFlawed : RunDone);
}

FRAME_ENTRY_STREAMS(WavprobeMain)
