#!/usr/bin/env bash
# Runs a command with an X display (Xvfb + Mesa) and a PulseAudio server with a
# null sink "vsink". Whatever is already running is used; what this script
# starts, it stops again when the command ends.
#   tools/with-display.sh ctest --test-dir build
set -uo pipefail

started_xvfb=""
started_pulse=""

cleanup() {
  if [ -n "$started_pulse" ]; then pulseaudio --kill >/dev/null 2>&1 || true; fi
  if [ -n "$started_xvfb" ]; then kill "$started_xvfb" >/dev/null 2>&1 || true; fi
}
trap cleanup EXIT

export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-/tmp/xdg-runtime-$(id -u)}"
mkdir -p -m700 "$XDG_RUNTIME_DIR"

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  # Xvfb picks a free display number itself and writes it to the pipe, so
  # several runs (and a developer's own X server) never collide.
  xvfb_log="$(mktemp -t xvfb.XXXXXX.log)"
  exec {display_fd}<> <(:)
  Xvfb -displayfd "$display_fd" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$xvfb_log" 2>&1 &
  started_xvfb=$!
  number=""
  if ! read -r -t 20 -u "$display_fd" number || [ -z "$number" ]; then
    echo "with-display: Xvfb did not start (log: $xvfb_log)" >&2; exit 1
  fi
  exec {display_fd}<&-
  export DISPLAY=":$number"
  for _ in $(seq 1 200); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
  if ! xdpyinfo >/dev/null 2>&1; then echo "with-display: Xvfb did not start (log: $xvfb_log)" >&2; exit 1; fi
fi

if ! pactl info >/dev/null 2>&1; then
  pulseaudio -D -n --exit-idle-time=-1 --disallow-exit --log-target=file:/tmp/pulse.log \
    -L module-native-protocol-unix \
    -L "module-null-sink sink_name=vsink sink_properties=device.description=VirtualSink" \
    -L module-always-sink >/dev/null 2>&1 && started_pulse=1
  for _ in $(seq 1 200); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
  if ! pactl info >/dev/null 2>&1; then echo "with-display: PulseAudio did not start" >&2; exit 1; fi
  pactl set-default-sink vsink >/dev/null 2>&1 || true
fi

"$@"
