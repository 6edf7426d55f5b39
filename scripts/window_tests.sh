#!/bin/sh
# Runs the window tests against one gnuplot with window terminals:
#   window_tests.sh TEST_PROGRAM GNUPLOT_QT DRIVER_DIR
# examples/window, which they run, is taken from beside the test program or
# from the build tree it is in.
# POSIX sh, so that it runs in the Debian 13 root as well. gnuplot's qt
# terminal tries for a minute to start without a display: that test runs
# beside the others.
program=$1
export GPLOT2_WINDOW_GNUPLOT="$2" GNUPLOT_DRIVER_DIR="$3"
"$GPLOT2_WINDOW_GNUPLOT" --version || exit 1
here=$(dirname "$program")
GPLOT2_WINDOW_EXAMPLE=$here/window
[ -x "$GPLOT2_WINDOW_EXAMPLE" ] || GPLOT2_WINDOW_EXAMPLE=$here/../examples/window
export GPLOT2_WINDOW_EXAMPLE
slow='*WithoutADisplay*/qt'
log=$(mktemp)
"$program" --gtest_brief=1 --gtest_filter="$slow" >"$log" 2>&1 &
pid=$!
failed=0
"$program" --gtest_brief=1 --gtest_filter="-$slow" || failed=1
wait $pid || failed=1
cat "$log"
rm -f "$log"
exit $failed
