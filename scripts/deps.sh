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

# Runs a command with its output in a log: one line says what it does and
# where the log is; on failure, the end of the log follows.
logged() {  # log, what it does, command...
  local log=$1 what=$2 rc=0
  shift 2
  mkdir -p "$(dirname "$log")"
  echo "$what (log: $log)"
  "$@" >"$log" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] && return 0
  echo "failed with status $rc; the end of $log:" >&2
  tail -n 20 "$log" >&2
  return "$rc"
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
    # The terminal gets how many, the log their names: a first run installs dozens.
    # shellcheck disable=SC2086
    set -- $missing
    packages_installed=$#  # for the caller's account of its time
    DEBIAN_FRONTEND=noninteractive logged "${GPLOT2_INSTALL_LOG:-$PWD/build/logs/apt.log}" \
      "Installing $# package$([ $# -eq 1 ] || echo s) with apt-get, named in the log" \
      sh -c 'echo "installing: $*" && apt-get update -q && apt-get install -y -q --no-install-recommends "$@"' sh "$@" ||
      exit 1
  else
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install -y $missing" >&2
    exit 1
  fi
}

# The Debian mirror this machine's apt uses for its own release, for
# debootstrap: it works wherever apt works, behind a local mirror too.
debian_mirror() {  # release codename, apt source files (default: the machine's, or GPLOT2_APT_SOURCES)
  local codename=$1
  shift
  # shellcheck disable=SC2086
  [ $# -gt 0 ] || set -- ${GPLOT2_APT_SOURCES:-/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources}
  local mirror
  mirror=$(awk -v want="$codename" '
    function pick(uris, suites,   n, s, i, u) {
      if (found) return
      n = split(suites, s, " ")
      for (i = 1; i <= n; i++) if (s[i] == want) {
        split(uris, u, " ")
        if (u[1] ~ /^(https?|ftp|file):/) { print u[1]; found = 1; exit }
      }
    }
    function stanza() {
      if (types ~ /(^| )deb( |$)/ && tolower(enabled) != "no") pick(uris, suites)
      types = uris = suites = enabled = ""
    }
    FNR == 1 { stanza() }
    # One-line format: deb [options] URI SUITE COMPONENTS...
    FILENAME !~ /\.sources$/ {
      if ($1 != "deb") next
      i = 2
      if ($i ~ /^\[/) while ($i !~ /\]$/) i++
      if ($i ~ /^\[/ || $i ~ /\]$/) i++
      pick($i, $(i + 1))
      next
    }
    # deb822: stanzas of fields, a blank line between them.
    /^[ \t]*$/ { stanza(); next }
    /^#/ { next }
    tolower($1) == "types:" { $1 = ""; types = $0 }
    tolower($1) == "uris:" { $1 = ""; sub(/^ /, ""); uris = $0 }
    tolower($1) == "suites:" { $1 = ""; sub(/^ /, ""); suites = $0 }
    tolower($1) == "enabled:" { enabled = $2 }
    END { stanza() }
  ' "$@" 2>/dev/null)
  echo "${mirror:-http://deb.debian.org/debian}"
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
  echo "$(demo_packages) ninja-build pkg-config libgtest-dev libbenchmark-dev valgrind locales clang-format" \
    clang-tidy cppcheck dpkg-dev git binutils ccache
}

# What Debian's gnuplot-qt needs beside the packages of gnuplot-nox, for the
# window step, which unpacks gnuplot-qt itself.
window_libraries() {
  echo libqt5core5a libqt5gui5 libqt5network5 libqt5printsupport5 libqt5svg5 libqt5widgets5 libwxbase3.2-1 \
    libwxgtk3.2-1
}

# Debian's gnuplot-qt (qt, x11 and wxt terminals) unpacked into a folder,
# once: installed, it would take the name gnuplot from gnuplot-nox. The
# package is fetched by the system that runs it (the machine or a root).
unpack_gnuplot_qt() {  # folder, the folder as that system sees it, how to run a command there
  local dir=$1 seen=$2
  shift 2
  [ -x "$dir/usr/bin/gnuplot-qt" ] && return 0
  rm -rf "$dir" && mkdir -p "$dir/debs"
  # shellcheck disable=SC2016
  "$@" /bin/sh -c 'cd "$1/debs" && apt-get download -q gnuplot-qt' sh "$seen" || return 1
  dpkg -x "$dir"/debs/gnuplot-qt_*.deb "$dir"
}

# The example hosts that draw pictures, in the order the demo shows them:
# one list, which CMake reads too.
examples_list() { cat "$(dirname "${BASH_SOURCE[0]}")/../examples/hosts.txt"; }
