#!/usr/bin/env bash
# The system's main job: a phone plugged in shows its screen in a window. Without a phone
# attached here, the phone is `phonesim phone` (a whole simulated phone on a simulated USB bus);
# the USB daemon tl_conn_service2 serves that bus on 127.0.0.1:$TV_CONN_PORT (default 50912) and
# the application torvane-vyn finds the phone through it and mirrors its screen.
#
#   scripts/run.sh [phonesim phone options, e.g. --size 720x1560 --fps 60]
#
# Type phonesim commands in the terminal (unplug, plug, rotate, state idle, ...; `phonesim phone
# --help` lists them). Quitting the application (tray menu), Ctrl-C or Ctrl-D ends all three.
# Without an X display the three run in a virtual desktop of their own (scripts/gui-session.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ -z "${DISPLAY:-}" && -z "${TV_RUN_INNER:-}" ]]; then
  echo "run: no X display; running in a virtual desktop (scripts/gui-session.sh --tray)"
  bash scripts/install-deps.sh
  export TV_RUN_INNER=1
  exec scripts/gui-session.sh --tray -- "$0" "$@"
fi

if [[ -z "${TV_RUN_INNER:-}" ]]; then
  bash scripts/install-deps.sh
fi
cmake --preset default >/dev/null
cmake --build --preset default --target tl_conn_service2 phonesim torvane-vyn

work=$(mktemp -d)
bus="$work/bus.sock"
pids=()
cleanup() {
  trap - EXIT INT TERM
  local i
  # The application first (it says goodbye to the phone), then the daemon, then the phone.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do wait "${pids[$i]}" 2>/dev/null || true; done
  exec 3>&- 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# phonesim takes its commands on standard input; a FIFO held open here keeps it running and
# lets the terminal's lines reach it.
mkfifo "$work/phone.in"
build/tools/phonesim/phonesim phone --socket "$bus" "$@" <"$work/phone.in" &
pids+=($!)
exec 3>"$work/phone.in"
for _ in $(seq 100); do [[ -S "$bus" ]] && break; sleep 0.1; done

export TV_USB_SIMBUS="$bus"
TV_CONN_LOG_STDERR=1 TV_CONN_LOCKFILE="$work/tl_conn_service2.pid" build/src/conndaemon/tl_conn_service2 \
  >"$work/daemon.log" 2>&1 &
daemon=$!
pids+=($daemon)
# The application needs the daemon: wait until it serves, or stop with the daemon's reason.
until grep -q "Connsvc_Startup Success." "$work/daemon.log"; do
  if ! kill -0 "$daemon" 2>/dev/null; then
    status=0
    wait "$daemon" || status=$?
    echo "run: tl_conn_service2 did not start (exit status $status):" >&2
    grep "^tl_conn_service2: " "$work/daemon.log" >&2 || tail -n 5 "$work/daemon.log" >&2
    exit $((status == 0 ? 1 : status))
  fi
  sleep 0.1
done

echo "run: phonesim phone on $bus, tl_conn_service2 on 127.0.0.1:${TV_CONN_PORT:-50912}, torvane-vyn"
build/src/app/torvane-vyn &
app=$!
pids+=($app)

if [[ -t 0 ]]; then
  echo "run: reading phonesim commands from this terminal: type them (unplug, plug, rotate, state idle, ...); quit from the tray, Ctrl-C or Ctrl-D ends"
  # The terminal's lines go to the phone until the application ends or the input does.
  (cat >&3 || true) &
  feeder=$!
  wait -n "$app" "$feeder" || true
  kill "$feeder" 2>/dev/null || true
else
  echo "run: standard input is not a terminal: phonesim commands are read only from a terminal; quit from the tray or Ctrl-C ends"
  wait "$app" || true
fi
