#!/usr/bin/env bash
# The library exports exactly the six functions.
#   symbols.sh static LIBRARY.a
#   symbols.sh shared SHARED_BUILD_DIR SOURCE_DIR
. "$(dirname "$0")/common.sh"

expected=$(printf '%s\n' 'Send_2_plot_(plot_t*, char*, ...)' 'closePlot(plot_t*)' \
  'dataMPlot(plot_t*, char* (*)(...), int, void**, char**, int*, bool)' 'openPlot(char*)' \
  'plotDoubles(double*, int, plot_t*, bool)' 'writeDoubleVector(double*, int)' | sort)

if [ "$1" = static ]; then
  # Defined, global or weak, default visibility: what a host can link to.
  # (A hidden weak reference to the C++ personality routine is the compiler's.)
  static_syms=$(readelf -sW "$2" | awk '($5=="GLOBAL" || $5=="WEAK") && $6=="DEFAULT" && $7!="UND" {print $8}' |
    c++filt | sort)
  [ "$static_syms" = "$expected" ] || { echo "static library exports:"; echo "$static_syms"; exit 1; }
  echo "the static library exports exactly the six functions"
  exit 0
fi

dir=$2 src=$3
if cmake --build "$dir" --target help | has -w package; then
  echo "a shared build offers a Debian package"
  exit 1
fi
shared_syms=$(nm -D -C --defined-only "$dir/libgplot2.so" |
  awk '$2=="T" || $2=="W" || $2=="D" || $2=="B" {$1=""; $2=""; sub(/^  /,""); print}' | sort)
[ "$shared_syms" = "$expected" ] || { echo "shared library exports:"; echo "$shared_syms"; exit 1; }
soname=libgplot2.so.$(sed -n 's/^project(gplot2 VERSION \([0-9]*\.[0-9]*\)\..*/\1/p' "$src/CMakeLists.txt")
readelf -d "$dir/libgplot2.so" | has "SONAME.*\[$soname\]" || { echo "soname is not $soname"; exit 1; }
# The library leaves the host's dbgprintf undefined on purpose; a host
# linked with -z defs still links.
nm -D -C --undefined-only "$dir/libgplot2.so" | has 'dbgprintf(char const\*, \.\.\.)' ||
  { echo "dbgprintf is not left to the host"; exit 1; }
g++ -std=c++17 -Wall -Wextra -Werror -Wl,-z,defs -o "$dir/zdefs_host" "$src/tests/consumer/main.cpp" \
  -I"$src/include" -L"$dir" -lgplot2
# Send_2_plot_ is checked like printf where the compiler can, under the
# same linked name.
printf '%s\n' '#include <gplot2.h>' 'void f(plot_t* p) { Send_2_plot_(p, (char*)"set output %s", 42); }' \
  >"$dir/format_host.cpp"
g++ -std=c++17 -Wall -c -o "$dir/format_host.o" "$dir/format_host.cpp" -I"$src/include" 2>"$dir/format_host.log"
has 'Wformat' "$dir/format_host.log" || { echo "no format warning for a wrong argument"; exit 1; }
nm -C "$dir/format_host.o" | has 'U Send_2_plot_(plot_t\*, char\*, \.\.\.)' ||
  { echo "Send_2_plot_ is linked under another name"; exit 1; }
echo "the shared library exports exactly the six functions, soname $soname; a -z defs host links"
