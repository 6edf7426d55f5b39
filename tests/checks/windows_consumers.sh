#!/usr/bin/env bash
# Windows host projects (tests/consumer), cross-built with the mingw-w64
# toolchain: against the installed library (find_package, pkg-config) and
# from source (add_subdirectory). They are built, not run.
#   windows_consumers.sh SOURCE_DIR WORK_DIR GENERATOR KIND [BUILD_DIR]
# install BUILD_DIR makes the prefix that find_package and pkg-config use.
# Hosts that are also run, under wine with the stand-in as gnuplot.exe:
#   windows_consumers.sh SOURCE_DIR WORK_DIR GENERATOR readme|howto STUB_DIR WINE...
# readme: two README snippets with tests/checks/readme_driver.cpp; howto:
# the lines of docs/windows_hosts.md as printed, and the hosts they make.
. "$(dirname "$0")/common.sh"
src=$1 work=$2 generator=$3 kind=$4
prefix=$work/prefix
toolchain=$src/cmake/toolchains/mingw-w64.cmake
mkdir -p "$work"

# A path of this machine as wine's drive Z: names it.
windows_path() { local p="Z:$1"; echo "${p//\//\\}"; }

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
  readme)
    stub=$5
    shift 5
    dir=$work/readme
    fresh_dir "$dir"
    mkdir -p "$dir/no-gnuplot"
    readme_unit "$src" 'bool gnuplotOnPath()' "$dir/on_path.cpp"
    readme_unit "$src" 'void drawFrame(' "$dir/frame.cpp"
    x86_64-w64-mingw32-g++-posix -std=c++17 -Wall -Wextra -Wpedantic -Werror -I"$prefix/include" "$dir/on_path.cpp" \
      "$dir/frame.cpp" "$src/tests/checks/readme_driver.cpp" "$prefix/lib/libgplot2.a" -static -o "$dir/driver.exe"
    # Wine's PATH is its own, and takes WINEPATH's folders in front.
    (cd "$dir" && WINEPATH=$(windows_path "$stub") GNUPLOT_STUB_OUT=$(windows_path "$dir/record") "$@" ./driver.exe \
      "$(windows_path "$dir/no-gnuplot")" stand-in) ||
      { echo "the README's gnuplotOnPath or drawFrame fails under wine"; exit 1; }
    # What gnuplot is sent needs no shell; cmd.exe has no touch.
    has -x "set print 'frame.done'" "$dir/record" && has -x "unset print" "$dir/record" ||
      { echo "drawFrame does not send the marker's commands:"; cat "$dir/record"; exit 1; }
    if has -e '^system' -e '^!' "$dir/record"; then echo "a README snippet sends a shell command:"; cat "$dir/record"; exit 1; fi
    ;;
  howto)
    stub=$5
    shift 5
    dir=$work/howto
    fresh_dir "$dir"
    # The page's blocks in order: each file block written where its line
    # says, the sh blocks run as one script, the cmd block in each folder
    # with a myhost.exe, as on Windows, with gnuplot where its installer puts it.
    for file in $(sed -n 's|^<!-- windows-host: \(.*/.*\) -->$|\1|p' "$src/docs/windows_hosts.md"); do
      mkdir -p "$dir/$(dirname "$file")"
    done
    awk -v out="$dir" '/^<!-- windows-host: [^ ]+ -->$/ {kind = $3; next}
      /^```[a-z]+$/ && kind != "" {inside = 1; n++; file = (kind == "sh") ? out "/lines.sh" : (kind == "cmd") ? out "/run.cmd" : out "/" kind; next}
      /^```$/ && inside {inside = 0; kind = ""; next}
      inside {print >> file}' "$src/docs/windows_hosts.md"
    [ -s "$dir/lines.sh" ] && [ -s "$dir/run.cmd" ] && [ -s "$dir/myhost/CMakeLists.txt" ] ||
      { echo "docs/windows_hosts.md lacks its sh, CMake or cmd lines"; exit 1; }
    sed -i 's/$/\r/' "$dir/run.cmd"
    # ~/src/gplot2 is this clone.
    mkdir -p "$dir/home/src"
    ln -s "$src" "$dir/home/src/gplot2"
    (cd "$dir" && HOME=$dir/home bash -e lines.sh) || { echo "docs/windows_hosts.md: the lines do not run as printed"; exit 1; }
    for arg in "$@"; do case $arg in WINEPREFIX=*) wineprefix=${arg#WINEPREFIX=} ;; esac; done
    mkdir -p "$wineprefix/drive_c/Program Files/gnuplot/bin"
    cp "$stub/gnuplot.exe" "$wineprefix/drive_c/Program Files/gnuplot/bin/"
    for folder in "$dir/build/myhost-win" "$dir" "$dir/shipped"; do
      [ -f "$folder/myhost.exe" ] || { echo "docs/windows_hosts.md: no myhost.exe in $folder"; exit 1; }
      [ "$folder" = "$dir" ] || cp "$dir/run.cmd" "$folder/"
      rm -f "$folder/record"
      (cd "$folder" && GNUPLOT_STUB_MODE=read-files GNUPLOT_STUB_OUT=$(windows_path "$folder/record") "$@" cmd.exe /c run.cmd) ||
        { echo "docs/windows_hosts.md: $folder/myhost.exe does not run under wine"; exit 1; }
      has -E "^plot \[0:15\] '.*gplot2-[a-z0-9]{6}'  notitle with lines" "$folder/record" &&
        [ "$(grep -c -E '^[0-9]+ ' "$folder/record")" -eq 16 ] ||
        { echo "docs/windows_hosts.md: $folder/myhost.exe did not draw its series:"; cat "$folder/record"; exit 1; }
    done
    ;;
  *) echo "usage: windows_consumers.sh SOURCE_DIR WORK_DIR GENERATOR install BUILD | find_package | pkg-config | add_subdirectory | readme|howto STUB_DIR WINE..." >&2; exit 2 ;;
esac
echo "$kind: done"
