// The built hexlist through the POSIX layer: the promises that Windows
// keeps for the programs, kept on Linux.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/expected_texts.h"
#include "tests/helpers.h"
#include "tests/system/process.h"

namespace {

// Compared with the whole of standard error, so a missing or an additional text fails the test as
// well.
const std::string ReadError = expected::OnLinuxConsole(expected::hexlist::ReadError);
const std::string WriteError = expected::OnLinuxConsole(expected::hexlist::WriteError);
// A short record is filled up with zero bytes to 16. The line keeps its CR LF because it is a
// file's content, not console text.
const std::string LineOfA = "0000 41 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 --- 4141\r\n";

using test::Exists;

TEST(HexlistPosix, ListsAFile) {
  TempDir d;
  WriteWholeFile(d / "in.bin", "A");
  WriteWholeFile(d / "out.txt", std::string(500, 'x'));  // replaced, not overwritten in part
  auto r = RunProcess(HEXLIST_PATH, {"in.bin", "out.txt"}, d.path);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(ReadWholeFile(d / "out.txt"), LineOfA);
}

TEST(HexlistPosix, NamesWithBlanksAndCyrillicLetters) {
  TempDir d;
  WriteWholeFile(d / "мой файл.bin", "A");
  WriteWholeFile(d / "tab\there.bin", "A");
  // The option sets the address of the first line, which is 0000 without it.
  auto r = RunProcess(HEXLIST_PATH, {"-C800", "мой файл.bin", "вывод списка.txt"}, d.path);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(ReadWholeFile(d / "вывод списка.txt").substr(0, 4), "C800");
  r = RunProcess(HEXLIST_PATH, {"tab\there.bin", "out.txt"}, d.path);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(ReadWholeFile(d / "out.txt"), LineOfA);
}

TEST(HexlistPosix, AnEmptyArgumentIsAnEmptyName) {
  // Kept as an argument of its own: the input name "" cannot be opened,
  // rather than "out.txt" becoming the input name.
  TempDir d;
  // The old content shows whether the output was touched: an input that cannot be opened must end
  // the run before the output is truncated.
  WriteWholeFile(d / "out.txt", "keep");
  auto r = RunProcess(HEXLIST_PATH, {"", "out.txt"}, d.path);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(r.err, ReadError);
  EXPECT_EQ(ReadWholeFile(d / "out.txt"), "keep");
}

// Four ways to the same file: its own name, another path, a hard link and a symbolic link.
// Comparing the names as text would catch only the first; the others need the identity of the file
// itself.
TEST(HexlistPosix, TheInputIsNeverTruncatedAsTheOutput) {
  TempDir d;
  WriteWholeFile(d / "in.bin", "ABC");
  ASSERT_EQ(0, link((d / "in.bin").c_str(), (d / "hard.bin").c_str()));
  ASSERT_EQ(0, symlink("in.bin", (d / "soft.bin").c_str()));
  for (std::string output : {"in.bin", "./in.bin", "hard.bin", "soft.bin"}) {
    auto r = RunProcess(HEXLIST_PATH, {"in.bin", output}, d.path);
    EXPECT_EQ(1, r.status) << output;
    EXPECT_EQ(r.err, WriteError) << output;
    EXPECT_EQ(ReadWholeFile(d / "in.bin"), "ABC") << output;
  }
}

TEST(HexlistPosix, ADirectoryIsNoInput) {
  TempDir d;
  ASSERT_EQ(0, mkdir((d / "dir").c_str(), 0755));
  auto r = RunProcess(HEXLIST_PATH, {"dir", "out.txt"}, d.path);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(r.err, ReadError);
  EXPECT_FALSE(Exists(d / "out.txt"));
}

// The directory already fails to open for writing, while /dev/full opens and refuses the data. The
// listing is one line of 63 bytes, so a program that buffers its output meets that failure only
// when it flushes.
TEST(HexlistPosix, ADirectoryOrAFullDiskIsAWriteError) {
  TempDir d;
  WriteWholeFile(d / "in.bin", "A");
  ASSERT_EQ(0, mkdir((d / "dir").c_str(), 0755));
  for (std::string output : {"dir", "/dev/full"}) {
    auto r = RunProcess(HEXLIST_PATH, {"in.bin", output}, d.path);
    EXPECT_EQ(1, r.status) << output;
    EXPECT_EQ(r.err, WriteError) << output;
  }
}

TEST(HexlistPosix, AReadThatFailsIsAReadError) {
  // Reading /proc/self/mem at offset 0 fails with EIO: not the end of a file.
  TempDir d;
  // Unlike a missing input, this one opens, so the failure comes only after the output may have
  // been created.
  auto r = RunProcess(HEXLIST_PATH, {"/proc/self/mem", "out.txt"}, d.path);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(r.err, ReadError);
  EXPECT_EQ(ReadWholeFile(d / "out.txt"), "");
}

// The 18 bytes arrive as 1, 16 and 1 but must be listed as records of 16 and 2. Taking each short
// read for a record would put A on a line of its own. The low byte of the checksum is the sum
// modulo 256: 41h to 50h add up to 488h, hence 88.
TEST(HexlistPosix, ReadsWholeRecordsFromAPipeThatDeliversFewBytesAtATime) {
  TempDir d;
  auto r = RunProcess("/bin/sh",
                      {"-c", "(printf A; sleep 0.1; printf BCDEFGHIJKLMNOPQ; sleep 0.1; printf R) | \"$0\" "
                             "/dev/stdin out.txt",
                       HEXLIST_PATH},
                      d.path);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(ReadWholeFile(d / "out.txt"),
            "0000 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 --- 3C88\r\n"
            "0010 51 52 00 00 00 00 00 00 00 00 00 00 00 00 00 00 --- A3A3\r\n");
}

TEST(HexlistPosix, AClosedStandardErrorPipeDoesNotKillTheProgram) {
  TempDir d;
  auto r = RunProcess(HEXLIST_PATH, {"missing.bin", "out.txt"}, d.path, [] {
    int p[2];
    if (pipe(p) != 0) _exit(126);
    close(p[0]);
    dup2(p[1], 2);
    // An ignored signal stays ignored across execv, so without this line an inherited setting
    // could hide the failure.
    signal(SIGPIPE, SIG_DFL);
  });
  EXPECT_EQ(1, r.status) << "ended by a signal instead of its own exit";
}

TEST(HexlistPosix, ErrorTextsNeverGoIntoAFileWhenTheConsoleIsClosed) {
  // With standard output and error closed, the files would get their
  // numbers; the error text must not land in the output file.
  TempDir d;
  auto r = RunProcess(HEXLIST_PATH, {"/proc/self/mem", "out.txt"}, d.path, [] {
    // open takes the lowest free number, so the input would become 1 and the output 2, where error
    // texts go. The input must fail in reading, not in opening, for both files to be open by then.
    close(1);
    close(2);
  });
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(ReadWholeFile(d / "out.txt"), "");
}

}  // namespace
