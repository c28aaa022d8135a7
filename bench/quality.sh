#!/bin/sh
# Decoding quality: blocks that sigscan and sigbin decode exactly from a
# fixed-seed torture set of synthesized tape recordings, per condition.
#
#   bench/quality.sh [--blocks N] [--seed N] [--only NAME] [--keep] [--build DIR] [--scratch DIR]
#   bench/quality.sh ... --prebuilt DIR     use DIR's binaries, build nothing
#
# Builds sigbin, sigscan and bench_quality in Release in build-bench (or
# --build DIR) and makes its recordings in DIR/quality-data (or --scratch
# DIR), a batch at a time, removing each batch when it is scored.
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"
prebuilt=""
scratch=""
pass=""
while [ $# -gt 0 ]; do
  case "$1" in
    --keep) pass="$pass $1" ;;
    --blocks|--seed|--only) pass="$pass $1 $2"; shift ;;
    --build) build="$2"; shift ;;
    --prebuilt) build="$2"; prebuilt=1; shift ;;
    --scratch) scratch="$2"; shift ;;
    *) echo "usage: bench/quality.sh [--blocks N] [--seed N] [--only NAME] [--keep] [--build DIR | --prebuilt DIR] [--scratch DIR]" >&2
       exit 2 ;;
  esac
  shift
done
[ -n "$scratch" ] || scratch="$build/quality-data"

if [ -z "$prebuilt" ]; then
  log="$(mktemp)"
  trap 'rm -f "$log"' EXIT
  if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release &&
         cmake --build "$build" --target sigbin bench_quality &&
         { ! ninja -C "$build" -t query sigscan >/dev/null 2>&1 ||
           cmake --build "$build" --target sigscan; }
       } >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
  fi
fi
# shellcheck disable=SC2086
"$build/bench/bench_quality" --build "$build" --scratch "$scratch" $pass
