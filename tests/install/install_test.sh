#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and builds the examples against that installed
# package alone, through find_package(VornRemote) and through pkg-config, and runs the host programs
# with the installed VornRemote, and a C and a C++ module written outside the tree.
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
# A C and a C++ module outside the tree, built with vorn_add_module: the entry is all they export
# (no weak symbols of the C++ runtime), and the installed vorn-run runs them.
cmake -S "$source/examples/standalone" -B "$work/standalone" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/standalone" -j 2 >/dev/null
for module in greeting row_count; do
  exported=$(nm -D --defined-only "$work/standalone/$module.so" | awk '{ print $3 }' | grep -v '^$')
  test "$exported" = "vorn_module_entry" || { echo "$module.so exports: $exported" >&2; exit 1; }
done
# The same C module by hand, as docs/module-guide.md shows it.
kit="$work/prefix/lib/cmake/VornRemote"
cc -std=c99 -shared -fPIC -fvisibility=hidden $flags -Wl,--version-script="$kit/vorn-module.map" \
  -o "$work/greeting_by_hand.so" "$source/examples/standalone/greeting.c"
test "$(nm -D --defined-only "$work/greeting_by_hand.so" | awk '{ print $3 }')" = "vorn_module_entry"
test "$("$work/prefix/bin/vorn-run" --quiet --input "$source/examples/data/people.csv" "$work/standalone/greeting.so")" = \
  "$(printf 'greeting\nhello')"
test "$("$work/prefix/bin/vorn-run" --quiet --input "$source/examples/data/people.csv" "$work/standalone/row_count.so")" = \
  "$(printf 'rows\n30')"
echo "installed package: examples, host programs, outside modules and pkg-config consumers built and run"
