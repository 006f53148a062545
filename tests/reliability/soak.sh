#!/usr/bin/env bash
# Soak test, run by hand (it is not part of the test suite): random songs through both
# plug-ins for a given time, on several threads, with every check of the song kept up
# the whole time. Prints a progress line every minute and the audio hours at the end;
# exits non-zero when it found anything.
#
#   tests/reliability/soak.sh [MINUTES] [THREADS] [SEED]
#
# Builds the release preset first; SOAK_BUILD_DIR=DIR uses an already configured build.
set -euo pipefail
cd "$(dirname "$0")/../.."

minutes=${1:-60}
threads=${2:-$(nproc)}
seed=${3:-$(date +%s)}

if [ -n "${SOAK_BUILD_DIR:-}" ]; then
  build=$SOAK_BUILD_DIR
else
  build=build/release
  cmake --preset release >/dev/null
fi
cmake --build "$build" --target machine_soak >/dev/null
exec "$build/tests/reliability/machine_soak" --minutes "$minutes" --threads "$threads" --seed "$seed"
