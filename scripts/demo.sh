#!/usr/bin/env bash
# Installs what is missing, builds with the demo preset, starts the loopback demo backend
# and opens Merchant Desk against it. The backend stops when the app closes.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset demo
cmake --build --preset demo --parallel "$(nproc)" --target merchant-desk md-demo-backend

build=build/demo
"$build/tools/demo-backend/md-demo-backend" --port 8470 &
backend=$!
trap 'kill "$backend" 2>/dev/null || true; wait "$backend" 2>/dev/null || true' EXIT

# The embedded browser talks to nothing but the demo site.
QTWEBENGINE_CHROMIUM_FLAGS=$(cat "$build/webengine-flags.txt")
export QTWEBENGINE_CHROMIUM_FLAGS

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$build/src/merchant-desk"
else
  echo "No display found: running on a virtual one (Xvfb). Set DISPLAY to see the window."
  xvfb-run -a -s "-screen 0 1920x1080x24" "$build/src/merchant-desk"
fi
