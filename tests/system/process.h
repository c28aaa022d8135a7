// Runs a built program as a child process, the way a user's shell would.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/helpers.h"

struct ProcessResult {
  int status;       // exit status, or -1 when the process did not exit normally
  std::string out;  // standard output bytes
  std::string err;  // standard error bytes
};

// Runs path with the given arguments (argv[0] is path) in directory dir,
// with standard input from /dev/null; blocks until it ends.  inChild runs
// in the child just before the program starts, to change what it is given.
ProcessResult RunProcess(const std::string& path, const std::vector<std::string>& args,
                         const std::string& dir = ".", const std::function<void()>& inChild = {});

// A fresh empty directory for one test, removed again by the test's end.
struct TempDir {
  TempDir();
  ~TempDir();
  std::string path;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

using test::ReadWholeFile;
void WriteWholeFile(const std::string& path, const std::string& bytes);
