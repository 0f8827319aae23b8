#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and builds the examples against that installed
# package alone, through find_package(VornRemote) and through pkg-config.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
test -x "$work/prefix/bin/VornRemote"
test -f "$work/prefix/include/vorn/module.h"

cmake -S "$source/examples" -B "$work/examples" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/examples" -j 2 >/dev/null
ls "$work/examples" | grep -q '\.so$' || { find "$work/examples" -name '*.so' | grep -q . ; }

flags=$(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags vorn-module)
echo 'int main(void) { return VORN_ABI_VERSION == 1 ? 0 : 1; }' | sed 's/^/#include <vorn\/module.h>\n/' > "$work/check.c"
cc $flags -std=c99 -o "$work/check" "$work/check.c"
"$work/check"
echo "installed package: examples and pkg-config consumer built"
