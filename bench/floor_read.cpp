// The least any decoder of this file must do: read it through in the
// 4,096-byte blocks that sigbin reads, and look at nothing.
//
//   floor_read <file>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  static char block[4096];
  ssize_t got;
  while ((got = read(fd, block, sizeof block)) > 0) {
  }
  return got < 0 ? 1 : 0;
}
