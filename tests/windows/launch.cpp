#include "tests/windows/launch.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

pid_t Start(const Launch& launch) {
  // Everything the child needs is built before fork: after it, only calls
  // that are safe in a copy of a possibly threaded process.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(launch.path.c_str()));
  for (const auto& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : launch.env) envp.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e != nullptr; ++e) {
    bool replaced = false;
    for (const auto& added : launch.env)
      replaced = replaced || std::string(*e).starts_with(added.substr(0, added.find('=') + 1));
    if (!replaced) envp.push_back(*e);
  }
  envp.push_back(nullptr);

  const char* inFile = launch.inFile.empty() ? "/dev/null" : launch.inFile.c_str();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    int in = open(inFile, O_RDONLY);
    // Through a pipe: a child of the program's copies the file into it and
    // ends, so that the program reads to the pipe's end.
    int ends[2];
    if (launch.inPipe && in >= 0 && pipe(ends) == 0) {
      pid_t feeder = fork();
      if (feeder == 0) {
        close(ends[0]);
        char buffer[4096];
        ssize_t n;
        while ((n = read(in, buffer, sizeof buffer)) > 0)
          if (write(ends[1], buffer, static_cast<size_t>(n)) != n) _exit(1);
        _exit(0);
      }
      close(ends[1]);
      close(in);
      in = feeder < 0 ? -1 : ends[0];
    }
    int out = open(launch.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int err = open(launch.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        chdir(launch.dir.c_str()) != 0)
      _exit(126);
    execve(launch.path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw std::runtime_error("waitpid");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
