// The shape of the Windows images as shipped: console programs for the
// right machine that import the frame's calls from kernel32 and shlwapi and
// nothing else, stay small (8 KiB for sigbin and hexlist, more for
// sigscan and binsig), and, in sigbin's case, carry the default delay once
// behind its marker, where a user can patch it.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/helpers.h"
#include "tests/system/process.h"
#include "tests/windows/delay_marker.h"

namespace {

struct Image {
  const char* name;
  const char* path;
  const char* objdump;
  const char* format;    // objdump's name for the machine
  bool carriesDelay;
};
void PrintTo(const Image& image, std::ostream* os) { *os << image.name; }

const Image Images[] = {
    {"sigbin_x86", WINDOWS_X86_DIR "/sigbin.exe", OBJDUMP_X86, "pei-i386", true},
    {"hexlist_x86", WINDOWS_X86_DIR "/hexlist.exe", OBJDUMP_X86, "pei-i386", false},
    {"sigbin_x64", WINDOWS_X64_DIR "/sigbin.exe", OBJDUMP_X64, "pei-x86-64", true},
    {"hexlist_x64", WINDOWS_X64_DIR "/hexlist.exe", OBJDUMP_X64, "pei-x86-64", false},
    {"sigscan_x86", WINDOWS_X86_DIR "/sigscan.exe", OBJDUMP_X86, "pei-i386", false},
    {"sigscan_x64", WINDOWS_X64_DIR "/sigscan.exe", OBJDUMP_X64, "pei-x86-64", false},
    {"binsig_x86", WINDOWS_X86_DIR "/binsig.exe", OBJDUMP_X86, "pei-i386", false},
    {"binsig_x64", WINDOWS_X64_DIR "/binsig.exe", OBJDUMP_X64, "pei-x86-64", false},
};

// sigscan's decoder, its judging and mending of blocks (with the tables
// of a cell's odds and the weighing of takes), its WAV reader (with the
// other sound files it names) and its page writer take it past the 8 KiB
// of sigbin and hexlist (with placing takes on one time line, keeping
// block files and telling the user what to do next, about 100 KiB);
// binsig's help, its command line and its checks take it past them too.
// A C runtime pulled in by mistake would add far more than any of these.
size_t MostBytes(const Image& image) {
  std::string name = image.name;
  if (name.starts_with("sigscan")) return 131072;
  if (name.starts_with("binsig")) return 20480;
  return 8192;
}

// The calls of frame/win32.h, under the library that provides each.
const std::set<std::string> FrameCalls = {
    "KERNEL32.dll!GetCommandLineA", "KERNEL32.dll!CreateFileA",  "KERNEL32.dll!ReadFile",
    "KERNEL32.dll!WriteFile",       "KERNEL32.dll!GetStdHandle", "KERNEL32.dll!lstrlenA",
    "KERNEL32.dll!CloseHandle",     "KERNEL32.dll!Sleep",        "KERNEL32.dll!ExitProcess",
    "SHLWAPI.dll!PathUnquoteSpacesA",
};

// What an image may hold besides code and data: imports and relocations.
// Exports, resources, TLS callbacks, delay-loaded imports and the like
// would each mean something linked in that the programs do not need.
const std::set<std::string> AllowedDirectories = {"1", "5", "c"};

std::string Dump(const Image& image) {
  std::string command = std::string(image.objdump) + " -p '" + image.path + "' 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return "";
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
  pclose(p);
  return text;
}

// "DLL!Call" for every entry of the import tables; a call imported by
// ordinal shows as "DLL!<none>".
std::set<std::string> ImportedCalls(const std::string& dump) {
  static const std::regex dllLine(R"(^\s*DLL Name: (\S+)\s*$)");
  static const std::regex callLine(R"(^\s*[0-9a-f]+\s+[0-9]+\s+(\S+)\s*$)");
  std::set<std::string> calls;
  std::string dll;
  std::istringstream lines(dump);
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, m, dllLine)) dll = m[1];
    else if (line.find_first_not_of(" \t") == std::string::npos) dll.clear();
    else if (!dll.empty() && std::regex_match(line, m, callLine)) calls.insert(dll + "!" + m[1].str());
  }
  return calls;
}

// The data directory entries that are in use.
std::set<std::string> UsedDirectories(const std::string& dump) {
  static const std::regex entryLine(R"(^Entry ([0-9a-f]) ([0-9a-f]+) ([0-9a-f]+) .*$)");
  std::set<std::string> used;
  std::istringstream lines(dump);
  std::smatch m;
  for (std::string line; std::getline(lines, line);)
    if (std::regex_match(line, m, entryLine) &&
        (m[2].str().find_first_not_of('0') != std::string::npos || m[3].str() != "00000000"))
      used.insert(m[1]);
  return used;
}

class WindowsImage : public testing::TestWithParam<Image> {};

TEST_P(WindowsImage, IsASmallConsoleProgramOfItsMachine) {
  const Image& image = GetParam();
  std::string bytes = ReadWholeFile(image.path);
  ASSERT_FALSE(bytes.empty()) << image.path;
  EXPECT_LE(bytes.size(), MostBytes(image));

  std::string dump = Dump(image);
  EXPECT_NE(dump.find(std::string("file format ") + image.format + "\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("(Windows CUI)"), std::string::npos) << dump;
  std::set<std::string> used = UsedDirectories(dump);
  EXPECT_EQ(1u, used.count("1")) << "no import directory found:\n" << dump;
  for (const auto& entry : used) EXPECT_EQ(1u, AllowedDirectories.count(entry)) << "data directory entry " << entry;
}

TEST_P(WindowsImage, ImportsOnlyTheFrameCalls) {
  std::set<std::string> calls = ImportedCalls(Dump(GetParam()));
  // ExitProcess ends every run; without it the table was not read at all.
  EXPECT_EQ(1u, calls.count("KERNEL32.dll!ExitProcess"));
  for (const auto& call : calls) EXPECT_EQ(1u, FrameCalls.count(call)) << call;
}

TEST_P(WindowsImage, CarriesTheDefaultDelayOnceBehindItsMarker) {
  const Image& image = GetParam();
  std::string bytes = ReadWholeFile(image.path);
  std::vector<size_t> found = DelayMarkerPositions(bytes);
  if (!image.carriesDelay) {
    EXPECT_TRUE(found.empty());
    return;
  }
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ(24u, DelayAfterMarker(bytes, found[0]));
}

INSTANTIATE_TEST_SUITE_P(Images, WindowsImage, testing::ValuesIn(Images), test::ByName());

}  // namespace
