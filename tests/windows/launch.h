// Starts a program as a child process whose console goes to files.
//
// Files, not pipes: a program run under Wine may start the Wine server
// and its helper processes, which inherit the console handles and outlive
// the program, so that reading a pipe to its end would wait for them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct Launch {
  std::string path;               // the executable
  std::vector<std::string> args;  // after argv[0], which is path
  std::string dir;                // working directory
  std::vector<std::string> env;   // NAME=value added to this process's environment
  std::string outFile, errFile;   // where standard output and error go
  std::string inFile = "";        // what standard input reads, /dev/null when empty
  bool inPipe = false;            // inFile comes through a pipe, as from "cat inFile |"
};

// Starts the process; does not wait.
pid_t Start(const Launch& launch);

// Waits for a started process: its exit status, or -1 when it did not exit.
int Wait(pid_t pid);
