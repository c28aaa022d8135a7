#!/bin/sh
# Runs the fuzz targets.  A finding stops the target; its input is left in
# BUILD/artifacts and the script fails.
# Usage: scripts/run-fuzz.sh sigbin|hexlist|sigscan|tokens|all SECONDS [PROCESSES]
#        scripts/run-fuzz.sh --fixed sigbin|hexlist|sigscan|tokens|all
#   The first form fuzzes for a while from random seeds, on the committed
#   seeds and on what earlier runs found (kept in BUILD/corpus, not
#   committed); PROCESSES runs that many copies of each target, sharing one
#   corpus.  --fixed, as the test command runs it, replays the committed
#   seeds and then makes a fixed number of executions (FUZZ_RUNS) from a
#   fixed seed (FUZZ_SEED, 1 by default), so that every run does the same
#   work.
#   BUILD is $FUZZ_BUILD, build-fuzz by default.
set -e
cd "$(dirname "$0")/.."
fixed=
if [ "$1" = --fixed ]; then
  fixed=1
  shift
fi
if [ $# -lt 1 ] || { [ -z "$fixed" ] && [ $# -lt 2 ]; }; then
  sed -n 's/^# Usage: /Usage: /p; s/^#        /       /p' "$0" >&2
  exit 2
fi
what=$1 seconds=${2:-0} processes=${3:-1}
[ -n "$fixed" ] && processes=1
case $what in
  all) targets="sigbin hexlist sigscan tokens" ;;
  sigbin|hexlist|sigscan|tokens) targets=$what ;;
  *) echo "unknown target: $what" >&2; exit 2 ;;
esac
build=${FUZZ_BUILD:-build-fuzz}
seed=${FUZZ_SEED:-1}

# libFuzzer comes with the compiler runtime of the installed clang, whose
# Debian package carries the clang's major version.
scripts/setup.sh fuzz
clang_major=$(clang --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
scripts/setup.sh "libclang-rt-$clang_major-dev"
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DFUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target $(for t in $targets; do printf 'fuzz_%s ' "$t"; done)

mkdir -p "$build/artifacts" "$build/logs"
# The fuzzers run in the background, where an interrupt does not reach
# them: however this script ends, it stops the ones it started.
started=""
trap 'for pid in $started; do kill "$pid" 2>/dev/null || true; done' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# The fuzzer learns from the operands of the programs' comparisons, pointers
# among them, so a fixed seed repeats a run only at fixed addresses.
same_addresses=
if [ -n "$fixed" ]; then
  same_addresses="setarch $(uname -m) -R"
  if ! $same_addresses true 2>/dev/null; then
    echo "run-fuzz.sh: addresses cannot be fixed here (setarch -R fails); runs may differ a little" >&2
    same_addresses=
  fi
fi
for t in $targets; do
  # Raw recordings longer than one 4,096-byte input block need a little more.
  # sigbin's runs take about twenty times as long as the others'.
  max_len=4096 fixed_runs=100000
  [ "$t" = sigbin ] && max_len=9000 fixed_runs=8000
  # sigscan's raw seeds are whole recordings of a block, and its runs
  # synthesize and decode a tape side.
  [ "$t" = sigscan ] && max_len=12000 fixed_runs=1200
  if [ -n "$fixed" ]; then
    # libFuzzer adds what it finds to its first corpus directory: a fresh
    # copy of the committed seeds keeps both them and the next run's work
    # unchanged.
    rm -rf "$build/fixed-corpus/$t"
    mkdir -p "$build/fixed-corpus/$t"
    cp "fuzz/corpus/$t/"* "$build/fixed-corpus/$t/"
    $same_addresses "$build/fuzz/fuzz_$t" -seed="$seed" -reload=0 -runs="${FUZZ_RUNS:-$fixed_runs}" -max_len="$max_len" -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$t-" "$build/fixed-corpus/$t" \
      >"$build/logs/$t-1.log" 2>&1 &
    started="$started $!"
    echo $! >"$build/logs/$t-1.pid"
    continue
  fi
  mkdir -p "$build/corpus/$t"
  i=1
  while [ "$i" -le "$processes" ]; do
    "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$t-" "$build/corpus/$t" "fuzz/corpus/$t" \
      >"$build/logs/$t-$i.log" 2>&1 &
    started="$started $!"
    echo $! >"$build/logs/$t-$i.pid"
    i=$((i + 1))
  done
done

failed=0
for t in $targets; do
  runs=0 i=1 target_failed=0
  while [ "$i" -le "$processes" ]; do
    log=$build/logs/$t-$i.log
    pid=$(cat "$build/logs/$t-$i.pid")
    wait "$pid" || target_failed=1
    started=$(printf '%s\n' $started | grep -vx "$pid" || true)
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
    echo "fuzz $t: FINDING after $runs executions (inputs in $build/artifacts)"
    failed=1
  elif [ -n "$fixed" ]; then
    echo "fuzz $t: committed seeds and $runs executions from seed $seed, no findings"
  else
    echo "fuzz $t: $runs executions in ${seconds}s x $processes, no findings"
  fi
  shown=
done
exit $failed
