// What the bench programs share: the failure that ends a run, and the one
// way out of main, with status 2 for a bad command line, 1 for a failure
// and the run's own status otherwise.
#pragma once

#include <cstdio>
#include <stdexcept>

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// parse throws std::invalid_argument naming the bad argument; run throws
// Failure.
template <typename Settings>
int BenchMain(const char* name, const char* usage, int argc, char** argv,
              Settings (*parse)(int, char**), int (*run)(const Settings&)) {
  Settings settings;
  try {
    settings = parse(argc, argv);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "%s: bad argument %s\nusage: %s %s\n", name, e.what(), name, usage);
    return 2;
  }
  try {
    return run(settings);
  } catch (const Failure& e) {
    std::fprintf(stderr, "%s: %s\n", name, e.what());
    return 1;
  }
}
