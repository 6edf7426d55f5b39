# Sourced by the other scripts: makes sure Debian packages are installed,
# and holds the lists of packages and examples they share.
# As root on Debian it installs what is missing; otherwise it names exactly
# what to install and stops.

missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || printf '%s ' "$p"
  done
}

ensure_packages() {
  local missing
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "This script expects Debian. Install: $*" >&2
    for p in g++ cmake gnuplot; do command -v "$p" >/dev/null || exit 1; done
    return 0
  fi
  missing=$(missing_packages "$@")
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "Installing: $missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    # shellcheck disable=SC2086
    apt-get install -y -q --no-install-recommends $missing
  else
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install -y $missing" >&2
    exit 1
  fi
}

# A decimal-comma locale, for the test that the data files ignore it.
ensure_comma_locale() {
  if locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then return 0; fi
  if [ "$(id -u)" -eq 0 ]; then
    sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >>/etc/locale.gen
    locale-gen >/dev/null
  else
    echo "The de_DE.UTF-8 locale is missing. Generate it with:" >&2
    echo "  sudo sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen && sudo locale-gen" >&2
    exit 1
  fi
}

cpu_count() { nproc 2>/dev/null || echo 2; }

# What the demo needs, and what the tests need beyond it (the steps that
# cross-build or use another compiler name theirs in scripts/test.sh).
demo_packages() { echo g++ cmake make gnuplot-nox fonts-dejavu-core; }
test_packages() {
  echo "$(demo_packages) pkg-config libgtest-dev libbenchmark-dev valgrind locales clang-format clang-tidy cppcheck dpkg-dev" \
    git binutils
}

# What Debian's gnuplot-qt needs beside the packages of gnuplot-nox, for the
# window step, which unpacks gnuplot-qt itself.
window_libraries() {
  echo libqt5core5a libqt5gui5 libqt5network5 libqt5printsupport5 libqt5svg5 libqt5widgets5 libwxbase3.2-1 \
    libwxgtk3.2-1
}

# The example hosts that draw pictures, in the order the demo shows them:
# one list, which CMake reads too.
examples_list() { cat "$(dirname "${BASH_SOURCE[0]}")/../examples/hosts.txt"; }
