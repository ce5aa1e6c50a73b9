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
# Of the fixed ports, the daemon's 50912, the device event channel's 38001 and the event-sharing
# forward's 38300 lie inside the range the kernel hands to outgoing connections; one of the run's
# own connections could take any of them first. Kept out of that range here, as the installed
# sysctl file does (root only: a user namespace may not write it, and the run goes on without).
sysctl -q -w net.ipv4.ip_local_reserved_ports=38001,38300,50912 2>/dev/null || true
exec "$@"
