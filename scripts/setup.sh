#!/usr/bin/env bash
# Installs every Debian package the build, tests, benchmarks and the test cartridge need.
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build pkg-config git
  libsdl2-dev libimgui-dev libstb-dev libxxhash-dev
  libgl-dev libgl1-mesa-dri libegl-dev mesa-utils xvfb xauth xdotool imagemagick libx11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  binutils-m68k-linux-gnu gcc-m68k-linux-gnu binutils-z80
  python3 curl openssl
  clang ccache
  libfreetype-dev libharfbuzz-dev fonts-lato fonts-noto-core fonts-noto-cjk fonts-symbola fonts-noto-color-emoji python3-fonttools
  # libraries the program and its tests open by name at run time (the test layout.setup_packages keeps this list
  # complete): the launcher's FreeType, HarfBuzz and OpenGL, and the GL stack the window tests keep loaded
  libfreetype6 libharfbuzz0b libopengl0 libgl1 libglx0 libglx-mesa0 libegl-mesa0
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
