// The console tool frame every program is built on: the platform calls,
// the command-line tokenizer, and the one way a program ends.
#pragma once

#include "frame/win32.h"

// ---- Command-line tokenizer -------------------------------------------------

// One argument found in the command-line text.  An empty token (length 0)
// has start == end == the NUL that ends the text.
struct Token {
  char* start;
  DWORD length;
  char* end;  // the blank or NUL that ended the argument
};

// Finds the next argument at or after position; never changes the text.
Token NextToken(char* position);

// ---- Error reporting and termination ----------------------------------------

struct FileSlotHandles {
  HANDLE input;
  HANDLE output;
};

// Open files, closed by Finish; INVALID_HANDLE_VALUE marks a slot not open.
extern FileSlotHandles FileSlots;

// Status handed to ExitProcess: 0 after a complete run, 1 after any error.
extern DWORD ExitStatus;

// Puts the frame in its starting state; closingPause is the milliseconds
// the run waits before it ends (sigbin's 2000, so that a report shown in a
// window that closes with the program can be read; 0 for the others).
void BeginRun(DWORD closingPause);

// Writes text to standard error and ends the run with status 1.
[[noreturn]] void FailWith(const char* text);

// Closes whatever files are open, pauses, and ends with ExitStatus.
[[noreturn]] void Finish();

// The statuses of the programs that tell a result with a flaw in it from
// a run that refused to do its work (sigscan, binsig); sigbin and hexlist
// end with 0 or 1 through FailWith and Finish.
enum RunStatus : DWORD {
  RunDone = 0,     // everything asked was done, and done well
  RunFlawed = 1,   // done, but what came out has a flaw the report names
  RunRefused = 2,  // not done: the command line, a file, or a write failed
};

// Sets ExitStatus to status and goes on with Finish.
[[noreturn]] void EndRun(DWORD status);

// Writes text to standard error, as FailWith does, and ends with status.
[[noreturn]] void EndWith(const char* text, DWORD status);

// Writes text to standard output and ends with RunDone: help, version.
[[noreturn]] void PrintAndEnd(const char* text);

// Writes text to standard error and goes on: a complaint that does not end the run.
void WriteStandardError(const char* text);

// ---- Complaint lines ----------------------------------------------------------

enum : DWORD { ComplaintBytes = 1024 };

// "<program>: <what><name>: <detail>" CR LF NUL into line, which holds
// ComplaintBytes; name and detail may be nullptr (no ": " without a
// detail), and what would pass the line's end is cut, so that a name of
// any length leaves one whole line.  Returns line.
const char* ComplaintLine(char* line, const char* program, const char* what, const char* name, const char* detail);

// Whether two texts are the same byte for byte (names, option words).
bool SameText(const char* a, const char* b);

// ---- Standard input -------------------------------------------------------------

// Whether a name stands for standard input: "-".
bool NamesStandardInput(const char* name);

// A handle to read name from: standard input for "-", otherwise the file
// opened as OpenInputFile opens it; INVALID_HANDLE_VALUE when it cannot be.
HANDLE OpenReading(const char* name);

// Reads until count bytes are in or the input ends; the bytes read.  A
// read that fails sets *failed and ends the reading, except on standard
// input, where it is the stream's end (as Windows ends a pipe).
DWORD ReadFully(HANDLE input, void* buffer, DWORD count, bool* failed);

// ---- What a run sequence does with an input and an output name -------------

struct FileNames {
  char* input;
  char* output;
};

// Cuts the input name (already found) and the output name out of the
// command line and unquotes both.  A missing output name, or anything
// after it, fails with commandLineError.
FileNames TakeFileNames(Token input, const char* commandLineError);

// Opens the input, then creates the output, filling FileSlots.
void OpenFiles(FileNames names, const char* readError, const char* writeError);

// The two steps of OpenFiles, for a program that looks at the output's
// old content in between.
void OpenInputFile(const char* name, const char* readError);
void CreateOutputFile(const char* name, const char* writeError);

// The same for a program that chooses its own status: false when the
// file cannot be opened or created, the slot left not open.  OpenInput
// takes "-" for standard input.
bool OpenInput(const char* name);
bool CreateOutput(const char* name);

// Closes the input or the output, and marks its slot not open.
void CloseInput();
void CloseOutput();

// What an existing name holds.  The output name of a mistyped command
// line (swapped names, or an option's value taken for a name) is often a
// recording or a file the user still needs, which creating the output
// would destroy before anything could be noticed.
enum FileLook : DWORD {
  FileAbsent,     // cannot be opened for reading
  FileRecording,  // begins like a WAV recording
  FileOther,
};
FileLook LookAtFile(const char* name);

// Whether the first count bytes of a file begin like a WAV recording:
// "RIFF", a size, "WAVE".
bool BeginsLikeRecording(const unsigned char* head, DWORD count);

// Offset of the second CR LF in a text that begins with CR LF: the usage
// text is the tail of the command-line error text from there on.
constexpr DWORD SecondLineOffset(const char* text) {
  DWORD i = 2;
  while (text[i] != 0 && !(text[i] == '\r' && text[i + 1] == '\n')) ++i;
  return i;
}

// Whether a name names a device rather than a file: on Windows CON, PRN,
// AUX, NUL, COM1 to COM9 and LPT1 to LPT9 in any folder, with any
// extension, and anything under \\.\ or \\?\.
bool NamesDevice(const char* name);

// ---- Entry point ------------------------------------------------------------
// A program ends its source with FRAME_ENTRY(ItsRunSequence), or with
// FRAME_ENTRY_866 when its texts are code page 866 bytes, which a Linux
// console shows as UTF-8, or FRAME_ENTRY_PLAIN when it reads and writes
// plain files only, or FRAME_ENTRY_STREAMS when it reads plain files and
// standard input, each once.  The test build compiles the programs with FRAME_FAKE
// and starts them itself.

#if defined(FRAME_FAKE)
#define FRAME_ENTRY(run)
#define FRAME_ENTRY_866(run)
#define FRAME_ENTRY_PLAIN(run)
#define FRAME_ENTRY_STREAMS(run)
#elif defined(_WIN32)
#define FRAME_ENTRY(run)                                                           \
  extern "C" __attribute__((force_align_arg_pointer, used)) void WINAPI ProgramStart() { \
    run();                                                                         \
  }
#define FRAME_ENTRY_866(run) FRAME_ENTRY(run)
#define FRAME_ENTRY_PLAIN(run) FRAME_ENTRY(run)
#define FRAME_ENTRY_STREAMS(run) FRAME_ENTRY(run)
#else
// What the POSIX layer does to the console texts (never to files): a Linux
// program ends its lines in LF, as every Linux tool does, where the texts
// carry the CR LF of a Windows console; a runner of Windows images keeps
// their CR LF.  Code page 866 bytes become UTF-8.  A program of plain
// files has a FIFO, a socket or a device refused as a file at once,
// where it would wait for a writer or a reader, or feed a terminal.  A
// program that reads each input once (StandardInputByName) also takes
// standard input by a name of it, /dev/stdin say, whatever it is: the
// shell handed it over, so there is a writer or a file behind it.
enum ConsoleStyle : unsigned {
  ConsoleCrLf = 0,
  ConsoleLf = 1,
  Console866 = 2,
  PlainFiles = 4,
  StandardInputByName = 8,
};
int PosixMain(int argc, char** argv, void (*run)(), unsigned consoleStyle);
#define FRAME_ENTRY(run) \
  int main(int argc, char** argv) { return PosixMain(argc, argv, run, ConsoleLf); }
#define FRAME_ENTRY_866(run) \
  int main(int argc, char** argv) { return PosixMain(argc, argv, run, ConsoleLf | Console866); }
#define FRAME_ENTRY_PLAIN(run) \
  int main(int argc, char** argv) { return PosixMain(argc, argv, run, ConsoleLf | PlainFiles); }
#define FRAME_ENTRY_STREAMS(run) \
  int main(int argc, char** argv) { return PosixMain(argc, argv, run, ConsoleLf | PlainFiles | StandardInputByName); }
#endif
