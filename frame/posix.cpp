// The Win32 calls of the frame over the C library, for Linux and other
// POSIX systems.  Beyond the calls themselves this layer keeps the promises
// that Windows makes and the programs count on: an input is never a
// directory, an output is never the file being read, files in use by
// another run or by the console are refused as sharing violations, writes
// go out whole, a closed pipe is not fatal, console texts never land in a
// file, no name holds a double quote, and standard input is a stream that
// no plain-file rule refuses.  The console texts are shown as
// the program's style asks (frame.h): lines ending in LF, 866 as UTF-8.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "frame/cp866.h"
#include "frame/frame.h"

namespace {

char EmptyCommandLine[1];
char* CommandLine = EmptyCommandLine;

// File handles are fd + 1; console handles carry a tag bit, so that only
// their texts are changed to the console's style.
constexpr intptr_t ConsoleTag = 0x40000000;

HANDLE FileHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd) + 1); }
bool IsConsole(HANDLE h) { return (reinterpret_cast<intptr_t>(h) & ConsoleTag) != 0; }
int FdOf(HANDLE h) {
  intptr_t v = reinterpret_cast<intptr_t>(h);
  return IsConsole(h) ? static_cast<int>(v & ~ConsoleTag) : static_cast<int>(v - 1);
}

// Files open for reading, by identity, so that an output that names one of
// them (directly, through a link or a hard link) is refused as Windows'
// sharing rules refuse it, instead of truncating the input.
struct OpenInput {
  int fd;
  dev_t dev;
  ino_t ino;
};
OpenInput Inputs[16];
int InputCount;

bool IsOpenInput(const struct stat& st) {
  for (int i = 0; i < InputCount; ++i)
    if (Inputs[i].dev == st.st_dev && Inputs[i].ino == st.st_ino) return true;
  return false;
}

// Standard output and error are open for writing, so a file that either
// one appends to is in use: Windows refuses it as input and as output
// alike, where Linux would read the report back or write it into the
// output.  Devices are shared on both systems and are not compared.
bool IsConsoleFile(const struct stat& st) {
  struct stat console;
  for (int fd = 1; fd <= 2; ++fd)
    if (fstat(fd, &console) == 0 && console.st_dev == st.st_dev && console.st_ino == st.st_ino) return true;
  return false;
}

// Windows' sharing rules between runs, as advisory locks on the open file:
// an input is shared with other readers, an output is held alone.  Only a
// lock that another open of the file holds refuses it; a file system that
// keeps no locks does not.
bool TakeShare(int fd, int how) {
  while (flock(fd, how | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno != EWOULDBLOCK;
  }
  return true;
}

unsigned Style;

// Whether a file is the one standard input reads from.
bool IsStandardInput(const struct stat& st) {
  struct stat in;
  return fstat(0, &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino;
}

// A program of plain files opens without waiting (a FIFO without its
// other end would hold it), and takes regular files only; one that reads
// standard input by name takes that too, whatever it is.
int PlainOpen(const char* name, int flags, mode_t mode, struct stat* st) {
  int fd = open(name, flags | O_CLOEXEC | ((Style & PlainFiles) != 0 ? O_NONBLOCK : 0), mode);
  if (fd < 0) return fd;
  bool input = (Style & StandardInputByName) != 0 && (flags & O_ACCMODE) == O_RDONLY;
  if (fstat(fd, st) != 0 ||
      ((Style & PlainFiles) != 0 && !S_ISREG(st->st_mode) && !(input && IsStandardInput(*st)))) {
    close(fd);
    return -1;
  }
  if ((Style & PlainFiles) != 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

HANDLE OpenForReading(const char* name) {
  struct stat st;
  int fd = PlainOpen(name, O_RDONLY, 0, &st);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  // A pipe that the console writes into (/dev/stdout in "| cmd") read as
  // input would take the program's own output, or wait for it forever:
  // sigbin's look at an existing output would never end.
  if (S_ISDIR(st.st_mode) || InputCount == 16 ||
      (S_ISREG(st.st_mode) && (!TakeShare(fd, LOCK_SH) || IsConsoleFile(st))) ||
      ((S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) && IsConsoleFile(st))) {
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  Inputs[InputCount++] = OpenInput{fd, st.st_dev, st.st_ino};
  return FileHandle(fd);
}

HANDLE CreateForWriting(const char* name) {
  // Open without truncating first: the file is emptied only once it is
  // held and known to be no file in use.
  struct stat st;
  int fd = PlainOpen(name, O_WRONLY | O_CREAT, 0666, &st);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  if (IsOpenInput(st) ||
      (S_ISREG(st.st_mode) && (!TakeShare(fd, LOCK_EX) || IsConsoleFile(st) || ftruncate(fd, 0) != 0))) {
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  return FileHandle(fd);
}

bool WriteAll(int fd, const char* p, size_t count, size_t* put) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  *put = done;
  return done == count;
}

// The console texts as the run's style shows them.  A CR that ends one
// write waits for the next to see whether an LF follows it; the CR LF of a
// text split over two writes is still one line end.
bool PendingCr[3];  // by console descriptor, standard output and error

bool WriteConsole(int fd, const unsigned char* p, DWORD count) {
  char shown[3 * 512];
  size_t put;
  bool whole = true;
  bool& pendingCr = PendingCr[fd == 2 ? 2 : 1];
  DWORD i = 0;
  while (i < count) {
    size_t o = 0;
    if (pendingCr) {
      pendingCr = false;
      if (p[0] != '\n') shown[o++] = '\r';
    }
    for (; i < count && o + 3 <= sizeof shown; ++i) {
      unsigned c = p[i];
      if (c == '\r' && (Style & ConsoleLf) != 0) {
        if (i + 1 == count) pendingCr = true;
        if (i + 1 == count || p[i + 1] == '\n') continue;
      }
      if (c < 0x80 || (Style & Console866) == 0) {
        shown[o++] = static_cast<char>(c);
        continue;
      }
      unsigned cp = Cp866Upper[c - 0x80];
      if (cp < 0x800) {
        shown[o++] = static_cast<char>(0xC0 | (cp >> 6));
      } else {
        shown[o++] = static_cast<char>(0xE0 | (cp >> 12));
        shown[o++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      }
      shown[o++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    whole = WriteAll(fd, shown, o, &put) && whole;
  }
  return whole;
}

// A CR still held back when the run ends was no line end.
void ShowPendingCrs() {
  for (int fd = 1; fd <= 2; ++fd) {
    size_t put;
    if (PendingCr[fd]) WriteAll(fd, "\r", 1, &put);
    PendingCr[fd] = false;
  }
}

// Windows names cannot hold a double quote, and the tokenizer would take
// one inside an argument for the quotes around a name.  A command line
// with one becomes a program name and a lone quote: an input name with
// nothing after it, which every run sequence refuses with its own
// command-line error before it opens a file.
char RefusedCommandLine[] = "program \"";

// Windows joins the arguments into one text; an argument that is empty or
// holds a blank is quoted, so that the tokenizer finds it whole again.
void BuildCommandLine(int argc, char** argv) {
  // The program's own path is never taken for a name, and a Linux folder
  // may hold a quote: a plain name stands in for such a path.
  const char* program = argc > 0 && strchr(argv[0], '"') == nullptr ? argv[0] : "program";
  size_t size = strlen(program) + 3;
  for (int i = 1; i < argc; ++i) {
    if (strchr(argv[i], '"') != nullptr) {
      CommandLine = RefusedCommandLine;
      return;
    }
    size += strlen(argv[i]) + 3;
  }
  char* text = static_cast<char*>(malloc(size));
  if (text == nullptr) return;
  char* o = text;
  for (int i = 0; i < argc; ++i) {
    const char* a = i == 0 ? program : argv[i];
    bool quote = *a == 0 || strpbrk(a, " \t") != nullptr;
    if (i > 0) *o++ = ' ';
    if (quote) *o++ = '"';
    size_t n = strlen(a);
    memcpy(o, a, n);
    o += n;
    if (quote) *o++ = '"';
  }
  *o = 0;
  CommandLine = text;
}

}  // namespace

extern "C" {

LPSTR WINAPI GetCommandLineA(void) { return CommandLine; }

BOOL WINAPI PathUnquoteSpacesA(LPSTR path) {
  size_t n = strlen(path);
  if (n < 2 || path[0] != '"' || path[n - 1] != '"') return 0;
  memmove(path, path + 1, n - 2);
  path[n - 2] = 0;
  return 1;
}

HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD, void*, DWORD, DWORD, HANDLE) {
  return (access & GENERIC_READ) != 0 ? OpenForReading(name) : CreateForWriting(name);
}

BOOL WINAPI ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* got, void*) {
  // Fill the whole request, as a read of a disk file on Windows does, so
  // that a pipe delivering a few bytes at a time reads like a file.
  char* p = static_cast<char*>(buffer);
  DWORD done = 0;
  bool failed = false;
  while (done < count) {
    ssize_t n = read(FdOf(file), p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    done += static_cast<DWORD>(n);
  }
  *got = done;
  return !(failed && done == 0);
}

BOOL WINAPI WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* put, void*) {
  if (IsConsole(file)) {
    *put = count;
    return WriteConsole(FdOf(file), static_cast<const unsigned char*>(buffer), count);
  }
  size_t done;
  bool whole = WriteAll(FdOf(file), static_cast<const char*>(buffer), count, &done);
  *put = static_cast<DWORD>(done);
  return whole;
}

HANDLE WINAPI GetStdHandle(DWORD which) {
  if (which == STD_INPUT_HANDLE) return FileHandle(0);
  if (which == STD_OUTPUT_HANDLE) return reinterpret_cast<HANDLE>(ConsoleTag | 1);
  if (which == STD_ERROR_HANDLE) return reinterpret_cast<HANDLE>(ConsoleTag | 2);
  return INVALID_HANDLE_VALUE;
}

int WINAPI lstrlenA(LPCSTR text) { return text == nullptr ? 0 : static_cast<int>(strlen(text)); }

BOOL WINAPI CloseHandle(HANDLE file) {
  int fd = FdOf(file);
  for (int i = 0; i < InputCount; ++i)
    if (Inputs[i].fd == fd) Inputs[i] = Inputs[--InputCount];
  // Standard input closed keeps its number taken, as PosixMain leaves
  // it: a file opened later would get it, and read as standard input.
  if (fd <= 2) {
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    bool kept = null >= 0 && dup2(null, fd) == fd;
    if (null >= 0) close(null);
    return kept;
  }
  return close(fd) == 0;
}

void WINAPI Sleep(DWORD milliseconds) {
  struct timespec left = {static_cast<time_t>(milliseconds / 1000),
                          static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void WINAPI ExitProcess(unsigned status) {
  ShowPendingCrs();
  exit(static_cast<int>(status));
}

}  // extern "C"

int PosixMain(int argc, char** argv, void (*run)(), unsigned consoleStyle) {
  Style = consoleStyle;
  // A reader that goes away (sigbin ... | head) must not kill the run
  // before the output file is complete; the console write just fails.
  signal(SIGPIPE, SIG_IGN);
  // Standard input, output and error keep their numbers taken, by /dev/null
  // where the caller closed them: otherwise the files opened later would
  // get those numbers, and console texts would go into the output file.
  // Where that cannot be done, the run ends before it opens anything.
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) != fd) return 1;
  BuildCommandLine(argc, argv);
  run();
  return 0;
}
