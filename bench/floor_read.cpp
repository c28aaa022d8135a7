// The least any decoder of this file must do: read it through in the
// blocks that the program reads (4,096 bytes, as sigbin does, unless a
// block size is given), and look at nothing.  With a first size, one read
// of that many bytes comes first, as the programs read the WAV header
// before the blocks of the data: blocks behind a 44-byte header start
// inside a page of the page cache, and each read then copies from two
// pages instead of one.
//
//   floor_read <file> [first [block]]
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) return 2;
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  static char block[1 << 20];
  long size = argc == 4 ? std::atol(argv[3]) : 4096;
  if (size < 1 || size > long(sizeof block)) return 2;
  if (argc >= 3) {
    long first = std::atol(argv[2]);
    if (first < 0 || first > size || read(fd, block, static_cast<size_t>(first)) != first) return 1;
  }
  ssize_t got;
  while ((got = read(fd, block, static_cast<size_t>(size))) > 0) {
  }
  return got < 0 ? 1 : 0;
}
