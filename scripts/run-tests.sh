#!/bin/sh
# Builds everything with warnings as errors and runs every test.
# Usage: scripts/run-tests.sh [extra CMake options, e.g. -DWINDOWS_TESTS=ON]
set -e
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DWARNINGS_AS_ERRORS=ON "$@" >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
