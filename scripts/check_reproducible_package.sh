#!/usr/bin/env bash
# Builds the CPack Debian package twice from the same sources, in two build
# trees one after the other, without SOURCE_DATE_EPOCH, and checks that the
# two .deb files are the same byte for byte.
#   scripts/check_reproducible_package.sh BUILD_DIR
# Works in BUILD_DIR/reproducible; its output goes to a log there, shown
# when the check fails. Needs cmake, g++ and dpkg-deb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(realpath -m "$1")/reproducible
log=$work/check.log
n=$( (nproc || echo 2) 2>/dev/null)
rm -rf "$work" && mkdir -p "$work"
fail() { cat "$log"; echo "$1"; exit 1; }
unset SOURCE_DATE_EPOCH

for tree in first second; do
  {
    cmake -S "$root" -B "$work/$tree" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr &&
      cmake --build "$work/$tree" -j "$n" && (cd "$work/$tree" && cpack -G DEB)
  } >>"$log" 2>&1 || fail "the $tree package could not be built"
  # Apart in time by a second at least, which a file's time would show.
  sleep 1
done
first=$(ls "$work"/first/libgplot2-dev_*.deb)
second=$(ls "$work"/second/libgplot2-dev_*.deb)
if ! cmp "$first" "$second" >>"$log" 2>&1; then
  dpkg-deb --contents "$first" >"$work/first.contents"
  dpkg-deb --contents "$second" >"$work/second.contents"
  diff "$work/first.contents" "$work/second.contents" >>"$log" || true
  fail "two builds of the same sources gave different packages"
fi
echo "$(basename "$first"): two builds give the same package byte for byte ($(stat -c %s "$first") bytes)"
