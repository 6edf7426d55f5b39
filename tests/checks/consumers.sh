#!/usr/bin/env bash
# Host projects (tests/consumer) that take gplot2 in the ways a user would.
#   consumers.sh SOURCE_DIR WORK_DIR GENERATOR KIND [ARGUMENT]
# install BUILD, install-shared BUILD and origin make what the others use:
# the installed library, the installed shared library, a clone to fetch.
. "$(dirname "$0")/common.sh"
src=$1 work=$2 generator=$3 kind=$4
prefix=$work/prefix
prefix_shared=$work/prefix-shared
mkdir -p "$work"

# Configured, built and run by ctest, as a host project of its own.
consume() {  # name, cmake arguments...
  local name=$1 dir=$work/$1
  shift
  fresh_dir "$dir"
  ctest --build-and-test "$src/tests/consumer" "$dir" --build-generator "$generator" \
    --build-options -DCMAKE_BUILD_TYPE=Release "$@" --test-command "$dir/consumer" "$dir/graph.png"
  echo "$name: built, ran and drew $dir/graph.png"
}

find_lines=$work/find_lines.cmake
case $kind in
  install)
    fresh_dir "$prefix"
    cmake --install "$5" --prefix "$prefix"
    # A distribution installs the license and changelog itself.
    [ ! -e "$prefix/share/doc/gplot2" ] || { echo "the install puts files into share/doc/gplot2"; exit 1; }
    ;;
  install-shared)
    fresh_dir "$prefix_shared"
    cmake --install "$5" --prefix "$prefix_shared"
    ;;
  origin)
    # A clone of what is committed here, holding the branch the README names.
    fresh_dir "$work/origin.git"
    git init -q --bare "$work/origin.git"
    git -C "$src" push -q "$work/origin.git" HEAD:refs/heads/main
    ;;
  find_package)
    readme_cmake_lines "$src" find_package "$find_lines.$kind"
    consume "$kind" -DGPLOT2_CONSUME=config -DGPLOT2_FIND_LINES="$find_lines.$kind" -DCMAKE_PREFIX_PATH="$prefix"
    ;;
  find_package-shared)
    readme_cmake_lines "$src" find_package "$find_lines.$kind"
    consume "$kind" -DGPLOT2_CONSUME=config -DGPLOT2_FIND_LINES="$find_lines.$kind" \
      -DCMAKE_PREFIX_PATH="$prefix_shared"
    ldd "$work/$kind/consumer" | has "$prefix_shared/lib/libgplot2.so" ||
      { echo "the shared consumer does not use the installed shared library"; exit 1; }
    ;;
  pkg-config)
    PKG_CONFIG_PATH="$prefix/lib/pkgconfig" consume "$kind" -DGPLOT2_CONSUME=pkgconfig
    ;;
  add_subdirectory)
    consume "$kind" -DGPLOT2_CONSUME=subdir -DGPLOT2_SOURCE_DIR="$src"
    # A subproject leaves the host's cache alone: beside the host's cache
    # without gplot2 there are only the host's own -D entries, the feature
    # checks' internal results and the three that project() makes of
    # every project (gplot2_BINARY_DIR, gplot2_SOURCE_DIR,
    # gplot2_IS_TOP_LEVEL).
    fresh_dir "$work/without"
    ctest --build-and-test "$src/tests/consumer" "$work/without" --build-generator "$generator" \
      --build-options -DCMAKE_BUILD_TYPE=Release -DGPLOT2_CONSUME=none --test-command true >/dev/null
    entries() {  # build dir
      grep -E '^[A-Za-z_]' "$1/CMakeCache.txt" | grep -Ev ':(INTERNAL|UNINITIALIZED)=' |
        grep -Ev '^gplot2_(BINARY_DIR|SOURCE_DIR|IS_TOP_LEVEL):STATIC=' | sed "s|$1|BUILD|g" | sort
    }
    if ! diff <(entries "$work/without") <(entries "$work/$kind"); then
      echo "gplot2 wrote these into the host's cache (>), or changed them (<)"
      exit 1
    fi
    ;;
  fetchcontent)
    # The README's FetchContent lines as printed, against the clone.
    readme_cmake_lines "$src" FetchContent "$work/fetch_lines.cmake"
    sed -i "s|<url of this repository>|file://$work/origin.git|" "$work/fetch_lines.cmake"
    consume "$kind" -DGPLOT2_CONSUME=fetchcontent -DGPLOT2_FETCH_LINES="$work/fetch_lines.cmake"
    ;;
  meson)
    # A Meson host, with each of the README's dependency() lines as printed.
    command -v meson >/dev/null || { echo "meson is missing (Debian: meson)"; exit 1; }
    readme_block "$src" meson | grep "dependency(" >"$work/meson_lines"
    [ "$(wc -l <"$work/meson_lines")" -eq 2 ] || { echo "README.md has not two Meson dependency() lines"; exit 1; }
    for method in pkg-config cmake; do
      dir=$work/meson-$method
      fresh_dir "$dir"
      cp "$src/tests/consumer/main.cpp" "$dir/"
      {
        echo "project('consumer', 'cpp', default_options: ['cpp_std=c++17', 'warning_level=3', 'werror=true'])"
        if [ $method = pkg-config ]; then head -n 1 "$work/meson_lines"; else tail -n 1 "$work/meson_lines"; fi
        echo "executable('consumer', 'main.cpp', dependencies: gplot2)"
      } >"$dir/meson.build"
      has "method: 'cmake'" "$dir/meson.build" && [ $method = pkg-config ] && { echo "the first line is not pkg-config's"; exit 1; }
      # Each finds the library only in the way its line names.
      where=(-Dcmake_prefix_path="$prefix")
      [ $method = pkg-config ] && where=(-Dpkg_config_path="$prefix/lib/pkgconfig")
      meson setup "$dir/build" "$dir" "${where[@]}" -Dbuildtype=release >"$dir/setup.log" 2>&1 ||
        { cat "$dir/setup.log"; exit 1; }
      has "Run-time dependency gplot2.* found: YES" "$dir/setup.log" || { cat "$dir/setup.log"; exit 1; }
      meson compile -C "$dir/build"
      "$dir/build/consumer" "$dir/graph.png"
      echo "meson ($method): built, ran and drew $dir/graph.png"
    done
    ;;
  own_declarations)
    # A host that declares the functions itself, without the header.
    g++ -std=c++17 -Wall -Wextra -Werror -o "$work/own_declarations" "$src/tests/consumer/own_declarations.cpp" "$5"
    "$work/own_declarations"
    echo "own_declarations: linked against the static library by its own declarations"
    ;;
  *) echo "no consumer kind $kind"; exit 2 ;;
esac
