#!/bin/sh
# Benchmarks sigbin, sigscan, hexlist and binsig against floor programs that only read
# (and, for hexlist and binsig, write) what they do, and prints the tables; with --quality,
# counts instead the blocks that sigscan and sigbin decode exactly from a
# fixed-seed torture set of synthesized tape recordings.
#
#   bench/run.sh [--small] [--runs N] [--only NAME] [--keep] [--verbose] [--build DIR] [--scratch DIR]
#   bench/run.sh --quality [--blocks N] [--seed N] [--seeds N] [--only NAME] [--payload random|real|both]
#                [--keep] [--build DIR] [--scratch DIR]
#   bench/run.sh ... --prebuilt DIR     use DIR's binaries, build nothing
#
# Builds sigbin, sigscan, hexlist, binsig, wavsynth and the bench programs in Release in
# build-bench (or --build DIR) and generates its inputs in DIR/bench-data
# (or --scratch DIR).  --small runs on a few megabytes, for a smoke test.
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"
prebuilt=""
scratch=""
program=bench_harness
pass=""
while [ $# -gt 0 ]; do
  case "$1" in
    --quality) program=bench_quality ;;
    --small|--keep|--verbose) pass="$pass $1" ;;
    --runs|--only|--blocks|--seed|--seeds|--payload) pass="$pass $1 $2"; shift ;;
    --build) build="$2"; shift ;;
    --prebuilt) build="$2"; prebuilt=1; shift ;;
    --scratch) scratch="$2"; shift ;;
    *) echo "usage: bench/run.sh [--quality] [--small] [--runs N] [--blocks N] [--seed N] [--seeds N] [--only NAME] [--payload random|real|both] [--keep] [--verbose] [--build DIR | --prebuilt DIR] [--scratch DIR]" >&2
       exit 2 ;;
  esac
  shift
done
[ -n "$scratch" ] || scratch="$build/bench-data"

if [ -z "$prebuilt" ]; then
  log="$(mktemp)"
  trap 'rm -f "$log"' EXIT
  if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release &&
         cmake --build "$build" --target sigbin sigscan hexlist binsig wavsynth floor_read floor_hexlist \
                                        floor_write launch bench_harness bench_quality
       } >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
  fi
fi
# shellcheck disable=SC2086
"$build/bench/$program" --build "$build" --scratch "$scratch" $pass
