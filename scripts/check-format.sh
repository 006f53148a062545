#!/usr/bin/env bash
# Fails when a C++ file of the project is not formatted as .clang-format says.
# Works without git too, e.g. in a tree unpacked from an archive: the files are found by
# walking the tree, leaving out build folders and hidden folders such as .git.
set -euo pipefail
cd "$(dirname "$0")/.."
find . \( -path './build' -o -path './build-*' -o -name '.?*' \) -prune -o \
  -type f \( -name '*.h' -o -name '*.cpp' \) -print0 |
  sort -z | xargs -0 --no-run-if-empty clang-format --dry-run --Werror
echo "check-format: all files formatted"
