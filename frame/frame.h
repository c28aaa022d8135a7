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
// plain files only.  The test build compiles the programs with FRAME_FAKE
// and starts them itself.

#if defined(FRAME_FAKE)
#define FRAME_ENTRY(run)
#define FRAME_ENTRY_866(run)
#define FRAME_ENTRY_PLAIN(run)
#elif defined(_WIN32)
#define FRAME_ENTRY(run)                                                           \
  extern "C" __attribute__((force_align_arg_pointer, used)) void WINAPI ProgramStart() { \
    run();                                                                         \
  }
#define FRAME_ENTRY_866(run) FRAME_ENTRY(run)
#define FRAME_ENTRY_PLAIN(run) FRAME_ENTRY(run)
#else
// What the POSIX layer does to the console texts (never to files): a Linux
// program ends its lines in LF, as every Linux tool does, where the texts
// carry the CR LF of a Windows console; a runner of Windows images keeps
// their CR LF.  Code page 866 bytes become UTF-8.  A program of plain
// files has a FIFO, a socket or a device refused as a file at once,
// where it would wait for a writer or a reader, or feed a terminal.
enum ConsoleStyle : unsigned { ConsoleCrLf = 0, ConsoleLf = 1, Console866 = 2, PlainFiles = 4 };
int PosixMain(int argc, char** argv, void (*run)(), unsigned consoleStyle);
#define FRAME_ENTRY(run) \
  int main(int argc, char** argv) { return PosixMain(argc, argv, run, ConsoleLf); }
#define FRAME_ENTRY_866(run) \
  int main(int argc, char** argv) { return PosixMain(argc, argv, run, ConsoleLf | Console866); }
#define FRAME_ENTRY_PLAIN(run) \
  int main(int argc, char** argv) { return PosixMain(argc, argv, run, ConsoleLf | PlainFiles); }
#endif
