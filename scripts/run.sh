#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it. With no display, it runs the program
# under a virtual X server, saves a screenshot of the window and says where it is.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target quillstone
exe=build/release/src/quillstone

if [[ -n "${DISPLAY:-}" ]]; then
  exec "$exe"
fi

shot="$PWD/build/release/quillstone-window.png"
echo "No display: running Quillstone under Xvfb for a screenshot."
# Xvfb picks a free display number and writes it to the pipe.
exec {fd}< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null)
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
read -r -u "$fd" number
display=":$number"
DISPLAY=$display "$exe" &
app=$!
sleep "${QUILLSTONE_SCREENSHOT_DELAY:-8}"
DISPLAY=$display import -window root "$shot"
if kill -0 "$app" 2>/dev/null; then
  kill "$app"
  wait "$app" 2>/dev/null || true
  echo "Screenshot of the running window: $shot"
else
  wait "$app" && code=0 || code=$?
  echo "Quillstone ended early with exit code $code; screenshot: $shot"
  exit 1
fi
