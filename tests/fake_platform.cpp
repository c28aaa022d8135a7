/*
 * Serves a program's Win32 calls from the memory in P and logs there what the program did. A test
 * calls Reset, fills P and calls Run, which starts the program; ExitProcess then jumps back into
 * Run with the status. Run renews the handles, call counters and input position but leaves P
 * alone, so files and events carry over from one run to the next unless Reset comes between.
 */
#include "tests/fake_platform.h"

#include <csetjmp>
#include <cstring>

namespace fake {

Platform P;

namespace {

std::jmp_buf ExitJump;
std::vector<char> CommandLine;

struct Handle {
  std::string name;
  bool writing;
  size_t position;
  bool open;
};
std::vector<Handle> Handles;
int ReadCalls, WriteCalls;
size_t InputPosition;

// File handles count up from here, which keeps them apart from the three standard handles below.
constexpr intptr_t HandleBase = 0x1000;
HANDLE const StdIn = reinterpret_cast<HANDLE>(intptr_t{0x10});
HANDLE const StdOut = reinterpret_cast<HANDLE>(intptr_t{0x11});
HANDLE const StdErr = reinterpret_cast<HANDLE>(intptr_t{0x12});

// Standard handles and INVALID_HANDLE_VALUE fall below the base and give null, as closed files do.
// The pointer holds only until the next Add, which may move the vector.
Handle* Find(HANDLE h) {
  intptr_t i = reinterpret_cast<intptr_t>(h) - HandleBase;
  if (i < 0 || i >= static_cast<intptr_t>(Handles.size()) || !Handles[i].open) return nullptr;
  return &Handles[i];
}

// Closed entries keep their place, so a handle value is not given out twice in a run: the first
// file gets 0x1000, the second 0x1001.
HANDLE Add(const std::string& name, bool writing) {
  Handles.push_back(Handle{name, writing, 0, true});
  return reinterpret_cast<HANDLE>(HandleBase + static_cast<intptr_t>(Handles.size()) - 1);
}

}  // namespace

void Reset() {
  P = Platform{};
  Handles.clear();
  ReadCalls = WriteCalls = 0;
  InputPosition = 0;
}

int Run(void (*program)(), const std::string& commandLine) {
  CommandLine.assign(commandLine.begin(), commandLine.end());
  CommandLine.push_back(0);
  Handles.clear();
  ReadCalls = WriteCalls = 0;
  InputPosition = 0;
  // setjmp returns 0 at first and 1 when ExitProcess jumps here, which leads past the block to the
  // status.
  if (setjmp(ExitJump) == 0) {
    program();
    return -1;  // the program returned instead of ending the process
  }
  return P.status;
}

}  // namespace fake

using fake::P;

extern "C" {

LPSTR WINAPI GetCommandLineA(void) { return fake::CommandLine.data(); }

BOOL WINAPI PathUnquoteSpacesA(LPSTR path) {
  size_t n = std::strlen(path);
  // The length test keeps a lone quote from passing as both the opening and the closing one.
  if (n < 2 || path[0] != '"' || path[n - 1] != '"') return 0;
  std::memmove(path, path + 1, n - 2);
  path[n - 2] = 0;
  return 1;
}

HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD, void*, DWORD, DWORD, HANDLE) {
  std::string n = name;
  if (access & GENERIC_READ) {
    if (!P.files.count(n)) return INVALID_HANDLE_VALUE;
    // A file being written is held without sharing, as Windows holds it.
    for (auto& h : fake::Handles)
      if (h.open && h.writing && h.name == n) return INVALID_HANDLE_VALUE;
    P.events.push_back("open " + n);
    return fake::Add(n, false);
  }
  // The input is opened sharing reads only, so it cannot be the output.
  for (auto& h : fake::Handles)
    if (h.open && h.name == n) return INVALID_HANDLE_VALUE;
  if (P.unwritable.count(n)) return INVALID_HANDLE_VALUE;
  // An existing file is emptied only after the checks above, so a refused creation leaves its old
  // bytes.
  P.files[n].clear();
  P.events.push_back("create " + n);
  return fake::Add(n, true);
}

BOOL WINAPI ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* got, void*) {
  *got = 0;
  bool input = file == fake::StdIn && !P.noStdHandles;
  fake::Handle* h = fake::Find(file);
  if (!input && (h == nullptr || h->writing)) return 0;
  // Files and standard input share this count from 0. A read refused for its handle takes no
  // number; one made to fail by failReadAt does.
  int call = fake::ReadCalls++;
  P.readSizes.push_back(count);
  if (call == P.failReadAt) return 0;
  const fake::Bytes& data = input ? P.input : P.files[h->name];
  size_t& position = input ? fake::InputPosition : h->position;
  // At or past the end this gives 0 instead of wrapping round as an unsigned difference would.
  size_t n = data.size() > position ? data.size() - position : 0;
  if (n > count) n = count;
  auto limit = P.readLimit.find(call);
  if (limit != P.readLimit.end() && n > limit->second) n = limit->second;
  std::memcpy(buffer, data.data() + position, n);
  position += n;
  *got = static_cast<DWORD>(n);
  // Reading at the end of a file succeeds with 0 bytes; only standard input can be set to report
  // its end as a failure.
  return n == 0 && count != 0 && input && P.inputEndFails ? 0 : 1;
}

BOOL WINAPI WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* put, void*) {
  const char* bytes = static_cast<const char*>(buffer);
  *put = 0;
  // Console output returns before the counter, so failWriteAt counts file writes alone.
  if (file == fake::StdOut || file == fake::StdErr) {
    (file == fake::StdOut ? P.out : P.err).append(bytes, count);
    *put = count;
    return 1;
  }
  fake::Handle* h = fake::Find(file);
  if (h == nullptr || !h->writing) return 0;
  int call = fake::WriteCalls++;
  P.writeSizes.push_back(count);
  // With failWriteKeeps at 3, a chosen write of 10 bytes stores 3 and returns FALSE; a write of 3
  // or fewer goes through whole.
  DWORD n = call == P.failWriteAt && P.failWriteKeeps < count ? P.failWriteKeeps : count;
  P.files[h->name].append(bytes, n);
  *put = n;
  return n == count;
}

HANDLE WINAPI GetStdHandle(DWORD which) {
  if (P.noStdHandles) return INVALID_HANDLE_VALUE;
  if (which == STD_INPUT_HANDLE) return fake::StdIn;
  if (which == STD_OUTPUT_HANDLE) return fake::StdOut;
  if (which == STD_ERROR_HANDLE) return fake::StdErr;
  return INVALID_HANDLE_VALUE;
}

int WINAPI lstrlenA(LPCSTR text) { return static_cast<int>(std::strlen(text)); }

BOOL WINAPI CloseHandle(HANDLE file) {
  if (file == fake::StdIn) {
    P.events.push_back("close standard input");
    return 1;
  }
  fake::Handle* h = fake::Find(file);
  if (h == nullptr) {
    P.events.push_back("close of a handle that is not open");
    return 0;
  }
  // The entry stays in the table, since erasing it would shift the handles after it.
  h->open = false;
  P.events.push_back("close " + h->name);
  return 1;
}

void WINAPI Sleep(DWORD milliseconds) {
  P.sleeps.push_back(milliseconds);
  P.events.push_back("sleep " + std::to_string(milliseconds));
}

void WINAPI ExitProcess(unsigned status) {
  // Files left open are logged before the jump, so a test can find them in the events.
  for (auto& h : fake::Handles)
    if (h.open) P.events.push_back("still open at exit: " + h.name);
  P.status = static_cast<int>(status);
  // The jump is valid only while Run is still active, as it returns into Run's frame.
  std::longjmp(fake::ExitJump, 1);
}

}  // extern "C"
