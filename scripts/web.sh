#!/usr/bin/env bash
# The page: builds Velvane's web page into build/web/site/ (the web preset, with Debian's
# emscripten) and serves it on http://127.0.0.1:PORT/ until Ctrl+C, opening it in the
# desktop's browser where there is one.
#   scripts/web.sh [--port PORT]   build, then serve (PORT 8000 by default)
#   scripts/web.sh --build         build only
# Installs what building needs (emscripten, binaryen, node) when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

serve=1
port=8000
while [ $# -gt 0 ]; do
  case "$1" in
    --build) serve=0 ;;
    --port)
      port=${2:?web.sh: --port takes a number}
      shift
      ;;
    *)
      echo "web.sh: usage: web.sh [--build] [--port PORT], not '$1'" >&2
      exit 2
      ;;
  esac
  shift
done

scripts/install-deps.sh web
cmake --preset web >/dev/null
cmake --build --preset web -j "$(nproc)"
echo "web.sh: the page is in build/web/site/"
if [ "$serve" = 1 ]; then
  # On a desktop, the page opens in the default browser once the server listens.
  if { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; } && command -v xdg-open >/dev/null; then
    (sleep 1 && xdg-open "http://127.0.0.1:$port/" >/dev/null 2>&1) &
  fi
  exec node web/serve.mjs build/web/site "$port"
fi
