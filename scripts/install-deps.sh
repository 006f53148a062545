#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12, from Debian's own
# packages. Safe to run again: packages already present are left as they are.
set -euo pipefail

packages=(
  cmake g++ make ninja-build pkg-config binutils file
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev libogg-dev libcli11-dev libfmt-dev
  clang clang-format libclang-rt-14-dev
  python3 libmpfr-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  nlohmann-json3-dev libsoxr-dev
  lv2-dev liblilv-dev lilv-utils sordi jalv
  portaudio19-dev librtmidi-dev jackd2 libjack-jackd2-dev
  tmux
  flac sox
)
# Wine runs the 32-bit Windows build's tests; it needs the i386 architecture.
wine_packages=(wine wine32:i386)

missing=()
for p in "${packages[@]}" "${wine_packages[@]}"; do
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
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
fi
as_root apt-get update -qq
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
  "${packages[@]}" "${wine_packages[@]}" >/dev/null
echo "install-deps: done"
