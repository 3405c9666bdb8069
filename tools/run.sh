#!/usr/bin/env bash
# Installs what is missing, builds Tesserine and starts it. Arguments are passed
# on to the program; without arguments it opens the setup window. Without a
# display it runs on a virtual one, where nobody could use the setup window:
# it shows the demo folder the build writes (build/dev/demo) for 10 seconds
# and leaves a screenshot.
#   bash tools/run.sh [ARGS...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

bash "$root/tools/install-deps.sh"
cd "$root"
cmake --preset dev >/dev/null
cmake --build --preset dev -j"$(nproc)" --target tesserine tesserine_demo
args=("$@")
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$root/build/dev/tesserine" "${args[@]}"
fi
demo=""
if [ $# -eq 0 ]; then
  demo=1
  args=(--view "$root/build/dev/demo")
fi
echo "run: no display found, starting Tesserine on a virtual display"
if [ -n "$demo" ]; then
  shot="$root/build/dev/demo-screenshot.png"
  # Nobody can press a key on the virtual display, so the demo runs with a
  # settings store of its own that skips the headset's health-and-safety notice.
  export XDG_CONFIG_HOME="$root/build/dev/demo-config"
  mkdir -p "$XDG_CONFIG_HOME/Ambrel"
  printf '[global]\nshowhsw=false\ngamepad=false\n' >"$XDG_CONFIG_HOME/Ambrel/Tesserine.conf"
  bash "$root/tools/with-display.sh" "$root/build/dev/tesserine" "${args[@]}" --quit-after 10 --screenshot "$shot"
  echo "run: screenshot of the demo: $shot"
  exit 0
fi
exec bash "$root/tools/with-display.sh" "$root/build/dev/tesserine" "${args[@]}"
