#!/usr/bin/env bash
# The example hosts draw the pictures of docs/.
#   examples.sh pictures SOURCE_DIR WORK_DIR EXAMPLES_BUILD_DIR
#   examples.sh demo SOURCE_DIR WORK_DIR   (the demo draws into the caller's relative directory)
. "$(dirname "$0")/common.sh"
src=$2 work=$3
fresh_dir "$work"

if [ "$1" = demo ]; then
  stamp=$work/stamp
  touch "$stamp"
  (cd "$work" && bash "$src/scripts/demo.sh" "rel pics") >"$work/demo.out"
  cat "$work/demo.out"
  for picture in "$src"/docs/*.png; do
    [ -s "$work/rel pics/$(basename "$picture")" ] || { echo "no $(basename "$picture") in $work/rel pics"; exit 1; }
  done
  if [ -d "$src/rel pics" ] && [ -n "$(find "$src/rel pics" -newer "$stamp")" ]; then
    echo "the demo drew into the repository's rel pics"
    exit 1
  fi
  echo "the demo, run from $work, drew into $work/rel pics"
  exit 0
fi

examples=$4
cd "$work"
for example in $(cat "$src/examples/hosts.txt"); do
  "$examples/$example"
done
# A host quotes a path of its own: a directory of any name but one with a line break.
odd="$work/it's \"odd\" \`x\` @a \\"
mkdir -p "$odd"
"$examples/svg_output" "$odd/beat.svg"
has '<svg' "$odd/beat.svg" || { echo "no picture in a directory named $odd"; exit 1; }
"$examples/console" >console.txt
has 'sin(i/8) on the console' console.txt
has '<svg' beat.svg
for picture in "$src"/docs/*.png; do
  # Byte for byte: the same gnuplot, cairo and fonts draw the same bytes.
  name=$(basename "$picture")
  cmp -s "$picture" "$name" || { echo "$work/$name is not docs/$name: copy it there if the change is meant"; exit 1; }
done
echo "every example ran and drew the pictures of docs/ again, byte for byte"
