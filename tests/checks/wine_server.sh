#!/bin/sh
# One wine server for all the tests of a Windows build, so that each test
# program's start under wine costs a tenth of a second, not a second or
# more: each would otherwise start a server of its own and wait for it.
#   wine_server.sh start|stop WINE WINEPREFIX [EMULATOR...]
# EMULATOR: the command the build runs its Windows programs with (the
# toolchain file's), which starts the first one.
set -eu
action=$1 wine=$2
export WINEPREFIX="$3" WINEDEBUG=-all
shift 3
server=$(dirname "$wine")/wineserver
[ -x "$server" ] || server=wineserver
case $action in
  start)
    mkdir -p "$WINEPREFIX"
    # Stays until a while after its last program has ended, or until stop;
    # it and what wine starts beside it (its services) hold no output of
    # the test's, which ctest would wait for.
    "$server" -p60 </dev/null >/dev/null 2>&1 || true  # one already running serves as well
    # The prefix is made at the first start, once, as the tests will start.
    [ $# -gt 0 ] || set -- "$wine"
    "$@" cmd.exe /c exit </dev/null >/dev/null 2>&1
    ;;
  stop) "$server" -k || true ;;
esac
