#!/bin/sh
# Every test built with AddressSanitizer and UndefinedBehaviorSanitizer, any
# finding fatal; then each fuzz target for FUZZ_SECONDS (60 by default).
set -e
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build-asan -G Ninja -DSANITIZE=ON -DWARNINGS_AS_ERRORS=ON -DWINDOWS_TESTS=OFF >/dev/null
# The benchmark measures nothing a sanitizer looks at, so only the test
# programs are built here.
cmake --build build-asan --target unit_tests system_tests
ctest --test-dir build-asan --output-on-failure -j "$(nproc)" -LE bench
scripts/run-fuzz.sh all "${FUZZ_SECONDS:-60}"
