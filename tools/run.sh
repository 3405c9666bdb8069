#!/usr/bin/env bash
# Installs what is missing, builds Tesserine and starts it. Arguments are passed
# on to the program. Without a display, it runs on a virtual one.
#   bash tools/run.sh [ARGS...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

bash "$root/tools/install-deps.sh"
cd "$root"
cmake --preset dev >/dev/null
cmake --build --preset dev -j"$(nproc)" --target tesserine
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$root/build/dev/tesserine" "$@"
fi
echo "run: no display found, starting Tesserine on a virtual display"
exec bash "$root/tools/with-display.sh" "$root/build/dev/tesserine" "$@"
