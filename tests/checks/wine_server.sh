#!/bin/sh
# One wine server for all the tests of a Windows build, so that each test
# program's start under wine costs a tenth of a second, not a second or
# more: each would otherwise start a server of its own and wait for it.
#   wine_server.sh start|stop WINE WINEPREFIX
set -eu
wine=$2
export WINEPREFIX="$3" WINEDEBUG=-all
server=$(dirname "$wine")/wineserver
[ -x "$server" ] || server=wineserver
case $1 in
  start)
    mkdir -p "$WINEPREFIX"
    # Stays until a while after its last program has ended, or until stop;
    # it and what wine starts beside it (its services) hold no output of
    # the test's, which ctest would wait for.
    "$server" -p60 </dev/null >/dev/null 2>&1 || true  # one already running serves as well
    # The prefix is made at the first start, once; without address space
    # randomisation where the machine allows it, as the toolchain file runs
    # the tests.
    norandom=
    if setarch -R true 2>/dev/null; then norandom="setarch -R"; fi
    # shellcheck disable=SC2086
    $norandom "$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1
    ;;
  stop) "$server" -k || true ;;
esac
