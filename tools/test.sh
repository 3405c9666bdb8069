#!/usr/bin/env bash
# Installs what is missing, builds Tesserine and its tests, and runs every test
# on a virtual display with a virtual sound card. Ends with ctest's summary.
#   bash tools/test.sh [preset]        (preset: dev (default), ci or asan-ubsan)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
preset="${1:-dev}"

bash "$root/tools/install-deps.sh"
cd "$root"
# The sanitizers' options, for the presets built with them (ci).
source "$root/tools/sanitizer-env.sh"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)"
bash "$root/tools/with-display.sh" \
  ctest --test-dir "$root/build/$preset" --output-on-failure -j"$(nproc)"
