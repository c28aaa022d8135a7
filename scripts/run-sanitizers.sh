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
# Everything is built, so that every test the tree registers runs
# sanitized; the benchmark's timings and the release packages are left out,
# as no sanitizer looks at what they check.
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -LE 'bench|release'
scripts/run-fuzz.sh --fixed all
