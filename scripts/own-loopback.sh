#!/usr/bin/env bash
# Runs a command in a network namespace of its own with just a loopback interface, so that the
# fixed loopback ports it takes (the tunnel forwards keep the phone's port numbers) cannot collide
# with any other program on the machine, another test run included. Where namespaces are not
# allowed the command runs as it is (CTest's resource lock still keeps this run's tests apart).
#   scripts/own-loopback.sh command [args...]
set -euo pipefail
if [[ -z "${TV_OWN_LOOPBACK_INNER:-}" ]]; then
  userns=(-r)
  [[ $(id -u) == 0 ]] && userns=()
  if unshare "${userns[@]}" -n true 2>/dev/null; then
    export TV_OWN_LOOPBACK_INNER=1
    exec unshare "${userns[@]}" -n "$0" "$@"
  fi
  exec "$@"
fi
unset TV_OWN_LOOPBACK_INNER
ip link set lo up
exec "$@"
