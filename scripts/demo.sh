#!/usr/bin/env bash
# Builds the example hosts and runs them: PNG and SVG pictures into out/
# (or the directory given as the first argument), and one graph as text on
# this console.
set -euo pipefail
# A directory given is the caller's; out/ is the repository's.
out=$(realpath -m "${1:-$(dirname "$0")/../out}")
cd "$(dirname "$0")/.."
. scripts/deps.sh
# shellcheck disable=SC2046
ensure_packages $(demo_packages)

mkdir -p "$out"
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DGPLOT2_BUILD_EXAMPLES=ON \
  -DGPLOT2_CCACHE=ON >/dev/null
CCACHE_BASEDIR=$PWD cmake --build build/demo -j "$(cpu_count)" >/dev/null

echo "Drawing into $out:"
stamp=$(mktemp)
for example in $(examples_list); do
  (cd "$out" && "$OLDPWD/build/demo/examples/$example")
done
find "$out" -maxdepth 1 -type f -newer "$stamp" | sort
rm -f "$stamp"
echo
echo "And on the console, with gnuplot's dumb terminal:"
./build/demo/examples/console
echo "The pictures are in $out"
