#!/bin/sh
# Builds everything with warnings as errors and runs every test.
# Usage: scripts/run-tests.sh [extra CMake options, e.g. -DWINDOWS_TESTS=ON]
# SETUP_DRY_RUN=1 only names the packages it would make sure of.
set -e
cd "$(dirname "$0")/.."
# The purposes of scripts/packages: the browser tests and the manual
# pages' test always, and the cross compilers, Wine and Unicorn for the
# Windows programs' tests unless -DWINDOWS_TESTS=OFF leaves those out.
case " $* " in
  *" -DWINDOWS_TESTS=OFF "*) scripts/setup.sh browser man ;;
  *) scripts/setup.sh windows browser man ;;
esac
[ -n "$SETUP_DRY_RUN" ] && exit 0
# AUTO unless the options say otherwise: a choice made by an earlier run
# does not stick.
cmake -S . -B build -G Ninja -DWARNINGS_AS_ERRORS=ON -DWINDOWS_TESTS=AUTO "$@" >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
scripts/run-sanitizers.sh
