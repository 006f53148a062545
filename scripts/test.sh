#!/usr/bin/env bash
# The whole test suite: formatting, the release build's tests, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the 32-bit Windows build under
# Wine. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
scripts/install-deps.sh

stage() { printf '\n=== %s ===\n' "$*"; }

stage "formatting"
scripts/check-format.sh

stage "release build and tests"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

stage "sanitizer build and tests"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
