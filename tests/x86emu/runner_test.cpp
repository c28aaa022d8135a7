// The runner's checks, each shown by a tiny image written here: a PE32
// console program of one section that holds its import table, a little
// data and a few hand-assembled instructions.  A run that would crash on
// Windows ends with the runner's status for it and a reason on one line;
// a sound one carries its calls out and ends with its own status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/system/process.h"

namespace {

constexpr uint32_t ImageBase = 0x400000;
constexpr uint32_t SectionRva = 0x1000;
constexpr uint32_t Section = ImageBase + SectionRva;
// Inside the section: descriptors, lookup and address tables, names, data
// and code, each at a fixed offset.
constexpr uint32_t TablesAt = 0x100, NamesAt = 0x200, DataAt = 0x380, CodeAt = 0x400;
constexpr uint32_t SectionSize = 0x1000;

struct Import {
  const char* dll;
  const char* name;
};

const std::vector<Import> Calls = {
    {"KERNEL32.dll", "GetStdHandle"}, {"KERNEL32.dll", "WriteFile"}, {"KERNEL32.dll", "GetCommandLineA"},
    {"KERNEL32.dll", "lstrlenA"},     {"KERNEL32.dll", "Sleep"},     {"KERNEL32.dll", "ExitProcess"},
};
enum { GetStdHandle, WriteFile, GetCommandLine, Strlen, Sleep, ExitProcess };

// Where the program finds the address of import number i.
constexpr uint32_t Slot(int i) { return Section + TablesAt + 16 * i + 8; }
constexpr uint32_t Message = Section + DataAt, Written = Section + DataAt + 0x10;

void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
void Put16(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}

// A few instructions, byte by byte.
struct Code {
  std::string bytes;
  Code& operator()(std::initializer_list<int> b) {
    for (int x : b) bytes += static_cast<char>(x);
    return *this;
  }
  Code& Dword(uint32_t v) {
    bytes.append(4, '\0');
    Put32(bytes, bytes.size() - 4, v);
    return *this;
  }
  Code& Push(uint32_t v) { return (*this)({0x68}).Dword(v); }
  Code& CallImport(int i) { return (*this)({0xff, 0x15}).Dword(Slot(i)); }
  Code& Exit(uint32_t status) { return Push(status).CallImport(ExitProcess); }
};

std::string TinyImage(const std::vector<Import>& imports, const std::string& code) {
  std::string file(0x200 + SectionSize, '\0');
  file[0] = 'M', file[1] = 'Z';
  Put32(file, 60, 0x40);
  std::string& f = file;
  f.replace(0x40, 4, std::string("PE\0\0", 4));
  size_t coff = 0x44, opt = coff + 20, table = opt + 224;
  Put16(f, coff, 0x14c);      // i386
  Put16(f, coff + 2, 1);      // one section
  Put16(f, coff + 16, 224);   // optional header size
  Put16(f, coff + 18, 0x103); // executable, no relocations, 32-bit
  Put16(f, opt, 0x10b);       // PE32
  Put32(f, opt + 16, SectionRva + CodeAt);
  Put32(f, opt + 28, ImageBase);
  Put32(f, opt + 32, 0x1000);  // section alignment
  Put32(f, opt + 36, 0x200);   // file alignment
  Put16(f, opt + 40, 4);       // system version
  Put16(f, opt + 48, 4);       // subsystem version
  Put32(f, opt + 56, SectionRva + SectionSize);
  Put32(f, opt + 60, 0x200);   // headers
  Put16(f, opt + 68, 3);       // console
  Put32(f, opt + 72, 0x100000);
  Put32(f, opt + 76, 0x1000);
  Put32(f, opt + 92, 16);
  Put32(f, opt + 96 + 8, SectionRva);  // import directory
  Put32(f, opt + 96 + 12, 20 * static_cast<uint32_t>(imports.size() + 1));
  f.replace(table, 5, ".text");
  Put32(f, table + 8, SectionSize);
  Put32(f, table + 12, SectionRva);
  Put32(f, table + 16, SectionSize);
  Put32(f, table + 20, 0x200);
  Put32(f, table + 36, 0xe0000020);  // code, readable, writable, executable

  std::string s(SectionSize, '\0');
  for (size_t i = 0; i < imports.size(); ++i) {
    uint32_t lookup = TablesAt + 16 * static_cast<uint32_t>(i), names = NamesAt + 48 * static_cast<uint32_t>(i);
    Put32(s, 20 * i, SectionRva + lookup);
    Put32(s, 20 * i + 12, SectionRva + names);
    Put32(s, 20 * i + 16, SectionRva + lookup + 8);
    Put32(s, lookup, SectionRva + names + 16);
    Put32(s, lookup + 8, SectionRva + names + 16);
    s.replace(names, std::string(imports[i].dll).size(), imports[i].dll);
    s.replace(names + 18, std::string(imports[i].name).size(), imports[i].name);
  }
  s.replace(DataAt, 4, "hi\r\n");
  s.replace(CodeAt, code.size(), code);
  f.replace(0x200, SectionSize, s);
  return file;
}

// Writes "hi", then its own command line, with aligned SSE and 32 KiB of
// stack taken a page at a time on the way, and ends with status 7.
TEST(X86Run, CarriesOutTheCallsOfASoundProgram) {
  Code c;
  c({0x6a, 0xf5}).CallImport(GetStdHandle)({0x89, 0xc3});  // ebx = standard output
  c({0x6a, 0x00}).Push(Written)({0x6a, 0x04}).Push(Message)({0x53}).CallImport(WriteFile);
  c.CallImport(GetCommandLine)({0x89, 0xc6, 0x50}).CallImport(Strlen);  // esi = text, eax = length
  c({0x6a, 0x00}).Push(Written)({0x50, 0x56, 0x53}).CallImport(WriteFile);
  c({0x89, 0xe0, 0x83, 0xe0, 0xf0, 0x0f, 0x28, 0x00});  // movaps xmm0, [esp & -16]
  // ecx = 8; do { esp -= 0x1000; [esp] = eax; } while (--ecx); esp += 0x8000
  c({0xb9, 8, 0, 0, 0, 0x81, 0xec, 0, 0x10, 0, 0, 0x89, 0x04, 0x24, 0x49, 0x75, 0xf4, 0x81, 0xc4, 0, 0x80, 0, 0});
  c.Exit(7);
  TempDir dir;
  WriteWholeFile(dir / "tiny.exe", TinyImage(Calls, c.bytes));
  ProcessResult r = RunProcess(X86RUN, {"tiny.exe", "one", "two three"}, dir.path);
  EXPECT_EQ(7, r.status) << r.err;
  EXPECT_EQ("hi\r\ntiny.exe one \"two three\"", r.out);
  EXPECT_EQ("", r.err);
}

struct Fault {
  const char* name;
  Code code;
  int status;
  const char* reason;  // part of the one line on standard error
};
void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

const Fault Faults[] = {
    // mov eax, [0x10]
    {"UnmappedRead", Code()({0xa1}).Dword(0x10).Exit(0), 70, "read of unmapped memory at 0x00000010"},
    // a call through a null pointer
    {"JumpToNull", Code()({0x31, 0xc0, 0xff, 0xd0}).Exit(0), 70, "jump to unmapped memory at 0x00000000"},
    // mov [ImageBase], eax: the headers are read-only
    {"WriteToReadOnly", Code()({0xa3}).Dword(ImageBase).Exit(0), 70, "write to read-only memory at 0x00400000"},
    // jmp esp: the stack is not code
    {"RunTheStack", Code()({0xff, 0xe4}), 70, "jump to memory that is not code"},
    // sub esp, 0x2000; mov [esp], eax: a frame of two pages, no probe
    {"FrameSkipsTheGuardPage", Code()({0x81, 0xec, 0, 0x20, 0, 0, 0x89, 0x04, 0x24}).Exit(0), 70,
     "skips the guard page"},
    // ud2
    {"InvalidInstruction", Code()({0x0f, 0x0b}).Exit(0), 71, "invalid instruction"},
    // hlt, which user code may not run
    {"PrivilegedInstruction", Code()({0xf4}).Exit(0), 71, "privileged instruction"},
    // movaps xmm0, [(esp & -16) + 4]
    {"MisalignedMovaps", Code()({0x89, 0xe0, 0x83, 0xe0, 0xf0, 0x0f, 0x28, 0x40, 0x04}).Exit(0), 72,
     "needs 16-byte alignment, its operand is at 0x"},
    // paddd xmm0, [(esp & -16) + ecx*8 + 4] with ecx = 1: a SIB operand
    {"MisalignedPaddd",
     Code()({0x89, 0xe0, 0x83, 0xe0, 0xf0, 0xb9, 1, 0, 0, 0, 0x66, 0x0f, 0xfe, 0x44, 0xc8, 0x04}).Exit(0),
     72, "needs 16-byte alignment"},
    // Sleep(1) called as if cdecl: the caller takes the argument off again,
    // and the entry point returns with the stack four bytes off.
    {"StdcallArgumentsPoppedTwice", Code().Push(1).CallImport(Sleep)({0x83, 0xc4, 0x04, 0xc3}), 73,
     "last call out: Sleep"},
    // jmp $
    {"EndlessLoop", Code()({0xeb, 0xfe}), 74, "instruction budget of 100000 exceeded"},
    // mov eax, fs:[0x18]: the thread block, which the runner does not provide
    {"ThreadBlock", Code()({0x64, 0xa1}).Dword(0x18).Exit(0), 75, "fs:"},
};

class X86RunFault : public testing::TestWithParam<Fault> {};

TEST_P(X86RunFault, EndsWithItsStatusAndReason) {
  const Fault& f = GetParam();
  TempDir dir;
  WriteWholeFile(dir / "tiny.exe", TinyImage(Calls, f.code.bytes));
  ProcessResult r = RunProcess(X86RUN, {"-b100000", "tiny.exe"}, dir.path);
  EXPECT_EQ(f.status, r.status) << r.err;
  EXPECT_NE(r.err.find(f.reason), std::string::npos) << r.err;
  EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
  EXPECT_EQ("", r.out);
}

std::string FaultName(const testing::TestParamInfo<Fault>& f) { return f.param.name; }
INSTANTIATE_TEST_SUITE_P(Faults, X86RunFault, testing::ValuesIn(Faults), FaultName);

// The entry point gets the stack aligned to 4 bytes and not to 16, as
// the Windows loader may leave it: here ESP mod 16 becomes the status.
TEST(X86Run, EntryStackIsAlignedToFourOnly) {
  TempDir dir;
  Code c;
  c({0x89, 0xe0, 0x83, 0xe0, 0x0f, 0x50}).CallImport(ExitProcess);
  WriteWholeFile(dir / "tiny.exe", TinyImage(Calls, c.bytes));
  ProcessResult r = RunProcess(X86RUN, {"tiny.exe"}, dir.path);
  EXPECT_EQ(8, r.status) << r.err;
}

// Anything the runner cannot vouch for is refused before it runs.
TEST(X86Run, RefusesImagesItCannotRunFaithfully) {
  std::vector<Import> more = Calls;
  more.push_back({"KERNEL32.dll", "GetTickCount"});
  std::string sound = TinyImage(Calls, Code().Exit(0).bytes);
  std::string wrongMachine = sound;
  Put16(wrongMachine, 0x44, 0x8664);
  std::string gui = sound;
  Put16(gui, 0x44 + 20 + 68, 2);
  const std::pair<std::string, std::string> refused[] = {
      {TinyImage(more, Code().Exit(0).bytes), "imports KERNEL32.dll!GetTickCount"},
      {wrongMachine, "not i386"},
      {gui, "not the console"},
      {"just text", "not an MZ executable"},
  };
  for (const auto& [image, reason] : refused) {
    TempDir dir;
    WriteWholeFile(dir / "tiny.exe", image);
    ProcessResult r = RunProcess(X86RUN, {"tiny.exe"}, dir.path);
    EXPECT_EQ(75, r.status) << reason;
    EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
  }
}

}  // namespace
