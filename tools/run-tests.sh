#!/usr/bin/env bash
# Builds the sanitizer preset and the web preset and runs every test, then the fuzz targets for a
# few seconds each. Window tests run under a virtual display when there is no display of our own.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset asan
# As many compile jobs as the machine has processors (the presets say two, the least we plan for).
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build --preset asan --parallel "$jobs"
# The web build, which the web tests load in headless Chromium; its ending clips are recorded by
# the desktop build just made.
cmake --preset web -DLOOKBACK_NATIVE_LOOKBACK="$PWD/build/asan/app/lookback"
cmake --build --preset web --parallel "$jobs"
xvfb_pid=""
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  display=":$((90 + RANDOM % 100))"
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY="$display"
  sleep 1
fi
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true' EXIT
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
ctest --preset asan
# The fuzz targets, built with clang, each run for a few seconds so that they cannot rot.
tools/run-fuzz.sh 3
