// The least any 16-bytes-per-line lister must do: hexlist's reads of 16
// bytes and writes of one 63-byte line each, with no formatting at all.
//
//   floor_hexlist <input> <output>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  int in = open(argv[1], O_RDONLY);
  int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (in < 0 || out < 0) return 1;
  static char record[16];
  static char line[63];
  ssize_t got;
  while ((got = read(in, record, sizeof record)) > 0)
    if (write(out, line, sizeof line) != static_cast<ssize_t>(sizeof line)) return 1;
  return got < 0 ? 1 : 0;
}
