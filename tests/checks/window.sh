#!/usr/bin/env bash
# gnuplot's window terminals on an X server of the tests' own, with Debian's
# gnuplot-qt unpacked beside the machine's gnuplot-nox.
#   window.sh unpack SOURCE_DIR DIR
#   window.sh run SOURCE_DIR DIR WINDOW_TEST_PROGRAM
. "$(dirname "$0")/common.sh"
src=$2 dir=$3
. "$src/scripts/deps.sh"
if [ "$1" = unpack ]; then
  unpack_gnuplot_qt "$dir" "$dir"
  exit 0
fi
[ -n "${4:-}" ] || { echo "the window tests were not built (libx11-dev, libxtst-dev)"; exit 1; }
sh "$src/scripts/window_tests.sh" "$4" "$dir/usr/bin/gnuplot-qt" "$dir/usr/lib/gnuplot"
