#!/bin/sh
# Every test built with AddressSanitizer and UndefinedBehaviorSanitizer, any
# finding fatal; then each fuzz target on its committed seeds and a fixed
# number of executions from a fixed seed, the same work on every run
# (scripts/run-fuzz.sh fuzzes for longer).  The build trees are
# $ASAN_BUILD (build-asan) and $FUZZ_BUILD (build-fuzz).
set -e
cd "$(dirname "$0")/.."
build=${ASAN_BUILD:-build-asan}
scripts/setup.sh
cmake -S . -B "$build" -G Ninja -DSANITIZE=ON -DWARNINGS_AS_ERRORS=ON -DWINDOWS_TESTS=OFF >/dev/null
# The benchmark measures nothing a sanitizer looks at, so only the test
# programs are built here.
cmake --build "$build" --target unit_tests system_tests
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -LE 'bench|release'
scripts/run-fuzz.sh --fixed all
