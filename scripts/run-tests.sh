#!/bin/sh
# Builds everything with warnings as errors and runs every test.
# Usage: scripts/run-tests.sh [extra CMake options, e.g. -DWINDOWS_TESTS=ON]
# SETUP_DRY_RUN=1 only names the packages it would make sure of.
set -e
cd "$(dirname "$0")/.."
# The cross compilers, Wine and Unicorn too: the Windows programs are
# built, checked and run by the same tests, unless they are turned off.
windows=yes
previous=""
for arg in "$@"; do
  [ "$previous" = "-D" ] && arg="-D$arg"
  case "$arg" in
    -DWINDOWS_TESTS=* | -DWINDOWS_TESTS:*=*)
      case "$(printf '%s' "${arg#*=}" | tr 'a-z' 'A-Z')" in
        OFF | 0 | FALSE | NO | N | IGNORE | NOTFOUND) windows=no ;;
        *) windows=yes ;;
      esac ;;
  esac
  previous=$arg
done
# The purposes of scripts/packages: the browser tests and the manual
# pages' test always.
if [ "$windows" = yes ]; then
  scripts/setup.sh windows browser man
else
  scripts/setup.sh browser man
fi
[ -n "$SETUP_DRY_RUN" ] && exit 0
# AUTO unless the options say otherwise: a choice made by an earlier run
# does not stick.
cmake -S . -B build -G Ninja -DWARNINGS_AS_ERRORS=ON -DWINDOWS_TESTS=AUTO "$@" >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
scripts/run-sanitizers.sh
