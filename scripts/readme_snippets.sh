#!/usr/bin/env bash
# Compiles every C++ block of README.md as a host would paste it, and runs
# the top example. The line before each block says what it is:
#   <!-- snippet: program -->  a whole program: compiled, linked and run
#   <!-- snippet: file -->     definitions a host puts in a source file
#   <!-- snippet: body -->     statements, compiled inside a function where
#                              `plot`, `samples`, `values`, `sine`, `cosine`,
#                              `damped` (std::vector<double>) and `n` exist
# usage: scripts/readme_snippets.sh OUTPUT_DIR LIBRARY
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "$1")
library=$(realpath "$2")
rm -rf "$out" && mkdir -p "$out"
awk -v out="$out" '
  /^<!-- snippet: [a-z]+ -->$/ { kind = $3; next }
  /^```cpp$/ {
    if (kind == "") { printf "README.md:%d: a C++ block without a snippet line\n", NR > "/dev/stderr"; bad = 1 }
    n++; file = sprintf("%s/%02d-%s.cpp", out, n, kind); inside = 1; start = NR; next
  }
  /^```$/ && inside { inside = 0; kind = ""; print "README.md:" start > (file ".where"); next }
  inside { print > file }
  END { exit bad }
' README.md
include=$(dirname "$library")/include  # the interface alone, as a host sees it
cxx() { g++ -std=c++17 -Wall -Wextra -Wpedantic -Werror -I"$include" "$@"; }
count=0
for snippet in "$out"/*.cpp; do
  where=$(cat "$snippet.where")
  case $snippet in
    *-program.cpp)
      cxx -o "${snippet%.cpp}" "$snippet" "$library" || { echo "$where: does not build"; exit 1; }
      (cd "$out" && "${snippet%.cpp}") || { echo "$where: does not run"; exit 1; }
      ;;
    *-file.cpp)
      { echo '#include <gplot2.h>'; cat "$snippet"; } >"$snippet.full.cpp"
      cxx -c -o "$snippet.o" "$snippet.full.cpp" || { echo "$where: does not compile"; exit 1; }
      ;;
    *-body.cpp)
      {
        echo '#include <gplot2.h>'
        echo '#include <vector>'
        grep '^#include' "$snippet" || true
        echo 'extern plot_t* plot;'
        echo 'extern std::vector<double> samples, values, sine, cosine, damped;'
        echo 'extern int n;'
        echo 'void snippet() {'
        grep -v '^#include' "$snippet"
        echo '}'
      } >"$snippet.full.cpp"
      cxx -c -o "$snippet.o" "$snippet.full.cpp" || { echo "$where: does not compile"; exit 1; }
      ;;
  esac
  count=$((count + 1))
done
# The top example drew its picture.
head -c 8 "$out/sensor3.png" | cmp -s - <(printf '\x89PNG\r\n\x1a\n') || { echo "the top example drew no PNG"; exit 1; }
echo "$count README snippets compile; the top example ran and drew sensor3.png"
