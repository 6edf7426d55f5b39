#!/usr/bin/env bash
# The README's packaging lines as printed make a Debian development package
# that lintian passes and that hosts build against.
#   package.sh SOURCE_DIR WORK_DIR
. "$(dirname "$0")/common.sh"
src=$1 work=$2
fresh_dir "$work"
cd "$src"
# The lines as printed, from the repository's root, but for installing the
# package here.
rm -rf build/deb
readme_block "$src" package | sed 's/ && [^&]*dpkg -i .*//' >"$work/package.sh"
has cpack "$work/package.sh" || { echo "README.md shows no package lines"; exit 1; }
bash -ex "$work/package.sh"
deb=$(ls build/deb/libgplot2-dev_*.deb)
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
# lintian's own temporary files go to the test's directory, not /tmp.
mkdir -p "$work/lintian-tmp"
TMPDIR=$work/lintian-tmp lintian --fail-on error,warning --tag-display-limit 0 -i "$deb" ||
  { echo "lintian finds fault with $deb"; exit 1; }
multiarch=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' build/deb/CMakeCache.txt)
dpkg-deb --contents "$deb" | has "\./usr/$multiarch/libgplot2\.a" || { echo "not in /usr/$multiarch"; exit 1; }
# Into a throwaway root, so that the machine's own /usr stays as it was.
dpkg-deb -x "$deb" "$work/root"
usr=$work/root/usr
# The .pc file names its prefix relative to itself: it works where the
# package was unpacked.
readme_cmake_lines "$src" find_package "$work/find_lines.cmake"
cmake -S tests/consumer -B "$work/find_package" -DCMAKE_BUILD_TYPE=Release -DGPLOT2_CONSUME=config \
  -DGPLOT2_FIND_LINES="$work/find_lines.cmake" -DCMAKE_PREFIX_PATH="$usr"
cmake --build "$work/find_package"
"$work/find_package/consumer" "$work/find_package.png"
PKG_CONFIG_PATH="$usr/$multiarch/pkgconfig" cmake -S tests/consumer -B "$work/pkg-config" -DCMAKE_BUILD_TYPE=Release \
  -DGPLOT2_CONSUME=pkgconfig
cmake --build "$work/pkg-config"
"$work/pkg-config/consumer" "$work/pkg-config.png"
echo "$deb: built as the README says, lintian-clean, and taken by find_package and pkg-config hosts"
