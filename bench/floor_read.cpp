// The least any decoder of this file must do: read it through in the
// 4,096-byte blocks that sigbin reads, and look at nothing.  With a first
// size, one read of that many bytes comes first, as sigbin reads the WAV
// header before the blocks of the data: blocks behind a 44-byte header
// start inside a page of the page cache, and each read then copies from
// two pages instead of one.
//
//   floor_read <file> [first]
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  static char block[4096];
  if (argc == 3) {
    long first = std::atol(argv[2]);
    if (first < 0 || first > 4096 || read(fd, block, static_cast<size_t>(first)) != first) return 1;
  }
  ssize_t got;
  while ((got = read(fd, block, sizeof block)) > 0) {
  }
  return got < 0 ? 1 : 0;
}
