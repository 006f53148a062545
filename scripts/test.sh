#!/usr/bin/env bash
# The whole test suite: formatting; the web page's build; the release build's tests (with
# the 32-bit Windows DLLs under Wine, the validation battery and the page in Chromium);
# the same tests under AddressSanitizer and UndefinedBehaviorSanitizer; the threaded
# checks under ThreadSanitizer; a bounded fuzzing run. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
scripts/install-deps.sh all

stage() { printf '\n=== %s ===\n' "$*"; }

stage "formatting"
scripts/check-format.sh

# Before the release tests, which play the page in Chromium against machine-host.
stage "web page build (emscripten)"
cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs"

stage "release build and tests"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs" --no-tests=error

stage "sanitizer build and tests"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs" --no-tests=error

stage "ThreadSanitizer: machines on several threads, the player's ring and render thread"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target machine-host Velvane Ostrel faulty_racy_counter \
  play_threads_tests lv2_host_tests Velvane_lv2 Ostrel_lv2
ctest --preset tsan -L threads --no-tests=error

stage "fuzzing the operation table, songs and the LV2 plug-in (bounded)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target machine_fuzz song_fuzz lv2_fuzz
ctest --test-dir build/fuzz -L fuzz --output-on-failure --no-tests=error
