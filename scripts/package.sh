#!/bin/bash
# Builds the Debian packages from the install rules: configures and builds what an installation
# needs in a build folder (default: build, the default preset), then runs `cpack -G DEB` there.
# The packages land in the build folder: torvane-vyn, libtl-conn-lib2-2 and libtl-conn-lib2-dev,
# each as <name>_<version>_<arch>.deb.
#
#   scripts/package.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset default
fi
cmake --build "$build" --target tv_installable -j"$(nproc)"
(cd "$build" && cpack -G DEB)
ls -1 "$build"/torvane-vyn_*.deb "$build"/libtl-conn-lib2-*.deb
