#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and builds the examples against that installed
# package alone, through find_package(VornRemote) and through pkg-config, and runs the host programs
# with the installed VornRemote.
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
# The host programs: one built by CMake (vorn::host), one by pkg-config (vorn-host). Beside the
# installed VornRemote, which is the one their sessions start.
expected=$(printf 'id name \n1 ADA \n2 (null) ')
cp "$work/examples/run_module" "$work/prefix/bin/"
test "$("$work/prefix/bin/run_module" "$work/examples/upper_columns.so" 2>/dev/null)" = "$expected"
hostflags=$(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs vorn-host)
c++ -std=c++17 -o "$work/prefix/bin/session_calls" "$source/examples/host/session_calls.cpp" $hostflags
test "$("$work/prefix/bin/session_calls" "$work/examples/upper_columns.so")" = "$(printf '1 ADA\n2 (null)')"
echo "installed package: examples, host programs and pkg-config consumers built and run"
