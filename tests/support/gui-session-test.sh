#!/usr/bin/env bash
# Desktop sessions started at once, each in a network namespace of its own, get displays of
# their own: they share /tmp, and a session on another's display number had its window manager
# and tray wait for a minute on a server that did not answer them.
#   tests/support/gui-session-test.sh SOURCE_DIR
set -euo pipefail
src=$1
sessions=4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each session writes its display and stays up until every session has written one, so all of
# them hold their displays at the same time.
pids=()
for ((i = 0; i < sessions; i++)); do
  # shellcheck disable=SC2016 # the inner script expands its own arguments
  "$src/scripts/own-loopback.sh" "$src/scripts/gui-session.sh" -- bash -c '
    echo "$DISPLAY" >"$1/display.$2"
    for ((t = 0; t < 1200; t++)); do
      (($(ls "$1" | grep -c "^display\.") >= $3)) && exit 0
      sleep 0.1
    done
    exit 1' _ "$work" "$i" "$sessions" >"$work/out.$i" 2>&1 &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done
displays=$(cat "$work"/display.* 2>/dev/null | sort -u | wc -l)
echo "displays: $(cat "$work"/display.* 2>/dev/null | tr '\n' ' ')"
if ((failed || displays != sessions)); then
  echo "FAIL: $sessions sessions at once held $displays displays" >&2
  cat "$work"/out.* >&2
  exit 1
fi
