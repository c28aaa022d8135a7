#!/bin/sh
# Builds everything with warnings as errors and runs every test.
# Usage: scripts/run-tests.sh [extra CMake options, e.g. -DWINDOWS_TESTS=ON]
set -e
cd "$(dirname "$0")/.."
# The cross compilers and Wine too: the Windows programs are built,
# checked and run by the same tests.
scripts/setup.sh g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64
cmake -S . -B build -G Ninja -DWARNINGS_AS_ERRORS=ON "$@" >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
scripts/run-sanitizers.sh
