#!/usr/bin/env bash
# Installs from Debian 12's own packages what building needs. Safe to run again: packages
# already present are left as they are.
#   scripts/install-deps.sh program   what building and running machine-host and the
#                                     plug-ins needs (scripts/demo.sh)
#   scripts/install-deps.sh web       what building the web page needs (scripts/web.sh)
#   scripts/install-deps.sh [all]     that and everything the tests need: the sanitizer and
#                                     fuzz builds, the Windows build under Wine, the LV2
#                                     hosts, JACK, the benchmarks, the page in Chromium
#                                     (scripts/test.sh)
set -euo pipefail

what=${1:-all}

# The build tools and the libraries of the plug-ins, the LV2 bundles and machine-host.
program_packages=(
  cmake g++ make pkg-config
  libsndfile1-dev libogg-dev libcli11-dev libfmt-dev nlohmann-json3-dev libsoxr-dev
  libzita-resampler-dev
  lv2-dev portaudio19-dev librtmidi-dev
)
test_packages=(
  ninja-build binutils file
  googletest libgtest-dev libgmock-dev libbenchmark-dev libspeexdsp-dev
  clang clang-format libclang-rt-14-dev
  python3 libmpfr-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  liblilv-dev lilv-utils sordi jalv
  jackd2 libjack-jackd2-dev
  tmux
  flac sox
  chromium
)
# The page: emscripten (its system libraries come prebuilt), binaryen's optimizer, and
# node, which runs the emscripten linker's scripts, serves the page and drives Chromium.
web_packages=(cmake make emscripten binaryen nodejs node-acorn)
# Wine runs the 32-bit Windows build's tests; it needs the i386 architecture.
wine_packages=(wine wine32:i386)

case "$what" in
  program) packages=("${program_packages[@]}") ;;
  web) packages=("${web_packages[@]}") ;;
  all)
    packages=("${program_packages[@]}" "${test_packages[@]}" "${web_packages[@]}"
              "${wine_packages[@]}")
    ;;
  *)
    echo "install-deps: usage: install-deps.sh [program|web|all], not '$what'" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

# Only installing needs root: as root the commands run as they are, otherwise through sudo.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "install-deps: installing packages needs root; run this as root or install sudo" >&2
    exit 1
  fi
}

echo "install-deps: installing ${missing[*]}"
if [ "$what" = all ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
fi
as_root apt-get update -qq
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
  "${packages[@]}" >/dev/null
echo "install-deps: done"
