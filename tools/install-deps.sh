#!/usr/bin/env bash
# Installs the Debian 12 packages Tesserine needs to build, run and test.
# Safe to run again: it only installs what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  clang libclang-rt-14-dev clang-format lld
  qtbase5-dev libqt5opengl5-dev qtmultimedia5-dev libqt5multimedia5-plugins
  libqt5serialport5-dev libqt5svg5-dev qtkeychain-qt5-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  libturbojpeg0-dev libopencv-core-dev libopencv-videoio-dev libopencv-imgproc-dev
  libsdl2-dev libassimp-dev assimp-testmodels
  libopenhmd-dev libx11-dev libxext-dev libxfixes-dev libxrandr-dev
  xvfb xauth x11-utils xdotool mesa-utils libgl1-mesa-dri
  pulseaudio pulseaudio-utils ffmpeg socat sox python3 yt-dlp
  gnome-keyring dbus-bin
  libcpp-httplib-dev libqt5sql5-sqlite libqt5sql5-psql postgresql
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
