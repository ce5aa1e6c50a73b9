#!/usr/bin/env bash
# Formats (default) or checks (--check) every C/C++ file the project tracks with the project's .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
[ ${#files[@]} -gt 0 ] || exit 0
if [ "${1:-}" = "--check" ]; then
  # One clang-format per core: the whole tree takes seconds on one.
  printf '%s\0' "${files[@]}" | xargs -0 -n 40 -P "$(nproc)" clang-format --dry-run --Werror
else
  clang-format -i "${files[@]}"
fi
