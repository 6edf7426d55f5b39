#!/usr/bin/env bash
# A Debian 13 root with gnuplot 6.0, where the real-gnuplot and window tests
# run a second time. It is kept outside the clone (GPLOT2_DEBIAN13_ROOT,
# else /var/cache/gplot2/trixie), so that a fresh clone does not make it
# again.
#   debian13.sh make    as root: makes what is missing, its output in a log
#   debian13.sh test GNUPLOT_TESTS WINDOW_TESTS WINDOW_EXAMPLE
#                       the test gnuplot6.tests: runs the two test programs
#                       there, the window tests with examples/window
# A lock beside the root keeps the tests waiting while it is being made.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/deps.sh"
jail=${GPLOT2_DEBIAN13_ROOT:-/var/cache/gplot2/trixie}
lock=$jail.lock
complete=$jail/.gplot2-complete
# What gnuplot-qt needs in the root beside gnuplot-nox's packages; apt
# rather than debootstrap resolves their choices of packages.
window_packages="xvfb fonts-dejavu-core libx11-6 libqt5core5t64 libqt5gui5t64 libqt5network5t64 \
libqt5printsupport5t64 libqt5svg5 libqt5widgets5t64 libwxbase3.2-1t64 libwxgtk3.2-1t64 libwebp7 libwebpmux3 libxtst6"

make_root() {
  if [ ! -x "$jail/usr/bin/gnuplot" ]; then
    rm -rf "$jail"
    debootstrap --variant=minbase --include=gnuplot-nox,libstdc++6 trixie "$jail" "$(debian_mirror "$(. /etc/os-release &&
      echo "${VERSION_CODENAME:-}")")" || return 1
  fi
  if [ ! -x "$jail/usr/bin/Xvfb" ] || ! ls "$jail"/usr/lib/*/libXtst.so.6 >/dev/null 2>&1; then
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive chroot "$jail" apt-get install -y -q --no-install-recommends $window_packages ||
      return 1
  fi
  # gnuplot-qt unpacked beside the root's own gnuplot-nox.
  unpack_gnuplot_qt "$jail/window-gnuplot" /window-gnuplot chroot "$jail" || return 1
  touch "$complete"
}

case ${1:-} in
  make)
    [ -f "$complete" ] && exit 0
    [ "$(id -u)" -eq 0 ] || { echo "the Debian 13 root needs root, for debootstrap and chroot"; exit 77; }
    mkdir -p "$(dirname "$jail")"
    # The caller may hold the lock already (scripts/test.sh, so that no
    # test looks before the root is being made) and hands it down as fd 9.
    if [ -z "${GPLOT2_DEBIAN13_LOCKED:-}" ]; then
      exec 9>"$lock"
      flock 9
    fi
    logged "${GPLOT2_DEBIAN13_LOG:-$(dirname "$here")/build/logs/debian13-root.log}" \
      "Making the Debian 13 root in $jail (debootstrap, gnuplot-nox, gnuplot-qt and what it needs)" make_root
    ;;
  test)
    if [ "$(id -u)" -ne 0 ]; then
      echo "needs root, for chroot; run as root: sudo bash scripts/test.sh gnuplot6"
      exit 77
    fi
    # A root that is complete needs no lock (one restored from a cache may
    # come without it); one that is not is being made only under the lock.
    if [ -e "$lock" ]; then
      exec 8<"$lock"
      flock -s 8
    elif [ ! -f "$complete" ]; then
      echo "no Debian 13 root in $jail: bash scripts/debian13.sh make (as root) makes it"
      exit 77
    fi
    [ -f "$complete" ] || { echo "the Debian 13 root in $jail could not be made: see its log"; exit 1; }
    [ -n "${3:-}" ] || { echo "the window tests were not built (libx11-dev, libxtst-dev)"; exit 1; }
    run=$(mktemp -d "$jail/gplot2-run.XXXXXX")
    trap 'rm -rf "$run"' EXIT
    # window_tests.sh finds the example beside the test program.
    cp "$2" "$3" "$here/window_tests.sh" "$run/"
    cp "$4" "$run/window"
    inside=/${run#"$jail"/}
    chroot "$jail" gnuplot --version
    # The window tests wait on gnuplot more than they work: beside the others.
    chroot "$jail" /bin/sh -c "cd $inside && sh window_tests.sh ./$(basename "$3") \
      /window-gnuplot/usr/bin/gnuplot-qt /window-gnuplot/usr/lib/gnuplot" >"$run/window.log" 2>&1 &
    windows=$!
    failed=0
    chroot "$jail" /bin/sh -c "cd $inside && ./$(basename "$2") --gtest_brief=1" || failed=1
    wait $windows || failed=1
    cat "$run/window.log"
    exit $failed
    ;;
  *)
    echo "usage: debian13.sh make | test GNUPLOT_TESTS WINDOW_TESTS WINDOW_EXAMPLE" >&2
    exit 2
    ;;
esac
