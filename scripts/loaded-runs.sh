#!/usr/bin/env bash
# Runs a preset's built test suite several times in a row on a machine kept busy on purpose: a
# busy loop on every core, and CTest running three times as many tests at once as there are cores
# (as scripts/test.sh runs them). A test that waits for a clock instead of an event, or that
# counts on a helper starting in time, fails here long before it fails for a user. Prints each
# run's result with the failing tests' names, then a summary line; each run's whole output is
# kept in <build>/loaded-runs/run-<k>.log.
#   scripts/loaded-runs.sh [-n runs] [preset] [-- ctest arguments...]
#     -n runs   how many runs (default 20)
#     preset    default (the default), asan or tsan; the tree must be built (scripts/test.sh)
#     after --  passed to every ctest call, e.g. -L gui or -R 'Conn|conn'
# The tsan preset runs the tests its build has, the `threaded` headless ones, unless arguments
# after -- choose others. Exits non-zero when any run failed.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=20
preset=default
while [[ $# -gt 0 ]]; do
  case "$1" in
    -n) runs=$2; shift 2 ;;
    --) shift; break ;;
    -*) echo "usage: $0 [-n runs] [preset] [-- ctest arguments...]" >&2; exit 2 ;;
    *) preset=$1; shift ;;
  esac
done
ctest_args=("$@")
if [[ $preset == tsan && ${#ctest_args[@]} == 0 ]]; then
  ctest_args=(-L threaded -LE gui)
fi
case "$preset" in
  default) build=build ;;
  *) build=build-$preset ;;
esac
[[ -f $build/CTestTestfile.cmake ]] || { echo "$0: $build is not built; run scripts/test.sh $preset first" >&2; exit 2; }
if [[ $preset == tsan ]]; then
  export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp ${TSAN_OPTIONS:-}"
fi

cores=$(nproc)
logs=$build/loaded-runs
mkdir -p "$logs"

# One busy loop per core for the whole series; each is ended by its own id when the script ends.
busy=()
stop_load() {
  local pid
  for pid in "${busy[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap stop_load EXIT
for ((i = 0; i < cores; i++)); do
  (while :; do :; done) &
  busy+=($!)
done

echo "loaded-runs: $runs runs of preset $preset, ctest -j $((3 * cores)) ${ctest_args[*]}, a busy loop on each of $cores cores"
passed=0
failures=()
for ((k = 1; k <= runs; k++)); do
  log=$logs/run-$k.log
  start=$SECONDS
  status=0
  ctest --preset "$preset" -j $((3 * cores)) "${ctest_args[@]}" >"$log" 2>&1 || status=$?
  took=$((SECONDS - start))
  total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -1)
  if [[ $status == 0 ]]; then
    passed=$((passed + 1))
    echo "run $k/$runs: pass (${total:-?} tests, ${took} s)"
  else
    # CTest lists a run's failed tests after "The following tests FAILED:"; a run that failed
    # before running any (a bad argument, a missing program) lists none and says so in its log.
    failed=$(sed -n '/The following tests FAILED:/,$p' "$log" | sed -n 's/^[[:space:]]*[0-9]* - \(.*\)$/\1/p')
    echo "run $k/$runs: FAIL (${total:-?} tests, ${took} s; log $log)"
    if [[ -n $failed ]]; then
      while IFS= read -r line; do
        echo "    $line"
        failures+=("run $k: $line")
      done <<<"$failed"
    else
      echo "    ctest exited with $status before naming a failed test"
      failures+=("run $k: ctest exited with $status")
    fi
  fi
done

echo "loaded-runs: $passed of $runs runs passed (preset $preset${ctest_args[*]:+, ${ctest_args[*]}})"
for f in "${failures[@]}"; do
  echo "  $f"
done
((passed == runs))
