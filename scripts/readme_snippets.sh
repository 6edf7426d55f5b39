#!/usr/bin/env bash
# Checks every code block of README.md exactly as printed. The line before
# each block says what it is:
#   <!-- snippet -->                a C++ unit: compiled on its own; one that
#                                   defines main is linked and run
#   <!-- snippet: examples/F.cpp --> the same, and it must be that file
#   <!-- snippet: build -->         the shell lines that build the top program:
#                                   its g++ line runs as printed
#   <!-- snippet: package -->       the packaging lines: the package step runs them
#   <!-- snippet: consumers -->     CMake lines: the consumers step builds hosts with them
#   <!-- snippet: meson -->         Meson lines: the consumers step builds hosts with them
#   <!-- snippet: commands -->      the two commands: CI runs them
# Pictures a program draws must come out as their copies in docs/.
# usage: scripts/readme_snippets.sh OUTPUT_DIR BUILD_DIR (a configured, built tree)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$(realpath -m "$1")
build=$(realpath "$2")
rm -rf "$out" && mkdir -p "$out"
awk -v out="$out" '
  /^<!-- snippet(: [^ ]+)? -->$/ { kind = ($3 == "-->") ? "unit" : $3; next }
  /^```[a-z]+$/ {
    if (kind == "") { printf "README.md:%d: a code block without a snippet line\n", NR > "/dev/stderr"; bad = 1 }
    n++; file = sprintf("%s/%02d.snippet", out, n); inside = 1
    print "README.md:" NR + 1 > (file ".where"); print kind > (file ".kind"); next
  }
  /^```$/ && inside { inside = 0; kind = ""; next }
  inside { print > file }
  END { exit bad }
' README.md

# The library installed as a host would have it, for the printed g++ line.
prefix=$out/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig

# With the flags a Debian package build gives a host (-Wformat
# -Werror=format-security among them), as a packaged host compiles them.
command -v dpkg-buildflags >/dev/null || { echo "dpkg-buildflags is missing (Debian: dpkg-dev)"; exit 1; }
read -ra hardening <<<"$(dpkg-buildflags --get CXXFLAGS)"
cxx() { g++ -std=c++17 "${hardening[@]}" -Wall -Wextra -Wpedantic -Werror -I"$prefix/include" "$@"; }
count=0
matched=" "
for snippet in "$out"/*.snippet; do
  where=$(cat "$snippet.where")
  kind=$(cat "$snippet.kind")
  dir=${snippet%.snippet}
  mkdir -p "$dir"
  case $kind in
    build)
      # The first line builds and installs the library; the rest run here as
      # printed, from a copy of the repository's examples.
      cp -r examples "$dir/"
      tail -n +2 "$snippet" >"$dir/lines.sh"
      (cd "$dir" && bash -e lines.sh) || { echo "$where: does not build and run as printed"; exit 1; }
      # Run in a clone's root, what they make is ignored there: the clone stays clean.
      for made in $(cd "$dir" && ls -A | grep -vx -e examples -e lines.sh); do
        git check-ignore -q -- "$made" || { echo "$where: leaves $made untracked in the clone"; exit 1; }
      done
      ;;
    package | consumers | meson | commands) continue ;;
    unit | examples/*.cpp)
      if [ "$kind" != unit ]; then
        cmp -s "$snippet" "$kind" || { echo "$where: differs from $kind"; diff "$kind" "$snippet" || true; exit 1; }
      fi
      cp "$snippet" "$dir/unit.cpp"
      if grep -q '^int main(' "$snippet"; then
        cxx -o "$dir/unit" "$dir/unit.cpp" "$prefix/$libdir/libgplot2.a" -pthread ||
          { echo "$where: does not build"; exit 1; }
        (cd "$dir" && ./unit) || { echo "$where: does not run"; exit 1; }
      else
        cxx -c -o "$dir/unit.o" "$dir/unit.cpp" || { echo "$where: does not compile"; exit 1; }
      fi
      ;;
    *) echo "$where: unknown snippet kind $kind"; exit 1 ;;
  esac
  for picture in "$dir"/*.png; do
    [ -e "$picture" ] || continue
    copy=docs/$(basename "$picture")
    [ -f "$copy" ] || continue
    # Byte for byte: the same gnuplot, cairo and fonts draw the same bytes.
    cmp -s "$picture" "$copy" || { echo "$where: draws $picture, not $copy"; exit 1; }
    matched+="$copy "
  done
  count=$((count + 1))
done
# Two units without a main run as a host runs them (tests/checks/readme_driver.cpp):
# the marker gnuplot writes when a picture is done, and the search for gnuplot
# on PATH. The windows step runs them under wine.
host=$out/driven
mkdir -p "$host/no-gnuplot"
units=()
for pattern in 'bool gnuplotOnPath()' 'void drawFrame('; do
  unit=$(grep -l -F "$pattern" "$out"/*.snippet | head -n 1)
  [ -n "$unit" ] || { echo "README.md has no snippet with $pattern"; exit 1; }
  units+=("$unit")
done
cxx -x c++ "${units[@]}" -x none tests/checks/readme_driver.cpp -o "$host/driver" "$prefix/$libdir/libgplot2.a" -pthread ||
  { echo "the README's gnuplotOnPath and drawFrame do not build with a host"; exit 1; }
(cd "$host" && ./driver "$host/no-gnuplot" gnuplot) || { echo "the README's gnuplotOnPath or drawFrame does not work"; exit 1; }

# Every picture the README shows was drawn by its printed code.
shown=$(grep -o '](docs/[^)]*\.png)' README.md | sed 's/^](//; s/)$//' | sort -u)
for copy in $shown; do
  case $matched in *" $copy "*) ;; *) echo "README.md shows $copy, which no printed code draws"; exit 1 ;; esac
done
# Every link to a file of the repository names one that is there.
for page in README.md docs/*.md; do
  for target in $(grep -o '](\([^)#]*\))' "$page" | sed 's/^](//; s/)$//' | grep -v '^[a-z]*://'); do
    [ -e "$(dirname "$page")/$target" ] || { echo "$page links to $target, which is not there"; exit 1; }
  done
done
echo "$count README snippets checked as printed; the $(echo "$shown" | wc -l) pictures shown are drawn by them"
