// Runs a 32-bit Windows console image of ours on this 64-bit host, which
// cannot execute 32-bit code, under the Unicorn CPU emulator.  The image's
// ten imported calls are carried out by the POSIX layer that the Linux
// programs use (frame/posix.cpp), so that both keep one set of Windows
// semantics; the command line and the standard descriptors are set up by
// the same PosixMain.  The console shows an image's texts as a Windows
// console of code page 866 does: its lines keep their CR LF, its 866
// bytes are shown as UTF-8.
//
// The runner is stricter than the host: what would crash the program on
// Windows ends the run with a one-line reason and a status of its own.
//
//   70  access to memory that is unmapped or not allowed (a write to
//       read-only data, code run from data, a bad pointer given to a call,
//       a stack frame that skips the guard page below the stack)
//   71  invalid or privileged instruction, or another processor exception
//   72  SSE access that needs 16-byte alignment at an address without it
//   73  stack pointer or return address not as the matching call left it
//       (a stdcall import called with the wrong argument count, say)
//   74  instruction budget exceeded
//   75  image refused: not a PE32 i386 console program, imports anything
//       but the ten calls, or reaches for the thread block through fs:/gs:
//   76  the runner itself failed (usage, unreadable image, emulator error)
//
// Usage: x86run [-bBUDGET] IMAGE [ARGUMENTS...]
#include <unicorn/unicorn.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cstdint>

#include "frame/frame.h"

namespace {

enum Status : int {
  AccessFault = 70,
  InstructionFault = 71,
  MisalignedSse = 72,
  StackFault = 73,
  BudgetExceeded = 74,
  ImageRefused = 75,
  RunnerFailed = 76,
};

// Guest address space.  The image sits at its preferred base (relocations
// are not applied); below it the stack, above it the command line, and
// far above the page the imported calls lead to.  The stack reserves what
// the image asks for, up to 2 MiB below StackTop.
constexpr uint32_t PageSize = 0x1000;
constexpr uint32_t StackTop = 0x00300000, MaxStack = 0x00200000;
constexpr uint32_t ProcessBase = 0x00380000, ProcessSize = 0x00010000;
constexpr uint32_t ImageLowest = 0x00400000, ImageEnd = 0x70000000;
constexpr uint32_t StubBase = 0x7ffe0000, StubSpacing = 16;
// Room for the largest image, fixed tables included (sigscan keeps tens of
// megabytes of them); only what an image touches takes memory.
constexpr uint32_t MaxImageSize = 64u << 20;
constexpr uint64_t DefaultBudget = 1000000000;  // half a minute or so

// Windows guarantees only 4-byte alignment at the entry point; 8 modulo 16
// also differs from the 12 that a caller keeping 16-byte alignment would
// leave, so code that assumes either shows.
constexpr uint32_t EntryStackPointer = StackTop - 0x100 + 8;

// Values left in ECX and EDX after each call, which Windows does not keep.
constexpr uint32_t Scratch = 0xdeadbeef;

struct Call {
  const char* dll;
  const char* name;
  uint32_t argumentCount;
};

// The frame's calls; a stub's address tells which was called.  The last
// stub is where the entry point returns to.
const Call Calls[] = {
    {"KERNEL32.dll", "GetCommandLineA", 0}, {"SHLWAPI.dll", "PathUnquoteSpacesA", 1},
    {"KERNEL32.dll", "CreateFileA", 7},     {"KERNEL32.dll", "ReadFile", 5},
    {"KERNEL32.dll", "WriteFile", 5},       {"KERNEL32.dll", "GetStdHandle", 1},
    {"KERNEL32.dll", "lstrlenA", 1},        {"KERNEL32.dll", "CloseHandle", 1},
    {"KERNEL32.dll", "Sleep", 1},           {"KERNEL32.dll", "ExitProcess", 1},
    {"", "the entry point's return", 0},
};
enum CallIndex { GetCommandLine, PathUnquoteSpaces, CreateFile, Read, Write, GetStd, Strlen, Close, Pause, Exit, EntryReturn };
constexpr uint32_t CallCount = sizeof Calls / sizeof Calls[0];

struct Region {
  uint32_t base, size;
  uint8_t* host;
  uint32_t prot;
};

// Where a call was made and what the stack pointer must be at the return.
struct Frame {
  uint32_t returnAddress;
  uint32_t stackPointer;
};

struct Machine {
  uc_engine* uc;
  const char* imageName;
  uint8_t* image;  // host copy of the mapped image, SizeOfImage bytes
  uint32_t imageBase, imageSize, entry;
  // The stack grows as on Windows: a guard page below what is committed;
  // touching it commits it and the guard moves down a page.
  uint32_t stackReserve, stackCommit;
  uint32_t stackBottom, guard;
  int stackRegion;
  Region regions[32];
  int regionCount;
  uint64_t executed, budget;
  uint32_t at;  // the instruction being executed
  Frame frames[1 << 16];
  uint32_t depth;
  const char* lastCall;
  uint32_t lastCallFrom;
  int status;  // set by a fault found inside a hook
  char reason[256];
};

alignas(4096) uint8_t StackMemory[MaxStack];  // its end is StackTop
alignas(4096) uint8_t ProcessMemory[ProcessSize];
alignas(4096) uint8_t StubMemory[PageSize];
alignas(4096) uint8_t ImageMemory[MaxImageSize];
Machine TheMachine;
const char* ImagePath;

[[noreturn]] void Quit(const Machine& m, int status, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  fprintf(stderr, "x86run: %s: %s\n", m.imageName, text);
  exit(status);
}

// Records a fault found inside a hook and stops the emulation; the run
// ends with it once uc_emu_start returns.
void Fault(Machine& m, int status, const char* format, ...) {
  if (m.status != 0) return;
  va_list args;
  va_start(args, format);
  vsnprintf(m.reason, sizeof m.reason, format, args);
  va_end(args);
  m.status = status;
  uc_emu_stop(m.uc);
}

// ---- Guest memory ------------------------------------------------------------

void Map(Machine& m, uint32_t base, uint32_t size, uint8_t* host, uint32_t prot) {
  if (m.regionCount == 32) Quit(m, ImageRefused, "too many sections");
  for (int i = 0; i < m.regionCount; ++i) {
    const Region& r = m.regions[i];
    if (base < r.base + r.size && r.base < base + size) Quit(m, ImageRefused, "sections overlap at 0x%08x", base);
  }
  uc_err err = uc_mem_map_ptr(m.uc, base, size, prot, host);
  if (err != UC_ERR_OK) Quit(m, RunnerFailed, "mapping 0x%08x: %s", base, uc_strerror(err));
  m.regions[m.regionCount++] = Region{base, size, host, prot};
}

// The host bytes behind [address, address + size), when the whole range
// is mapped with the given permission in one region.
uint8_t* Host(Machine& m, uint32_t address, uint32_t size, uint32_t prot) {
  for (int i = 0; i < m.regionCount; ++i) {
    const Region& r = m.regions[i];
    uint32_t offset = address - r.base;
    if (address >= r.base && offset < r.size && size <= r.size - offset) {
      return (r.prot & prot) == prot ? r.host + offset : nullptr;
    }
  }
  return nullptr;
}

uint32_t Load32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t Register(Machine& m, int reg) {
  uint32_t value = 0;
  uc_reg_read(m.uc, reg, &value);
  return value;
}

void SetRegister(Machine& m, int reg, uint32_t value) { uc_reg_write(m.uc, reg, &value); }

// ---- Loading the image ---------------------------------------------------------

size_t ReadImageFile(Machine& m, const char* path, uint8_t* into, size_t room) {
  FILE* f = fopen(path, "rb");
  if (f == nullptr) Quit(m, RunnerFailed, "cannot open the image");
  size_t n = fread(into, 1, room, f);
  bool more = fgetc(f) != EOF;
  fclose(f);
  if (more) Quit(m, ImageRefused, "larger than %u bytes", static_cast<unsigned>(room));
  return n;
}

// The file is read into a scratch buffer, then laid out section by section.
alignas(4096) uint8_t FileBytes[MaxImageSize];

const uint8_t* At(Machine& m, size_t fileSize, uint32_t offset, uint32_t size) {
  if (offset > fileSize || size > fileSize - offset) Quit(m, ImageRefused, "truncated at offset 0x%x", offset);
  return FileBytes + offset;
}

// The host bytes of an RVA range inside the image.
uint8_t* Rva(Machine& m, uint32_t rva, uint32_t size) {
  if (rva > m.imageSize || size > m.imageSize - rva) Quit(m, ImageRefused, "reference past the image: 0x%08x", rva);
  return m.image + rva;
}

// A NUL-terminated name inside the image.
const char* RvaName(Machine& m, uint32_t rva) {
  const char* name = reinterpret_cast<const char*>(Rva(m, rva, 1));
  if (memchr(name, 0, m.imageSize - rva) == nullptr) Quit(m, ImageRefused, "unterminated name at 0x%08x", rva);
  return name;
}

// Points every entry of the import address table at the stub of its call.
void BindImports(Machine& m, uint32_t directoryRva, uint32_t directorySize) {
  if (directorySize == 0) Quit(m, ImageRefused, "no imports, so no way to end");
  for (uint32_t at = directoryRva;; at += 20) {
    const uint8_t* d = Rva(m, at, 20);
    uint32_t lookup = Load32(d), nameRva = Load32(d + 12), table = Load32(d + 16);
    if (nameRva == 0 && table == 0) break;
    const char* dll = RvaName(m, nameRva);
    if (lookup == 0) lookup = table;
    for (uint32_t i = 0;; ++i) {
      uint32_t entry = Load32(Rva(m, lookup + 4 * i, 4));
      if (entry == 0) break;
      if ((entry & 0x80000000u) != 0)
        Quit(m, ImageRefused, "imports %s!#%u by ordinal, which the runner does not provide", dll, entry & 0xffff);
      const char* name = RvaName(m, entry + 2);
      uint32_t call = 0;
      while (call < EntryReturn && !(strcasecmp(Calls[call].dll, dll) == 0 && strcmp(Calls[call].name, name) == 0))
        ++call;
      if (call == EntryReturn) Quit(m, ImageRefused, "imports %s!%s, which the runner does not provide", dll, name);
      uint32_t stub = StubBase + StubSpacing * call;
      uint8_t* slot = Rva(m, table + 4 * i, 4);
      memcpy(slot, &stub, 4);
    }
  }
}

void LoadImage(Machine& m, const char* path) {
  size_t fileSize = ReadImageFile(m, path, FileBytes, sizeof FileBytes);
  if (fileSize < 2 || FileBytes[0] != 'M' || FileBytes[1] != 'Z') Quit(m, ImageRefused, "not an MZ executable");
  const uint8_t* dos = At(m, fileSize, 0, 64);
  uint32_t pe = Load32(dos + 60);
  const uint8_t* header = At(m, fileSize, pe, 24);
  if (memcmp(header, "PE\0\0", 4) != 0) Quit(m, ImageRefused, "no PE signature");
  uint16_t machine = Load16(header + 4), sectionCount = Load16(header + 6);
  uint16_t optionalSize = Load16(header + 20), characteristics = Load16(header + 22);
  if (machine != 0x14c) Quit(m, ImageRefused, "machine 0x%04x is not i386", machine);
  if ((characteristics & 0x0002) == 0 || (characteristics & 0x2000) != 0)
    Quit(m, ImageRefused, "not an executable program");
  const uint8_t* opt = At(m, fileSize, pe + 24, optionalSize);
  if (optionalSize < 96 + 16 || Load16(opt) != 0x10b) Quit(m, ImageRefused, "not PE32");
  uint32_t subsystem = Load16(opt + 68);
  if (subsystem != 3) Quit(m, ImageRefused, "subsystem %u is not the console", subsystem);
  m.entry = Load32(opt + 16);
  m.imageBase = Load32(opt + 28);
  uint32_t sectionAlignment = Load32(opt + 32);
  m.imageSize = Load32(opt + 56);
  uint32_t headersSize = Load32(opt + 60);
  m.stackReserve = Load32(opt + 72);
  m.stackCommit = Load32(opt + 76);
  uint32_t directoryCount = Load32(opt + 92);
  if (sectionAlignment != PageSize) Quit(m, ImageRefused, "section alignment 0x%x is not a page", sectionAlignment);
  if (m.imageBase % PageSize != 0 || m.imageBase < ImageLowest || m.imageSize > MaxImageSize ||
      m.imageSize % PageSize != 0 || m.imageBase + uint64_t{m.imageSize} > ImageEnd)
    Quit(m, ImageRefused, "image at 0x%08x, 0x%x bytes, is outside the room for it", m.imageBase, m.imageSize);
  if (directoryCount < 2 || optionalSize < 96 + 8 * directoryCount) Quit(m, ImageRefused, "no import directory");
  if (headersSize == 0 || headersSize > m.imageSize) Quit(m, ImageRefused, "headers of 0x%x bytes", headersSize);
  m.image = ImageMemory;
  memcpy(m.image, At(m, fileSize, 0, headersSize), headersSize);
  Map(m, m.imageBase, (headersSize + PageSize - 1) & ~(PageSize - 1), m.image, UC_PROT_READ);

  const uint8_t* section = At(m, fileSize, pe + 24 + optionalSize, 40u * sectionCount);
  for (uint32_t i = 0; i < sectionCount; ++i, section += 40) {
    uint32_t virtualSize = Load32(section + 8), rva = Load32(section + 12);
    uint32_t rawSize = Load32(section + 16), rawOffset = Load32(section + 20);
    uint32_t flags = Load32(section + 36);
    if (virtualSize == 0) virtualSize = rawSize;
    uint32_t mapped = (virtualSize + PageSize - 1) & ~(PageSize - 1);
    if (rva % PageSize != 0 || mapped == 0 || rva > m.imageSize || mapped > m.imageSize - rva)
      Quit(m, ImageRefused, "section %u lies outside the image", i);
    uint32_t copied = rawSize < virtualSize ? rawSize : virtualSize;
    if (copied != 0) memcpy(m.image + rva, At(m, fileSize, rawOffset, copied), copied);
    uint32_t prot = UC_PROT_READ;
    if ((flags & 0x80000000u) != 0) prot |= UC_PROT_WRITE;
    if ((flags & 0x20000000u) != 0) prot |= UC_PROT_EXEC;
    Map(m, m.imageBase + rva, mapped, m.image + rva, prot);
  }
  // The table is bound in the host copy, so read-only import sections
  // stay read-only for the program.
  BindImports(m, Load32(opt + 96 + 8), Load32(opt + 96 + 12));
  if (Host(m, m.imageBase + m.entry, 1, UC_PROT_EXEC) == nullptr)
    Quit(m, ImageRefused, "entry point 0x%08x is not in code", m.imageBase + m.entry);
}

// ---- The calls -------------------------------------------------------------------

// The POSIX layer's handles are small numbers or tagged ones: they travel
// through the guest as 32-bit values, and INVALID_HANDLE_VALUE stays -1.
uint32_t GuestHandle(Machine& m, HANDLE h) {
  intptr_t value = reinterpret_cast<intptr_t>(h);
  if (value != static_cast<int32_t>(value)) Quit(m, RunnerFailed, "host handle %p does not fit in 32 bits", h);
  return static_cast<uint32_t>(value);
}

HANDLE HostHandle(uint32_t h) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(static_cast<int32_t>(h))); }

// A buffer the program hands to a call, which Windows would fault on or
// refuse when it is not the program's to use: here that is a finding.
// An empty buffer is not touched, wherever it points.
uint8_t* Buffer(Machine& m, uint32_t address, uint32_t size, uint32_t prot, const char* what) {
  if (size == 0) return StubMemory;
  uint8_t* p = Host(m, address, size, prot);
  if (p == nullptr)
    Fault(m, AccessFault, "%s given %s 0x%08x (%u bytes), not %s memory", m.lastCall, what, address, size,
          (prot & UC_PROT_WRITE) != 0 ? "writable" : "readable");
  return p;
}

char* Text(Machine& m, uint32_t address, uint32_t prot) {
  for (int i = 0; i < m.regionCount; ++i) {
    const Region& r = m.regions[i];
    if (address >= r.base && address - r.base < r.size && (r.prot & prot) == prot) {
      uint8_t* p = r.host + (address - r.base);
      if (memchr(p, 0, r.size - (address - r.base)) != nullptr) return reinterpret_cast<char*>(p);
    }
  }
  Fault(m, AccessFault, "%s given a text at 0x%08x that is not in %s memory or not terminated", m.lastCall, address,
        (prot & UC_PROT_WRITE) != 0 ? "writable" : "readable");
  return nullptr;
}

// Carries out call number call with the program's arguments; the result
// goes to EAX.  A fault leaves the status set and the result unused.
uint32_t Perform(Machine& m, uint32_t call, const uint32_t* a) {
  switch (call) {
    case GetCommandLine: return ProcessBase;
    case PathUnquoteSpaces: {
      char* path = Text(m, a[0], UC_PROT_READ | UC_PROT_WRITE);
      return path == nullptr ? 0 : static_cast<uint32_t>(PathUnquoteSpacesA(path));
    }
    case CreateFile: {
      // Security attributes and a template are not the POSIX layer's
      // business; none of our calls passes them.
      char* name = Text(m, a[0], UC_PROT_READ);
      if (name == nullptr) return 0;
      return GuestHandle(m, CreateFileA(name, a[1], a[2], nullptr, a[4], a[5], HostHandle(a[6])));
    }
    case Read:
    case Write: {
      uint32_t prot = call == Read ? UC_PROT_WRITE : UC_PROT_READ;
      uint8_t* data = Buffer(m, a[1], a[2], prot, "a buffer at");
      uint8_t* count = Buffer(m, a[3], 4, UC_PROT_WRITE, "a count at");
      if (a[4] != 0) Fault(m, AccessFault, "%s given an OVERLAPPED, which no call of ours passes", m.lastCall);
      if (m.status != 0) return 0;
      DWORD done = 0;
      BOOL ok = call == Read ? ReadFile(HostHandle(a[0]), data, a[2], &done, nullptr)
                             : WriteFile(HostHandle(a[0]), data, a[2], &done, nullptr);
      memcpy(count, &done, 4);
      return static_cast<uint32_t>(ok);
    }
    case GetStd: return GuestHandle(m, GetStdHandle(a[0]));
    case Strlen: {
      if (a[0] == 0) return 0;
      char* text = Text(m, a[0], UC_PROT_READ);
      return text == nullptr ? 0 : static_cast<uint32_t>(lstrlenA(text));
    }
    case Close: return static_cast<uint32_t>(CloseHandle(HostHandle(a[0])));
    case Pause: Sleep(a[0]); return 0;
    case Exit: ExitProcess(a[0]);
    default: ExitProcess(Register(m, UC_X86_REG_EAX));
  }
}

// ---- Watching every instruction ----------------------------------------------------

// Whether a legacy SSE instruction with a memory operand needs it aligned
// to 16 bytes: the packed forms other than movups, movupd, movdqu and
// lddqu, and fxsave/fxrstor.  map is 1 for 0F, 2 for 0F 38, 3 for 0F 3A;
// prefix the mandatory one (0, 0x66, 0xf3 or 0xf2).
bool NeedsAlignment(int map, int prefix, uint8_t op, uint8_t reg) {
  auto in = [op](uint8_t lo, uint8_t hi) { return op >= lo && op <= hi; };
  if (map == 2) return prefix == 0x66 && (in(0x00, 0x1f) || in(0x26, 0x2f) || in(0x36, 0x41) || in(0xdb, 0xdf));
  if (map == 3) return prefix == 0x66 && (in(0x08, 0x09) || in(0x0c, 0x0f) || in(0x40, 0x44) || op == 0xdf);
  switch (prefix) {
    case 0:
      return op == 0x14 || op == 0x15 || op == 0x28 || op == 0x29 || op == 0x2b || in(0x51, 0x59) ||
             in(0x5b, 0x5f) || op == 0xc2 || op == 0xc6 || (op == 0xae && reg <= 1);
    case 0x66:
      return op == 0x14 || op == 0x15 || in(0x28, 0x29) || in(0x2b, 0x2d) || op == 0x51 || in(0x54, 0x6d) ||
             in(0x6f, 0x70) || in(0x74, 0x76) || in(0x7c, 0x7d) || op == 0x7f || op == 0xc2 || op == 0xc6 ||
             in(0xd0, 0xd5) || in(0xd8, 0xef) || in(0xf1, 0xf6) || in(0xf8, 0xfe);
    case 0xf3: return op == 0x12 || op == 0x16 || op == 0x5b || op == 0x70;
    default: return op == 0x70 || op == 0x7c || op == 0x7d || op == 0xd0 || op == 0xe6;
  }
}

const int GeneralRegisters[8] = {UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_EBX,
                                 UC_X86_REG_ESP, UC_X86_REG_EBP, UC_X86_REG_ESI, UC_X86_REG_EDI};

// The effective address of the ModRM operand at p (32-bit addressing),
// or false when it is a register.
bool EffectiveAddress(Machine& m, const uint8_t* p, uint32_t* address) {
  uint8_t modrm = *p++;
  uint32_t mod = modrm >> 6, rm = modrm & 7;
  if (mod == 3) return false;
  uint32_t ea = 0;
  if (rm == 4) {
    uint8_t sib = *p++;
    uint32_t index = (sib >> 3) & 7, base = sib & 7;
    if (index != 4) ea = Register(m, GeneralRegisters[index]) << (sib >> 6);
    if (base == 5 && mod == 0) {
      ea += Load32(p);
      p += 4;
    } else {
      ea += Register(m, GeneralRegisters[base]);
    }
  } else if (rm == 5 && mod == 0) {
    ea = Load32(p);
    p += 4;
  } else {
    ea = Register(m, GeneralRegisters[rm]);
  }
  if (mod == 1) ea += static_cast<uint32_t>(static_cast<int8_t>(*p));
  if (mod == 2) ea += Load32(p);
  *address = ea;
  return true;
}

// Returns from a call: the stack pointer and the return address must be
// what the call left, or a callee or the caller got the stack wrong.
void Return(Machine& m, uint32_t at, uint32_t stackPointer, const char* who) {
  if (m.depth == 0) {
    Fault(m, StackFault, "return at 0x%08x without a call", at);
    return;
  }
  const Frame& f = m.frames[--m.depth];
  uint32_t target = 0;
  const uint8_t* p = Host(m, stackPointer, 4, UC_PROT_READ);
  if (p != nullptr) target = Load32(p);
  if (stackPointer != f.stackPointer || target != f.returnAddress)
    Fault(m, StackFault,
          "%s at 0x%08x finds the stack pointer at 0x%08x and the return address 0x%08x, not 0x%08x and 0x%08x "
          "as the call left them (last call out: %s from 0x%08x)",
          who, at, stackPointer, target, f.stackPointer, f.returnAddress, m.lastCall, m.lastCallFrom);
}

void CallStub(Machine& m, uint32_t call) {
  uint32_t esp = Register(m, UC_X86_REG_ESP);
  uint32_t argumentCount = Calls[call].argumentCount;
  const uint8_t* stack = Host(m, esp, 4 + 4 * argumentCount, UC_PROT_READ);
  if (stack == nullptr) {
    Fault(m, AccessFault, "%s called with the stack at 0x%08x outside the stack", Calls[call].name, esp);
    return;
  }
  uint32_t returnAddress = Load32(stack), a[7] = {};
  for (uint32_t i = 0; i < argumentCount; ++i) a[i] = Load32(stack + 4 + 4 * i);
  m.lastCall = Calls[call].name;
  m.lastCallFrom = returnAddress;
  Return(m, StubBase + StubSpacing * call, esp, "the stub's return");
  if (m.status != 0) return;
  uint32_t result = Perform(m, call, a);
  if (m.status != 0) return;
  // stdcall: the callee takes its arguments off the stack.
  SetRegister(m, UC_X86_REG_EAX, result);
  SetRegister(m, UC_X86_REG_ECX, Scratch);
  SetRegister(m, UC_X86_REG_EDX, Scratch);
  SetRegister(m, UC_X86_REG_ESP, esp + 4 + 4 * argumentCount);
  SetRegister(m, UC_X86_REG_EIP, returnAddress);
}

void OnInstruction(uc_engine*, uint64_t address64, uint32_t size, void* data) {
  Machine& m = *static_cast<Machine*>(data);
  uint32_t address = static_cast<uint32_t>(address64);
  m.at = address;
  if (++m.executed > m.budget) {
    Fault(m, BudgetExceeded, "instruction budget of %llu exceeded at 0x%08x",
          static_cast<unsigned long long>(m.budget), address);
    return;
  }
  if (address - StubBase < CallCount * StubSpacing) {
    CallStub(m, (address - StubBase) / StubSpacing);
    return;
  }
  const uint8_t* code = Host(m, address, size, UC_PROT_EXEC);
  if (code == nullptr) return;  // the fetch itself faults
  const uint8_t* end = code + size;
  // A repeat byte (F2 or F3) is the mandatory prefix wherever it stands;
  // 66 only without one.  Segment overrides other than fs and gs change
  // nothing in a flat address space; 67 changes the operand's encoding.
  uint8_t repeat = 0;
  bool operandSize = false, addressSize = false;
  for (; code < end; ++code) {
    uint8_t b = *code;
    if (b == 0xf2 || b == 0xf3) {
      repeat = b;
    } else if (b == 0x64 || b == 0x65) {
      Fault(m, ImageRefused, "the instruction at 0x%08x reaches the thread block through %s:, which the runner does not set up",
            address, b == 0x64 ? "fs" : "gs");
      return;
    } else if (b == 0x66) {
      operandSize = true;
    } else if (b == 0x67) {
      addressSize = true;
    } else if (b != 0xf0 && b != 0x26 && b != 0x2e && b != 0x36 && b != 0x3e) {
      break;
    }
  }
  int prefix = repeat != 0 ? repeat : operandSize ? 0x66 : 0;
  if (code == end) return;
  uint8_t op = *code;
  if (op == 0xe8 || (op == 0xff && code + 1 < end && ((code[1] >> 3) & 7) == 2)) {
    if (m.depth == sizeof m.frames / sizeof m.frames[0]) {
      Fault(m, StackFault, "calls nested deeper than %u at 0x%08x", m.depth, address);
      return;
    }
    m.frames[m.depth++] = Frame{address + size, Register(m, UC_X86_REG_ESP) - 4};
  } else if (op == 0xc3 || op == 0xc2) {
    Return(m, address, Register(m, UC_X86_REG_ESP), "the return");
  } else if (op == 0xf4 || op == 0xfa || op == 0xfb || (op >= 0xe4 && op <= 0xe7) || (op >= 0xec && op <= 0xef) ||
             (op >= 0x6c && op <= 0x6f)) {
    Fault(m, InstructionFault, "privileged instruction 0x%02x at 0x%08x", op, address);
  } else if (op == 0x0f && code + 2 < end && !addressSize) {
    int map = 1;
    uint8_t sse = code[1];
    const uint8_t* modrm = code + 2;
    if (sse == 0x38 || sse == 0x3a) {
      map = sse == 0x38 ? 2 : 3;
      sse = code[2];
      modrm = code + 3;
    }
    uint32_t ea;
    if (modrm < end && NeedsAlignment(map, prefix, sse, (*modrm >> 3) & 7) && EffectiveAddress(m, modrm, &ea) &&
        ea % 16 != 0)
      Fault(m, MisalignedSse, "SSE instruction at 0x%08x needs 16-byte alignment, its operand is at 0x%08x", address, ea);
  }
}

// Commits the guard page, or finds that an access skipped it: Windows
// would end the program there, as a frame larger than a page without a
// probe ends it.
bool GrowStack(Machine& m, uint32_t address) {
  uint32_t page = address & ~(PageSize - 1);
  if (page != m.guard) {
    Fault(m, AccessFault, "stack access at 0x%08x by the instruction at 0x%08x skips the guard page at 0x%08x",
          address, m.at, m.guard);
    return false;
  }
  if (page == m.stackBottom) {
    Fault(m, AccessFault, "stack overflow at 0x%08x by the instruction at 0x%08x", address, m.at);
    return false;
  }
  Region& r = m.regions[m.stackRegion];
  uc_err err = uc_mem_map_ptr(m.uc, page, PageSize, UC_PROT_READ | UC_PROT_WRITE, r.host - PageSize);
  if (err != UC_ERR_OK) Quit(m, RunnerFailed, "mapping 0x%08x: %s", page, uc_strerror(err));
  r.base -= PageSize;
  r.size += PageSize;
  r.host -= PageSize;
  m.guard -= PageSize;
  return true;
}

bool OnBadAccess(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void* data) {
  Machine& m = *static_cast<Machine*>(data);
  bool unmapped = type == UC_MEM_READ_UNMAPPED || type == UC_MEM_WRITE_UNMAPPED;
  if (unmapped && address >= m.stackBottom && address < StackTop) return GrowStack(m, static_cast<uint32_t>(address));
  const char* what = "access";
  switch (type) {
    case UC_MEM_READ_UNMAPPED: what = "read of unmapped memory"; break;
    case UC_MEM_WRITE_UNMAPPED: what = "write to unmapped memory"; break;
    case UC_MEM_FETCH_UNMAPPED: what = "jump to unmapped memory"; break;
    case UC_MEM_WRITE_PROT: what = "write to read-only memory"; break;
    case UC_MEM_READ_PROT: what = "read of unreadable memory"; break;
    case UC_MEM_FETCH_PROT: what = "jump to memory that is not code"; break;
    default: break;
  }
  Fault(m, AccessFault, "%s at 0x%08x by the instruction at 0x%08x", what, static_cast<uint32_t>(address), m.at);
  return false;
}

void OnInterrupt(uc_engine*, uint32_t number, void* data) {
  Machine& m = *static_cast<Machine*>(data);
  if (number == 6) Fault(m, InstructionFault, "invalid instruction at 0x%08x", Register(m, UC_X86_REG_EIP));
  else Fault(m, InstructionFault, "processor exception %u at 0x%08x", number, Register(m, UC_X86_REG_EIP));
}

// ---- The run -----------------------------------------------------------------------

void Prepare(Machine& m) {
  uc_err err = uc_open(UC_ARCH_X86, UC_MODE_32, &m.uc);
  if (err != UC_ERR_OK) Quit(m, RunnerFailed, "uc_open: %s", uc_strerror(err));
  m.lastCall = "no call";
  Map(m, ProcessBase, ProcessSize, ProcessMemory, UC_PROT_READ | UC_PROT_WRITE);
  memset(StubMemory, 0xcc, sizeof StubMemory);
  Map(m, StubBase, PageSize, StubMemory, UC_PROT_READ | UC_PROT_EXEC);

  // The text the program gets from GetCommandLineA, in its own memory.
  const char* line = GetCommandLineA();
  size_t length = strlen(line);
  if (length >= ProcessSize) Quit(m, RunnerFailed, "command line of %zu bytes is too long", length);
  memcpy(ProcessMemory, line, length + 1);
}

// What the image commits of its stack is mapped, with the guard page
// below it left unmapped; the rest of the reserve comes page by page.
void MapStack(Machine& m) {
  uint32_t reserve = (m.stackReserve + PageSize - 1) & ~(PageSize - 1);
  uint32_t commit = (m.stackCommit + PageSize - 1) & ~(PageSize - 1);
  if (reserve > MaxStack || reserve == 0) reserve = MaxStack;
  if (commit < PageSize) commit = PageSize;
  if (commit > reserve - 2 * PageSize) commit = reserve - 2 * PageSize;
  m.stackBottom = StackTop - reserve;
  m.guard = StackTop - commit - PageSize;
  m.stackRegion = m.regionCount;
  Map(m, StackTop - commit, commit, StackMemory + (MaxStack - commit), UC_PROT_READ | UC_PROT_WRITE);
}

[[noreturn]] void Run(Machine& m) {
  // SSE on, as Windows leaves it: CR4.OSFXSR and OSXMMEXCPT, CR0.MP, not EM.
  uint64_t cr0 = 0, cr4 = 0;
  uc_reg_read(m.uc, UC_X86_REG_CR0, &cr0);
  uc_reg_read(m.uc, UC_X86_REG_CR4, &cr4);
  cr0 = (cr0 & ~uint64_t{4}) | 2;
  cr4 |= 0x600;
  uc_reg_write(m.uc, UC_X86_REG_CR0, &cr0);
  uc_reg_write(m.uc, UC_X86_REG_CR4, &cr4);

  // The loader calls the entry point; its return leads to a stub.
  uint32_t esp = EntryStackPointer, back = StubBase + StubSpacing * EntryReturn;
  memcpy(StackMemory + (esp - (StackTop - MaxStack)), &back, 4);
  m.frames[m.depth++] = Frame{back, esp};
  SetRegister(m, UC_X86_REG_ESP, esp);
  SetRegister(m, UC_X86_REG_EBP, 0);

  uc_hook code, memory, interrupt;
  uc_hook_add(m.uc, &code, UC_HOOK_CODE, reinterpret_cast<void*>(OnInstruction), &m, 1, 0);
  uc_hook_add(m.uc, &memory, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(OnBadAccess), &m, 1, 0);
  uc_hook_add(m.uc, &interrupt, UC_HOOK_INTR, reinterpret_cast<void*>(OnInterrupt), &m, 1, 0);
  // The run ends at ExitProcess; the address given as its end is one no
  // call can reach (the stubs are entered at their starts only).
  uc_err err = uc_emu_start(m.uc, m.imageBase + m.entry, StubBase + PageSize - 1, 0, 0);
  if (m.status != 0) Quit(m, m.status, "%s", m.reason);
  if (err == UC_ERR_INSN_INVALID)
    Quit(m, InstructionFault, "invalid instruction at 0x%08x", Register(m, UC_X86_REG_EIP));
  Quit(m, RunnerFailed, "emulation ended without ExitProcess: %s", uc_strerror(err));
}

void RunImage() {
  Machine& m = TheMachine;
  Prepare(m);
  LoadImage(m, ImagePath);
  MapStack(m);
  Run(m);
}

}  // namespace

int main(int argc, char** argv) {
  Machine& m = TheMachine;
  m.imageName = "x86run";
  m.budget = DefaultBudget;
  int first = 1;
  if (first < argc && strncmp(argv[first], "-b", 2) == 0) {
    char* end;
    m.budget = strtoull(argv[first] + 2, &end, 10);
    if (*end != 0 || m.budget == 0) Quit(m, RunnerFailed, "bad budget %s", argv[first]);
    ++first;
  }
  if (first >= argc) Quit(m, RunnerFailed, "usage: x86run [-bBUDGET] IMAGE [ARGUMENTS...]");
  ImagePath = argv[first];
  m.imageName = argv[first];
  // The image's name leads its command line, as Windows gives it.
  return PosixMain(argc - first, argv + first, RunImage, ConsoleCrLf | Console866);
}
