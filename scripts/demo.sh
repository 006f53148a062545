#!/usr/bin/env bash
# The main job: builds the plug-ins and the host, then renders the demo song to demo.wav.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
build/release/host/machine-host render examples/demo.song -o demo.wav
