#!/usr/bin/env bash
# The one test command: installs what is missing, configures the `default` preset into build/,
# builds (with ccache) and runs every test. Tests labelled `gui` run in a virtual desktop session;
# the rest with Qt's offscreen platform. Exits non-zero on any failure.
#   scripts/test.sh [preset [cmake-option ...]]   preset: default (the default), asan or tsan;
#                                                the options go to the configure step
# The tsan preset runs only the tests labelled `threaded` (the modules that run threads of their
# own, cmake/TvHelpers.cmake), headless; scripts/tsan.supp says which reports are not ours.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}

bash scripts/install-deps.sh

export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-10G}
# Hits across clones in other folders (CI builds a fresh clone): paths are hashed relative to here.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
# Targets with several files compile their common headers once (cmake/pch/). The compiler cache
# takes a precompiled header only with these: the header is written just before the files that
# read it (so its time stamps are always new), and __DATE__/__TIME__ stay out of it.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
# A hit hashes every header the file read, the precompiled ones (about 200 MB each) included:
# that was most of the time of a build from a warm cache. The cache of file hashes keeps each
# file's hash while the file is unchanged, so a header is hashed once per build, not per file.
export CCACHE_INODECACHE=${CCACHE_INODECACHE:-true}
jobs=$(nproc)

if [ "$preset" = tsan ]; then
  # Tools that the build runs are instrumented too (all but the image generator, whose only threads
  # are Qt's own): they see the same suppressions as the tests.
  export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp ${TSAN_OPTIONS:-}"
fi
cmake --preset "$preset" "${@:2}"
if [ "$preset" = tsan ]; then
  # ThreadSanitizer runs the threaded modules' tests only: build just those.
  cmake --build --preset "$preset" -j "$jobs" --target threaded_tests
else
  cmake --build --preset "$preset" -j "$jobs"
fi

# Most tests spend their time waiting on a peer, a socket or a window, so CTest runs three times as
# many at once as there are cores: at twice as many, two cores were a quarter idle through the
# default suite (scripts/loaded-runs.sh holds the suite to this on a machine busy besides).
test_jobs=$((3 * jobs))
status=0
if [ "$preset" = tsan ]; then
  QT_QPA_PLATFORM=offscreen ctest --preset tsan -L threaded -LE gui -j "$test_jobs" || status=1
  exit $status
fi
# Every test in one run, so that the last long tests of one kind overlap the others: the windowed
# ones each start a desktop session of their own (scripts/gui-session.sh: Xvfb and openbox, plus
# trayer and a private D-Bus bus for `tray`/`dbus` tests), the rest run headless.
QT_QPA_PLATFORM=offscreen ctest --preset "$preset" -j "$test_jobs" || status=1
exit $status
