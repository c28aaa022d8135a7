// The least any writer of a recording must do: write its bytes to the
// file in 64 KiB pieces, as binsig does, and compute nothing.
//
//   floor_write <file> <bytes>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  long long left = std::atoll(argv[2]);
  if (left < 0) return 2;
  int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return 1;
  // Not all zeros, which a file system might keep as a hole.
  static char piece[1 << 16];
  for (unsigned i = 0; i < sizeof piece; ++i) piece[i] = static_cast<char>(i * 37 + 5);
  while (left > 0) {
    size_t n = left < static_cast<long long>(sizeof piece) ? static_cast<size_t>(left) : sizeof piece;
    if (write(fd, piece, n) != static_cast<ssize_t>(n)) return 1;
    left -= static_cast<long long>(n);
  }
  return close(fd) == 0 ? 0 : 1;
}
