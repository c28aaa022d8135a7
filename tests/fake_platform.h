// The frame's Win32 calls over memory, so that a whole program run takes
// microseconds and every byte it reads, writes and prints can be checked.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frame/frame.h"

namespace fake {

using Bytes = std::string;

struct Platform {
  // Set up by the test before a run.
  std::map<std::string, Bytes> files;
  std::set<std::string> unwritable;  // creating these fails
  bool noStdHandles = false;         // GetStdHandle gives INVALID_HANDLE_VALUE
  Bytes input;                       // standard input's bytes, read as a file is
  bool inputEndFails = false;        // its end is a FALSE read, as a Windows pipe's
  std::map<int, DWORD> readLimit;    // file read call index -> most bytes it returns
  int failReadAt = -1;               // this read (of a file or standard input) returns FALSE and nothing
  int failWriteAt = -1;              // this file write comes back short...
  DWORD failWriteKeeps = 0;          // ...having written this many bytes

  // Observed during a run.
  Bytes out, err;                    // console bytes as written
  std::vector<std::string> events;   // "open NAME", "create NAME", "close NAME", "sleep MS",
                                     // "close standard input"
  std::vector<DWORD> sleeps;
  std::vector<DWORD> readSizes;      // bytes asked by each read of a file or standard input
  std::vector<DWORD> writeSizes;     // bytes asked by each file write
  int status = -1;                   // given to ExitProcess
};

extern Platform P;

// Clears the platform to its starting state.
void Reset();

// Runs a program's run sequence with the given command-line text and
// returns the status it exited with.  The platform keeps what the run did.
int Run(void (*program)(), const std::string& commandLine);

}  // namespace fake
