#!/usr/bin/env bash
# A long run of the whole application as a person uses it: torvane-vyn against `phonesim phone`
# on a simulated USB bus with tl_conn_service2, mirrored, the cable out and in every 30 s,
# keyboard and mouse sharing and back every 2 minutes, a file each way every minute,
# notifications and clipboard text in between. It checks that every file arrives whole, that no
# input of one connection reaches the next, and that the application's resident memory,
# descriptors and threads grow by less than 5 % after the warm-up; it prints those figures.
# It runs in a desktop session of its own (Xvfb, openbox, a tray, a private D-Bus) and a network
# namespace of its own, and stops by itself, leaving nothing running.
#   scripts/soak.sh [-w warmup-minutes] [preset] [minutes]
#     minutes   the run's length (default 30)
#     -w        when the first figures are taken (default 5; at most a third of the run)
#     preset    default (the default) or asan; the tree must be built (target app_soak)
# Exits non-zero when a check failed; the whole output is kept in <build>/soak.log.
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=30
warmup=5
preset=default
while [[ $# -gt 0 ]]; do
  case "$1" in
    -w) warmup=$2; shift 2 ;;
    default|asan) preset=$1; shift ;;
    [0-9]*) minutes=$1; shift ;;
    *) echo "usage: $0 [-w warmup-minutes] [default|asan] [minutes]" >&2; exit 2 ;;
  esac
done
case "$preset" in
  default) build=build ;;
  *) build=build-$preset ;;
esac
program=$build/tests/integration/app/app_soak
[[ -x $program ]] || { echo "$0: $program is not built (cmake --build $build --target app_soak)" >&2; exit 2; }

# The programs it starts, as CTest would give them to a test.
export TV_CONN_SERVICE_BIN=$PWD/$build/src/conndaemon/tl_conn_service2
export TV_PHONESIM_BIN=$PWD/$build/tools/phonesim/phonesim
export TV_APP_BIN=$PWD/$build/src/app/torvane-vyn
export TV_DRAG_SOURCE_WINDOW=$PWD/$build/tests/transfer/tv_drag_source_window
for p in "$TV_CONN_SERVICE_BIN" "$TV_PHONESIM_BIN" "$TV_APP_BIN" "$TV_DRAG_SOURCE_WINDOW"; do
  [[ -x $p ]] || { echo "$0: $p is not built" >&2; exit 2; }
done
export TV_SOAK_MINUTES=$minutes TV_SOAK_WARMUP_MINUTES=$warmup
export XDG_DATA_HOME=$PWD/$build/test-data XDG_CONFIG_HOME=$PWD/$build/test-config
export QT_QPA_PLATFORM=xcb
export TV_SOAK_LOG_DIR=$PWD/$build/soak-logs

log=$build/soak.log
status=0
scripts/own-loopback.sh scripts/gui-session.sh --tray -- "$program" 2>&1 | tee "$log" || status=$?
grep '^soak: ' "$log" | grep -v '^soak: round ' || true
exit $status
