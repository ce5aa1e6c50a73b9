#!/usr/bin/env bash
# Runs a fuzz target the way a long campaign would run it by hand (no wrapper) with the user's
# folders pointed at a sentinel tree holding an earlier day's log, and fails if the run changed
# anything there or left a scratch folder behind.
#   check-no-user-files.sh <fuzzer> <seed corpus>
set -euo pipefail
fuzzer=$1 seeds=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home/data/TorvaneVyn" "$root/home/config" "$root/tmp" "$root/corpus"
echo "an earlier day's log" >"$root/home/data/TorvaneVyn/TorvaneVynLog_2020_01_01_000000.log"
before=$(cd "$root/home" && find . -printf '%p %s %T@\n' | sort)
(cd "$root/tmp" && TMPDIR="$root/tmp" XDG_DATA_HOME="$root/home/data" XDG_CONFIG_HOME="$root/home/config" \
  "$fuzzer" -runs=300 "$root/corpus" "$seeds" >"$root/run.log" 2>&1) || { cat "$root/run.log"; exit 1; }
after=$(cd "$root/home" && find . -printf '%p %s %T@\n' | sort)
if [ "$before" != "$after" ]; then
  echo "the fuzz run changed the user's folders:"; diff <(echo "$before") <(echo "$after") || true
  exit 1
fi
left=$(find "$root/tmp" -mindepth 1 -maxdepth 1 | wc -l)
if [ "$left" -ne 0 ]; then
  echo "the fuzz run left scratch files behind:"; find "$root/tmp" -maxdepth 2; exit 1
fi
echo "user folders untouched, no scratch left"
