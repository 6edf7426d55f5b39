#!/usr/bin/env bash
# Windows host projects (tests/consumer), cross-built with the mingw-w64
# toolchain: against the installed library (find_package, pkg-config) and
# from source (add_subdirectory). They are built, not run.
#   windows_consumers.sh SOURCE_DIR WORK_DIR GENERATOR KIND [BUILD_DIR]
# install BUILD_DIR makes the prefix that find_package and pkg-config use.
. "$(dirname "$0")/common.sh"
src=$1 work=$2 generator=$3 kind=$4
prefix=$work/prefix
toolchain=$src/cmake/toolchains/mingw-w64.cmake
mkdir -p "$work"

host() {  # name, cmake arguments...
  local dir=$work/$1
  shift
  fresh_dir "$dir"
  cmake -S "$src/tests/consumer" -B "$dir" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" "$@"
  cmake --build "$dir"
  [ -f "$dir/consumer.exe" ] || { echo "no consumer.exe"; exit 1; }
}

case $kind in
  install)
    fresh_dir "$prefix"
    cmake --install "$5" --prefix "$prefix"
    ;;
  find_package)
    readme_cmake_lines "$src" find_package "$work/find_lines.cmake"
    # The install is one more root of the cross build, where a host finds it.
    host find_package -DGPLOT2_CONSUME=config -DGPLOT2_FIND_LINES="$work/find_lines.cmake" \
      -DCMAKE_FIND_ROOT_PATH="$prefix"
    ;;
  pkg-config)
    PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" host pkg-config -DGPLOT2_CONSUME=pkgconfig -DCMAKE_FIND_ROOT_PATH="$prefix"
    ;;
  add_subdirectory)
    host add_subdirectory -DGPLOT2_CONSUME=subdir -DGPLOT2_SOURCE_DIR="$src"
    ;;
  *) echo "usage: windows_consumers.sh SOURCE_DIR WORK_DIR GENERATOR install BUILD | find_package | pkg-config | add_subdirectory" >&2; exit 2 ;;
esac
echo "$kind: done"
