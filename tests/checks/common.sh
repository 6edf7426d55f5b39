# Sourced by the checks: strict mode, and what several of them read.
set -euo pipefail

# grep -q in a pipeline ends early, and pipefail then blames the writer.
has() { grep -c "$@" >/dev/null; }

# The lines of README.md's code block that follows "<!-- snippet: KIND -->".
readme_block() {  # source dir, kind
  awk -v kind="<!-- snippet: $2 -->" '$0 == kind {want=1; next} want && /^```/ {if (inside) exit; inside=1; next}
    inside {print}' "$1/README.md"
}

# The lines of README.md's CMake blocks that match a pattern, as a file.
readme_cmake_lines() {  # source dir, pattern, file
  mkdir -p "$(dirname "$3")"
  awk -v p="$2" '/^```cmake/ {inside=1; next} /^```/ {inside=0} inside && $0 ~ p' "$1/README.md" >"$3"
  has "$2" "$3" || { echo "README.md has no CMake line with $2"; return 1; }
}

# README.md's C++ unit (a block after "<!-- snippet -->") that holds a
# pattern, as a file.
readme_unit() {  # source dir, pattern, file
  mkdir -p "$(dirname "$3")"
  awk -v p="$2" '$0 == "<!-- snippet -->" {want = 1; next}
    /^```[a-z]+$/ {inside = want; want = 0; text = ""; next}
    /^```$/ && inside {inside = 0; if (index(text, p)) {printf "%s", text; found = 1; exit}; next}
    inside {text = text $0 "\n"}
    END {exit !found}' "$1/README.md" >"$3" || { echo "README.md has no C++ unit with $2"; return 1; }
}

# A fresh directory of the test's own.
fresh_dir() { rm -rf "$1" && mkdir -p "$1"; }
