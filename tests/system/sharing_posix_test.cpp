// Windows' sharing rules for the programs' files, kept by the POSIX layer
// across processes: an output is held by its writer alone, an input may be
// read by others but written by nobody, and a file that the console writes
// to is in use as well.  A run that meets a file in use ends as a sharing
// violation does on Windows: with its read or write error, status 1, and
// the file as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "tests/expected_texts.h"
#include "tests/helpers.h"
#include "tests/synth/synth.h"
#include "tests/system/process.h"

namespace {

// sigbin's texts as the Linux console shows them.
const std::string SigbinReadError = expected::OnLinuxConsole866(expected::sigbin::ReadError);
const std::string SigbinWriteError = expected::OnLinuxConsole866(expected::sigbin::WriteError);
const std::string HexlistReadError = expected::OnLinuxConsole(expected::hexlist::ReadError);
const std::string HexlistWriteError = expected::OnLinuxConsole(expected::hexlist::WriteError);

using test::Exists;
using test::Text;

// Polls until ready() holds, for at most ten seconds: a program that never
// gets there fails the test's checks instead of hanging it.
template <typename Ready>
bool Within10s(Ready ready) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::future<ProcessResult> RunInBackground(const std::string& path, std::vector<std::string> args,
                                           const std::string& dir) {
  return std::async(std::launch::async, [=] { return RunProcess(path, args, dir); });
}

void WriteAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(n, 0);
    done += static_cast<size_t>(n);
  }
}

TEST(SharingPosix, AFileBeingWrittenIsNeitherWrittenNorReadByAnother) {
  TempDir d;
  auto payload = synth::RandomBytes(3000, 31);
  std::string wav = synth::Wav(payload, synth::Options{});
  WriteWholeFile(d / "other.wav", synth::Wav(synth::RandomBytes(3000, 32), synth::Options{}));
  // sigbin reads its recording from a pipe that the test fills: once it has
  // taken the header it holds both files and waits for the samples.
  ASSERT_EQ(0, mkfifo((d / "in.wav").c_str(), 0600));
  auto writer = RunInBackground(SIGBIN_PATH, {"in.wav", "out.bin"}, d.path);
  int fifo = -1;
  EXPECT_TRUE(Within10s([&] { return (fifo = open((d / "in.wav").c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
  ASSERT_GE(fifo, 0) << "sigbin never opened its input";
  fcntl(fifo, F_SETFL, 0);
  WriteAll(fifo, wav.substr(0, synth::kHeaderBytes));
  EXPECT_TRUE(Within10s([&] {
    int unread = -1;
    return ioctl(fifo, FIONREAD, &unread) == 0 && unread == 0;
  })) << "sigbin never read its header";

  auto second = RunProcess(SIGBIN_PATH, {"other.wav", "out.bin"}, d.path);
  EXPECT_EQ(1, second.status);
  EXPECT_EQ(SigbinWriteError, second.err);
  auto lister = RunProcess(HEXLIST_PATH, {"out.bin", "list.txt"}, d.path);
  EXPECT_EQ(1, lister.status) << "listed a file still being written";
  EXPECT_EQ(HexlistReadError, lister.err);
  EXPECT_FALSE(Exists(d / "list.txt"));

  WriteAll(fifo, wav.substr(synth::kHeaderBytes));
  close(fifo);
  auto first = writer.get();
  EXPECT_EQ(0, first.status) << first.err;
  EXPECT_EQ(Text(payload), ReadWholeFile(d / "out.bin"));
}

TEST(SharingPosix, AFileBeingReadIsReadByOthersButNotWritten) {
  TempDir d;
  // A listing of 64 KiB is four times what a pipe holds: hexlist stays
  // blocked in its writing, holding its input, until the test reads on.
  std::string bytes(64 * 1024, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  WriteWholeFile(d / "in.bin", bytes);
  WriteWholeFile(d / "other.bin", "other");
  ASSERT_EQ(0, mkfifo((d / "list.txt").c_str(), 0600));
  int fifo = open((d / "list.txt").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fifo, 0);
  auto first = RunInBackground(HEXLIST_PATH, {"in.bin", "list.txt"}, d.path);
  std::string listing;
  EXPECT_TRUE(Within10s([&] {
    char c;
    if (read(fifo, &c, 1) != 1) return false;
    listing += c;
    return true;
  })) << "hexlist never wrote its listing";
  fcntl(fifo, F_SETFL, 0);

  auto reader = RunProcess(HEXLIST_PATH, {"in.bin", "copy.txt"}, d.path);
  EXPECT_EQ(0, reader.status) << reader.err;
  auto writer = RunProcess(HEXLIST_PATH, {"other.bin", "in.bin"}, d.path);
  EXPECT_EQ(1, writer.status) << "wrote over a file being read";
  EXPECT_EQ(HexlistWriteError, writer.err);
  EXPECT_TRUE(bytes == ReadWholeFile(d / "in.bin")) << "in.bin changed";

  char buffer[4096];
  ssize_t n;
  while ((n = read(fifo, buffer, sizeof buffer)) > 0) listing.append(buffer, static_cast<size_t>(n));
  close(fifo);
  EXPECT_EQ(0, first.get().status);
  EXPECT_EQ(bytes.size() / 16 * 63, listing.size());
  EXPECT_TRUE(listing == ReadWholeFile(d / "copy.txt")) << "the listings differ";
}

// As "sigbin -d rec.wav tape.bin >> tape.bin": the console's file cannot
// be a program's output, nor its input, which nobody may write.
struct ConsoleFileCase {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  const char* consoleFile;  // the file that standard output or error appends to
  int descriptor;
  std::string error;  // what the program says, to the console file when that is standard error
};
void PrintTo(const ConsoleFileCase& c, std::ostream* os) { *os << c.name; }

const ConsoleFileCase ConsoleFileCases[] = {
    {"SigbinOutputIsStandardOutput", SIGBIN_PATH, {"-d", "in.wav", "out.bin"}, "out.bin", 1, SigbinWriteError},
    {"SigbinOutputIsStandardError", SIGBIN_PATH, {"in.wav", "out.bin"}, "out.bin", 2, SigbinWriteError},
    {"SigbinInputIsStandardOutput", SIGBIN_PATH, {"in.wav", "out.bin"}, "in.wav", 1, SigbinReadError},
    {"HexlistOutputIsStandardOutput", HEXLIST_PATH, {"in.bin", "out.txt"}, "out.txt", 1, HexlistWriteError},
    {"HexlistOutputIsStandardError", HEXLIST_PATH, {"in.bin", "out.txt"}, "out.txt", 2, HexlistWriteError},
};

class ConsoleFile : public testing::TestWithParam<ConsoleFileCase> {};

TEST_P(ConsoleFile, IsInUse) {
  const ConsoleFileCase& c = GetParam();
  TempDir d;
  WriteWholeFile(d / "in.wav", synth::Wav(synth::RandomBytes(500, 33), synth::Options{}));
  WriteWholeFile(d / "in.bin", "A");
  WriteWholeFile(d / "out.bin", "earlier");
  WriteWholeFile(d / "out.txt", "earlier");
  std::string file = d / c.consoleFile;
  std::string before = ReadWholeFile(file);
  auto r = RunProcess(c.program, c.args, d.path, [&] {
    int fd = open(file.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0 || dup2(fd, c.descriptor) < 0) _exit(126);
    close(fd);
  });
  EXPECT_EQ(1, r.status);
  if (c.descriptor == 2) {
    EXPECT_EQ(before + c.error, ReadWholeFile(file));
  } else {
    EXPECT_EQ(c.error, r.err);
    EXPECT_EQ(before, ReadWholeFile(file));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleFile, testing::ValuesIn(ConsoleFileCases), test::ByName());

}  // namespace

// "sigbin rec.wav /dev/stdout | cmd": before it creates its output, sigbin
// looks whether the name holds a recording; reading the pipe that its own
// console writes into would wait forever.  It must end, its bytes in the pipe.
TEST(SharingPosix, AnOutputThatIsTheConsolePipeIsWrittenWithoutWaiting) {
  TempDir d;
  auto payload = synth::RandomBytes(300, 34);
  WriteWholeFile(d / "in.wav", synth::Wav(payload, synth::Options{}));
  // timeout(1) ends a run that waits, with status 124.
  ProcessResult r = RunProcess("/usr/bin/timeout", {"10", SIGBIN_PATH, "in.wav", "/dev/stdout"}, d.path);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find(Text(payload)));
}
