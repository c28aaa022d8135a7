// Tokenizer, file names and termination shared by every program.
#include "frame/frame.h"

#include "text/text.h"

// Splits a command line into tokens, opens and closes the run's one input and one output file, and
// ends the run. The open handles stand in FileSlots and the status in ExitStatus, shared with the
// rest of the program. BeginRun has to come first, because Finish closes whatever the slots hold
// unless it is INVALID_HANDLE_VALUE. FailWith, EndWith, PrintAndEnd and EndRun all lead to Finish,
// which ends the process, so code after a call to them does not run.
FileSlotHandles FileSlots;
DWORD ExitStatus;
static DWORD ClosingPause;

Token NextToken(char* position) {
  char* p = position;
  while (*p == ' ' || *p == '\t') ++p;
  // At the end of the text the token has length 0 and its end points at the terminator; callers
  // take that length as "no more arguments".
  if (*p == 0) return Token{p, 0, p};

  // A double quote switches the closing byte from blank to quote and the
  // next quote switches it back, so quoted stretches may open anywhere.
  char* start = p;
  char closing = ' ';
  // The quotes stay in the token: -p"my page" x gives -p"my page" with length 11, the blank inside
  // being passed over because closing is then the quote. A quote left open runs to the end of the
  // text.
  for (; *p != 0; ++p) {
    char c = *p == '\t' ? ' ' : *p;
    if (c == closing) {
      if (closing == ' ') break;
      closing = ' ';
    } else if (c == '"') {
      closing = '"';
    }
  }
  return Token{start, static_cast<DWORD>(p - start), p};
}

void BeginRun(DWORD closingPause) {
  // Zero-initialised slots would not do: Finish tells an unused slot by INVALID_HANDLE_VALUE
  // alone.
  FileSlots.input = INVALID_HANDLE_VALUE;
  FileSlots.output = INVALID_HANDLE_VALUE;
  ExitStatus = 0;
  ClosingPause = closingPause;
}

void WriteStandardError(const char* text) {
  DWORD written;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(lstrlenA(text)), &written, nullptr);
}

void FailWith(const char* text) { EndWith(text, 1); }

void EndWith(const char* text, DWORD status) {
  WriteStandardError(text);
  EndRun(status);
}

void PrintAndEnd(const char* text) {
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(lstrlenA(text)), &written, nullptr);
  EndRun(RunDone);
}

void EndRun(DWORD status) {
  ExitStatus = status;
  Finish();
}

void Finish() {
  if (FileSlots.input != INVALID_HANDLE_VALUE) CloseHandle(FileSlots.input);
  if (FileSlots.output != INVALID_HANDLE_VALUE) CloseHandle(FileSlots.output);
  if (ClosingPause != 0) Sleep(ClosingPause);
  ExitProcess(ExitStatus);
}

const char* ComplaintLine(char* line, const char* program, const char* what, const char* name, const char* detail) {
  const char* end = line + ComplaintBytes - 3;  // CR LF NUL always fit
  char* p = AppendTextWithin(AppendTextWithin(line, program, end), ": ", end);
  p = AppendTextWithin(p, what, end);
  if (name != nullptr) p = AppendTextWithin(p, name, end);
  if (detail != nullptr) p = AppendTextWithin(AppendTextWithin(p, ": ", end), detail, end);
  p = AppendText(p, "\r\n");
  *p = 0;
  return line;
}

bool SameText(const char* a, const char* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  // The loop stops at the first difference or at the end of a, so the bytes here are equal only
  // when both texts ended together; "-h" against "-help" compares NUL with 'e'.
  return *a == *b;
}

bool NamesStandardInput(const char* name) { return name[0] == '-' && name[1] == 0; }

HANDLE OpenReading(const char* name) {
  if (NamesStandardInput(name)) return GetStdHandle(STD_INPUT_HANDLE);
  return CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Repeats ReadFile because a pipe or console may hand over fewer bytes than asked for. Returns the
// bytes read, fewer than count at the end or on an error. *failed is only ever set, so the caller
// clears it beforehand.
DWORD ReadFully(HANDLE input, void* buffer, DWORD count, bool* failed) {
  unsigned char* p = static_cast<unsigned char*>(buffer);
  bool stream = input == GetStdHandle(STD_INPUT_HANDLE);
  DWORD done = 0;
  while (done < count) {
    DWORD got = 0;
    BOOL ok = ReadFile(input, p + done, count - done, &got, nullptr);
    // A pipe whose writer has closed makes ReadFile fail, so on standard input a failure counts as
    // the end of the data.
    if (!ok && !stream) *failed = true;
    done += got;
    if (!ok || got == 0) break;
  }
  return done;
}

FileNames TakeFileNames(Token input, const char* commandLineError) {
  // Tested before the cut below: with the terminator here, input.end + 1 would lie past the
  // command line.
  if (*input.end == 0) FailWith(commandLineError);
  *input.end = 0;
  Token output = NextToken(input.end + 1);
  if (output.length == 0) FailWith(commandLineError);

  // Nothing may follow the output name: a stray argument usually means a
  // name with spaces that lost its quotes.
  bool more = *output.end != 0;
  *output.end = 0;
  if (more && NextToken(output.end + 1).length != 0) FailWith(commandLineError);

  // Unquoting shifts the text in place, so it waits until both names are cut and the rest has been
  // scanned.
  PathUnquoteSpacesA(input.start);
  PathUnquoteSpacesA(output.start);
  return FileNames{input.start, output.start};
}

void OpenInputFile(const char* name, const char* readError) {
  HANDLE in = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) FailWith(readError);
  FileSlots.input = in;
}

void CreateOutputFile(const char* name, const char* writeError) {
  HANDLE out = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) FailWith(writeError);
  FileSlots.output = out;
}

bool OpenInput(const char* name) {
  FileSlots.input = OpenReading(name);
  return FileSlots.input != INVALID_HANDLE_VALUE;
}

bool CreateOutput(const char* name) {
  FileSlots.output = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return FileSlots.output != INVALID_HANDLE_VALUE;
}

void CloseInput() {
  if (FileSlots.input != INVALID_HANDLE_VALUE) CloseHandle(FileSlots.input);
  // Emptying the slot keeps Finish from closing the same handle again.
  FileSlots.input = INVALID_HANDLE_VALUE;
}

void CloseOutput() {
  if (FileSlots.output != INVALID_HANDLE_VALUE) CloseHandle(FileSlots.output);
  FileSlots.output = INVALID_HANDLE_VALUE;
}

void OpenFiles(FileNames names, const char* readError, const char* writeError) {
  // The input goes first: CREATE_ALWAYS empties an existing output, which must not happen when the
  // input cannot be opened. An input still open here shares reading only, so naming the same file
  // twice makes the creation fail instead of wiping it.
  OpenInputFile(names.input, readError);
  CreateOutputFile(names.output, writeError);
}

bool BeginsLikeRecording(const unsigned char* head, DWORD count) {
  if (count < 12) return false;
  static const char riff[] = "RIFF", wave[] = "WAVE";
  for (int i = 0; i < 4; ++i)
    if (head[i] != riff[i] || head[8 + i] != wave[i]) return false;
  return true;
}

FileLook LookAtFile(const char* name) {
  HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FileAbsent;
  unsigned char head[12];
  // Stays 0 if the read fails, and fewer than 12 bytes make the file FileOther.
  DWORD got = 0;
  ReadFile(file, head, sizeof head, &got, nullptr);
  CloseHandle(file);
  return BeginsLikeRecording(head, got) ? FileRecording : FileOther;
}

static char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool NamesDevice(const char* name) {
  if ((name[0] == '\\' || name[0] == '/') && (name[1] == '\\' || name[1] == '/') && (name[2] == '.' || name[2] == '?') &&
      (name[3] == '\\' || name[3] == '/'))
    return true;
  // The last part of the path, up to its extension.
  const char* part = name;
  for (const char* p = name; *p != 0; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') part = p + 1;
  char stem[5] = {};
  int n = 0;
  for (; part[n] != 0 && part[n] != '.' && n < 5; ++n) stem[n] = Upper(part[n]);
  // A fifth character rules out a device name: "com10" and "console" stop here, while
  // "C:\out\nul.txt" goes on with the stem NUL.
  if (n == 5 || (part[n] != 0 && part[n] != '.')) return false;
  static const char* const plain[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* d : plain)
    if (n == 3 && stem[0] == d[0] && stem[1] == d[1] && stem[2] == d[2]) return true;
  bool numbered = n == 4 && stem[3] >= '1' && stem[3] <= '9';
  return numbered && ((stem[0] == 'C' && stem[1] == 'O' && stem[2] == 'M') || (stem[0] == 'L' && stem[1] == 'P' && stem[2] == 'T'));
}
