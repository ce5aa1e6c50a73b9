#!/bin/bash
# `tlmtp get` of a 100 MiB object as a user runs it (phonesim's MTP phone on the simulated bus,
# tluddrv serving the driver's socket) beside `cp` of the same file, in turns, after one
# warm-up of each. Prints every run's wall seconds, each command's min / median / max, and the
# ratios of the runs paired in turn (the target: `tlmtp get` within twice the copy's time).
# Files live in /dev/shm where there is one, so that both sides write to memory.
# Usage: tlmtp_get_vs_cp.sh <build folder> [runs, default 5]
# Everything it starts inherits its processors: taskset -c 2,3 tlmtp_get_vs_cp.sh build
set -eu
build=$(cd "${1:?build folder}" && pwd)
runs=${2:-5}
base=/dev/shm
[ -d "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/tv-tlmtp-bench-XXXXXX")
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/files" "$work/run" "$work/out"
head -c $((100 << 20)) /dev/urandom >"$work/files/object.bin"
export XDG_RUNTIME_DIR="$work/run" TV_USB_SIMBUS="$work/bus.sock"

# Starts a program in the background and waits (10 s at most) for its line of readiness.
start() {
    local log=$1 ready=$2
    shift 2
    "$@" >"$log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        grep -q "$ready" "$log" && return 0
        sleep 0.1
    done
    echo "$1 did not start: $(cat "$log")" >&2
    exit 1
}
start "$work/phonesim.log" "mtp ready" "$build/tools/phonesim/phonesim" mtp --socket "$work/bus.sock" \
    --folder "$work/files"
start "$work/tluddrv.log" "user clients at" "$build/src/drivers/host/tluddrv"
tlmtp="$build/src/drivers/client/tlmtp"
handle=$("$tlmtp" ls | awk '$3 == "object.bin" { print $1 }')
[ -n "$handle" ] || { echo "the phone does not list object.bin" >&2; exit 1; }

now() { date +%s.%N; }
get=()
copy=()
for run in $(seq 0 "$runs"); do
    rm -f "$work/out/got.bin" "$work/out/copy.bin"
    t0=$(now)
    "$tlmtp" get "$handle" "$work/out/got.bin" >/dev/null
    t1=$(now)
    cp "$work/files/object.bin" "$work/out/copy.bin"
    t2=$(now)
    if [ "$run" -eq 0 ]; then
        cmp -s "$work/out/got.bin" "$work/files/object.bin" || { echo "tlmtp get brought other bytes" >&2; exit 1; }
        continue
    fi
    get+=("$(echo "$t1 - $t0" | bc)")
    copy+=("$(echo "$t2 - $t1" | bc)")
    printf 'run %d: tlmtp get %.3f s, cp %.3f s\n' "$run" "${get[-1]}" "${copy[-1]}"
done

summary() {
    printf '%s\n' "${@:2}" | sort -g | awk -v name="$1" '
        { v[NR] = $1 }
        END { printf "%-12s min %.3f  median %.3f  max %.3f\n", name, v[1], v[int((NR + 1) / 2)], v[NR] }'
}
echo "$(uptime)"
summary "tlmtp get s" "${get[@]}"
summary "cp s" "${copy[@]}"
ratios=()
for i in "${!get[@]}"; do ratios+=("$(echo "${get[$i]} / ${copy[$i]}" | bc -l)"); done
summary "get/cp" "${ratios[@]}"
