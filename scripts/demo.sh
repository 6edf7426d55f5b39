#!/usr/bin/env bash
# Builds the example hosts and runs them: PNG and SVG pictures into out/
# (or the directory given as the first argument), and one graph as text on
# this console.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages g++ cmake make gnuplot-nox fonts-dejavu-core

out=$(realpath -m "${1:-out}")
mkdir -p "$out"
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=Release -DGPLOT2_BUILD_TESTS=OFF -DGPLOT2_BUILD_BENCH=OFF >/dev/null
cmake --build build/demo -j "$(jobs)" >/dev/null

echo "Drawing into $out:"
for example in single_series multi_series host_writer loop_update svg_output; do
  ./build/demo/examples/"$example" "$out"
done
echo
echo "And on the console, with gnuplot's dumb terminal:"
./build/demo/examples/console
echo "The pictures are in $out"
