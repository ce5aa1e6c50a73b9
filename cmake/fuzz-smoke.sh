#!/usr/bin/env bash
# One short fuzz run over a seed corpus, as `ctest --preset fuzz` runs it. Everything the run
# writes (new inputs, the code's own log files) goes into a scratch folder that is removed
# afterwards: a fuzz run never touches the user's folders or the committed corpus.
#   fuzz-smoke.sh <fuzzer> <runs> <seed corpus> [libFuzzer option...]   (e.g. -dict=<file>)
set -u
fuzzer=$1 runs=$2 seeds=$3
shift 3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tv-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/corpus" "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/tmp"
cd "$scratch"
# TMPDIR too: a target's own scratch folders (FuzzScratch) are removed by its exit handler, which
# a crash, a sanitizer report or an out-of-memory stop never runs; under $scratch they go anyway.
TMPDIR="$scratch/tmp" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" \
  "$fuzzer" -runs="$runs" -artifact_prefix="$scratch/" "$@" "$scratch/corpus" "$seeds"
status=$?
# A crash's reproducer is the one file worth keeping: copy it next to the build's test output.
if [ $status -ne 0 ]; then
  for f in "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* "$scratch"/oom-*; do
    [ -e "$f" ] && cp "$f" "${FUZZ_ARTIFACT_DIR:-.}/" 2>/dev/null
  done
fi
exit $status
