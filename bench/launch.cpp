// Runs a command as its child and reports the child's own resource use on
// file descriptor 3, as "status user-µs system-µs max-RSS-KiB".  With
// --cpu, the launcher and its child run on that processor only: the
// program and its floor then share one core's caches and clock instead of
// whichever the scheduler picks, which on a busy machine halves the
// spread of a run.
//
//   launch [--cpu N] <program> [arguments...]
//
// The harness could wait for its programs itself, but a process's peak
// RSS starts from what it had when it was forked, kept across exec:
// spawned by the harness, every program would look at least as big as
// the harness.  This launcher touches next to nothing before it forks, so
// what its children report is their own.
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  int cpu = -1;
  if (argc > 2 && std::strcmp(argv[1], "--cpu") == 0) {
    cpu = std::atoi(argv[2]);
    argv += 2;
    argc -= 2;
  }
  if (argc < 2) return 2;
  if (cpu >= 0) {
    // Hold the processor busy for a moment first: one that has idled
    // through sigbin's closing pause runs the next program a few percent
    // slower, so whatever follows sigbin would pay for its pause.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
    timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    do clock_gettime(CLOCK_MONOTONIC, &now);
    while ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) < 30000000L);
  }
  pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    close(3);
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status;
  struct rusage ru;
  if (wait4(pid, &status, 0, &ru) != pid) return 1;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  dprintf(3, "%d %lld %lld %ld\n", code,
          static_cast<long long>(ru.ru_utime.tv_sec) * 1000000 + ru.ru_utime.tv_usec,
          static_cast<long long>(ru.ru_stime.tv_sec) * 1000000 + ru.ru_stime.tv_usec, ru.ru_maxrss);
  return 0;
}
