#!/usr/bin/env bash
# Installs the Debian packages that building, playing and testing lookback need (the web build
# too: its compiler, the subsetter of its fonts, and the browser its tests run in; and clang with
# its fuzzing runtime for the fuzz targets).
set -euo pipefail
packages=(
  build-essential cmake pkg-config git
  libsqlite3-dev nlohmann-json3-dev libcurl4-openssl-dev libgif-dev libpng-dev libjpeg-dev
  libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev
  librsvg2-bin fonts-wqy-microhei fonts-dejavu-core pngquant
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
  desktop-file-utils appstream file
  libstb-dev
  clang libclang-rt-14-dev
  emscripten node-acorn python3-fonttools chromium
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
