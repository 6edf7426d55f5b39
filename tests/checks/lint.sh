#!/usr/bin/env bash
# The sources as the project's tools want them.
#   lint.sh clang-format|clang-tidy|cppcheck SOURCE_DIR BUILD_DIR
. "$(dirname "$0")/common.sh"
tool=$1 build=$3
cd "$2"
case $tool in
  # shellcheck disable=SC2046
  clang-format) clang-format --dry-run --Werror $(git ls-files '*.cpp' '*.h') ;;
  clang-tidy) clang-tidy -p "$build" --quiet --warnings-as-errors='*' src/gplot2.cpp ;;
  cppcheck)
    cppcheck --quiet --error-exitcode=1 --enable=warning,style,performance,portability --std=c++17 \
      --inline-suppr --suppress=missingIncludeSystem -I src src
    ;;
esac
echo "$tool: clean"
