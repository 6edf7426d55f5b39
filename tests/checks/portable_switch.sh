#!/usr/bin/env bash
# A tree configured natively and then switched to the portable fallbacks
# (-DGPLOT2_FORCE_PORTABLE=ON) takes every fallback, as a fresh portable
# tree does, and switched back takes the native paths again.
#   portable_switch.sh SOURCE_DIR WORK_DIR GENERATOR
. "$(dirname "$0")/common.sh"
src=$1 work=$2 generator=$3
fresh_dir "$work"
header=platform/gplot2_platform_config.h
configure() {  # build dir, arguments...
  local dir=$1
  shift
  cmake -S "$src" -B "$dir" -G "$generator" -DBUILD_TESTING=OFF "$@" >"$dir.log" 2>&1 ||
    { cat "$dir.log"; exit 1; }
}
configure "$work/fresh-native"
configure "$work/fresh-portable" -DGPLOT2_FORCE_PORTABLE=ON
configure "$work/switched"
configure "$work/switched" -DGPLOT2_FORCE_PORTABLE=ON
# The platform's API is chosen in both; every feature of it is 0.
if grep -E '^#define GPLOT2_(HAVE|LITTLE)_' "$work/switched/$header" | grep -v '_API ' | grep -v ' 0$'; then
  echo "the tree switched to the portable fallbacks keeps these"
  exit 1
fi
cmp "$work/fresh-portable/$header" "$work/switched/$header" ||
  { diff "$work/fresh-portable/$header" "$work/switched/$header"; exit 1; }
configure "$work/switched" -DGPLOT2_FORCE_PORTABLE=OFF
cmp "$work/fresh-native/$header" "$work/switched/$header" ||
  { echo "switched back, the tree differs from a native one:"; diff "$work/fresh-native/$header" "$work/switched/$header"; exit 1; }
echo "a tree switched to the portable fallbacks and back configures as fresh ones do"
