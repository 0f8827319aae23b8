#!/bin/sh
# Builds the Windows target's libraries into a prefix (default: build/windows-deps/prefix of this
# tree), from Debian's sources only:
# - pugixml, libcsv and libpcap from their Debian source packages, fetched with a private apt state (a
#   deb-src entry for this machine's own suite in a folder of our own; the machine's apt
#   configuration is not touched) and patched as Debian patches them;
# - GoogleTest from Debian's googletest package (/usr/src/googletest);
# - CLI11, header-only, staged from Debian's libcli11-dev.
# Needs root only for nothing: apt-get runs with its state in the work folder. Each library is
# built once; delete the prefix to rebuild.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tree=$(cd "$here/../.." && pwd)
deps=${1:-$tree/build/windows-deps}
deps=$(mkdir -p "$deps" && cd "$deps" && pwd)
prefix="$deps/prefix"
work="$deps/work"
jobs=${JOBS:-2}
toolchain="$here/mingw-w64-x86_64.cmake"
cc=x86_64-w64-mingw32-gcc-posix
ar=x86_64-w64-mingw32-ar
export VORN_WINDOWS_DEPS="$prefix"
mkdir -p "$prefix" "$work"

# The Debian source packages, downloaded once into $work/apt.
fetch_sources() {
  apt_dir="$work/apt"
  [ -f "$apt_dir/fetched" ] && return 0
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/download"
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  cat >"$apt_dir/sources/vorn-windows-src.sources" <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  set -- -q -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/sources" \
    -o "Dir::State::Lists=$apt_dir/lists" -o APT::Sandbox::User=root
  apt-get "$@" update >"$apt_dir/update.log"
  (cd "$apt_dir/download" && apt-get "$@" source --download-only pugixml libcsv libpcap >"$apt_dir/source.log")
  touch "$apt_dir/fetched"
}

# Unpacks a downloaded source package into $work/<name> and applies Debian's patch series.
unpack() {
  name=$1
  rm -rf "$work/$name"
  mkdir -p "$work/$name"
  tar -xzf "$work"/apt/download/"$name"_*.orig.tar.gz -C "$work/$name" --strip-components=1
  tar -xJf "$work"/apt/download/"$name"_*.debian.tar.xz -C "$work/$name"
  if [ -f "$work/$name/debian/patches/series" ]; then
    grep -v -e '^#' -e '^$' "$work/$name/debian/patches/series" | while read -r patch _; do
      patch -d "$work/$name" -p1 -s <"$work/$name/debian/patches/$patch"
    done
  fi
}

cmake_build() {
  source_dir=$1
  build_dir=$2
  shift 2
  cmake -S "$source_dir" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$build_dir.log"
  cmake --build "$build_dir" -j "$jobs" >>"$build_dir.log"
  cmake --install "$build_dir" >>"$build_dir.log"
}

if [ ! -f "$prefix/.pugixml" ] || [ ! -f "$prefix/.libcsv" ] || [ ! -f "$prefix/.libpcap" ]; then
  # A download made before libpcap was among the packages lacks it.
  ls "$work"/apt/download/libpcap_*.orig.tar.gz >/dev/null 2>&1 || rm -f "$work/apt/fetched"
  fetch_sources
fi

if [ ! -f "$prefix/.pugixml" ]; then
  unpack pugixml
  cmake_build "$work/pugixml" "$work/pugixml-build" -DBUILD_SHARED_LIBS=OFF -DPUGIXML_BUILD_TESTS=OFF
  touch "$prefix/.pugixml"
fi

if [ ! -f "$prefix/.libcsv" ]; then
  unpack libcsv
  # One C file and its header: compiled as Debian's build compiles it, into a static library.
  mkdir -p "$prefix/lib" "$prefix/include"
  "$cc" -O2 -c "$work/libcsv/libcsv.c" -o "$work/libcsv/libcsv.o"
  "$ar" rcs "$prefix/lib/libcsv.a" "$work/libcsv/libcsv.o"
  cp "$work/libcsv/csv.h" "$prefix/include/csv.h"
  touch "$prefix/.libcsv"
fi

if [ ! -f "$prefix/.libpcap" ]; then
  unpack libpcap
  # Recordings are only written and read: the "null" capture type needs no packet driver. The
  # build makes both libraries; the host SDK links the static one (flex and bison make its parser).
  mkdir -p "$work/libpcap-build"
  # Configured from inside its build folder: its check of flex writes to "NUL:" in the current
  # folder when the target is Windows, which must not be the source tree.
  (cd "$work/libpcap-build" && cmake -S "$work/libpcap" -B . -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DPCAP_TYPE=null -DENABLE_REMOTE=OFF \
    -DDISABLE_DBUS=ON -DDISABLE_RDMA=ON -DDISABLE_BLUETOOTH=ON -DDISABLE_USB=ON -DDISABLE_NETMAP=ON \
    -DDISABLE_DPDK=ON >"$work/libpcap-build.log")
  cmake --build "$work/libpcap-build" -j "$jobs" --target pcap_static >>"$work/libpcap-build.log"
  mkdir -p "$prefix/lib" "$prefix/include"
  cp "$work/libpcap-build/libpcap.a" "$prefix/lib/libpcap.a"
  rm -rf "$prefix/include/pcap"
  cp -r "$work/libpcap/pcap" "$prefix/include/pcap"
  cp "$work/libpcap/pcap.h" "$prefix/include/pcap.h"
  touch "$prefix/.libpcap"
fi

if [ ! -f "$prefix/.googletest" ]; then
  rm -rf "$work/googletest-build"
  mkdir -p "$work/googletest-build"
  cmake_build /usr/src/googletest "$work/googletest-build" -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF
  touch "$prefix/.googletest"
fi

# Google Benchmark, for the benchmarks under wine (make bench-windows) only: from its Debian source
# package, fetched with the same private apt state.
if [ "${VORN_WINDOWS_BENCH:-0}" = 1 ] && [ ! -f "$prefix/.benchmark" ]; then
  if ! ls "$work"/apt/download/benchmark_*.orig.tar.gz >/dev/null 2>&1; then
    fetch_sources
    (cd "$work/apt/download" && apt-get -q -o Dir::Etc::SourceList=/dev/null \
      -o "Dir::Etc::SourceParts=$work/apt/sources" -o "Dir::State::Lists=$work/apt/lists" \
      -o APT::Sandbox::User=root source --download-only benchmark >"$work/apt/benchmark.log")
  fi
  unpack benchmark
  rm -rf "$work/benchmark-build"
  mkdir -p "$work/benchmark-build"
  # The version as Debian's rules give it (its patches take it from nowhere else).
  version=$(ls "$work"/apt/download/benchmark_*.orig.tar.gz | sed 's/.*benchmark_\(.*\)\.orig\.tar\.gz/\1/')
  cmake_build "$work/benchmark" "$work/benchmark-build" -DGIT_VERSION="$version" -DBENCHMARK_ENABLE_TESTING=OFF \
    -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_INSTALL=ON
  touch "$prefix/.benchmark"
fi

if [ ! -f "$prefix/.cli11" ]; then
  # The package's config computes its prefix from where it lies, so the copy finds the copied headers.
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  rm -rf "$prefix/include/CLI" "$prefix/share/cmake/CLI11"
  cp -r /usr/include/CLI "$prefix/include/CLI"
  cp -r /usr/share/cmake/CLI11 "$prefix/share/cmake/CLI11"
  touch "$prefix/.cli11"
fi
