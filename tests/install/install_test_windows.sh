#!/usr/bin/env bash
# The Windows build's installed package, as a module author or a host developer on Windows uses it:
# installs the cross-built tree into a scratch prefix, builds the examples and two modules written
# outside the tree against that package alone (find_package(VornRemote) with the mingw-w64
# toolchain), checks that every module DLL exports its entry alone, and runs the host programs and
# the installed vorn-run.exe under wine.
#   install_test_windows.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
toolchain="$source/cmake/windows/mingw-w64-x86_64.cmake"
wine_run="$source/tests/wine/run.sh"
kit="$work/prefix/lib/cmake/VornRemote"

cmake --install "$build" --prefix "$work/prefix" >/dev/null
test -f "$work/prefix/bin/VornRemote.exe"
test -f "$work/prefix/include/vorn/module.h"

# The names a DLL exports, one per line.
exports() {
  x86_64-w64-mingw32-objdump -p "$1" |
    awk '/\[Ordinal\/Name Pointer\] Table/ { table = 1; next } table && NF == 0 { table = 0; done = 1 } table && !done { print $NF }'
}
only_the_entry() {
  local exported
  exported=$(exports "$1")
  test "$exported" = "vorn_module_entry" || { echo "$(basename "$1") exports: $exported" >&2; exit 1; }
}
# A Windows program's output under wine, its text-mode line ends made Unix ones.
run_windows() {
  "$wine_run" "$@" </dev/null 2>/dev/null | tr -d '\r'
}

cmake -S "$source/examples" -B "$work/examples" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DVornRemote_DIR="$kit" >/dev/null
cmake --build "$work/examples" -j 2 >/dev/null
for module in "$work"/examples/*.dll; do only_the_entry "$module"; done
# The host programs, beside the installed VornRemote.exe, which is the one their sessions start.
cp "$work/examples/run_module.exe" "$work/examples/session_calls.exe" "$work/prefix/bin/"
test "$(run_windows "$work/prefix/bin/run_module.exe" "$work/examples/upper_columns.dll")" = \
  "$(printf 'id name \n1 ADA \n2 (null) ')"
test "$(run_windows "$work/prefix/bin/session_calls.exe" "$work/examples/upper_columns.dll")" = \
  "$(printf '1 ADA\n2 (null)')"

# A C and a C++ module outside the tree, built with vorn_add_module, run by the installed vorn-run.
cmake -S "$source/examples/standalone" -B "$work/standalone" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DVornRemote_DIR="$kit" >/dev/null
cmake --build "$work/standalone" -j 2 >/dev/null
only_the_entry "$work/standalone/greeting.dll"
only_the_entry "$work/standalone/row_count.dll"
# The same C module by hand, as docs/module-guide.md shows it for Windows.
x86_64-w64-mingw32-gcc-posix -std=c99 -shared -I"$work/prefix/include" -Wl,--exclude-all-symbols \
  -static-libgcc -o "$work/greeting_by_hand.dll" "$source/examples/standalone/greeting.c"
only_the_entry "$work/greeting_by_hand.dll"
for module in "$work/standalone/greeting.dll" "$work/greeting_by_hand.dll"; do
  test "$(run_windows "$work/prefix/bin/vorn-run.exe" --quiet --input "$source/examples/data/people.csv" "$module")" = \
    "$(printf 'greeting\nhello')"
done
test "$(run_windows "$work/prefix/bin/vorn-run.exe" --quiet --input "$source/examples/data/people.csv" \
  "$work/standalone/row_count.dll")" = "$(printf 'rows\n30')"
echo "installed Windows package: examples, host programs and outside modules built and run under wine"
