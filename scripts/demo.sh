#!/usr/bin/env bash
# The main job: builds the plug-ins and the host, then renders the demo song to demo.wav.
# Installs only what that needs, and builds neither tests nor benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh program
cmake --preset release -DMACHINES_BUILD_TESTS=OFF -DMACHINES_BUILD_BENCH=OFF >/dev/null
cmake --build --preset release -j "$(nproc)"
build/release/host/machine-host render examples/demo.song -o demo.wav
