#!/usr/bin/env bash
# The system's main job: a phone plugged in shows its screen in a window. Without a phone
# attached here, the phone is `phonesim phone` (a whole simulated phone on a simulated USB bus);
# the USB daemon tl_conn_service2 serves that bus on 127.0.0.1:$TV_CONN_PORT (default 50912) and
# the application torvane-vyn finds the phone through it and mirrors its screen.
#
#   scripts/run.sh [--verbose] [phonesim phone options, e.g. --size 720x1560 --fps 60]
#
# Type phonesim commands in the terminal (unplug, plug, rotate, state idle, ...; `phonesim phone
# --help` lists them), or pipe them in. The terminal shows the phone's lines a person acts on
# (paired, stream connected, the input and files it received, the answers to commands); the
# channels' own traffic (heartbeats, keep-alives, tunnels opened and closed) and the
# application's debugging output only with --verbose (the application's goes to a file, named
# at the end). Quitting the application (tray menu), `quit` to the phone,
# Ctrl-C, Ctrl-D or the end of piped input ends all three.
# Without an X display the three run in a virtual desktop of their own (scripts/gui-session.sh).
# The programs are the `default` preset's, built first; TV_RUN_BUILD_DIR names a build whose
# programs run as they are (the script's own tests run it against the build under test).
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$self")/.."

verbose=0
phone_args=()
for arg in "$@"; do
  if [[ "$arg" == --verbose ]]; then verbose=1; else phone_args+=("$arg"); fi
done

if [[ -z "${DISPLAY:-}" && -z "${TV_RUN_INNER:-}" ]]; then
  echo "run: no X display; running in a virtual desktop (scripts/gui-session.sh --tray)"
  [[ -n "${TV_RUN_BUILD_DIR:-}" ]] || bash scripts/install-deps.sh
  export TV_RUN_INNER=1
  exec scripts/gui-session.sh --tray -- "$self" "$@"
fi

if [[ -n "${TV_RUN_BUILD_DIR:-}" ]]; then
  build=$TV_RUN_BUILD_DIR
else
  [[ -n "${TV_RUN_INNER:-}" ]] || bash scripts/install-deps.sh
  cmake --preset default >/dev/null
  cmake --build --preset default --target tl_conn_service2 phonesim torvane-vyn
  build=build
fi

if [[ -n "${TV_RUN_INNER:-}" ]]; then
  # The screen as it is shown: xwd rebuilds a screenshot window by window from each one's
  # colormap, and draws a dialog over the mirrored picture as a black box.
  size=$(xwininfo -root -display "$DISPLAY" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}')
  if command -v ffmpeg >/dev/null; then
    shot="ffmpeg -loglevel error -y -f x11grab -video_size $size -i $DISPLAY -frames:v 1 desktop.png"
  elif command -v convert >/dev/null; then
    shot="xwd -root -silent -display $DISPLAY | convert xwd:- desktop.png"
  else
    shot="xwd -root -silent -display $DISPLAY -out desktop.xwd (xwud -in desktop.xwd shows it)"
  fi
  echo "run: the virtual desktop is X display $DISPLAY; a screenshot of it: $shot"
  if command -v x11vnc >/dev/null; then
    echo "run: to watch it: x11vnc -display $DISPLAY -localhost -nopw, then a VNC viewer on localhost:5900"
  fi
fi

# The phone's commands come from the script's standard input. A command put in the background by
# a non-interactive shell reads /dev/null unless told otherwise: the feeder below is handed this
# copy of it explicitly.
exec 4<&0

work=$(mktemp -d "${TMPDIR:-/tmp}/tv-run.XXXXXX")
bus="$work/bus.sock"
daemon_log="$work/tl_conn_service2.log"
app_out="$work/torvane-vyn.out"

# The phone's lines, less its channels' own traffic unless --verbose: the heartbeats and
# keep-alives of every second, the tunnels the daemon opens and closes, the requests and records
# each channel exchanges to set itself up.
phone_lines() {
  if ((verbose)); then
    cat
  else
    grep --line-buffered -v -E \
      '^(usb (tunnel|connect|disconnect|request|indication)|idc |main-channel request|kms (usb|wifi) (recv [0-9]+ (main|file) plain (heartbeat|request-|clipboard-|confirm-)|sent (response|confirm|display-)|text |underflow))' \
      || true
  fi
}
pids=()
cleanup() {
  trap - EXIT INT TERM
  local i
  # The application first (it says goodbye to the phone), then the daemon, then the phone.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do wait "${pids[$i]}" 2>/dev/null || true; done
  [[ -n "${feeder:-}" ]] && { kill "$feeder" 2>/dev/null || true; wait "$feeder" 2>/dev/null || true; }
  exec 3>&- 2>/dev/null || true
  # The daemon's log and the application's output stay for a look after the run; the rest was
  # the run's alone.
  find "$work" -mindepth 1 ! -path "$daemon_log" ! -path "$app_out" -delete 2>/dev/null || true
  [[ -s "$app_out" ]] && echo "run: the application's own output is kept in $app_out" || rm -f "$app_out"
  [[ -s "$daemon_log" ]] && echo "run: the daemon's log is kept in $daemon_log" || true
  rmdir "$work" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# phonesim takes its commands on standard input; a FIFO held open here keeps it running and
# lets the input's lines reach it.
mkfifo "$work/phone.in"
# The three run in sessions of their own: Ctrl-C on the terminal reaches this script alone, which
# ends them in order (below), instead of all of them at once.
setsid "$build/tools/phonesim/phonesim" phone --socket "$bus" "${phone_args[@]}" <"$work/phone.in" \
  > >(phone_lines) &
phone=$!
pids+=($phone)
exec 3>"$work/phone.in"
for _ in $(seq 100); do [[ -S "$bus" ]] && break; sleep 0.1; done

export TV_USB_SIMBUS="$bus"
TV_CONN_LOG_STDERR=1 TV_CONN_LOCKFILE="$work/tl_conn_service2.pid" setsid "$build/src/conndaemon/tl_conn_service2" \
  >"$daemon_log" 2>&1 &
daemon=$!
pids+=($daemon)
# The application needs the daemon: wait until it serves, or stop with the daemon's reason.
until grep -q "Connsvc_Startup Success." "$daemon_log"; do
  if ! kill -0 "$daemon" 2>/dev/null; then
    status=0
    wait "$daemon" || status=$?
    echo "run: tl_conn_service2 did not start (exit status $status):" >&2
    grep "^tl_conn_service2: " "$daemon_log" >&2 || tail -n 5 "$daemon_log" >&2
    exit $((status == 0 ? 1 : status))
  fi
  sleep 0.1
done

echo "run: phonesim phone on $bus, tl_conn_service2 on 127.0.0.1:${TV_CONN_PORT:-50912} (log: $daemon_log), torvane-vyn"
echo "run: torvane-vyn logs to ${XDG_DATA_HOME:-$HOME/.local/share}/TorvaneVyn/TorvaneVynLog_*.log" \
  "(TV_LOG_STDERR=1 shows it here too)"
if ((verbose)); then
  setsid "$build/src/app/torvane-vyn" &
else
  setsid "$build/src/app/torvane-vyn" >"$app_out" 2>&1 &
fi
app=$!
pids+=($app)

watched=("$app" "$phone")
feeder=
if [[ -t 0 || -p /dev/stdin || -f /dev/stdin ]]; then
  if [[ -t 0 ]]; then
    echo "run: type phonesim commands here (unplug, plug, rotate, state idle, help, ...);" \
      "quit from the tray, quit, Ctrl-C or Ctrl-D ends"
  else
    echo "run: phonesim commands come from standard input; its end, quit from the tray, quit or Ctrl-C ends"
  fi
  cat <&4 >&3 &
  feeder=$!
  watched+=("$feeder")
else
  echo "run: standard input is neither a terminal nor a pipe: no phonesim commands;" \
    "quit from the tray or Ctrl-C ends"
fi
exec 4<&-

# Whichever of them ends first ends the run.
wait -n "${watched[@]}" || true
if ! kill -0 "$app" 2>/dev/null; then
  status=0
  wait "$app" || status=$?
  pids=("${pids[@]:0:2}")
  if ((status != 0)); then
    echo "run: torvane-vyn ended with exit status $status; stopping the daemon and the phone" >&2
    [[ -s "$app_out" ]] && tail -n 20 "$app_out" >&2
    exit "$status"
  fi
  echo "run: torvane-vyn ended; stopping the daemon and the phone"
elif ! kill -0 "$phone" 2>/dev/null; then
  echo "run: phonesim phone ended; stopping the application and the daemon"
else
  echo "run: end of input; stopping the application, the daemon and the phone"
fi
