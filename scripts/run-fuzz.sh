#!/bin/sh
# Runs a fuzz target for a while on its seed corpus and on what earlier runs
# found (kept in build-fuzz/corpus, not committed).  A finding stops the
# target; its input is left in build-fuzz/artifacts and the script fails.
# Usage: scripts/run-fuzz.sh sigbin|hexlist|tokens|all SECONDS [PROCESSES]
#   all runs the three targets side by side; PROCESSES runs that many
#   copies of each target, sharing one corpus.
set -e
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  sed -n 's/^# Usage: //p' "$0" >&2
  exit 2
fi
what=$1 seconds=$2 processes=${3:-1}
case $what in
  all) targets="sigbin hexlist tokens" ;;
  sigbin|hexlist|tokens) targets=$what ;;
  *) echo "unknown target: $what" >&2; exit 2 ;;
esac

scripts/setup.sh clang libclang-rt-14-dev
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DFUZZ=ON -DBUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz --target $(for t in $targets; do printf 'fuzz_%s ' "$t"; done)

mkdir -p build-fuzz/artifacts build-fuzz/logs
for t in $targets; do
  mkdir -p "build-fuzz/corpus/$t"
  # Raw recordings longer than one 4,096-byte input block need a little more.
  max_len=4096
  [ "$t" = sigbin ] && max_len=9000
  i=1
  while [ "$i" -le "$processes" ]; do
    "build-fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 \
      -artifact_prefix="build-fuzz/artifacts/$t-" "build-fuzz/corpus/$t" "fuzz/corpus/$t" \
      >"build-fuzz/logs/$t-$i.log" 2>&1 &
    echo $! >"build-fuzz/logs/$t-$i.pid"
    i=$((i + 1))
  done
done

failed=0
for t in $targets; do
  runs=0 i=1 target_failed=0
  while [ "$i" -le "$processes" ]; do
    log=build-fuzz/logs/$t-$i.log
    wait "$(cat "build-fuzz/logs/$t-$i.pid")" || target_failed=1
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    runs=$((runs + ${n:-0}))
    if [ "$target_failed" -ne 0 ] && [ -z "$shown" ]; then
      echo "---- $log"
      sed -n '/check failed\|ERROR:\|runtime error/,$p' "$log" | head -n 60
      shown=1
    fi
    i=$((i + 1))
  done
  if [ "$target_failed" -ne 0 ]; then
    echo "fuzz $t: FINDING after $runs executions (inputs in build-fuzz/artifacts)"
    failed=1
  else
    echo "fuzz $t: $runs executions in ${seconds}s x $processes, no findings"
  fi
  shown=
done
exit $failed
