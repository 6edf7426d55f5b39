#!/usr/bin/env bash
# Builds a Debian package the way a distribution does, with debhelper from
# the project's own install rules (a minimal debian/ of dh $@, made here and
# not shipped), and has lintian pass it with no warning or error.
#   scripts/check_debhelper_package.sh BUILD_DIR
# Works in BUILD_DIR/debhelper; its output goes to a log there, shown when
# the check fails. Needs debhelper, build-essential (which dpkg-buildpackage
# checks for), dpkg-dev, cmake, g++ and lintian.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(realpath -m "$1")/debhelper
version=$(sed -n 's/^project(gplot2 VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
src=$work/gplot2-$version
log=$work/check.log
rm -rf "$work" && mkdir -p "$src/debian/source" "$work/tmp"
fail() { [ ! -f "$log" ] || cat "$log"; echo "$1"; exit 1; }

# The work tree without what git ignores (a release tarball, in effect).
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$root" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -) | tar -xf - -C "$src"
else
  (cd "$root" && tar --exclude=./build -cf - .) | tar -xf - -C "$src"
fi

maintainer="gplot2 developers <gplot2@example.org>"
cat >"$src/debian/control" <<END
Source: gplot2
Section: libdevel
Priority: optional
Maintainer: $maintainer
Build-Depends: debhelper-compat (= 13), cmake
Standards-Version: 4.6.2
Rules-Requires-Root: no

Package: libgplot2-dev
Architecture: any
Multi-Arch: same
Depends: \${misc:Depends}, gnuplot-nox | gnuplot
Description: line graphs of numeric series, drawn by gnuplot
 A small C++ library that a program links in to draw line graphs of
 numeric series with gnuplot: one gnuplot process per plot, through a
 pipe, with the data in temporary files that are removed when the plot
 is closed. This package holds the header, the static library and the
 files that CMake's find_package and pkg-config read.
END
# The tests need GoogleTest and take minutes: a packager's build leaves
# them to the project's own test command.
printf '%s\n' '#!/usr/bin/make -f' '%:' '	dh $@' '' 'override_dh_auto_configure:' \
  '	dh_auto_configure -- -DBUILD_TESTING=OFF' >"$src/debian/rules"
chmod +x "$src/debian/rules"
# An entry for each release of CHANGELOG.md ("## VERSION — YYYY-MM-DD"),
# newest first, as a package that has followed the project would have.
grep -E '^## [0-9][^ ]* .* [0-9]{4}-[0-9]{2}-[0-9]{2}$' "$src/CHANGELOG.md" | while read -r _ release _ day; do
  printf '%s\n\n  * %s\n\n -- %s  %s\n\n' "gplot2 ($release-1) unstable; urgency=medium" \
    "New upstream release $release." "$maintainer" "$(date -R -u -d "$day 12:00")"
done | sed '$d' >"$src/debian/changelog"
head -n 1 "$src/debian/changelog" | grep -q "($version-1)" || fail "CHANGELOG.md has no dated entry for $version"
{
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: gplot2"
  echo
  echo "Files: *"
  echo "Copyright: $(sed -n 's/^Copyright (c) //p' "$src/LICENSE")"
  echo "License: Expat"
  # The license text after its first three lines, each line indented, an
  # empty one as " .".
  tail -n +4 "$src/LICENSE" | sed 's/^$/./; s/^/ /'
} >"$src/debian/copyright"
echo "3.0 (quilt)" >"$src/debian/source/format"

(cd "$src" && TMPDIR=$work/tmp dpkg-buildpackage -us -uc -b) >"$log" 2>&1 || fail "dpkg-buildpackage failed"
changes=$(ls "$work"/gplot2_"$version"-1_*.changes)
dpkg-deb --contents "$work"/libgplot2-dev_"$version"-1_*.deb >"$work/contents"
cat "$work/contents" >>"$log"
# debhelper installs the copyright and changelogs itself; a copy of the
# license is only lintian's information, not its warning.
if grep -q ' \./usr/share/doc/gplot2/' "$work/contents"; then
  fail "the install rules put files into share/doc/gplot2 beside debhelper's"
fi
# lintian's own temporary files go here too, not to the machine's /tmp.
TMPDIR=$work/tmp lintian --fail-on error,warning --tag-display-limit 0 -i "$changes" >>"$log" 2>&1 ||
  fail "lintian finds fault with the debhelper package ($changes)"
echo "$(basename "$changes"): the debhelper package of the install rules passes lintian"
