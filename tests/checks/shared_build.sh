#!/usr/bin/env bash
# The shared library, built on its own as a user would.
#   shared_build.sh SOURCE_DIR BUILD_DIR GENERATOR
. "$(dirname "$0")/common.sh"
src=$1 dir=$2 generator=$3
fresh_dir "$dir"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CCACHE_BASEDIR=$src ctest --build-and-test "$src" "$dir" --build-generator "$generator" --build-options \
  -DBUILD_SHARED_LIBS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF "${launcher[@]}"
