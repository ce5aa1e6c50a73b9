#!/usr/bin/env bash
# Splits the virtual X server's one 2304x1024 screen into two monitors side by side, a
# 1280x1024 one and a shorter 1024x768 one (RandR 1.5 monitors, which Qt reports as two
# screens), then runs the command. Run inside scripts/gui-session.sh.
set -euo pipefail
xrandr --setmonitor LEFT 1280/338x1024/270+0+0 screen >/dev/null
xrandr --setmonitor RIGHT 1024/270x768/203+1280+0 none >/dev/null
exec "$@"
