#!/usr/bin/env bash
# The whole test suite: the unit and end-to-end tests in a -Werror build and
# under AddressSanitizer and UndefinedBehaviorSanitizer, with the portable
# fallbacks forced on, with clang and libc++, cross-built for 32-bit ARM,
# 32-bit x86 and big-endian s390x (run under qemu-user), the library in
# strict POSIX mode, the same tests under valgrind, the exported symbols of
# the static and shared library, host projects that take the installed
# library in, and the static checkers.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. scripts/deps.sh
ensure_packages g++ cmake make pkg-config libgtest-dev libbenchmark-dev gnuplot-nox fonts-dejavu-core \
  valgrind locales clang-format clang-tidy cppcheck git binutils
ensure_comma_locale

n=$(jobs)
step() { printf '\n=== %s\n' "$*"; }

step "build (warnings as errors) and test"
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGPLOT2_WERROR=ON >/dev/null
cmake --build build/test -j "$n"
ctest --test-dir build/test -j "$n" --output-on-failure

step "AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DGPLOT2_SANITIZE=ON -DGPLOT2_BUILD_BENCH=OFF >/dev/null
cmake --build build/asan -j "$n"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -j "$n" --output-on-failure

step "portable fallbacks forced on (popen without \"e\", mkstemp and fcntl, no 128-bit integers)"
cmake -S . -B build/portable -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGPLOT2_FORCE_PORTABLE=ON -DGPLOT2_BUILD_BENCH=OFF \
  -DGPLOT2_BUILD_EXAMPLES=OFF -DGPLOT2_INSTALL=OFF >/dev/null
cmake --build build/portable -j "$n"
ctest --test-dir build/portable -j "$n" --output-on-failure

step "clang and libc++"
ensure_packages clang libc++-dev libc++abi-dev googletest
# GoogleTest is built from its sources with libc++: the packaged one is for
# libstdc++. Google Benchmark is packaged for libstdc++ only.
cmake -S . -B build/libcxx -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-stdlib=libc++ \
  -DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGPLOT2_GTEST_SOURCE_DIR=/usr/src/googletest \
  -DGPLOT2_BUILD_BENCH=OFF -DGPLOT2_INSTALL=OFF >/dev/null
cmake --build build/libcxx -j "$n"
ctest --test-dir build/libcxx -j "$n" --output-on-failure

step "strict POSIX: the library without GNU extensions"
cmake -S . -B build/strict -DCMAKE_CXX_FLAGS="-U_GNU_SOURCE -D_XOPEN_SOURCE=700" -DGPLOT2_BUILD_TESTS=OFF \
  -DGPLOT2_BUILD_BENCH=OFF -DGPLOT2_BUILD_EXAMPLES=OFF -DGPLOT2_INSTALL=OFF >/dev/null
cmake --build build/strict -j "$n"
echo "built with -U_GNU_SOURCE -D_XOPEN_SOURCE=700"

step "other machines: 32-bit ARM, 32-bit x86, big-endian s390x"
ensure_packages g++-arm-linux-gnueabihf g++-i686-linux-gnu g++-s390x-linux-gnu qemu-user googletest
# Statically linked, so that qemu-user needs no sysroot. The real-gnuplot
# tests stay on this machine; these prove the format against each
# platform's own snprintf and the command stream through the stand-in
# (built for this machine: the shell that popen starts is this machine's).
cross() {  # name, compiler, processor, emulator (empty: runs natively)
  local name=$1 cxx=$2 processor=$3 emulator=$4 dir=build/cross-$1
  cmake -S . -B "$dir" -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="$processor" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_EXE_LINKER_FLAGS=-static -DCMAKE_BUILD_TYPE=Release -DGPLOT2_GTEST_SOURCE_DIR=/usr/src/googletest \
    -DGPLOT2_BUILD_EXAMPLES=OFF -DGPLOT2_INSTALL=OFF >/dev/null
  if ! cmake --build "$dir" -j "$n" --target gplot2_format_tests gplot2_tests gplot2_writer_ratio >"$dir/build.log" 2>&1
  then
    cat "$dir/build.log"
    exit 1
  fi
  # The static glibc warns about name lookups in GoogleTest's sources.
  if grep -v 'statically linked applications requires at runtime' "$dir/build.log" | grep -E 'warning|error'; then
    exit 1
  fi
  local wide
  wide=$(grep -q '^GPLOT2_HAVE_INT128:INTERNAL=1' "$dir/CMakeCache.txt" && echo "128-bit integers" || echo "no 128-bit integers")
  echo "$name ($wide):"
  $emulator "$dir/tests/gplot2_format_tests" --gtest_brief=1
  GPLOT2_TEST_STUB_DIR="$root/build/test/tests/stub" $emulator "$dir/tests/gplot2_tests" \
    --gtest_brief=1 --gtest_filter='-WithGnuplot.*:SpecialText.*'
  [ -z "$emulator" ] && "$dir/bench/gplot2_writer_ratio"
  return 0
}
# glibc reads locales in the byte order of the machine that runs it.
locales=$root/build/locales-big-endian
mkdir -p "$locales"
localedef --big-endian -i de_DE -f UTF-8 "$locales/de_DE.UTF-8"
cross i386 i686-linux-gnu-g++ i686 ""
cross armhf arm-linux-gnueabihf-g++ arm qemu-arm
LOCPATH=$locales cross s390x s390x-linux-gnu-g++ s390x qemu-s390x

step "valgrind"
# The format differential test is pure arithmetic and long; a smaller sample
# keeps valgrind's run short.
for t in build/test/tests/gplot2_tests build/test/tests/gplot2_robustness_tests; do
  GPLOT2_FORMAT_SAMPLES=20000 valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    --show-leak-kinds=definite,indirect "$t" --gtest_brief=1
done
GPLOT2_FORMAT_SAMPLES=20000 valgrind -q --error-exitcode=99 --leak-check=full build/test/tests/gplot2_format_tests --gtest_brief=1

step "exported symbols"
expected=$(printf '%s\n' 'Send_2_plot_(plot_t*, char*, ...)' 'closePlot(plot_t*)' \
  'dataMPlot(plot_t*, char* (*)(...), int, void**, char**, int*, bool)' 'openPlot(char*)' \
  'plotDoubles(double*, int, plot_t*, bool)' 'writeDoubleVector(double*, int)' | sort)
# Defined, global or weak, default visibility: what a host can link to.
# (A hidden weak reference to the C++ personality routine is the compiler's.)
static_syms=$(readelf -sW build/test/libgplot2.a | awk '($5=="GLOBAL" || $5=="WEAK") && $6=="DEFAULT" && $7!="UND" {print $8}' \
  | c++filt | sort)
[ "$static_syms" = "$expected" ] || { echo "static library exports:"; echo "$static_syms"; exit 1; }
cmake -S . -B build/shared -DBUILD_SHARED_LIBS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGPLOT2_BUILD_TESTS=OFF -DGPLOT2_BUILD_BENCH=OFF -DGPLOT2_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build/shared -j "$n"
shared_syms=$(nm -D -C --defined-only build/shared/libgplot2.so | awk '$2=="T" || $2=="W" || $2=="D" || $2=="B" {$1=""; $2=""; sub(/^  /,""); print}' | sort)
[ "$shared_syms" = "$expected" ] || { echo "shared library exports:"; echo "$shared_syms"; exit 1; }
readelf -d build/shared/libgplot2.so | grep -q 'SONAME.*libgplot2\.so\.0\.1' || { echo "soname missing"; exit 1; }
echo "static and shared library export exactly the six functions"

step "host projects that take gplot2 in"
rm -rf build/prefix build/prefix-shared build/consumer
cmake --install build/test --prefix "$root/build/prefix" >/dev/null
cmake --install build/shared --prefix "$root/build/prefix-shared" >/dev/null
consume() {  # name, cmake arguments...
  local name=$1
  shift
  cmake -S tests/consumer -B "build/consumer/$name" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "build/consumer/$name" -j "$n" >/dev/null
  "build/consumer/$name/consumer" "$root/build/consumer/$name/graph.png"
  echo "$name: built, ran and drew build/consumer/$name/graph.png"
}
consume find_package -DGPLOT2_CONSUME=config -DCMAKE_PREFIX_PATH="$root/build/prefix"
PKG_CONFIG_PATH="$root/build/prefix/lib/pkgconfig" consume pkg-config -DGPLOT2_CONSUME=pkgconfig
consume add_subdirectory -DGPLOT2_CONSUME=subdir -DGPLOT2_SOURCE_DIR="$root"
consume fetchcontent -DGPLOT2_CONSUME=fetchcontent -DFETCHCONTENT_SOURCE_DIR_GPLOT2="$root"
consume find_package-shared -DGPLOT2_CONSUME=config -DCMAKE_PREFIX_PATH="$root/build/prefix-shared"
ldd build/consumer/find_package-shared/consumer | grep -q "$root/build/prefix-shared/lib/libgplot2.so" \
  || { echo "the shared consumer does not use the installed shared library"; exit 1; }
# A host that declares the functions itself, without the header.
g++ -std=c++17 -Wall -Wextra -Werror -o build/consumer/own_declarations tests/consumer/own_declarations.cpp \
  build/test/libgplot2.a
build/consumer/own_declarations
echo "own_declarations: linked against the static library by its own declarations"

step "examples"
rm -rf build/pictures && mkdir -p build/pictures
for example in single_series multi_series host_writer loop_update svg_output; do
  build/test/examples/"$example" build/pictures >/dev/null
done
build/test/examples/console >build/pictures/console.txt
grep -q 'sin(i/8) on the console' build/pictures/console.txt
grep -q '<svg' build/pictures/beat.svg
for picture in docs/*.png; do
  head -c 8 "build/pictures/${picture#docs/}" | cmp -s - <(printf '\x89PNG\r\n\x1a\n') \
    || { echo "examples did not render ${picture#docs/}"; exit 1; }
  # Byte equality depends on the exact gnuplot, cairo and font versions.
  cmp -s "$picture" "build/pictures/${picture#docs/}" || echo "note: ${picture#docs/} differs from $picture"
done
echo "every example ran; the pictures in docs/ were rendered again in build/pictures"

step "format, clang-tidy, cppcheck"
sources=$(git ls-files '*.cpp' '*.h')
# shellcheck disable=SC2086
clang-format --dry-run --Werror $sources
clang-tidy -p build/test --quiet --warnings-as-errors='*' src/gplot2.cpp 2>/dev/null
cppcheck --quiet --error-exitcode=1 --enable=warning,style,performance,portability --std=c++17 \
  --inline-suppr --suppress=missingIncludeSystem -I src src
echo "clean"

step "benchmark smoke run"
build/test/bench/gplot2_bench --benchmark_filter='/1000$|/10$' --benchmark_min_time=0.01 >/dev/null 2>&1
echo "runs"

printf '\nAll tests passed.\n'
