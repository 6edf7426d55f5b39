#!/usr/bin/env bash
# The test command's own scripts, against stand-ins for apt and the
# machine's apt sources.
#   scripts_test.sh quiet-install|root-install|mirror SOURCE_DIR WORK_DIR
. "$(dirname "$0")/common.sh"
what=$1 src=$2 work=$3/$1
fresh_dir "$work"

if [ "$what" = quiet-install ]; then
  # A root's apt that says a lot, and then fails or not: the terminal gets
  # one line that counts the packages and names the log (which names them),
  # or the log's end.
  fake=$work/bin
  mkdir -p "$fake"
  printf '#!/bin/sh\nexit 1\n' >"$fake/dpkg-query"  # nothing is installed
  printf '#!/bin/sh\necho 0\n' >"$fake/id"
  printf '#!/bin/sh\nfor i in $(seq 170); do echo "apt says $i"; done\nexit ${FAKE_APT_STATUS:-0}\n' >"$fake/apt-get"
  chmod +x "$fake"/*
  install() {  # apt's status
    FAKE_APT_STATUS=$1 PATH=$fake:$PATH GPLOT2_INSTALL_LOG=$work/apt.log \
      bash -c '. "$1/scripts/deps.sh" && ensure_packages gnuplot-nox valgrind' sh "$src" >"$work/terminal" 2>&1
  }
  install 0 || { echo "the install failed"; cat "$work/terminal"; exit 1; }
  expected="Installing 2 packages with apt-get, named in the log (log: $work/apt.log)"
  if [ "$(cat "$work/terminal")" != "$expected" ]; then
    head -n 5 "$work/terminal"
    echo "the terminal got these $(wc -l <"$work/terminal") lines instead of: $expected"
    exit 1
  fi
  [ "$(grep -c '^apt says' "$work/apt.log")" -eq 340 ] || { echo "apt's output is not all in the log"; exit 1; }
  has -x 'installing: gnuplot-nox valgrind' "$work/apt.log" || { echo "the log does not name the packages"; exit 1; }
  if install 100; then echo "a failed install passed"; exit 1; fi
  has -x 'apt says 170' "$work/terminal" || { echo "a failed install does not show the log's end"; exit 1; }
  [ "$(wc -l <"$work/terminal")" -le 25 ] || { echo "a failed install shows more than the log's end"; exit 1; }
  echo "an install says one line and where its log is; a failed one shows the log's end"
  exit 0
fi

if [ "$what" = root-install ]; then
  # The Debian 13 root, made by stand-ins for debootstrap and chroot that
  # say a lot: one line on the terminal, the rest in the log, and
  # debootstrap given the mirror of apt's sources (a stand-in's here).
  fake=$work/bin
  mkdir -p "$fake"
  printf '#!/bin/sh\necho 0\n' >"$fake/id"
  cat >"$fake/debootstrap" <<'END'
#!/bin/sh
echo "$@" >"$FAKE_ARGS"
for i in $(seq 170); do echo "debootstrap says $i"; done
mkdir -p "$4/usr/bin" && touch "$4/usr/bin/gnuplot" && chmod +x "$4/usr/bin/gnuplot"
END
  cat >"$fake/chroot" <<'END'
#!/bin/sh
for i in $(seq 170); do echo "the root's apt says $i"; done
mkdir -p "$1/usr/bin" "$1/window-gnuplot/usr/bin"
touch "$1/usr/bin/Xvfb" "$1/window-gnuplot/usr/bin/gnuplot-qt"
chmod +x "$1/usr/bin/Xvfb" "$1/window-gnuplot/usr/bin/gnuplot-qt"
END
  chmod +x "$fake"/*
  jail=$work/trixie
  mirror=http://mirror.local/debian
  printf 'deb %s %s main\n' "$mirror" "$(. /etc/os-release && echo "${VERSION_CODENAME:-}")" >"$work/sources.list"
  PATH=$fake:$PATH FAKE_ARGS=$work/args GPLOT2_DEBIAN13_ROOT=$jail GPLOT2_DEBIAN13_LOG=$work/root.log \
    GPLOT2_APT_SOURCES=$work/sources.list bash "$src/scripts/debian13.sh" make >"$work/terminal" 2>&1 || { echo "the root was not made"; cat "$work/terminal"; exit 1; }
  if [ "$(wc -l <"$work/terminal")" -ne 1 ] || ! has -F "(log: $work/root.log)" "$work/terminal"; then
    head -n 5 "$work/terminal"
    echo "the terminal got these $(wc -l <"$work/terminal") lines instead of one that names $work/root.log"
    exit 1
  fi
  [ "$(grep -c ' says ' "$work/root.log")" -eq 340 ] || { echo "the installers' output is not all in the log"; exit 1; }
  [ "$(awk '{print $NF}' "$work/args")" = "$mirror" ] || { echo "debootstrap got $(cat "$work/args"), not $mirror"; exit 1; }
  [ -f "$jail/.gplot2-complete" ] || { echo "the root is not marked complete"; exit 1; }
  echo "the Debian 13 root is made with one line on the terminal, from $mirror"
  exit 0
fi

# The mirror debootstrap takes: the one apt uses for the machine's own
# release, whatever else is listed around it. A row: expected mirror, then
# files as name=text (\n for a line break).
. "$src/scripts/deps.sh"
rows=(
  "http://deb.debian.org/debian|debian.sources=Types: deb\nURIs: http://deb.debian.org/debian\nSuites: bookworm bookworm-updates\nComponents: main\n\nTypes: deb\nURIs: http://deb.debian.org/debian-security\nSuites: bookworm-security\nComponents: main"
  "http://mirror.local/debian/|other.sources=Types: deb\nURIs: https://deb.nodesource.com/node_20.x\nSuites: nodistro\nComponents: main|local.sources=# a comment\nTypes: deb-src deb\nURIs: http://mirror.local/debian/\nSuites: bookworm\nComponents: main"
  "http://on.example/debian|a.sources=Enabled: no\nTypes: deb\nURIs: http://off.example/debian\nSuites: bookworm\n\nTypes: deb\nURIs: http://on.example/debian http://second.example/debian\nSuites: bookworm"
  "http://m.example/debian|sources.list=# deb http://commented.example/debian bookworm main\ndeb-src http://src.example/debian bookworm main\ndeb http://security.example/debian-security bookworm-security main\ndeb [arch=amd64 signed-by=/k.gpg] http://m.example/debian bookworm main contrib"
  "http://deb.debian.org/debian|sources.list=deb https://packages.example.com/apt cloud-sdk-bookworm main"
)
for row in "${rows[@]}"; do
  IFS='|' read -r -a parts <<<"$row"
  expected=${parts[0]}
  case_dir=$work/case
  fresh_dir "$case_dir"
  files=()
  for part in "${parts[@]:1}"; do
    printf '%b\n' "${part#*=}" >"$case_dir/${part%%=*}"
    files+=("$case_dir/${part%%=*}")
  done
  got=$(debian_mirror bookworm "${files[@]}")
  [ "$got" = "$expected" ] || { echo "mirror of ${parts[*]:1}: $got, not $expected"; exit 1; }
done
echo "${#rows[@]} sets of apt sources give the mirror of the machine's release"
