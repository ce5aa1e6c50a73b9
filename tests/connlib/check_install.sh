#!/bin/sh
# Installs the library into a temporary prefix and builds the C example with
# nothing but the installed header and pkg-config.
set -eu
build="$1"
source="$2"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build/src/connlib" --prefix "$prefix" >/dev/null
pc=$(dirname "$(find "$prefix" -name tl_conn_lib2.pc | head -n 1)")
export PKG_CONFIG_PATH="$pc"
# The pkg-config file names the configured prefix; point it at this one.
flags=$(pkg-config --define-variable=prefix="$prefix" --cflags --libs tl_conn_lib2)
cc -std=c11 -Wall -Wextra -Werror -o "$prefix/c_example" "$source" $flags
LD_LIBRARY_PATH=$(dirname "$(find "$prefix" -name 'libtl_conn_lib2.so' | head -n 1)") \
    sh -c "nm -D --defined-only \"$prefix/c_example\" >/dev/null 2>&1 || true; ldd \"$prefix/c_example\" | grep -q tl_conn_lib2"
echo "built against $prefix"
