#!/usr/bin/env bash
# Runs a command in a desktop session of its own: a virtual X server (Xvfb) with a window
# manager (openbox). With --tray the session also gets an XEmbed system tray (trayer) and a
# private D-Bus session bus (a dbus-daemon of its own), as the tray icon and the D-Bus tests need.
# Everything started here is ended when the command ends, newest first; the command's exit status
# is kept. The session's own programs run in sessions of their own (setsid): Ctrl-C on the
# terminal reaches the command alone, and the X server is stopped only after the command's
# programs have ended, so none of them meets a server that has gone while it quits.
#   scripts/gui-session.sh [--tray] [--xvfb-args "ARGS"] -- command [args...]
# CTest runs every `gui`-labelled test through it (`tray` or `dbus` labels add --tray).
set -euo pipefail

tray=0
xvfb_args=${TV_XVFB_ARGS:-"-screen 0 1920x1080x24"}
while [[ $# -gt 0 ]]; do
  case "$1" in
    --tray) tray=1; shift ;;
    --xvfb-args) xvfb_args=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[[ $# -gt 0 ]] || { echo "usage: $0 [--tray] [--xvfb-args ARGS] -- command [args...]" >&2; exit 2; }

# Listing a test program's tests (CTest does it at build time) draws nothing: no session is
# started for it, so a loaded machine's slow session start cannot fail the build.
for arg in "$@"; do
  if [[ $arg == --gtest_list_tests ]]; then
    QT_QPA_PLATFORM=offscreen exec "$@"
  fi
done

pids=()
# Ends what the session started, newest first. A program that has not ended 10 s after TERM is
# killed and named: the session must not outlive its command (a test run waits for it).
cleanup() {
  local pid timer name
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[$i]}
    name=$(ps -o comm= -p "$pid" 2>/dev/null || true)
    kill "$pid" 2>/dev/null || true
    # The timer holds none of the command's output (a test run reads to its end), and it is
    # ended and reaped here, so nothing of the session outlives the session.
    sleep 10 >/dev/null 2>&1 &
    timer=$!
    wait -n "$pid" "$timer" 2>/dev/null || true
    if kill -0 "$timer" 2>/dev/null; then
      kill "$timer" 2>/dev/null || true
    else
      echo "gui-session: $name did not end within 10 s of TERM; killed" >&2
      kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$timer" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT

# The display number. Sessions in network namespaces of their own (scripts/own-loopback.sh)
# cannot see each other's listening sockets, so the server's own choice of a free number gave
# each of them :0; they still share /tmp, where the server keeps files named by its number, and
# under load a window manager or tray then waited a minute for a server that did not answer it.
# Numbers from 100 up are claimed through a lock file in /tmp, which every namespace sees. The
# lock goes with the last process holding it, so a killed session leaves no claim behind; a
# number taken by a server outside these sessions makes the server fail, and the next is tried.
start_server() {
  local n fifo server lock
  for ((n = 100; n < 400; n++)); do
    if ! { exec {lock}>>"/tmp/.tv-gui-session-$n.lock"; } 2>/dev/null; then
      continue
    fi
    if flock -n "$lock"; then
      # The server writes its number to the pipe once it takes connections.
      fifo=$(mktemp -u "/tmp/gui-session.XXXXXX")
      mkfifo "$fifo"
      # shellcheck disable=SC2086
      setsid Xvfb ":$n" -displayfd 3 -nolisten tcp $xvfb_args 3>"$fifo" 2>/dev/null &
      server=$!
      if read -r -t 30 display <"$fifo"; then
        rm -f "$fifo"
        pids+=("$server")
        return 0
      fi
      rm -f "$fifo"
      kill "$server" 2>/dev/null || true
      wait "$server" 2>/dev/null || true
    fi
    exec {lock}>&-
  done
  return 1
}
start_server || { echo "gui-session: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
unset WAYLAND_DISPLAY
export XDG_SESSION_TYPE=x11

# A private session bus for this session only: the daemon writes its address once it serves.
if [[ $tray == 1 ]]; then
  fifo=$(mktemp -u "/tmp/gui-session.XXXXXX")
  mkfifo "$fifo"
  setsid dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$fifo" >/dev/null 2>&1 &
  pids+=($!)
  read -r -t 30 address <"$fifo" || { rm -f "$fifo"; echo "gui-session: the D-Bus daemon did not start" >&2; exit 1; }
  rm -f "$fifo"
  export DBUS_SESSION_BUS_ADDRESS=$address
fi

# Under load the window manager or the tray now and then fails to open the display it was given;
# the wait below starts again whichever of them has ended.
wm_pid=
tray_pid=
start_wm() {
  setsid openbox --sm-disable >/dev/null 2>&1 &
  wm_pid=$!
  pids+=($!)
}
start_tray() {
  # A panel of a real desktop reserves its strip of the screen (a strut): windows placed in the
  # screen's available area, such as the sharing indicator at the top-right, then stay off it.
  setsid trayer --edge top --align right --widthtype pixel --width 200 --heighttype pixel --height 32 \
    --SetDockType true --SetPartialStrut true --transparent false >/dev/null 2>&1 &
  tray_pid=$!
  pids+=($!)
}
start_wm
[[ $tray == 1 ]] && start_tray

# Wait until the window manager handles requests and, with --tray, a tray owns the tray selection:
# that selection is what applications look for, and trayer shows its window a moment before it
# takes it. Bounded by a deadline long enough for a loaded machine; a session that does not come
# up says so instead of starting the command in half a desktop.
# The probe runs the system's Python, isolated and without site packages: a `python3` found
# first on PATH may be a version manager's wrapper script, which on a loaded machine takes longer
# than the probe's bound to start, so that every probe was killed and a tray that was up was
# never seen.
python=/usr/bin/python3
[[ -x $python ]] || python=$(command -v python3 || true)
tray_owned() {
  if [[ -n $python ]]; then
    timeout 10 "$python" -I -S -c '
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetSelectionOwner.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
d = x.XOpenDisplay(None)
sys.exit(0 if d and x.XGetSelectionOwner(d, x.XInternAtom(d, b"_NET_SYSTEM_TRAY_S0", 0)) else 1)
' 2>/dev/null
  else
    timeout 10 xdotool search --classname trayer >/dev/null 2>&1
  fi
}
# openbox names its check window (_NET_SUPPORTING_WM_CHECK) as its start-up begins, well before
# it handles any request. Events that reach it in between are read into a queue of its own, which
# its event loop does not look at until the X server sends it something more: a window mapped then
# stayed unmapped (never exposed) until some other client happened to touch the desktop. The
# session is ready once the window manager answers a request, asking the frame a window would get
# (_NET_REQUEST_FRAME_EXTENTS): only its event loop answers, and that loop empties the held queue
# each time it runs. A request sent during the start-up is held with the rest, so the probe asks
# again until it is answered: each new request wakes the loop.
wm_answers() {
  if [[ -n $python ]]; then
    timeout 10 "$python" -I -S -c '
import ctypes, select, sys, time
c = ctypes
x = c.CDLL("libX11.so.6")
x.XOpenDisplay.restype = c.c_void_p
x.XOpenDisplay.argtypes = [c.c_char_p]
x.XDefaultRootWindow.restype = c.c_ulong
x.XDefaultRootWindow.argtypes = [c.c_void_p]
x.XCreateSimpleWindow.restype = c.c_ulong
x.XCreateSimpleWindow.argtypes = [c.c_void_p, c.c_ulong, c.c_int, c.c_int, c.c_uint, c.c_uint,
                                  c.c_uint, c.c_ulong, c.c_ulong]
x.XInternAtom.restype = c.c_ulong
x.XInternAtom.argtypes = [c.c_void_p, c.c_char_p, c.c_int]
x.XSelectInput.argtypes = [c.c_void_p, c.c_ulong, c.c_long]
x.XSendEvent.argtypes = [c.c_void_p, c.c_ulong, c.c_int, c.c_long, c.c_void_p]
x.XFlush.argtypes = x.XPending.argtypes = x.XConnectionNumber.argtypes = [c.c_void_p]
x.XNextEvent.argtypes = [c.c_void_p, c.c_void_p]
class Message(c.Structure):
    _fields_ = [("type", c.c_int), ("serial", c.c_ulong), ("send_event", c.c_int),
                ("display", c.c_void_p), ("window", c.c_ulong), ("message_type", c.c_ulong),
                ("format", c.c_int), ("data", c.c_long * 5)]
class Property(c.Structure):
    _fields_ = [("type", c.c_int), ("serial", c.c_ulong), ("send_event", c.c_int),
                ("display", c.c_void_p), ("window", c.c_ulong), ("atom", c.c_ulong),
                ("time", c.c_ulong), ("state", c.c_int)]
class Event(c.Union):
    _fields_ = [("type", c.c_int), ("message", Message), ("property", Property),
                ("pad", c.c_long * 24)]
d = x.XOpenDisplay(None)
if not d:
    sys.exit(1)
root = x.XDefaultRootWindow(d)
w = x.XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0)
x.XSelectInput(d, w, 1 << 22)  # PropertyChangeMask
extents = x.XInternAtom(d, b"_NET_FRAME_EXTENTS", 0)
request = Event()
request.message.type = 33  # ClientMessage
request.message.window = w
request.message.message_type = x.XInternAtom(d, b"_NET_REQUEST_FRAME_EXTENTS", 0)
request.message.format = 32
e = Event()
deadline = time.monotonic() + 5
while time.monotonic() < deadline:
    # SubstructureNotifyMask | SubstructureRedirectMask: to the window manager
    x.XSendEvent(d, root, 0, (1 << 19) | (1 << 20), c.byref(request))
    x.XFlush(d)
    select.select([x.XConnectionNumber(d)], [], [], 0.05)
    while x.XPending(d):
        x.XNextEvent(d, c.byref(e))
        if e.type == 28 and e.property.window == w and e.property.atom == extents:
            sys.exit(0)
sys.exit(1)
' 2>/dev/null
  else
    # Without Python only the check window is seen, which may come before the loop runs.
    timeout 10 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
  fi
}
deadline=$((SECONDS + 90))
# Every probe is bounded as well: a client that connects while the window manager holds its
# start-up server grab is now and then never served by the server (seen with Xvfb 21.1), and a
# probe stuck that way must not hold the session; the next probe connects anew.
until wm_answers && { [[ $tray == 0 ]] || tray_owned; }; do
  kill -0 "$wm_pid" 2>/dev/null || start_wm
  if [[ $tray == 1 ]]; then
    kill -0 "$tray_pid" 2>/dev/null || start_tray
  fi
  if ((SECONDS >= deadline)); then
    if wm_answers; then
      echo "gui-session: the tray did not come up (no owner of the tray selection seen)" >&2
    else
      echo "gui-session: the window manager did not come up" >&2
    fi
    exit 1
  fi
  sleep 0.05
done

status=0
"$@" || status=$?
# A failed command says in what state it left the desktop, so a fault of the session itself
# (a server or window manager gone or not answering) is told apart from one of the program.
if [[ $status != 0 ]]; then
  kill -0 "${pids[0]}" 2>/dev/null || echo "gui-session: the X server had ended" >&2
  kill -0 "$wm_pid" 2>/dev/null || echo "gui-session: the window manager had ended" >&2
  timeout 10 xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 ||
    echo "gui-session: the X server did not answer a probe within 10 s" >&2
fi
exit $status
