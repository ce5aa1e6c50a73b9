#!/usr/bin/env bash
# The system's main job as far as it is built: the USB connection daemon serving
# 127.0.0.1:$TV_CONN_PORT (default 50912), here against a simulated phone on a simulated USB bus
# because no phone is attached where we build. Ctrl-C stops both.
#   scripts/run.sh [number of simulated phones]
set -euo pipefail
cd "$(dirname "$0")/.."
phones=${1:-1}

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target tl_conn_service2 phonesim

work=$(mktemp -d)
bus="$work/bus.sock"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# phonesim takes its commands on standard input; a FIFO held open here keeps it running and
# lets the terminal's lines reach it.
mkfifo "$work/phone.in"
build/tools/phonesim/phonesim conn --socket "$bus" --phones "$phones" <"$work/phone.in" &
pids+=($!)
exec 3>"$work/phone.in"
for _ in $(seq 100); do [ -S "$bus" ] && break; sleep 0.1; done

echo "run: tl_conn_service2 on 127.0.0.1:${TV_CONN_PORT:-50912}, ${phones} simulated phone(s) on $bus"
TV_USB_SIMBUS="$bus" TV_CONN_LOG_STDERR=1 TV_CONN_LOCKFILE="$work/tl_conn_service2.pid" \
  build/src/conndaemon/tl_conn_service2 &
pids+=($!)
if [ -t 0 ]; then
  echo "run: type phonesim commands (add I, remove I, app-attached I TAG, keepalive I MS, ...); Ctrl-D or Ctrl-C ends"
  cat >&3 || true
else
  wait "${pids[-1]}"
fi
