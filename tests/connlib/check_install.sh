#!/bin/sh
# Installs the library into a temporary prefix and builds the C example with
# nothing but the installed header and pkg-config.
#   check_install.sh BUILD SOURCE [CC LINKER [LINK-FLAG...]]
# CC is the build's C compiler. A sanitized build's library needs the sanitizer runtime of the
# program that loads it (clang leaves it to the executable): the program is then linked by
# LINKER, the C++ driver, which adds the runtime's C++ part, with the link flags.
set -eu
build="$1"
source="$2"
compiler="${3:-cc}"
linker="${4:-$compiler}"
shift 2
shift $(( $# < 2 ? $# : 2 ))
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build/src/connlib" --prefix "$prefix" >/dev/null
pc=$(dirname "$(find "$prefix" -name tl_conn_lib2.pc | head -n 1)")
export PKG_CONFIG_PATH="$pc"
# The pkg-config file names the configured prefix; point it at this one.
cflags=$(pkg-config --define-variable=prefix="$prefix" --cflags tl_conn_lib2)
libs=$(pkg-config --define-variable=prefix="$prefix" --libs tl_conn_lib2)
"$compiler" -std=c11 -Wall -Wextra -Werror -c -o "$prefix/c_example.o" "$source" $cflags "$@"
"$linker" -o "$prefix/c_example" "$prefix/c_example.o" $libs "$@"
LD_LIBRARY_PATH=$(dirname "$(find "$prefix" -name 'libtl_conn_lib2.so' | head -n 1)") \
    sh -c "nm -D --defined-only \"$prefix/c_example\" >/dev/null 2>&1 || true; ldd \"$prefix/c_example\" | grep -q tl_conn_lib2"
echo "built against $prefix"
