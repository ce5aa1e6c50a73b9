#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and benchmarks with.
# This is the one list: add a package here when a module starts to need it.
# Quick when everything is present: dpkg-query first, one apt-get only for what is missing.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build ccache g++ clang clang-format libclang-rt-14-dev llvm pkg-config
  # the linker of the builds (cmake/TvHelpers.cmake): links the many test programs quickly
  mold
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # Qt 6
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-multimedia-dev
  libgl-dev libegl-dev
  # crypto
  libcrypto++-dev libssl-dev
  # boost for the daemon and the connection library
  libboost-dev libboost-thread-dev libboost-system-dev libboost-filesystem-dev
  libboost-date-time-dev libboost-chrono-dev
  # the embedded HTTP server of the screen-sharing upload
  libcpp-httplib-dev
  # media
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavdevice-dev
  # devices, capture, QR codes
  libusb-1.0-0-dev libpcap-dev libqrencode-dev
  # X11 input and state: XTest, XInput2, XFixes, xkb
  libx11-dev libxtst-dev libxi-dev libxfixes-dev libxkbcommon-dev libxcb1-dev
  # QR codes read back in tests
  libzbar-dev
  # headless desktop testing: virtual X server, window manager, XEmbed tray, private D-Bus,
  # reading windows' pixels from the server
  xvfb xauth xdotool openbox trayer dbus dbus-x11 x11-utils x11-xserver-utils x11-apps
  # a private loopback for the tests that take the phone's fixed port numbers
  iproute2 util-linux
  # the run script's tests drive it from a pseudo-terminal
  python3
  # side-by-side benchmarks
  ffmpeg iperf3 socat
  # the Debian packages: dpkg-shlibdeps finds their dependencies, dpkg-deb reads them back in
  # tests, lintian checks them against Debian's standard
  dpkg-dev lintian
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: nothing missing (${#packages[@]} packages present)"
  exit 0
fi

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
# apt's own lines go to a log that is shown only when it fails: what a person needs is the one
# line below.
log=$(mktemp "${TMPDIR:-/tmp}/install-deps.XXXXXX.log")
if ! { "${sudo_cmd[@]}" apt-get update -qq && \
       "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "install-deps: could not install ${missing[*]} (apt's output above, kept in $log)" >&2
  exit 1
fi
rm -f "$log"
echo "install-deps: installed ${missing[*]}"
