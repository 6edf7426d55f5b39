# The steps of the test command: what each covers and needs (the table),
# and what each does. scripts/test.sh runs them; each runs with the
# repository as its working directory and $root, $n (cores) and $logs set.

# name|packages|what it covers
step_table="\
quick|base|the -Werror build and every test but the long runs (label slow): stand-in, native processes, real gnuplot, faults
build|base|the -Werror build alone, for steps named without werror that use it
werror|base|the -Werror build and every test
asan|base|every test but the allocation-failure ones (they replace malloc, as the sanitizers do) under AddressSanitizer and UndefinedBehaviorSanitizer
portable|base|every test but the allocation-failure ones with the portable fallbacks forced on (popen without \"e\", mkstemp and fcntl, no 128-bit integers), under the sanitizers
libcxx|base clang libc++-dev libc++abi-dev googletest|every test built with clang and libc++
strict|base|the library compiled in strict POSIX mode, without GNU extensions
cross|base g++-arm-linux-gnueabihf g++-i686-linux-gnu g++-s390x-linux-gnu qemu-user googletest|format, differential and stand-in tests cross-built for 32-bit ARM, 32-bit x86 and big-endian s390x
valgrind|base|every test but the allocation-failure ones under valgrind, one test a process
windows|base g++-mingw-w64-x86-64-posix wine64 googletest|the library, the examples (the README's first program among them) and the tests built with mingw-w64 for Windows; under wine with the stand-in as gnuplot.exe: the writer's format and differential tests, the Windows host tests (pipe, data files, long temp directory, names, several series, unlink list, ended gnuplot) and the stand-in tests of commands, quoting, data files, unlink list and several series; find_package, pkg-config and add_subdirectory hosts built. POSIX-only tests (signals, fork, /proc, real gnuplot) are not built there
gnuplot6|base debootstrap xvfb libx11-dev libxtst-dev|the real-gnuplot and window tests against gnuplot 6.0, in a Debian 13 root
window|base xvfb libx11-dev libxtst-dev $(window_libraries)|gnuplot's qt, x11 and wxt windows on an X server of the test's own: what is on the screen, and the README's window program
symbols|base|the static and shared library export exactly the six functions; a wrong Send_2_plot_ argument warns
consumers|base|host projects take the installed library with find_package, pkg-config, add_subdirectory, FetchContent (the README's lines) and the shared library
package|base lintian debhelper|the README's lines make a Debian development package that lintian passes and that two builds make byte for byte; hosts build against it with find_package and pkg-config; debhelper packages the install rules lintian-clean
readme|base|every snippet of the README as printed: each C++ unit compiles, each program runs, the printed build line builds, the pictures come out as in docs/
examples|base|the example hosts run and render the pictures of docs/
lint|base|clang-format, clang-tidy and cppcheck
bench|base|the benchmarks run"
all_steps=(werror asan portable libcxx strict cross windows valgrind gnuplot6 window symbols consumers package readme
  examples lint bench)
# Steps that use the -Werror build of werror or quick.
needs_test_build=" valgrind gnuplot6 window symbols consumers readme examples lint bench "

# grep -q in a pipeline ends early, and pipefail then blames the writer.
has() { grep -c "$@" >/dev/null; }

step_info() { printf '%s\n' "$step_table" | awk -F'|' -v s="$1" -v f="$2" '$1==s {print $f}'; }

configure() {  # build directory, cmake arguments...
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" "$@"
}

# A build kind of CMakePresets.json: configured, built and, with its tests,
# run by ctest.
preset_build() { cmake --preset "$1" && cmake --build --preset "$1" -j "$n"; }
preset_tests() { ctest --preset "$1" -j "$n"; }

build_test() { preset_build test; }  # the -Werror build that several steps use

step_build() { build_test; }

step_quick() { build_test && preset_tests quick; }
step_werror() { build_test && preset_tests test; }
step_asan() { preset_build asan && preset_tests asan; }
step_portable() { preset_build portable && preset_tests portable; }
# GoogleTest is built from its sources with libc++: the packaged one is for
# libstdc++. Google Benchmark is packaged for libstdc++ only.
step_libcxx() { preset_build libcxx && preset_tests libcxx; }
step_strict() { preset_build strict; }

cross_one() {  # name: a cross-<name> preset, whose toolchain names the emulator
  local name=$1 dir=build/cross-$1
  preset_build "cross-$name" >"$dir.log" 2>&1 || { cat "$dir.log"; return 1; }
  # The static glibc warns about name lookups in GoogleTest's sources.
  if grep -v 'statically linked applications requires at runtime' "$dir.log" | grep -E 'warning|error'; then
    return 1
  fi
  local wide
  wide=$(grep -q '^GPLOT2_HAVE_INT128:INTERNAL=1' "$dir/CMakeCache.txt" && echo "128-bit integers" || echo "no 128-bit integers")
  echo "$name ($wide):"
  preset_tests "cross-$name" || return 1
  if [ -x "$dir/bench/gplot2_writer_ratio" ]; then "$dir/bench/gplot2_writer_ratio" 300000 5 || return 1; fi
}

step_cross() {
  # These prove the format against each platform's own snprintf and the
  # command stream through the stand-in, which is built for this machine:
  # the shell that popen starts is this machine's. The real-gnuplot tests
  # run natively.
  mkdir -p build/cross-stub
  g++ -std=c++17 -O2 -o build/cross-stub/gnuplot tests/helpers/stub_gnuplot.cpp
  # glibc reads locales in the byte order of the machine that runs it.
  local locales=$root/build/locales-big-endian
  mkdir -p "$locales"
  localedef --big-endian -i de_DE -f UTF-8 "$locales/de_DE.UTF-8"
  local name pids=() failed=0
  for name in i386 armhf s390x; do
    if [ "$name" = s390x ]; then
      LOCPATH=$locales cross_one "$name" >"build/cross-$name.out" 2>&1 &
    else
      cross_one "$name" >"build/cross-$name.out" 2>&1 &
    fi
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || failed=1; done
  cat build/cross-i386.out build/cross-armhf.out build/cross-s390x.out
  return $failed
}

# Windows hosts, cross-built with mingw-w64 and run under wine (the preset's
# toolchain names it); no gnuplot for Windows here, so the tests use the
# stand-in, and the hosts are built, not run.
step_windows() {
  preset_build windows
  preset_tests windows
  echo "$(ctest --test-dir build/windows -N | sed -n 's/^Total Tests: //p') tests ran under wine; the POSIX-only" \
    "test programs (signals, fork, /proc, descriptors, the real gnuplot) are not built for Windows"
  local prefix=$root/build/windows-prefix toolchain=$root/cmake/toolchains/mingw-w64.cmake
  rm -rf "$prefix" build/windows-consumer
  cmake --install build/windows --prefix "$prefix"
  readme_cmake_lines find_package build/windows-consumer/find_lines.cmake
  # The install is one more root of the cross build, where a host finds it.
  configure_consumer build/windows-consumer/find_package -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DGPLOT2_CONSUME=config \
    -DGPLOT2_FIND_LINES="$root/build/windows-consumer/find_lines.cmake" -DCMAKE_FIND_ROOT_PATH="$prefix"
  cmake --build build/windows-consumer/find_package -j "$n"
  PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" configure_consumer build/windows-consumer/pkg-config \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DGPLOT2_CONSUME=pkgconfig -DCMAKE_FIND_ROOT_PATH="$prefix"
  cmake --build build/windows-consumer/pkg-config -j "$n"
  configure_consumer build/windows-consumer/add_subdirectory -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DGPLOT2_CONSUME=subdir -DGPLOT2_SOURCE_DIR="$root"
  cmake --build build/windows-consumer/add_subdirectory -j "$n"
  local host
  for host in find_package pkg-config add_subdirectory; do
    [ -f "build/windows-consumer/$host/consumer.exe" ] || { echo "no consumer.exe from $host"; return 1; }
  done
  echo "Windows hosts built with find_package, pkg-config and add_subdirectory"
}

step_valgrind() {
  # One test a process, side by side; the long loops are made shorter.
  local list=build/valgrind/tests
  mkdir -p build/valgrind
  : >"$list"
  local program
  # Every program ctest runs but the one that replaces malloc, as valgrind does.
  for program in $(ctest --test-dir build/test --show-only=json-v1 | grep -o '"/[^"]*/tests/gplot2_[a-z_]*tests"' |
    tr -d '"' | sort -u | grep -v alloc_fault); do
    "$program" --gtest_list_tests |
      awk -v p="$program" '/^[^ ]/ {suite=$1} /^  / {print p, suite $1}' >>"$list"
  done
  # shellcheck disable=SC2016
  xargs -P "$n" -L 1 sh -c '
    log=build/valgrind/$2.log
    GPLOT2_TEST_SMALL=1 GPLOT2_FORMAT_SAMPLES=20000 valgrind -q --error-exitcode=99 --leak-check=full \
      --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
      "$1" --gtest_brief=1 --gtest_filter="$2" >"$log" 2>&1 || { echo "FAILED $2"; cat "$log"; exit 255; }
  ' sh <"$list"
  echo "$(wc -l <"$list") tests ran under valgrind"
}

# The Debian 13 root with its gnuplot 6.0 and what gnuplot-qt needs there,
# made once and kept in build/. It needs no build of ours, so the runner
# starts it beside the first build; rc in build/trixie.ready when done.
jail=$root/build/trixie
# What gnuplot-qt needs in the root beside gnuplot-nox's packages; apt
# rather than debootstrap resolves their choices of packages.
trixie_window_packages="xvfb fonts-dejavu-core libx11-6 libqt5core5t64 libqt5gui5t64 libqt5network5t64 \
libqt5printsupport5t64 libqt5svg5 libqt5widgets5t64 libwxbase3.2-1t64 libwxgtk3.2-1t64 libwebp7 libwebpmux3 libxtst6"
prepare_trixie() {
  if [ ! -x "$jail/usr/bin/gnuplot" ]; then
    rm -rf "$jail"
    debootstrap --variant=minbase --include=gnuplot-nox,libstdc++6 trixie "$jail" http://deb.debian.org/debian ||
      return 1
  fi
  if [ ! -x "$jail/usr/bin/Xvfb" ] || ! ls "$jail"/usr/lib/*/libXtst.so.6 >/dev/null 2>&1; then
    # shellcheck disable=SC2086
    chroot "$jail" apt-get install -y -q --no-install-recommends $trixie_window_packages || return 1
  fi
  # gnuplot-qt unpacked beside the root's own gnuplot-nox.
  unpack_gnuplot_qt "$jail/window-gnuplot" /window-gnuplot chroot "$jail"
}

# Debian's gnuplot-qt (qt, x11 and wxt terminals) unpacked into a folder,
# once: installed, it would take the name gnuplot from gnuplot-nox. The
# package is fetched by the system that runs it (the machine or a root).
unpack_gnuplot_qt() {  # folder, the folder as that system sees it, how to run a command there
  local dir=$1 seen=$2
  shift 2
  [ -x "$dir/usr/bin/gnuplot-qt" ] && return 0
  rm -rf "$dir" && mkdir -p "$dir/debs"
  # shellcheck disable=SC2016
  "$@" /bin/sh -c 'cd "$1/debs" && apt-get download gnuplot-qt' sh "$seen" || return 1
  dpkg -x "$dir"/debs/gnuplot-qt_*.deb "$dir"
}

window_tests_built() {
  [ -x build/test/tests/gplot2_window_tests ] || { echo "the window tests were not built (libx11-dev, libxtst-dev)"; return 1; }
}

step_gnuplot6() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "needs root, for debootstrap and chroot; run as root: sudo bash scripts/test.sh gnuplot6"
    return 2
  fi
  until [ -f build/trixie.ready ]; do sleep 1; done
  cat "$logs/trixie-root.log"
  [ "$(cat build/trixie.ready)" = 0 ] || { echo "the Debian 13 root could not be made"; return 1; }
  chroot "$jail" gnuplot --version
  window_tests_built || return 1
  rm -rf "$jail/gplot2" && mkdir -p "$jail/gplot2"
  cp build/test/tests/gplot2_gnuplot_tests build/test/tests/gplot2_window_tests build/test/examples/window \
    scripts/window_tests.sh "$jail/gplot2/"
  # The window tests wait on gnuplot more than they work: beside the others.
  chroot "$jail" /bin/sh -c 'cd /gplot2 && sh window_tests.sh ./gplot2_window_tests \
    /window-gnuplot/usr/bin/gnuplot-qt /window-gnuplot/usr/lib/gnuplot' >build/gnuplot6-window.log 2>&1 &
  local windows=$! failed=0
  chroot "$jail" /bin/sh -c 'cd /gplot2 && ./gplot2_gnuplot_tests --gtest_brief=1' || failed=1
  wait $windows || failed=1
  cat build/gnuplot6-window.log
  return $failed
}

step_window() {
  local gnuplot=$root/build/window-gnuplot
  unpack_gnuplot_qt "$gnuplot" "$gnuplot"
  window_tests_built
  sh scripts/window_tests.sh build/test/tests/gplot2_window_tests "$gnuplot/usr/bin/gnuplot-qt" \
    "$gnuplot/usr/lib/gnuplot"
}

expected_symbols() {
  printf '%s\n' 'Send_2_plot_(plot_t*, char*, ...)' 'closePlot(plot_t*)' \
    'dataMPlot(plot_t*, char* (*)(...), int, void**, char**, int*, bool)' 'openPlot(char*)' \
    'plotDoubles(double*, int, plot_t*, bool)' 'writeDoubleVector(double*, int)' | sort
}

build_shared() {  # build directory of its own: steps run side by side
  rm -f "$1"/CPack*Config.cmake  # CMake offers a package target while they exist
  configure "$1" -DBUILD_SHARED_LIBS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
  cmake --build "$1" -j "$n"
}

step_symbols() {
  local expected static_syms shared_syms
  expected=$(expected_symbols)
  # Defined, global or weak, default visibility: what a host can link to.
  # (A hidden weak reference to the C++ personality routine is the compiler's.)
  static_syms=$(readelf -sW build/test/libgplot2.a |
    awk '($5=="GLOBAL" || $5=="WEAK") && $6=="DEFAULT" && $7!="UND" {print $8}' | c++filt | sort)
  [ "$static_syms" = "$expected" ] || { echo "static library exports:"; echo "$static_syms"; return 1; }
  build_shared build/shared
  if cmake --build build/shared --target help | has -w package; then
    echo "a shared build offers a Debian package"
    return 1
  fi
  shared_syms=$(nm -D -C --defined-only build/shared/libgplot2.so |
    awk '$2=="T" || $2=="W" || $2=="D" || $2=="B" {$1=""; $2=""; sub(/^  /,""); print}' | sort)
  [ "$shared_syms" = "$expected" ] || { echo "shared library exports:"; echo "$shared_syms"; return 1; }
  local soname
  soname=libgplot2.so.$(sed -n 's/^project(gplot2 VERSION \([0-9]*\.[0-9]*\)\..*/\1/p' CMakeLists.txt)
  readelf -d build/shared/libgplot2.so | has "SONAME.*\[$soname\]" || { echo "soname is not $soname"; return 1; }
  # The library leaves the host's dbgprintf undefined on purpose; a host
  # linked with -z defs still links.
  nm -D -C --undefined-only build/shared/libgplot2.so | has 'dbgprintf(char const\*, \.\.\.)' ||
    { echo "dbgprintf is not left to the host"; return 1; }
  g++ -std=c++17 -Wall -Wextra -Werror -Wl,-z,defs -o build/shared/zdefs_host tests/consumer/main.cpp \
    -Iinclude -Lbuild/shared -lgplot2
  # Send_2_plot_ is checked like printf where the compiler can, under the
  # same linked name.
  printf '%s\n' '#include <gplot2.h>' 'void f(plot_t* p) { Send_2_plot_(p, (char*)"set output %s", 42); }' \
    >build/shared/format_host.cpp
  g++ -std=c++17 -Wall -c -o build/shared/format_host.o build/shared/format_host.cpp -Iinclude \
    2>build/shared/format_host.log
  has 'Wformat' build/shared/format_host.log || { echo "no format warning for a wrong argument"; return 1; }
  nm -C build/shared/format_host.o | has 'U Send_2_plot_(plot_t\*, char\*, \.\.\.)' ||
    { echo "Send_2_plot_ is linked under another name"; return 1; }
  echo "static and shared library export exactly the six functions; a -z defs host links"
}

consume() {  # name, cmake arguments...
  local name=$1
  shift
  configure_consumer "build/consumer/$name" "$@"
  cmake --build "build/consumer/$name" -j "$n"
  "build/consumer/$name/consumer" "$root/build/consumer/$name/graph.png"
  echo "$name: built, ran and drew build/consumer/$name/graph.png"
}

configure_consumer() {  # build directory, cmake arguments...
  local dir=$1
  shift
  cmake -S tests/consumer -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@"
}

step_consumers() {
  rm -rf build/prefix build/prefix-shared build/consumer build/origin.git
  cmake --install build/test --prefix "$root/build/prefix"
  # A distribution installs the license and changelog itself.
  [ ! -e build/prefix/share/doc/gplot2 ] || { echo "the install puts files into share/doc/gplot2"; return 1; }
  build_shared build/shared-install
  cmake --install build/shared-install --prefix "$root/build/prefix-shared"
  readme_cmake_lines find_package build/consumer/find_lines.cmake
  local find="-DGPLOT2_FIND_LINES=$root/build/consumer/find_lines.cmake"
  consume find_package -DGPLOT2_CONSUME=config "$find" -DCMAKE_PREFIX_PATH="$root/build/prefix"
  PKG_CONFIG_PATH="$root/build/prefix/lib/pkgconfig" consume pkg-config -DGPLOT2_CONSUME=pkgconfig
  consume add_subdirectory -DGPLOT2_CONSUME=subdir -DGPLOT2_SOURCE_DIR="$root"
  # A subproject leaves the host's cache alone: only the host's own -D
  # entries and the feature checks' internal results are there.
  if grep -E '^(BUILD_TESTING|BUILD_SHARED_LIBS|GPLOT2_[A-Z_]+):[A-Z]+=' build/consumer/add_subdirectory/CMakeCache.txt |
    grep -Ev ':(INTERNAL|UNINITIALIZED)='; then
    echo "gplot2 wrote these into the host's cache"
    return 1
  fi
  # The README's FetchContent lines as printed, against a clone of what is
  # committed here, holding the branch they name.
  git init -q --bare build/origin.git
  git push -q build/origin.git HEAD:refs/heads/main
  readme_cmake_lines FetchContent build/consumer/fetch_lines.cmake
  sed -i "s|<url of this repository>|file://$root/build/origin.git|" build/consumer/fetch_lines.cmake
  consume fetchcontent -DGPLOT2_CONSUME=fetchcontent -DGPLOT2_FETCH_LINES="$root/build/consumer/fetch_lines.cmake"
  consume find_package-shared -DGPLOT2_CONSUME=config "$find" -DCMAKE_PREFIX_PATH="$root/build/prefix-shared"
  ldd build/consumer/find_package-shared/consumer | has "$root/build/prefix-shared/lib/libgplot2.so" ||
    { echo "the shared consumer does not use the installed shared library"; return 1; }
  # A host that declares the functions itself, without the header.
  g++ -std=c++17 -Wall -Wextra -Werror -o build/consumer/own_declarations tests/consumer/own_declarations.cpp \
    build/test/libgplot2.a
  build/consumer/own_declarations
  echo "own_declarations: linked against the static library by its own declarations"
}

# The lines of README.md's code block that follows "<!-- snippet: KIND -->".
readme_block() {
  awk -v kind="<!-- snippet: $1 -->" '$0 == kind {want=1; next} want && /^```/ {if (inside) exit; inside=1; next}
    inside {print}' README.md
}

# The lines of README.md's CMake blocks that match a pattern, as a file.
readme_cmake_lines() {  # pattern, file
  mkdir -p "$(dirname "$2")"
  awk -v p="$1" '/^```cmake/ {inside=1; next} /^```/ {inside=0} inside && $0 ~ p' README.md >"$2"
  has "$1" "$2" || { echo "README.md has no CMake line with $1"; return 1; }
}

step_package() {
  rm -rf build/deb build/package-root build/package-consumer
  # The README's lines as printed, but for installing the package here.
  readme_block package | sed 's/ && sudo dpkg -i .*//' >build/package.sh
  has cpack build/package.sh || { echo "README.md shows no package lines"; return 1; }
  bash -ex build/package.sh
  local deb
  deb=$(ls build/deb/libgplot2-dev_*.deb)
  dpkg-deb --info "$deb"
  dpkg-deb --contents "$deb"
  # lintian's own temporary files go to build/, not the machine's /tmp.
  mkdir -p build/lintian-tmp
  TMPDIR=$root/build/lintian-tmp lintian --fail-on error,warning --tag-display-limit 0 -i "$deb" ||
    { echo "lintian finds fault with $deb"; return 1; }
  local multiarch
  multiarch=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' build/deb/CMakeCache.txt)
  dpkg-deb --contents "$deb" | has "\./usr/$multiarch/libgplot2\.a" || { echo "not in /usr/$multiarch"; return 1; }
  # Into a throwaway root, so that the machine's own /usr stays as it was.
  dpkg-deb -x "$deb" build/package-root
  local usr=$root/build/package-root/usr
  # The .pc file names its prefix relative to itself: it works where
  # the package was unpacked.
  readme_cmake_lines find_package build/package-consumer/find_lines.cmake
  configure_consumer build/package-consumer/find_package -DGPLOT2_CONSUME=config \
    -DGPLOT2_FIND_LINES="$root/build/package-consumer/find_lines.cmake" -DCMAKE_PREFIX_PATH="$usr"
  cmake --build build/package-consumer/find_package
  build/package-consumer/find_package/consumer "$root/build/package-consumer/find_package.png"
  PKG_CONFIG_PATH="$usr/$multiarch/pkgconfig" configure_consumer build/package-consumer/pkg-config \
    -DGPLOT2_CONSUME=pkgconfig
  cmake --build build/package-consumer/pkg-config
  build/package-consumer/pkg-config/consumer "$root/build/package-consumer/pkg-config.png"
  echo "$deb: built as the README says, lintian-clean, and taken by find_package and pkg-config hosts"
  bash scripts/check_reproducible_package.sh build
  bash scripts/check_debhelper_package.sh build
}

step_readme() { bash scripts/readme_snippets.sh build/readme build/test; }

step_examples() {
  rm -rf build/pictures && mkdir -p build/pictures
  local example
  for example in $(examples_list); do
    (cd build/pictures && "$root/build/test/examples/$example")
  done
  # A host quotes a path of its own: a directory of any name but one with a line break.
  local odd="build/pictures/it's \"odd\" \`x\` @a \\"
  mkdir -p "$odd"
  build/test/examples/svg_output "$odd/beat.svg"
  has '<svg' "$odd/beat.svg" || { echo "no picture in a directory named $odd"; return 1; }
  build/test/examples/console >build/pictures/console.txt
  has 'sin(i/8) on the console' build/pictures/console.txt
  has '<svg' build/pictures/beat.svg
  local picture
  for picture in docs/*.png; do
    # Byte for byte: the same gnuplot, cairo and fonts draw the same bytes.
    cmp -s "$picture" "build/pictures/${picture#docs/}" ||
      { echo "build/pictures/${picture#docs/} is not $picture: copy it there if the change is meant"; return 1; }
  done
  echo "every example ran and drew the pictures of docs/ again, byte for byte"
}

step_lint() {
  local sources
  sources=$(git ls-files '*.cpp' '*.h')
  # shellcheck disable=SC2086
  clang-format --dry-run --Werror $sources
  clang-tidy -p build/test --quiet --warnings-as-errors='*' src/gplot2.cpp
  cppcheck --quiet --error-exitcode=1 --enable=warning,style,performance,portability --std=c++17 \
    --inline-suppr --suppress=missingIncludeSystem -I src src
  echo "clean"
}

step_bench() {
  build/test/bench/gplot2_bench --benchmark_filter='/1000$|/10$' --benchmark_min_time=0.01
  build/test/bench/gplot2_quote_cost 60000
}
