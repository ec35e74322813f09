#!/usr/bin/env bash
# Serves the web build (build/web, made by `cmake --preset web && cmake --build --preset web`)
# on 127.0.0.1 for playing in a local browser: tools/serve-web.sh [PORT], then open
# http://127.0.0.1:PORT/ (8080 by default). Files go out gzip-compressed with their content
# encoding, as a real host serves them (tools/serve_web.py).
set -euo pipefail
cd "$(dirname "$0")/.."
port="${1:-8080}"
if [ ! -f build/web/index.html ]; then
  echo "serve-web: build/web/index.html is missing; build it with: cmake --preset web && cmake --build --preset web" >&2
  exit 1
fi
echo "lookback: http://127.0.0.1:${port}/"
exec python3 tools/serve_web.py build/web "$port"
