#!/usr/bin/env bash
# Times CI as it runs on a submission: a fresh clone of a commit, `.ci/run` on the cores given, with
# a compiler cache of its own, and each stage's time (the default, asan and tsan builds and their
# tests). Cold: a new cache folder. Warm: the same folder again, as CI finds it after a session
# that built all three presets.
#   scripts/ci-time.sh [-c cores] [-C cache-dir] [-r commit] [-o log]
#     -c cores   CPU list for taskset (default 0,1: two cores, as the smallest CI machine)
#     -C dir     the compiler cache folder (default: a new one under /tmp, a cold run)
#     -r commit  what to clone (default HEAD)
#     -o log     the whole output (default /tmp/ci-time-<commit>.log)
# Prints one line a stage with its time from the start, and the total. Exits with .ci/run's status.
set -euo pipefail
cd "$(dirname "$0")/.."

cores=0,1
cache=""
rev=HEAD
log=""
while getopts "c:C:r:o:" opt; do
  case "$opt" in
    c) cores=$OPTARG ;;
    C) cache=$OPTARG ;;
    r) rev=$OPTARG ;;
    o) log=$OPTARG ;;
    *) echo "usage: $0 [-c cores] [-C cache-dir] [-r commit] [-o log]" >&2; exit 2 ;;
  esac
done
commit=$(git rev-parse --short "$rev")
[[ -n $log ]] || log=/tmp/ci-time-$commit.log
[[ -n $cache ]] || cache=$(mktemp -d /tmp/ci-time-cache.XXXXXX)
mkdir -p "$cache"

# CI's clone sits beside a copy of shared/; the build does not read it, but .ci/run may.
work=$(mktemp -d /tmp/ci-time.XXXXXX)
trap 'rm -rf "$work"' EXIT
# Other accounts reach the clone as they reach CI's (the daemon's peer tests run a client as one).
chmod 755 "$work"
git clone -q --no-local "$PWD" "$work/main"
git -C "$work/main" checkout -q "$commit"
[[ -d ../shared ]] && ln -s "$(cd ../shared && pwd)" "$work/shared"

echo "ci-time: $commit on cores $cores, compiler cache $cache ($(du -sh "$cache" | cut -f1) at the start)"
start=$SECONDS
status=0
# The stage headers of .ci/run and CTest's summaries are stamped as they pass.
(cd "$work/main" && CI=true CCACHE_DIR=$cache taskset -c "$cores" bash .ci/run) 2>&1 |
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    case "$line" in
      "=== "* | *"tests passed"* | *"tests failed"*)
        printf '%6d s  %s\n' $((SECONDS - start)) "$line" ;;
    esac
  done || status=$?
printf '%6d s  total, .ci/run exited %s (log %s)\n' $((SECONDS - start)) "$status" "$log"
exit "$status"
