#!/usr/bin/env bash
# A longer fuzz campaign: every target (or the ones named) runs for a set time over its seeds,
# a few at a time and at low priority (-n: the niceness, 19 unless given; on a machine busy with
# other work a run at 19 gets almost no processor time, so give -n 0 there and fewer -j). Each run
# gets scratch XDG folders (FuzzScratch) and a working folder of its own; what the runs grow is
# kept under the output folder, one folder per target, for fuzz/coverage.sh -x. A crash's
# reproducer lands in the target's folder too.
#   fuzz/campaign.sh [-b build-dir] [-t seconds] [-j parallel] [-n niceness] [-o out-dir] [target...]
# Build first: cmake --preset fuzz && cmake --build --preset fuzz --target <targets>
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$root/build-fuzz
seconds=300
jobs=3
niceness=19
out=$root/build-fuzz/campaign
while getopts "b:t:j:n:o:" opt; do
  case $opt in
    b) build=$(cd "$OPTARG" && pwd) ;;
    t) seconds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    n) niceness=$OPTARG ;;
    o) out=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
mkdir -p "$out"
out=$(cd "$out" && pwd)

run_one() {
  local binary=$1 seeds=$2 options=$3 name
  name=$(basename "$binary")
  mkdir -p "$out/$name"
  local work
  # The run's working folder, and its TMPDIR: the target's own scratch folders (FuzzScratch)
  # outlive a run that stops on a finding, and go with this folder then.
  work=$(mktemp -d "${TMPDIR:-/tmp}/tv-fuzz-campaign.XXXXXX")
  local start=$SECONDS
  (cd "$work" && TMPDIR="$work" nice -n "$niceness" "$binary" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$out/$name/" $options "$out/$name" "$seeds" >"$out/$name.log" 2>&1)
  local status=$?
  rm -rf "$work"
  local execs
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$name.log" | tail -1)
  echo "$name status=$status seconds=$((SECONDS - start)) executions=${execs:-?}" | tee -a "$out/summary.txt"
}

# Each smoke test's command: the binary, its seeds and its options (a dictionary) after them.
listing=$(ctest --test-dir "$build" -N -V -L fuzz 2>/dev/null |
  sed -n 's/.*Test command: .*fuzz-smoke.sh"* "*\([^" ]*\)"* "*[0-9]*"* "*\([^" ]*\)"*\(.*\)/\1 \2 \3/p' | tr -d '"')
while read -r binary seeds options; do
  name=$(basename "$binary")
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$name"; then
    continue
  fi
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n
  done
  run_one "$binary" "$seeds" "$options" &
done <<<"$listing"
wait
